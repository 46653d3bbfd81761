/*
 * Tests the SQL functions that the application adds to SQLite, and the due date rules. Dates are
 * whole numbers such as 20230305 and periods such as 202412, so the functions must cope with
 * numbers that are no date. The functions are called through queries on Db, first on stored rows
 * and then on literals. They belong to a connection, so a plain one needs RegisterBrySqlFunctions
 * before it can use them.
 */
#include "BryDbFixture.h"
#include "uBryDatabase.h"
#include "uBrySqlFunctions.h"
#include "uDateTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brydb;

namespace {

using SqlFunctions = TNewDatabaseTest;

// Each call over a table of argument rows, so that stored values (not only
// literals) reach the functions: NULLs, texts, floats, huge numbers.
TEST_F(SqlFunctions, OnATableOfValues)
{
    ASSERT_TRUE(Db.Execute("CREATE TEMP TABLE v(a, b, u);"
                           "INSERT INTO v VALUES (202300, NULL, NULL), (202313, 'x', 'd'), (20230305, 20240101, 'm'),"
                           "(NULL, 20231231, 'x'), ('20240229', '20230229', ''), (20230131.7, 20230331, 'mesiac'),"
                           "(99999999999, -5, 'D'), (-1, 20240101, 'x');"));
    struct TCase {
        std::string Expression;
        std::vector<std::string> Rows;
    };
    // Each list holds one result per row of v, in insertion order. Row six shows that a fraction
    // is dropped: 20230131.7 counts as 20230131, which is 59 days before 20230331. Row five has a
    // valid date stored as text, but 20230229 in b does not exist, so datediff gives NULL.
    const std::vector<TCase> Cases = {
        {"obdobietostr(a)", {"0/2023", "", "", "", "", "", "", ""}},
        {"datetostr(a)", {"", "", "5.3.2023", "", "29.2.2024", "31.1.2023", "", ""}},
        {"datediff(a, b)", {"NULL", "NULL", "302", "NULL", "NULL", "59", "NULL", "NULL"}},
        {"dateoffset(a, 1, u)", {"0", "0", "20230405", "0", "0", "20230228", "0", "0"}},
        {"dateoffset(b, -1, u)", {"0", "0", "20231201", "0", "0", "20230228", "0", "0"}},
        {"datevalid(a)", {"0", "0", "1", "0", "1", "1", "0", "0"}},
        {"datevalid(b)", {"0", "0", "1", "1", "0", "1", "0", "1"}},
    };
    for (const TCase &Case : Cases) {
        // ifnull makes NULL visible as a word, so it can't be confused with an empty text or 0.
        // Ordering by RowID keeps the results in line with the expected lists.
        auto Table = Db.QueryTable("SELECT ifnull(" + Case.Expression + ", 'NULL') FROM v ORDER BY RowID;");
        std::vector<std::string> Rows;
        for (uint32_t I = 0; I < Table->RowCount(); ++I)
            Rows.emplace_back(Table->Rows(I)->AsText(0));
        EXPECT_EQ(Rows, Case.Rows) << Case.Expression;
    }
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(SqlFunctions, EdgeCasesOfThePeriodAndDateTexts)
{
    struct TCase {
        const char *Sql;
        const char *Result;
    };
    // Period month 0 is accepted while 13 gives an empty text. datediff counts from the first date
    // to the second, so swapping them changes the sign. Adding a month or year keeps the day but
    // cuts it to the month's length, as from 20230131 to 20230228, whereas 30 days from there run
    // on to 20230302. An unknown or NULL unit gives 0.
    const TCase Cases[] = {
        {"obdobietostr(202300)", "0/2023"},
        {"obdobietostr(202313)", ""},
        {"obdobietostr(202412)", "12/2024"},
        {"datetostr(20230305)", "5.3.2023"},
        {"datetostr(NULL)", ""},
        {"datediff(20231231, 20240101)", "1"},
        {"datediff(20240101, 20231231)", "-1"},
        {"ifnull(datediff(0, 20240101), 'NULL')", "NULL"},
        {"dateoffset(20230131, 1, 'm')", "20230228"},
        {"dateoffset(20230131, 1, 'x')", "0"},
        {"dateoffset(20230131, 1, NULL)", "0"},
        {"dateoffset(20230131, 30, 'days')", "20230302"},
        {"dateoffset(20240229, 1, 'y')", "20250228"},
        {"datevalid(20230229)", "0"},
        {"datevalid(20240229)", "1"},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(Db.QueryText(std::string("SELECT ") + Case.Sql + ";"), Case.Result) << Case.Sql;
    EXPECT_EQ(Db.QueryInt64("SELECT datenow();"), Today());
    // Wrong argument counts are the engine's errors, not crashes.
    EXPECT_FALSE(Db.Execute("SELECT datevalid();"));
}

TEST_F(SqlFunctions, RegisteredOnEveryOpen)
{
    // Closing drops the connection along with its functions, so the query after reopening works
    // only if Open registers them again.
    Db.Close();
    ASSERT_TRUE(Db.Open(Cp(Scratch.Path("a.bry")), true, false));
    EXPECT_EQ(Db.QueryText("SELECT datetostr(20240101) || ' ' || ansilower('ABC');"), "1.1.2024 abc");
    // A plain SQLite connection lacks them: they are the application's own.
    TSqliteDatabase Plain;
    ASSERT_TRUE(Plain.Open(Cp(Scratch.Path("a.bry")), true, false));
    // The same file is open here, which shows that the functions are not stored in the database.
    EXPECT_FALSE(Plain.Execute("SELECT datetostr(20240101);"));
    ASSERT_TRUE(RegisterBrySqlFunctions(Plain));
    EXPECT_EQ(Plain.QueryText("SELECT datetostr(20240101);"), "1.1.2024");
}

TEST(DueDate, Rules)
{
    struct TCase {
        TDate Date;
        int32_t Kind;
        int32_t Day;
        TDate Result;
    };
    // Kind 0 adds Day days. Kind 1 takes the next such day, the date itself included: 20230310
    // stays, but 20230315 with day 10 moves to 20230410. Kind 2 uses the previous month and kind 3
    // the following one. Days past the month's end are cut to its last day, and in kind 3 days
    // below 1 become 1. Other kinds give 0.
    const TCase Cases[] = {
        {20230315, 0, 14, 20230329}, {20231220, 0, 15, 20240104}, {20230315, 1, 10, 20230410},
        {20230305, 1, 10, 20230310}, {20230310, 1, 10, 20230310}, {20230115, 1, 31, 20230131},
        {20230131, 1, 30, 20230228}, {20230315, 2, 31, 20230228}, {20230115, 2, 5, 20221205},
        {20230131, 3, 31, 20230228}, {20231115, 3, 0, 20231201},  {20231115, 3, -4, 20231201},
        {20230315, 4, 10, 0},        {20230315, -1, 10, 0},
    };
    for (const TCase &Case : Cases) {
        EXPECT_EQ(DueDate(Case.Date, Case.Kind, Case.Day), Case.Result)
            << Case.Date << " " << Case.Kind << " " << Case.Day;
        // The static member must agree with the free function in every case.
        EXPECT_EQ(TBryDatabase::DueDate(Case.Date, Case.Kind, Case.Day), Case.Result);
    }
}

} // namespace
