/*
 * Checks the text helpers for integers, floating-point numbers, quoting, placeholders, digit
 * templates, trimming and file reading. Most tests walk a table of inputs and expected texts in
 * one loop and stream the input into the assertion, so a failing row can be recognised. The number
 * tests run first in the plain locale and then under CommaLocale, which changes a setting shared
 * by the whole process and puts it back in its destructor. SplitMask and FillTemplate are also
 * checked together, because the mask made by the first is the input of the second.
 */
#include "uParsingMisc.h"

#include "uCodec.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>

#include <filesystem>
#include <vector>

#include <fcntl.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Switches the C library's numbers to "," as the decimal point: an installed
// locale, else a numbers-only locale compiled for this test (localedef comes
// with the C library) into a temporary directory.
class CommaLocale
{
public:
    CommaLocale()
    {
        // setlocale returns null for a locale that is not installed, so the loop stops at the
        // first name that works. Dir stays empty on this path, and the destructor then has nothing
        // to delete.
        for (const char *name : {"de_DE.UTF-8", "sk_SK.UTF-8", "cs_CZ.UTF-8", "de_DE.utf8", "sk_SK.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                Active = true;
                return;
            }
        }
        // mkdtemp overwrites the X characters in place, so this has to be a writable array.
        char dir[] = "/tmp/bry_locale_XXXXXX";
        if (!mkdtemp(dir))
            return;
        Dir = dir;
        const std::string source = Dir + "/comma.src", target = Dir + "/comma";
        if (FILE *f = std::fopen(source.c_str(), "w")) {
            std::fputs("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                       "grouping 3;3\nEND LC_NUMERIC\n", f);
            std::fclose(f);
        }
        // The target contains a slash, which makes localedef write into that directory instead of
        // the system's locale store. With -c it writes its output even after warnings, needed here
        // because the source defines LC_NUMERIC alone.
        std::vector<std::string> args = {"localedef", "-c", "-i", source, "-f", "ISO-8859-1", target};
        std::vector<char *> argv;
        // argv points into the strings of args, so args must not change or go away before the
        // spawn.
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int status = 0;
        // Waiting matters beyond collecting the child: the locale files must be complete before
        // setlocale looks for them. The exit status is not examined, since the setlocale result
        // below decides.
        const bool ran = posix_spawnp(&pid, "localedef", &actions, nullptr, argv.data(), environ) == 0
                         && waitpid(pid, &status, 0) == pid;
        posix_spawn_file_actions_destroy(&actions);
        if (!ran)
            return;
        // LOCPATH adds the temporary directory to the places searched, where "comma" is the name
        // of the compiled subdirectory.
        setenv("LOCPATH", Dir.c_str(), 1);
        Active = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    }
    // The locale belongs to the process, so without this reset later tests would also print
    // decimal commas.
    ~CommaLocale()
    {
        std::setlocale(LC_NUMERIC, "C");
        if (!Dir.empty()) {
            unsetenv("LOCPATH");
            std::filesystem::remove_all(Dir);
        }
    }
    bool Active = false;

private:
    std::string Dir;
};

} // namespace

TEST(Integers, ToText)
{
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(IntToText(-42), "-42");
    EXPECT_EQ(IntToText(std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(Int64ToText(std::numeric_limits<int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(Int64ToText(-1234567890123LL), "-1234567890123");
}

TEST(Integers, Parsing)
{
    // The default -99 is no row's valid result, so a failure can't pass for a parsed number.
    // Leading blanks are accepted, trailing ones are not. Hexadecimal may fill all 32 bits, so
    // "$FFFFFFFF" is -1, while the 33-bit "$1FFFFFFFF" fails.
    struct Case { const char *text; int32_t value; } cases[] = {
        {"123", 123}, {"  42", 42}, {"-17", -17}, {"+5", 5}, {"007", 7},
        {"$FF", 255}, {"xff", 255}, {"X1A", 26}, {"0x10", 16}, {"-$10", -16}, {"$FFFFFFFF", -1},
        {"2147483647", 2147483647}, {"-2147483648", std::numeric_limits<int32_t>::min()},
        // Failures give the default.
        {"", -99}, {"   ", -99}, {"-", -99}, {"12a", -99}, {"12 ", -99}, {"1.5", -99}, {"$", -99},
        {"0x", -99}, {"$1FFFFFFFF", -99}, {"2147483648", -99}, {"-2147483649", -99}, {"--1", -99},
        {"$G", -99}, {"1e3", -99},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StrToIntDef(c.text, -99), c.value) << '"' << c.text << '"';

    EXPECT_EQ(StrToInt64Def("9223372036854775807", 0), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(StrToInt64Def("-9223372036854775808", 0), std::numeric_limits<int64_t>::min());
    // One above the largest 64-bit value must give the default, not wrap around or stick at the
    // limit.
    EXPECT_EQ(StrToInt64Def("9223372036854775808", 3), 3);
    EXPECT_EQ(StrToInt64Def("$7FFFFFFFFFFFFFFF", 0), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(StrToInt64Def("4294967296", 0), 4294967296LL);
}

TEST(Numbers, FormatNumber)
{
    const std::string comma = ",", minus = "-", space = " ", none;
    // Decimals of -1 means as many as needed: 1.9999996 rounds to 2.000000 at six places and loses
    // its zeros. A fixed count keeps them, as in "(-)12,500". A value that rounds to zero drops
    // its sign, so -0.001 gives "0.00". minDigits pads only the whole part, so 7.25 with 4 becomes
    // "0007.25". 1e20 doesn't fit a 64-bit integer, so the whole part can't be taken through one.
    struct Case { double value; int decimals; int minDigits; std::string sep, neg, thousands, text; } cases[] = {
        {1234567.891, 2, 0, comma, minus, space, "1 234 567,89"},
        {-0.001, 2, 0, ".", minus, none, "0.00"},
        {-0.0000001, -1, 0, ".", minus, none, "0"},
        {2.5, 0, 0, ".", minus, none, "2"},
        {1.9999996, 0, 0, ".", minus, none, "2"},
        {1.9999996, -1, 0, ".", minus, none, "2"},
        {0.1 + 0.2, -1, 0, ".", minus, none, "0.3"},
        {-12.5, 3, 0, ",", "(-)", none, "(-)12,500"},
        {7, 0, 3, ".", minus, none, "007"},
        {7.25, 2, 4, ".", minus, none, "0007.25"},
        {-1234, 0, 0, ".", minus, ".", "-1.234"},
        {123, 0, 0, ".", minus, " ", "123"},
        {123456, 0, 0, ".", minus, " ", "123 456"},
        {1000, 1, 0, ",", minus, "'", "1'000,0"},
        {0.123456789, 9, 0, ".", minus, none, "0.123456"}, // at most six decimals are kept
        {1e20, -1, 0, ".", minus, none, "100000000000000000000"},
        {1e-7, -1, 0, ".", minus, none, "0"},
        {-3, -1, 0, ".", minus, none, "-3"},
        {-0.0, 2, 0, ".", minus, none, "0.00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatNumber(c.value, c.decimals, c.minDigits, c.sep, c.neg, c.thousands), c.text) << c.value;
}

TEST(Numbers, FloatToText)
{
    struct Case { double value; const char *text; } cases[] = {
        {2.50, "2.5"}, {0, "0"}, {-1.25, "-1.25"}, {100, "100"}, {1e6, "1000000"},
        {0.000001, "0.000001"}, {0.0000004, "0"}, {123456789.125, "123456789.125"}, {-0.5, "-0.5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FloatToText(c.value), c.text) << c.value;
    EXPECT_EQ(FloatToTextDec(2.5, 2), "2.50");
    EXPECT_EQ(FloatToTextDec(-2.345, 1), "-2.3");
    // An exact tie goes to the even digit, so 1234.5 becomes 1234 and not 1235.
    EXPECT_EQ(FloatToTextDec(1234.5, 0), "1234");
    EXPECT_EQ(FloatToText(std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(FloatToText(-std::numeric_limits<double>::infinity()), "-INF");
    EXPECT_EQ(FloatToText(std::nan("")), "NAN");
    // 1e300 has 301 digits before the decimal point, which guards against a result cut to a short
    // fixed buffer.
    EXPECT_EQ(FloatToText(1e300).size(), 301u);
}

TEST(Numbers, IndependentOfLocale)
{
    // Being a local object, it restores the locale on every way out, including the skip and a
    // failed ASSERT.
    CommaLocale locale;
    if (!locale.Active)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5"); // the C library really does follow the locale now
    EXPECT_EQ(FloatToText(1234.5), "1234.5");
    EXPECT_EQ(FloatToTextDec(-0.25, 2), "-0.25");
    EXPECT_EQ(FormatNumber(1234567.891, 2, 0, ",", "-", " "), "1 234 567,89");
    EXPECT_EQ(StrToIntDef("1234", 0), 1234);
}

TEST(Texts, QuoteString)
{
    EXPECT_EQ(QuoteString("it's"), "'it''s'");
    EXPECT_EQ(QuoteString(""), "''");
    EXPECT_EQ(QuoteString("", '"', false), "");
    EXPECT_EQ(QuoteString("a\"b", '"'), "\"a\"\"b\"");
    // False leaves out the surrounding quotes but still doubles those inside: two quotes become
    // four, where the default would give six.
    EXPECT_EQ(QuoteString("''", '\'', false), "''''");
}

TEST(Texts, ExpandString)
{
    const std::vector<std::string> ab = {"a", "b"};
    // With only at 0, %1 stands for the first value, %2 for the second. Otherwise the single value
    // belongs to that number alone, so {"x"} with 2 leaves %1 untouched. All digits after the sign
    // are read as one number: "%12" is twelve, not %1 followed by a 2. Numbers without a value
    // stay as written, even one too long for an integer.
    struct Case { const char *tpl; std::vector<std::string> values; int only; const char *text; } cases[] = {
        {"%1 of %2", ab, 0, "a of b"},
        {"%3", ab, 0, "%3"},
        {"%1 %2", {"x"}, 2, "%1 x"},
        {"%2%1%2", ab, 0, "bab"},
        {"100% %", ab, 0, "100% %"},
        {"%", ab, 0, "%"},
        {"%%1", ab, 0, "%a"},
        {"%0 %01", ab, 0, "%0 a"},
        {"%12", ab, 0, "%12"},
        {"%99999999999999999999", ab, 0, "%99999999999999999999"},
        {"%1", {}, 0, "%1"},
        {"%1", {}, 1, "%1"},
        {"%10", {"v"}, 10, "v"},
        {"x%1y", {"%2"}, 0, "x%2y"}, // values are not expanded again
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandString(c.tpl, c.values, c.only), c.text) << c.tpl;
    EXPECT_EQ(ExpandString("%1 %2", TExpandStringData {{"p", "q"}, 0}), "p q");
}

TEST(Texts, FillTemplate)
{
    // Digits are set from the right within a run of the letter; missing ones become '0' and
    // surplus ones on the left are lost, so "12345" in "nnn" gives "345". An empty mask lets every
    // position be filled. A blank in the mask protects a position without ending the run: in
    // "nnnnn" with "xx xx", the four open places take 0123 around the fixed n.
    struct Case { const char *text; const char *digits; char letter; const char *mask; const char *result; } cases[] = {
        {"dd.mm.yyyy", "5", 'd', "", "05.mm.yyyy"},
        {"d", "15", 'd', "", "5"},
        {"nnnn", "42", 'n', "", "0042"},
        {"FA-nnn/nn", "7", 'n', "", "FA-007/07"},    // every run gets the whole number
        {"nnn", "12345", 'n', "", "345"},
        {"", "1", 'n', "", ""},
        {"abc", "1", 'n', "", "abc"},
        {"nnnnn", "123", 'n', "xx xx", "01n23"},     // a literal position is left alone
        {"Rnnn", "9", 'n', " xxx", "R009"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FillTemplate(c.text, c.digits, c.letter, '0', c.mask), c.result) << c.text << " " << c.mask;
}

TEST(Texts, SplitMask)
{
    // The escape character is removed and the character after it gets a blank in the mask; the
    // others get an x. A lone escape at the end is dropped.
    struct Case { const char *text; const char *chars; const char *mask; } cases[] = {
        {"FA\\nnnn", "FAnnnn", "xx xxx"},
        {"\\\\n", "\\n", " x"},
        {"nn\\", "nn", "xx"},
        {"", "", ""},
        {"\\y\\y", "yy", "  "},
    };
    for (const auto &c : cases) {
        // The old contents show that SplitMask replaces its outputs rather than appending to them.
        std::string chars = "junk", mask = "junk";
        SplitMask(c.text, '\\', chars, mask);
        EXPECT_EQ(chars, c.chars) << c.text;
        EXPECT_EQ(mask, c.mask) << c.text;
    }
    std::string chars, mask;
    // The split gives "n-nnn" with mask " xxxx", so the first n survives and only the last three
    // are filled.
    SplitMask("\\n-nnn", '\\', chars, mask);
    EXPECT_EQ(FillTemplate(chars, "5", 'n', '0', mask), "n-005");
}

TEST(Texts, TrimAndReplace)
{
    using namespace std::string_literals;
    EXPECT_EQ(TrimText("  a b \t\r\n"), "a b");
    EXPECT_EQ(TrimText("  a ", true, false), "a ");
    EXPECT_EQ(TrimText("  a ", false, true), "  a");
    // Code 0 is trimmed on the right only.
    EXPECT_EQ(TrimText("\0 a\0"s), "\0 a"s);
    // The literal is in two pieces because the a would otherwise be read as another digit of the
    // \x1F escape.
    EXPECT_EQ(TrimText("\x01\x1F" "a\x20"), "a");
    EXPECT_EQ(TrimText(" \xA0"), "\xA0"); // a no-break space is a letter here
    EXPECT_EQ(TrimText("   "), "");
    std::string text = "a\\b\\c";
    ReplaceChar(text, '\\', '/');
    EXPECT_EQ(text, "a/b/c");
    const char *s = " \t\r\nx ";
    EXPECT_EQ(SkipBlanks(s), s + 4);
    EXPECT_EQ(*SkipBlanks(""), '\0');
}

TEST(Files, ReadFileText)
{
    char dir[] = "/tmp/bry_parsing_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // ReadFileText takes the name in code page 1250, while the C library calls below need it
    // converted to UTF-8.
    const std::string name = std::string(dir) + "/" + "súbor.txt"_cp;
    // The explicit length keeps the bytes after the embedded zero. Comparing all six also shows
    // that the line ending and the non-ASCII byte arrive unchanged.
    const std::string content("a\0b\r\n\xE1", 6);
    FILE *f = std::fopen(cp1250::ToUtf8(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    std::string text;
    EXPECT_TRUE(ReadFileText(name, text));
    EXPECT_EQ(text, content);
    EXPECT_FALSE(ReadFileText(std::string(dir) + "/missing", text));
    EXPECT_FALSE(ReadFileText(dir, text)); // a directory has no text
    ::unlink(cp1250::ToUtf8(name).c_str());
    ::rmdir(dir);
}
