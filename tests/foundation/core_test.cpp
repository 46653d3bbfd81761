/*
 * Checks the small routines other code builds on: case mapping and UTF-8 conversion for
 * Windows-1250 text, list lookup, edit distance, rounding, sorting of pairs and the tick counter.
 * The tests are independent of each other and mostly compare tables of inputs with exact results.
 * The edge cases pin down what callers may rely on, such as index 0 for a missing entry or
 * unchanged text for invalid UTF-8.
 */
#include "uCoreRoutines.h"

#include "uCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <random>

TEST(CaseMapping, AnsiByWindows1250)
{
    EXPECT_EQ(AnsiLowerCase("ŽLUŤOUČKÝ KŮŇ ĽŠČŤŽÝÁÍÉÔÄÚŔĹĎŇ"_cp), "žluťoučký kůň ľščťžýáíéôäúŕĺďň"_cp);
    EXPECT_EQ(AnsiUpperCase("žluťoučký kůň ľščťžýáíéôäúŕĺďň"_cp), "ŽLUŤOUČKÝ KŮŇ ĽŠČŤŽÝÁÍÉÔÄÚŔĹĎŇ"_cp);
    // The signs × (0xD7) and ÷ (0xF7) differ by 0x20, just like many letter pairs, so a mapping
    // that only adds 0x20 would turn one into the other.
    EXPECT_EQ(AnsiLowerCase("ABC xyz 123 ÷×"_cp), "abc xyz 123 ÷×"_cp);
    EXPECT_EQ(AnsiLowerCase(""), "");
    // The user's locale changes nothing: the table is the code page's.
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(AnsiLowerCase("ČŘ"_cp), "čř"_cp);
    // Puts the plain locale back, since the setting is global to the process and later tests share
    // it.
    std::setlocale(LC_ALL, "C");
}

TEST(CaseMapping, AsciiOnly)
{
    EXPECT_EQ(AsciiLowerCase("AbC Ž-09"_cp), "abc Ž-09"_cp);
    EXPECT_EQ(AsciiUpperCase("aBc ž-09"_cp), "ABC ž-09"_cp);
    // These four are the direct neighbours of A-Z and a-z, where a range check off by one would
    // show.
    EXPECT_EQ(AsciiLowerCase("@[`{"), "@[`{");
}

TEST(Lists, IndexOfText)
{
    // The third argument is the last index searched, inclusive. A missing text gives 0, the same
    // as a match on the first entry, so the first entry serves as the default.
    const std::vector<std::string> list = {"Default", "Left", "RIGHT", "center"};
    EXPECT_EQ(IndexOfText("right", list, 3), 2);
    EXPECT_EQ(IndexOfText("CENTER", list, 3), 3);
    EXPECT_EQ(IndexOfText("center", list, 2), 0); // beyond High
    EXPECT_EQ(IndexOfText("middle", list, 3), 0);
    // An upper bound past the end is limited by the size of the list.
    EXPECT_EQ(IndexOfText("left", list, 99), 1);
    EXPECT_EQ(IndexOfText("left", {}, 5), 0);
    EXPECT_EQ(IndexOfText("Č"_cp, {"x", "č"_cp}, 1), 0); // only ASCII case is ignored
}

TEST(Distance, Levenshtein)
{
    // Insertions, deletions and replacements cost 1 each. "kitten" to "sitting" takes two
    // replacements and one insertion, 3 in all. Swapping neighbours has no price of its own, so
    // "ab" to "ba" costs 2.
    struct Case { const char *a, *b; int distance; } cases[] = {
        {"", "", 0}, {"", "abc", 3}, {"abcd", "", 4}, {"kitten", "sitting", 3}, {"flaw", "lawn", 2},
        {"abc", "abc", 0}, {"abc", "ABC", 3}, {"ab", "ba", 2}, {"intention", "execution", 5},
        {"a", "b", 1}, {"saturday", "sunday", 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Levenshtein(c.a, c.b), c.distance) << c.a << "/" << c.b;
        EXPECT_EQ(Levenshtein(c.b, c.a), c.distance) << c.b << "/" << c.a;
    }
    // Bytewise: a Windows-1250 letter is one byte.
    EXPECT_EQ(Levenshtein("Šálka"_cp, "Salka"), 2);
}

TEST(Rounding, RoundTo)
{
    // A positive exponent counts decimals, a negative one powers of ten. Direction 0 rounds to
    // nearest with ties to even, 1 goes towards plus infinity and -1 towards minus infinity: -1234
    // to hundreds gives -1200 up and -1300 down.
    struct Case { double value; int exponent, direction; double result; } cases[] = {
        {2.5, 0, 0, 2}, {3.5, 0, 0, 4}, {-2.5, 0, 0, -2}, {-3.5, 0, 0, -4}, {2.4, 0, 0, 2}, {2.6, 0, 0, 3},
        {1234, -2, 1, 1300}, {1234, -2, -1, 1200}, {1250, -2, 0, 1200}, {1350, -2, 0, 1400},
        {-1234, -2, 1, -1200}, {-1234, -2, -1, -1300},
        {1.2345, 2, 0, 1.23}, {1.239, 2, -1, 1.23}, {1.231, 2, 1, 1.24}, {-1.231, 2, 1, -1.23},
        {0.125, 2, 0, 0.12}, {0.375, 2, 0, 0.38}, // exact binary ties go to even
        {2.7, 0, -1, 2}, {2.1, 0, 1, 3}, {-2.1, 0, -1, -3},
        {123.456, 99, 0, 123.456}, {123.456, 99, 1, 123.456},
        {1.23456789012, 12, 0, 1.2345678901}, // magnitudes beyond 9 use 10 decimals
        {123456789012.0, -12, 1, 1e10 * 13},
        {123456789012.0, INT_MIN, 0, 1e10 * 12}, {1.23456789012, INT_MAX, 0, 1.2345678901},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(RoundTo(c.value, c.exponent, c.direction), c.result)
            << c.value << " " << c.exponent << " " << c.direction;
    // Kept apart from the table because NaN never equals itself.
    EXPECT_TRUE(std::isnan(RoundTo(std::nan(""), 2, 0)));
}

TEST(Utf8, Conversions)
{
    const std::string ansi = "Žltý kôň ľúbi €"_cp;
    const std::string utf8 = "Žltý kôň ľúbi €";
    EXPECT_EQ(AnsiToUtf8(ansi), utf8);
    EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
    EXPECT_EQ(AnsiToUtf8(""), "");
    EXPECT_EQ(Utf8ToAnsi(""), "");
    // Every byte survives the round trip, the five undefined ones included.
    std::string all;
    // Starts at 1, so the zero byte is not covered.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
    // Text that is not UTF-8 comes back unchanged.
    EXPECT_EQ(Utf8ToAnsi("\xC3"), "\xC3");
    EXPECT_EQ(Utf8ToAnsi(ansi), ansi);
    EXPECT_EQ(Utf8ToAnsi("\xC0\xAF"), "\xC0\xAF");         // overlong
    EXPECT_EQ(Utf8ToAnsi("\xED\xA0\x80"), "\xED\xA0\x80"); // surrogate
    // A character the code page lacks becomes "?".
    EXPECT_EQ(Utf8ToAnsi("a\xE4\xB8\xAD" "b"), "a?b");
}

TEST(Sorting, SortPairs)
{
    std::vector<std::pair<int32_t, int32_t>> empty;
    SortPairs(empty);
    EXPECT_TRUE(empty.empty());
    std::vector<std::pair<int32_t, int32_t>> one = {{5, 1}};
    SortPairs(one);
    EXPECT_EQ(one, (std::vector<std::pair<int32_t, int32_t>> {{5, 1}}));

    std::mt19937 random(7);
    // Sizes from trivial to large, each with two ranges of keys: -3 to 3 gives only seven
    // different keys and many duplicates, the wide range gives few.
    for (int size : {2, 3, 10, 1000, 100000}) {
        for (int range : {3, 1000000}) {
            std::vector<std::pair<int32_t, int32_t>> pairs;
            std::uniform_int_distribution<int32_t> key(-range, range);
            // The second member is the original position, so each pair is unique and a lost or
            // doubled one shows in the comparison below.
            for (int i = 0; i < size; ++i)
                pairs.emplace_back(key(random), i);
            auto expected = pairs;
            SortPairs(pairs);
            // Only the keys are compared: the order of pairs with equal keys is left open.
            ASSERT_TRUE(std::is_sorted(pairs.begin(), pairs.end(),
                                       [](auto &a, auto &b) { return a.first < b.first; }));
            // The same pairs, only reordered.
            std::sort(expected.begin(), expected.end());
            auto got = pairs;
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, expected);
        }
    }
    // Already sorted, reversed and all-equal inputs.
    std::vector<std::pair<int32_t, int32_t>> sorted, reversed, equal;
    // Orderly inputs are the ones on which a simple quicksort turns quadratic or recurses deeply.
    for (int i = 0; i < 50000; ++i) {
        sorted.emplace_back(i, i);
        reversed.emplace_back(-i, i);
        equal.emplace_back(4, i);
    }
    SortPairs(sorted);
    SortPairs(reversed);
    SortPairs(equal);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    EXPECT_EQ(reversed.front().first, -49999);
    EXPECT_EQ(reversed.back().first, 0);
    EXPECT_EQ(equal.size(), 50000u);
}

TEST(Clock, TickCountIsMonotonic)
{
    const uint32_t a = TickCount();
    const uint32_t b = TickCount();
    // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 4 it gives 10.
    EXPECT_LE(static_cast<uint32_t>(b - a), 1000u);
}
