// The collation ANSI: Slovak alphabetical order on Windows-1250 bytes,
// case-insensitive.
#include "sql_fixture.h"

#include "uCodec.h"
#include "uCoreRoutines.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <random>

using namespace std::string_literals;

namespace {

// Reduces a comparison result to -1, 0 or 1: for -7 it is 0 - 1 = -1.
int Sign(int V) { return (V > 0) - (V < 0); }

// In Slovak alphabetical order (source text UTF-8, turned into Windows-1250).
const std::vector<std::string> &SlovakOrder()
{
    // Static, so the returned reference stays valid for the whole run. No two words may compare
    // equal; otherwise their order after sorting would depend on the shuffle and the comparison of
    // whole lists would fail.
    static const std::vector<std::string> Words = {
        " medzera"_cp, "1. trieda"_cp, "10"_cp, "a b"_cp, "aba"_cp, "Ábel"_cp, "azúr"_cp, "äčko"_cp,
        "bod"_cp, "cesta"_cp, "cibuľa"_cp, "čaj"_cp, "čokoláda"_cp, "dáma"_cp, "ďateľ"_cp, "dom"_cp,
        "dzedo"_cp, "džem"_cp, "hrad"_cp, "hus"_cp, "Chata"_cp, "chlieb"_cp, "ihla"_cp, "Ivan"_cp,
        "ľad"_cp, "lan"_cp, "ĺan"_cp, "ľan"_cp, "lano"_cp, "mama"_cp, "nos"_cp, "ňufák"_cp, "oko"_cp,
        "ovca"_cp, "ôsmy"_cp, "pes"_cp, "ruka"_cp, "ryba"_cp, "řeka"_cp, "sused"_cp, "syr"_cp,
        "šach"_cp, "ŠKOLA"_cp, "ťava"_cp, "tma"_cp, "učiteľ"_cp, "úľ"_cp, "vlak"_cp, "xylofón"_cp,
        "yeti"_cp, "ýpsilon"_cp, "zebra"_cp, "zub"_cp, "žaba"_cp, "žirafa"_cp,
    };
    return Words;
}

} // namespace

TEST(AnsiCollation, SortsSlovakWords)
{
    std::vector<std::string> Shuffled = SlovakOrder();
    // A fixed seed makes a failure repeatable.
    std::mt19937 Random(1250);
    for (int Round = 0; Round < 5; ++Round) {
        std::shuffle(Shuffled.begin(), Shuffled.end(), Random);
        std::sort(Shuffled.begin(), Shuffled.end(),
                  [](const std::string &A, const std::string &B) { return CompareAnsi(A, B) < 0; });
        EXPECT_EQ(Shuffled, SlovakOrder());
    }
}

TEST(AnsiCollation, PairsThatShowTheRules)
{
    struct {
        const char *A;
        const char *B;
        int Expected;
    } Cases[] = {
        {"ČAJ"_cp, "čaj"_cp, 0},         // case never counts
        {"Chata"_cp, "cHATA"_cp, 0},     // nor inside "ch"
        {"Ďateľ"_cp, "ďATEĽ"_cp, 0},
        {"ci"_cp, "ch"_cp, -1},          // c < ch
        {"cc"_cp, "ch"_cp, -1},
        {"acia"_cp, "acha"_cp, -1},      // "ch" found after a common "c"
        {"hz"_cp, "ch"_cp, -1},          // h < ch < i
        {"ch"_cp, "i"_cp, -1},
        {"c"_cp, "č"_cp, -1},
        {"cz"_cp, "č"_cp, -1},           // č is a letter of its own
        {"áb"_cp, "ac"_cp, -1},          // á ranks with a...
        {"ab"_cp, "áb"_cp, -1},          // ...and follows it between equal words
        {"lan"_cp, "lano"_cp, -1},       // a prefix first
        {"z"_cp, "ž"_cp, -1},
        {"žz"_cp, "ža"_cp, 1},
        {"9"_cp, "a"_cp, -1},
        {"a-b"_cp, "a1"_cp, -1},         // symbols before digits
        {""_cp, "a"_cp, -1},
        {""_cp, ""_cp, 0},
    };
    for (const auto &C : Cases) {
        // The result must be exactly -1, 0 or 1 here, not just have the right sign.
        EXPECT_EQ(CompareAnsi(C.A, C.B), C.Expected) << C.A << " / " << C.B;
        // Swapping the arguments must negate the result, so each pair is listed in one direction
        // only.
        EXPECT_EQ(CompareAnsi(C.B, C.A), -C.Expected) << C.B << " / " << C.A;
    }
}

TEST(AnsiCollation, IsAConsistentOrder)
{
    // Random texts over the letters that matter: the order is antisymmetric
    // and transitive, and equal exactly when the lower-cased texts are.
    const std::string Alphabet = "aAáÁäÄcCčČhHlLľĽĺoôsšzž -.19"_cp;
    std::mt19937 Random(42);
    // Lengths from 0 to 5 over a small alphabet bring in empty texts, prefixes and texts that
    // differ only in case or accent.
    std::uniform_int_distribution<int> Length(0, 5), Pick(0, static_cast<int>(Alphabet.size()) - 1);
    std::vector<std::string> Texts;
    for (int i = 0; i < 300; ++i) {
        std::string T;
        for (int n = Length(Random); n > 0; --n)
            T.push_back(Alphabet[Pick(Random)]);
        Texts.push_back(T);
    }
    for (const auto &A : Texts)
        for (const auto &B : Texts) {
            int AB = CompareAnsi(A, B);
            // Sign makes this hold for results of any size.
            ASSERT_EQ(Sign(AB), -Sign(CompareAnsi(B, A)));
            // Ties the collation to AnsiLowerCase: both must fold the same letters, so a change to
            // one case table needs the other to follow.
            ASSERT_EQ(AB == 0, AnsiLowerCase(A) == AnsiLowerCase(B)) << A << " / " << B;
        }
    std::sort(Texts.begin(), Texts.end(), [](const auto &A, const auto &B) { return CompareAnsi(A, B) < 0; });
    // Compares each text with all later ones, not just its neighbour: 300 * 299 / 2 = 44850 pairs.
    // If A <= B and B <= C but A > C, a check of neighbours would miss it.
    for (std::size_t i = 0; i + 1 < Texts.size(); ++i)
        for (std::size_t j = i + 1; j < Texts.size(); ++j)
            ASSERT_LE(CompareAnsi(Texts[i], Texts[j]), 0) << Texts[i] << " / " << Texts[j];
}

TEST_F(SqlFixture, OrderByCollateAnsi)
{
    ASSERT_TRUE(Db.Execute("CREATE TABLE osoba(meno);"));
    std::vector<std::string> Shuffled = SlovakOrder();
    // The rows go in shuffled, so that insertion order cannot pass for the sorted one.
    std::shuffle(Shuffled.begin(), Shuffled.end(), std::mt19937(7));
    // The word is bound as parameter 0, so its Windows-1250 bytes reach the table without passing
    // through SQL text.
    for (const auto &W : Shuffled)
        ASSERT_TRUE(Db.Execute("INSERT INTO osoba VALUES(?);", nullptr,
                               [&](TSqlExecuter *E) { E->Binder()->BindText(0, W); }));
    auto Table = Db.QueryTable("SELECT meno FROM osoba ORDER BY meno COLLATE ANSI;");
    std::vector<std::string> Sorted;
    // AsText returns a pointer into the row, so the text is copied into a string before the table
    // goes.
    for (uint32_t i = 0; i < Table->RowCount(); ++i)
        Sorted.emplace_back(Table->Rows(i)->AsText(0));
    EXPECT_EQ(Sorted, SlovakOrder());
    // An explicit COLLATE on either operand governs the whole comparison in SQLite, so these two
    // words are equal and the query gives 1.
    EXPECT_EQ(Db.QueryInt64("SELECT '"s + "ŽABA"_cp + "' = '" + "žaba"_cp + "' COLLATE ANSI;"), 1);
}
