/*
 * Checks calendar arithmetic on two packed integer forms: a date held as yyyymmdd and a period
 * held as yyyymm, where month 0 is a legal period. The tests cover packing, validity, text
 * conversion, month and day arithmetic, and extreme 32-bit arguments. Parsing and validity are
 * separate steps, so a parse can succeed and still yield a value that the validity check rejects.
 * Text without a year takes it from the global CurrentYearHook, which tests install through a
 * scoped helper and which must be empty again before the tests that expect such text to fail.
 */
#include "uDateTime.h"

#include "uCodec.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Sets the working year for one test and clears it again.
class WorkingYear
{
public:
    // The lambda captures the year by value, so the hook does not depend on the constructor
    // argument staying alive.
    explicit WorkingYear(int year) { CurrentYearHook = [year] { return year; }; }
    // The hook is reset to empty, not to its former value, so nesting two of these objects would
    // leave the outer scope without a year.
    ~WorkingYear() { CurrentYearHook = nullptr; }
};

} // namespace

TEST(Obdobie, EncodingAndValidity)
{
    // Packing is year * 100 + month: 2023 * 100 + 3 = 202303.
    EXPECT_EQ(EncodeObdobie(2023, 3), 202303u);
    EXPECT_EQ(ObdobieYear(202303), 2023);
    EXPECT_EQ(ObdobieMonth(202303), 3);
    // The accepted years are 2 to 9998 and the months 0 to 12. Hence 200 (year 2, month 0) is the
    // lowest valid period, while 199 fails on both year 1 and month 99.
    struct Case { TObdobie p; bool valid; } cases[] = {
        {202300, true}, {202312, true}, {202313, false}, {200, true}, {199, false},
        {999812, true}, {999901, false}, {0, false}, {202399, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidObdobie(c.p), c.valid) << c.p;
}

TEST(Obdobie, Text)
{
    EXPECT_EQ(ObdobieToText(202303, "/"), "3/2023");
    EXPECT_EQ(ObdobieToText(202300, "/"), "0/2023");
    // An invalid period gives empty text rather than an error.
    EXPECT_EQ(ObdobieToText(202313, "/"), "");
    EXPECT_EQ(ObdobieToText(202311, " - "), "11 - 2023");
}

TEST(Obdobie, Parsing)
{
    WorkingYear year(2024);
    // The month is mandatory and the year optional: "3" and "3/" both take 2024 from the hook. A
    // slash or plain spaces separate the numbers, but a doubled slash or trailing characters fail
    // the whole parse.
    struct Case { const char *text; bool ok; TObdobie p; } cases[] = {
        {"3/2023", true, 202303}, {"3 2023", true, 202303}, {" 3 / 2023 ", true, 202303},
        {"3/", true, 202403}, {"3", true, 202403}, {"0/2023", true, 202300},
        {"13/2023", true, 202313}, // ranges are the caller's business
        {"", false, 0}, {"/2023", false, 0}, {"3/2023x", false, 0}, {"3//2023", false, 0},
        {"3.2023", false, 0}, {"x", false, 0},
    };
    for (const auto &c : cases) {
        TObdobie p = 7;
        EXPECT_EQ(TextToObdobie(c.text, p), c.ok) << c.text;
        // The output is compared only after success, so this test does not fix what a failed
        // period parse leaves in p.
        if (c.ok) {
            EXPECT_EQ(p, c.p) << c.text;
        }
    }
}

TEST(Obdobie, NeedsHookWithoutYear)
{
    // No hook is installed here, so a missing year makes the parse fail, while an explicit year
    // never needs the hook.
    TObdobie p = 0;
    EXPECT_FALSE(TextToObdobie("3/", p));
    EXPECT_TRUE(TextToObdobie("3/2023", p));
}

TEST(Obdobie, Arithmetic)
{
    // The month index is year * 12 + (month - 1), so January 2023 is 24276 and December is 24287.
    EXPECT_EQ(ObdobieMonthIndex(202301), 2023 * 12);
    EXPECT_EQ(MonthIndexToObdobie(2023 * 12), 202301u);
    EXPECT_EQ(MonthIndexToObdobie(2023 * 12 + 11), 202312u);
    // Month steps go through the index: 202306 is 24281, minus 30 gives 24251, which is 2020 * 12
    // + 11, or 202012. Month 0 counts as the step before January, yet a year step keeps it, so
    // 202300 becomes 202400. Units are case-sensitive, and an unknown one gives 0.
    struct Case { TObdobie p; int n; const char *unit; TObdobie result; } cases[] = {
        {202300, 1, "m", 202301}, {202312, 1, "m", 202401}, {202301, -1, "m", 202212},
        {202306, 18, "m", 202412}, {202306, -30, "m", 202012}, {202303, 2, "y", 202503},
        {202300, 1, "y", 202400}, {202303, 1, "d", 0}, {202303, 1, "M", 0}, {202303, 1, "", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ObdobieAdd(c.p, c.n, c.unit), c.result) << c.p << " " << c.n << c.unit;

    int32_t n = 99;
    EXPECT_TRUE(MonthsBetween(202212, 202301, n));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(MonthsBetween(202305, 202201, n));
    EXPECT_EQ(n, -16);
    // The marker value shows that a failed call leaves the output untouched.
    n = 99;
    EXPECT_FALSE(MonthsBetween(0, 202301, n));
    EXPECT_EQ(n, 99);

    EXPECT_EQ(DaysInMonth(202402), 29);
    EXPECT_EQ(DaysInMonth(202302), 28);
    // Month 0 is valid as a period but has no days.
    EXPECT_EQ(DaysInMonth(202300), 0);
    EXPECT_EQ(DaysInMonth(202313), 0);
}

TEST(Obdobie, MonthNames)
{
    // Month 0 has its own label, and numbers outside 0 to 12 give empty text.
    EXPECT_EQ(MonthName(0), "Počiatočný stav"_cp);
    EXPECT_EQ(MonthName(1), "Január"_cp);
    EXPECT_EQ(MonthName(10), "Október"_cp);
    EXPECT_EQ(MonthName(12), "December");
    EXPECT_EQ(MonthName(13), "");
    EXPECT_EQ(MonthName(-1), "");
}

TEST(Date, EncodingAndValidity)
{
    EXPECT_EQ(EncodeDate(2023, 3, 5), 20230305u);
    int y, m, d;
    DecodeDate(20230305, y, m, d);
    EXPECT_EQ(y, 2023);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(d, 5);
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(2023));
    // As with periods, years run from 2 to 9998, so 20101 (1 January of year 2) is the first valid
    // date. Unlike a period, a date may not have month 0 or day 0.
    struct Case { TDate d; bool valid; } cases[] = {
        {20240229, true}, {20230229, false}, {20230431, false}, {20231231, true},
        {20230100, false}, {20231301, false}, {0, false}, {10101, false}, {20101, true},
        {99981231, true}, {99990101, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidDate(c.d), c.valid) << c.d;
}

TEST(Date, TextForms)
{
    EXPECT_EQ(DateToText(20230305, "."), "5.3.2023");
    EXPECT_EQ(DateToText(20230229, "."), "");
    // Each run of d, m or y is replaced by that many trailing digits, padded with zeros: "ddd"
    // turns day 5 into "005", while a single "d" turns day 15 into "5" and a single "m" turns
    // month 10 into "0". Other characters, including the capital D in "Den", are copied.
    struct Case { TDate d; const char *tpl; const char *text; } cases[] = {
        {20230305, "dd.mm.yyyy", "05.03.2023"}, {20230305, "d.m.yy", "5.3.23"},
        {20231015, "d.m.yyyy", "5.0.2023"}, {20230305, "yyyymmdd", "20230305"},
        {20230305, "dd/mm", "05/03"}, {20230305, "ddd", "005"}, {20230305, "Den d", "Den 5"},
        {20230305, "yyyy-mm-dd yy", "2023-03-05 23"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDate(c.d, c.tpl), c.text) << c.tpl;
}

TEST(Date, Parsing)
{
    WorkingYear year(2023);
    // The day and month are required, and the year may be left out with or without the second dot.
    // A short year is taken literally, so "5.3.23" means year 23 and gives 230305. Impossible days
    // such as 31.2. still parse.
    struct Case { const char *text; bool ok; TDate d; } cases[] = {
        {"5.3.2023", true, 20230305}, {"5 . 3 . 2023", true, 20230305}, {" 5.3.2023 ", true, 20230305},
        {"5.3.", true, 20230305}, {"5.3", true, 20230305}, {"29.2.", true, 20230229},
        {"31.2.2023", true, 20230231}, {"5.3.23", true, 230305},
        {"", false, 0}, {"5/3/2023", false, 0}, {"5.3.2023x", false, 0}, {"5.", false, 0},
        {".3.2023", false, 0}, {"5..2023", false, 0}, {"5.3.2023.", false, 0}, {"a.b.c", false, 0},
    };
    for (const auto &c : cases) {
        TDate d = 7;
        EXPECT_EQ(TextToDate(c.text, d), c.ok) << c.text;
        // Compared for failures too: a failed date parse must overwrite the 7 with 0.
        EXPECT_EQ(d, c.d) << c.text;
    }
    TDate d = 0;
    // A fatal assertion is needed because the initial 0 is also an invalid date, so the next check
    // would pass even if nothing had been parsed.
    ASSERT_TRUE(TextToDate("29.2.", d));
    EXPECT_FALSE(IsValidDate(d));
}

TEST(Date, ParsingNeedsHookWithoutYear)
{
    TDate d = 1;
    EXPECT_FALSE(TextToDate("5.3.", d));
    EXPECT_TRUE(TextToDate("5.3.2023", d));
}

TEST(Date, DayNumbers)
{
    EXPECT_EQ(DayNumber(20240101) - DayNumber(20231231), 1);
    EXPECT_EQ(DayNumber(20230301) - DayNumber(20230228), 1);
    EXPECT_EQ(DayNumber(20240301) - DayNumber(20240228), 2);
    EXPECT_EQ(DayNumber(20101), 366); // 1 January of year 2
    EXPECT_EQ(DayNumber(11231), -1);  // years below 2 are invalid
    EXPECT_EQ(DayNumber(20230229), -1);
    // Day 1 is 1 January of year 1, so year 2 starts at 1 + 365 = 366. Numbers 1 to 365 convert to
    // dates that the validity check rejects, and DayNumber does not map those back.
    EXPECT_EQ(DayNumberToDate(1), 10101u);
    EXPECT_EQ(DayNumberToDate(0), 0u);
    EXPECT_EQ(DayNumberToDate(-5), 0u);
    EXPECT_EQ(DayNumberToDate(366), 20101u);
    // The days of 400-, 100- and 4-year cycle boundaries.
    for (TDate d : {20001231u, 20010101u, 19001231u, 19000301u, 24001231u, 20240229u, 20231231u, 99981231u, 20101u})
        EXPECT_EQ(DayNumberToDate(DayNumber(d)), d) << d;
    // Every day of a few centuries goes there and back.
    int32_t n = DayNumber(18991225);
    TDate prev = DayNumberToDate(n);
    // The 73200 steps from 25 December 1899 end in May 2100, so they cross February in 1900 and
    // 2100, which are not leap years, and in 2000, which is. Fatal assertions stop at the first
    // bad day instead of reporting thousands.
    for (int i = 0; i < 200 * 366; ++i) {
        const TDate next = DayNumberToDate(++n);
        ASSERT_TRUE(IsValidDate(next)) << next;
        ASSERT_EQ(DayNumber(next), n);
        ASSERT_GT(next, prev);
        prev = next;
    }
    int32_t between = 0;
    // The result is the second date minus the first, so swapping the arguments only flips the
    // sign.
    EXPECT_TRUE(DaysBetween(20230101, 20240101, between));
    EXPECT_EQ(between, 365);
    EXPECT_TRUE(DaysBetween(20240101, 20230101, between));
    EXPECT_EQ(between, -365);
    between = 42;
    EXPECT_FALSE(DaysBetween(20230229, 20240101, between));
    EXPECT_FALSE(DaysBetween(20230101, 0, between));
    EXPECT_EQ(between, 42);
}

TEST(Date, Arithmetic)
{
    // Month and year steps keep the day where possible and otherwise cut it to the end of the
    // target month: 31 January 2023 plus one month is 28 February. Day steps cross month and year
    // ends exactly.
    struct Case { TDate d; int n; const char *unit; TDate result; } cases[] = {
        {20240229, 1, "y", 20250228}, {20240229, 4, "y", 20280229}, {20230131, 1, "m", 20230228},
        {20240131, 1, "m", 20240229}, {20231231, 1, "d", 20240101}, {20240301, -1, "d", 20240229},
        {20230315, -3, "m", 20221215}, {20230331, -1, "m", 20230228}, {20231115, 14, "m", 20250115},
        {20230315, 0, "m", 20230315}, {20230315, 1, "w", 0}, {20230315, 1, "D", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DateAdd(c.d, c.n, c.unit), c.result) << c.d << " " << c.n << c.unit;

    EXPECT_EQ(ClampDate(20230231), 20230228u);
    // Clamping works at both ends, so day 0 is raised to 1.
    EXPECT_EQ(ClampDate(20230200), 20230201u);
    EXPECT_EQ(ClampDate(20230215), 20230215u);
    EXPECT_EQ(LastDayOfMonth(20240205), 20240229u);
    EXPECT_EQ(LastDayOfMonth(20230405), 20230430u);
    EXPECT_EQ(DateMonthIndex(20230305), 2023 * 12 + 2);
}

TEST(Date, Today)
{
    // The result depends on the clock, so only its validity can be checked.
    EXPECT_TRUE(IsValidDate(Today()));
}

// Scripts and SQL functions hand over any 32-bit numbers: far out of range the
// results are invalid calendar values (0 where arithmetic leaves the 32 bits),
// never undefined arithmetic.
TEST(Calendar, ExtremeArgumentsGiveInvalidValues)
{
    TDate d = 0;
    EXPECT_TRUE(TextToDate("31.12.99999999", d));
    EXPECT_FALSE(IsValidDate(d));
    TObdobie p = 0;
    EXPECT_TRUE(TextToObdobie("12/99999999", p));
    EXPECT_FALSE(IsValidObdobie(p));
    {
        // The inner scope limits this year to the two parses below; the hook is empty again after
        // it.
        WorkingYear year(INT32_MAX);
        EXPECT_TRUE(TextToDate("1.1.", d));
        EXPECT_FALSE(IsValidDate(d));
        EXPECT_TRUE(TextToObdobie("1", p));
        EXPECT_FALSE(IsValidObdobie(p));
    }
    EXPECT_FALSE(IsValidDate(EncodeDate(INT32_MAX, INT32_MAX, INT32_MAX)));
    EXPECT_FALSE(IsValidObdobie(EncodeObdobie(INT32_MIN, INT32_MIN)));

    // One declaration creates both tables, dates and periods, from the same row type.
    struct Case { uint32_t value; int32_t n; const char *unit; } dates[] = {
        {20230101, INT32_MAX, "d"}, {20230101, INT32_MIN, "d"}, {20230101, INT32_MAX, "m"},
        {20230101, INT32_MIN, "m"}, {20230101, INT32_MAX, "y"}, {20230101, INT32_MIN, "y"},
        {UINT32_MAX, INT32_MAX, "y"}, {UINT32_MAX, INT32_MAX, "m"}, {UINT32_MAX, INT32_MAX, "d"},
    }, periods[] = {
        {202301, INT32_MAX, "m"}, {202301, INT32_MIN, "m"}, {202301, INT32_MAX, "y"},
        {UINT32_MAX, INT32_MAX, "y"}, {UINT32_MAX, INT32_MAX, "m"},
    };
    for (const auto &c : dates)
        EXPECT_FALSE(IsValidDate(DateAdd(c.value, c.n, c.unit))) << c.value << " " << c.n << c.unit;
    for (const auto &c : periods)
        EXPECT_FALSE(IsValidObdobie(ObdobieAdd(c.value, c.n, c.unit))) << c.value << " " << c.n << c.unit;
    // Here the sum itself no longer fits: the day number of 20230101 plus INT32_MAX exceeds a
    // signed 32-bit integer, so exactly 0 is required, not just some invalid value.
    EXPECT_EQ(DateAdd(20230101, INT32_MAX, "d"), 0u);
    EXPECT_EQ(DateAdd(20230101, INT32_MAX, "y"), 0u);
    EXPECT_EQ(ObdobieAdd(202301, INT32_MAX, "y"), 0u);
    EXPECT_EQ(ObdobieAdd(202301, INT32_MIN, "m"), 0u);
    EXPECT_FALSE(IsValidDate(DayNumberToDate(INT32_MAX)));
    EXPECT_FALSE(IsValidDate(ClampDate(UINT32_MAX)));
    EXPECT_FALSE(IsValidDate(LastDayOfMonth(UINT32_MAX)));
    EXPECT_FALSE(IsValidObdobie(MonthIndexToObdobie(INT32_MAX)));
    EXPECT_FALSE(IsValidObdobie(MonthIndexToObdobie(INT32_MIN)));
}
