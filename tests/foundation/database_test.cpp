// The engine-neutral layer: transactions, error reports, Execute, single-value
// queries, cursors and executers, rows and tables (run on the SQLite engine).
#include "sql_fixture.h"

#include "uCodec.h"

#include <gmock/gmock.h>

#include <cstring>
#include <random>
#include <type_traits>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Records the engine calls of the transaction slots; BEGIN can be made to fail.
class TCountingDatabase : public TSqliteDatabase
{
public:
    std::vector<std::string> Calls;
    // When set, DoBegin is still recorded but the engine is not asked to begin.
    bool FailBegin = false;

    bool DoBegin() override
    {
        Calls.push_back("begin");
        return FailBegin ? false : TSqliteDatabase::DoBegin();
    }
    bool DoCommit() override
    {
        Calls.push_back("commit");
        return TSqliteDatabase::DoCommit();
    }
    bool DoRollback() override
    {
        Calls.push_back("rollback");
        return TSqliteDatabase::DoRollback();
    }
};

// Runs on its own recording database; SetUp does not call the base version, so the inherited Db is
// not prepared here.
class TransactionTest : public SqlFixture
{
protected:
    void SetUp() override
    {
        // Watched before Open, so that reports from this database reach Errors and Traces.
        Watch(Counting);
        ASSERT_TRUE(Counting.Open(":memory:", true, true));
        ASSERT_TRUE(Counting.Execute("CREATE TABLE t(a);"));
        // The setup may have recorded calls of its own; each test starts from empty lists.
        Counting.Calls.clear();
        Errors.clear();
    }
    TCountingDatabase Counting;
};

} // namespace

TEST_F(TransactionTest, OnlyTheOutermostLevelReachesTheEngine)
{
    EXPECT_TRUE(Counting.BeginTransaction());
    EXPECT_TRUE(Counting.BeginTransaction());
    EXPECT_TRUE(Counting.Execute("INSERT INTO t VALUES(1);"));
    EXPECT_EQ(Counting.TransactionCount(), 2);
    // An inner rollback only unwinds the counter; the outer commit keeps all.
    EXPECT_TRUE(Counting.Rollback());
    EXPECT_TRUE(Counting.Transaction());
    EXPECT_TRUE(Counting.Commit());
    EXPECT_FALSE(Counting.Transaction());
    // Two levels, one BEGIN and one COMMIT: the engine sees neither the inner begin nor the inner
    // rollback.
    EXPECT_THAT(Counting.Calls, ElementsAre("begin", "commit"));
    EXPECT_EQ(Counting.QueryInt64("SELECT count(*) FROM t;"), 1);
}

TEST_F(TransactionTest, OutermostRollbackUndoesTheWork)
{
    Counting.BeginTransaction();
    Counting.BeginTransaction();
    Counting.Execute("INSERT INTO t VALUES(1);");
    // The argument chooses commit or rollback. The inner commit only lowers the counter, so the
    // outer rollback still removes the row.
    Counting.EndTransaction(true);
    Counting.EndTransaction(false);
    EXPECT_THAT(Counting.Calls, ElementsAre("begin", "rollback"));
    EXPECT_EQ(Counting.QueryInt64("SELECT count(*) FROM t;"), 0);
}

TEST_F(TransactionTest, FailedBeginStillCountsAndItsRollbackIsReported)
{
    Counting.FailBegin = true;
    EXPECT_FALSE(Counting.BeginTransaction());
    // The level counts although BEGIN failed, so a caller pairs each begin with an end whatever it
    // returned.
    EXPECT_EQ(Counting.TransactionCount(), 1);
    // ROLLBACK without an engine transaction fails and is reported with its code.
    EXPECT_FALSE(Counting.Rollback());
    EXPECT_EQ(Counting.TransactionCount(), 0);
    EXPECT_THAT(Counting.Calls, ElementsAre("begin", "rollback"));
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Message,
              "Error executing SQL statement (1 - cannot rollback - no transaction is active)");
    EXPECT_EQ(Errors[0].Sql, "ROLLBACK;");
}

TEST_F(TransactionTest, StrayEndsLeaveTheCounterAtZero)
{
    // With no level open both return false without calling the engine; the list checked at the end
    // holds only the later pair.
    EXPECT_FALSE(Counting.Commit());
    EXPECT_FALSE(Counting.Rollback());
    EXPECT_EQ(Counting.TransactionCount(), 0);
    // ...so the next level still begins an engine transaction.
    Counting.BeginTransaction();
    Counting.Commit();
    EXPECT_THAT(Counting.Calls, ElementsAre("begin", "commit"));
}

TEST_F(TransactionTest, CloseRollsBackOnceWhateverTheDepth)
{
    Counting.BeginTransaction();
    Counting.BeginTransaction();
    Counting.BeginTransaction();
    Counting.Execute("INSERT INTO t VALUES(1);");
    // From here on only statements sent by Close are counted.
    Traces.clear();
    Counting.Close();
    // Close drops all three levels with a single engine rollback and resets the counter, so the
    // object can be opened again.
    EXPECT_THAT(Counting.Calls, ElementsAre("begin", "rollback"));
    EXPECT_EQ(CountTraces("ROLLBACK;"), 1);
    EXPECT_EQ(Counting.TransactionCount(), 0);
    EXPECT_FALSE(Counting.Opened());
    EXPECT_TRUE(Counting.FileName().empty());
}

// ---------------------------------------------------------------------------

TEST_F(SqlFixture, ErrorsCarryTheEngineCodeAndMessageOncePerFailure)
{
    ASSERT_TRUE(Db.Execute("CREATE TABLE u(a UNIQUE); INSERT INTO u VALUES(1);"));
    // The number in brackets is SQLite's code, in its extended form for the UNIQUE failure. In the
    // last case SELECT 1 runs, but the comment after it is taken as one more statement and cannot
    // be prepared, so the whole call is false.
    struct {
        const char *Sql;
        const char *Message;
    } Cases[] = {
        {"SELECT * FROM missing;", "Error executing SQL (1 - no such table: missing)"},
        {"INSERT INTO u VALUES(1);", "Error executing SQL statement (2067 - UNIQUE constraint failed: u.a)"},
        {"SELECT 1; -- done", "Could not prepare SQL statement"},
    };
    for (const auto &C : Cases) {
        Errors.clear();
        EXPECT_FALSE(Db.Execute(C.Sql)) << C.Sql;
        ASSERT_EQ(Errors.size(), 1u) << C.Sql;
        EXPECT_EQ(Errors[0].Message, C.Message);
    }
    // A cursor's failing step.
    Errors.clear();
    // The smallest 64-bit integer has no positive counterpart, so abs overflows. It is written as
    // a subtraction because 9223372036854775808 alone does not fit an integer and would be read as
    // a float. The failure shows right after Query, which already takes the first step.
    auto Cursor = Db.Query("SELECT abs(-9223372036854775807 - 1);");
    EXPECT_TRUE(Cursor->Failed());
    EXPECT_TRUE(Cursor->Eof());
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Message, "Could not retrieve data (1 - integer overflow)");
}

TEST_F(SqlFixture, WithoutOnErrorNothingIsReportedAndNothingBreaks)
{
    // The handler is optional: a failure is then known only from the return value.
    Db.OnError = nullptr;
    EXPECT_FALSE(Db.Execute("SELECT * FROM missing;"));
    EXPECT_TRUE(Db.Execute("SELECT 1;"));
}

TEST_F(SqlFixture, ExecuteRunsEveryStatementAndStopsAtTheFirstFailure)
{
    // Blank lines between statements and blanks after the last one are accepted, unlike the
    // trailing comment in the error test.
    EXPECT_TRUE(Db.Execute("CREATE TABLE t(a);\n INSERT INTO t VALUES(1);\n\n INSERT INTO t VALUES(2);  \n"));
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM t;"), 2);

    // The first statement fails: the second never runs.
    EXPECT_FALSE(Db.Execute("INSERT INTO nowhere VALUES(1); INSERT INTO t VALUES(3);"));
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM t;"), 2);
    // A later one fails: the earlier ones stay applied.
    EXPECT_FALSE(Db.Execute("INSERT INTO t VALUES(4); INSERT INTO nowhere VALUES(1);"));
    // Two rows from before plus the 4. Execute opens no transaction of its own, so a caller who
    // needs all or nothing has to begin one.
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM t;"), 3);
}

TEST_F(SqlFixture, EmptyOrBlankTextIsFalseWithoutAnError)
{
    Errors.clear();
    // False here means that nothing was run, not that something went wrong; only the error report
    // tells the two apart.
    EXPECT_FALSE(Db.Execute(""));
    EXPECT_FALSE(Db.Execute(" \t\r\n "));
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SqlFixture, ExecuteOnAClosedDatabaseIsFalseWithoutAnError)
{
    Db.Close();
    Errors.clear();
    EXPECT_FALSE(Db.Execute("SELECT 1;"));
    EXPECT_TRUE(Errors.empty());
    // A closed database still returns a usable cursor that is simply at its end, so callers need
    // no null check.
    auto Cursor = Db.Query("SELECT 1;");
    EXPECT_TRUE(Cursor->Eof());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SqlFixture, ExecuteBindsThroughTheHookAndTheBlob)
{
    ASSERT_TRUE(Db.Execute("CREATE TABLE t(a, b);"));
    int Calls = 0;
    // The hook runs once for each statement, after it is prepared and before it is stepped, so
    // parameters are bound anew each time. Indexes start at 0 and names are matched without regard
    // to case.
    EXPECT_TRUE(Db.Execute("INSERT INTO t VALUES(:a, 1); INSERT INTO t VALUES(:a, 2);", nullptr,
                           [&](TSqlExecuter *Executer) {
                               TSqlBinder *Binder = Executer->Binder();
                               ASSERT_NE(Binder, nullptr);
                               EXPECT_EQ(Binder->ParamIndex(":A"), 0);
                               Binder->BindText(0, "row" + std::to_string(++Calls));
                           }));
    EXPECT_EQ(Calls, 2);
    EXPECT_EQ(Db.QueryText("SELECT group_concat(a, ',') FROM t;"), "row1,row2");

    // The first byte is zero, so the test shows that the length comes from Size and not from a
    // terminator.
    const unsigned char Bytes[] = {0, 1, 2, 0xFF};
    TSqlBlob Blob{Bytes, 4};
    EXPECT_TRUE(Db.Execute("UPDATE t SET a = ? WHERE b = 1;", &Blob));
    EXPECT_EQ(Db.QueryText("SELECT hex(a) FROM t WHERE b = 1;"), "000102FF");
}

TEST_F(SqlFixture, ExecuteTurnsAnExceptionIntoAReport)
{
    // The exception does not leave Execute: the caller gets false and one report that carries the
    // SQL text.
    EXPECT_FALSE(Db.Execute("SELECT 1;", nullptr, [](TSqlExecuter *) { throw std::runtime_error("boom"); }));
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Message, "Exception executing SQL");
    EXPECT_EQ(Errors[0].Sql, "SELECT 1;");
}

TEST_F(SqlFixture, SingleValueQueries)
{
    ASSERT_TRUE(Db.Execute("CREATE TABLE t(a, b); INSERT INTO t VALUES(1, 'x'); INSERT INTO t VALUES(2, 'y');"));
    // Starting values no query here returns, so an output that was written by mistake would show.
    int64_t I = -1;
    double F = -1;
    std::string S = "unset";

    // Two rows where one was meant: not found, output untouched.
    EXPECT_FALSE(Db.TryQueryInt64("SELECT a FROM t ORDER BY a;", I, false));
    EXPECT_FALSE(Db.TryQueryFloat("SELECT a FROM t ORDER BY a;", F, false));
    EXPECT_FALSE(Db.TryQueryText("SELECT b FROM t ORDER BY a;", S, false));
    EXPECT_EQ(I, -1);
    EXPECT_EQ(S, "unset");
    // The short forms return 0, 0.0 or an empty text when nothing is found, so they cannot tell
    // that from a stored zero; the Try forms can.
    EXPECT_EQ(Db.QueryInt64("SELECT a FROM t;"), 0);
    EXPECT_EQ(Db.QueryFloat("SELECT a FROM t;"), 0.0);
    EXPECT_EQ(Db.QueryText("SELECT b FROM t;"), "");

    // AllowMore takes the first row.
    EXPECT_TRUE(Db.TryQueryInt64("SELECT a FROM t ORDER BY a;", I, true));
    EXPECT_EQ(I, 1);
    EXPECT_EQ(Db.QueryText("SELECT b FROM t ORDER BY a DESC;", true), "y");
    EXPECT_DOUBLE_EQ(Db.QueryFloat("SELECT a / 4.0 FROM t WHERE a = 2;"), 0.5);

    // A null first column and no row at all are not found either.
    EXPECT_FALSE(Db.TryQueryInt64("SELECT NULL, 5;", I, true));
    EXPECT_FALSE(Db.TryQueryText("SELECT b FROM t WHERE a = 99;", S, true));
    // Finding nothing, or too much, is not reported as an error.
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SqlFixture, CursorReadsOnlyTheFirstStatementAndExecuterRunsAll)
{
    ASSERT_TRUE(Db.Execute("CREATE TABLE t(a);"));
    const std::string Text = "INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);";

    // Creating the cursor already runs the first statement, so the row is inserted without a call
    // to Next. The rest of the text is ignored.
    auto Cursor = Db.Query(Text);
    EXPECT_FALSE(Cursor->Failed());
    // Ends the statement before the table is counted.
    Cursor.reset();
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM t;"), 1);

    auto Executer = Db.CreateExecuter(Text);
    int Statements = 0;
    // The caller drives each statement through Prepare, Step and Finalize until the text is used
    // up. Prepare is checked with ASSERT because a failure that did not advance would loop
    // forever.
    while (!Executer->Done()) {
        ASSERT_TRUE(Executer->Prepare());
        EXPECT_TRUE(Executer->Step());
        EXPECT_TRUE(Executer->Finalize());
        ++Statements;
    }
    EXPECT_EQ(Statements, 2);
    // One row from the cursor and two from the executer.
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM t;"), 3);

    // Back to the start of the text.
    EXPECT_TRUE(Executer->Restart());
    EXPECT_FALSE(Executer->Done());
}

TEST_F(SqlFixture, BlankCursorReportsAndIsAtEnd)
{
    // A cursor must have a statement to read, so blank text is an error here, while Execute
    // returns false for it silently.
    for (const char *Text : {"", "   ", "-- just a comment"}) {
        Errors.clear();
        auto Cursor = Db.Query(Text);
        EXPECT_TRUE(Cursor->Eof());
        EXPECT_TRUE(Cursor->Failed());
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_EQ(Errors[0].Message, "Could not prepare SQL statement");
    }
}

TEST_F(SqlFixture, CursorWalksForwardAndRewinds)
{
    auto Cursor = Db.Query("SELECT value FROM (SELECT 1 AS value UNION ALL SELECT 2) ORDER BY 1;");
    EXPECT_EQ(Cursor->ColumnName(0), "value");
    EXPECT_EQ(Cursor->ColumnIndex("VALUE"), 0);
    EXPECT_EQ(Cursor->ColumnIndex("other"), -1);
    // A new cursor already stands on its first row; Next is needed only for the second.
    EXPECT_EQ(Cursor->AsInt64(0), 1);
    EXPECT_TRUE(Cursor->Next());
    EXPECT_EQ(Cursor->AsInt64(0), 2);
    EXPECT_FALSE(Cursor->Next());
    EXPECT_TRUE(Cursor->Eof());
    // A cursor that ran out stays there until it is reset.
    EXPECT_FALSE(Cursor->Next());
    // Off a row the type is sqlNone, which differs from the sqlNull of a stored null, and the
    // readings give empty values.
    EXPECT_EQ(Cursor->ColumnType(0), sqlNone);
    EXPECT_STREQ(Cursor->AsText(0), "");
    EXPECT_TRUE(Cursor->Reset());
    // After Reset the cursor stands before the first row, unlike a new one, so Next has to come
    // before reading.
    EXPECT_TRUE(Cursor->Next());
    EXPECT_EQ(Cursor->AsInt64(0), 1);
    // Reset on a row: no value is read from it until the next step.
    EXPECT_TRUE(Cursor->Reset());
    EXPECT_EQ(Cursor->AsInt64(0), 0);
    EXPECT_EQ(Cursor->ColumnType(0), sqlNone);
    EXPECT_TRUE(Cursor->Next());
    EXPECT_EQ(Cursor->AsInt64(0), 1);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SqlFixture, OpenFailureIsReportedAndLeavesTheObjectClosed)
{
    TSqliteDatabase Other;
    Watch(Other);
    int Opens = 0;
    Other.OnOpen = [&](TSqlDatabase *) { ++Opens; };
    EXPECT_FALSE(Other.Open("/nonexistent-dir/x/y.bry", true, false));
    EXPECT_FALSE(Other.Opened());
    // OnOpen runs only after a successful open, so its handlers can count on a usable database.
    EXPECT_EQ(Opens, 0);
    ASSERT_FALSE(Errors.empty());
    EXPECT_EQ(Errors.back().Message, "Failed to open database");
    // The object is closed again, so no engine error code is left to read.
    EXPECT_EQ(Other.GetErrorCode(), 0);
}

TEST_F(SqlFixture, OpenCallsOnOpenAndReopeningClosesFirst)
{
    TSqliteDatabase Other;
    std::vector<std::string> Events;
    Other.OnOpen = [&](TSqlDatabase *) { Events.push_back("open"); };
    Other.OnClose = [&](TSqlDatabase *) { Events.push_back("close"); };
    std::string A = TempFile("a.bry"), B = TempFile("b.bry");
    ASSERT_TRUE(Other.Open(A, true, true));
    EXPECT_EQ(Other.FileName(), A);
    // Opening over an open database closes the old file first, with its OnClose, so handlers see
    // opens and closes strictly in pairs.
    ASSERT_TRUE(Other.Open(B, true, true));
    EXPECT_EQ(Other.FileName(), B);
    Other.Close();
    EXPECT_THAT(Events, ElementsAre("open", "close", "open", "close"));
}

// ---------------------------------------------------------------------------
// Rows and tables

class TableTest : public SqlFixture
{
protected:
    // Three rows that cover the value types and their limits: a blob with a zero byte, an empty
    // blob, a quote inside a text, an empty text, nulls and negative numbers. The tests address
    // them by index.
    void SetUp() override
    {
        SqlFixture::SetUp();
        ASSERT_TRUE(Db.Execute("CREATE TABLE v(i, f, t, b, n);"
                               "INSERT INTO v VALUES(7, 2.5, 'abc', x'00FF10', NULL);"
                               "INSERT INTO v VALUES(-3, 3.5, 'O''Neil', x'', NULL);"
                               "INSERT INTO v VALUES(12, -2.5, '', NULL, NULL);"));
        // Ordered by RowID so that index 0, 1 and 2 match the order of insertion.
        Table = Db.QueryTable("SELECT i, f, t, b, n FROM v ORDER BY RowID;");
        ASSERT_EQ(Table->RowCount(), 3u);
    }
    std::unique_ptr<TSqlTable> Table;
};

TEST_F(TableTest, BuiltFromTheCursor)
{
    EXPECT_EQ(Table->Sql(), "SELECT i, f, t, b, n FROM v ORDER BY RowID;");
    EXPECT_THAT(Table->ColumnNames(), ElementsAre("i", "f", "t", "b", "n"));
    EXPECT_EQ(Table->ColumnIndex("T"), 2);
    EXPECT_EQ(Table->ColumnIndex("x"), -1);
    EXPECT_FALSE(Table->Aborted);
    const TSqlCustomRow *Row = Table->Rows(0);
    EXPECT_EQ(Row->ColumnCount(), 5);
    EXPECT_EQ(Row->ColumnType(0), sqlInteger);
    EXPECT_EQ(Row->ColumnType(1), sqlFloat);
    EXPECT_EQ(Row->ColumnType(2), sqlText);
    EXPECT_EQ(Row->ColumnType(3), sqlBlob);
    EXPECT_EQ(Row->ColumnType(4), sqlNull);
    EXPECT_TRUE(Row->IsNull(4));
    EXPECT_TRUE(Row->IsNull(99));   // beyond the row: no value
    // One past the last row gives a null pointer, not an exception.
    EXPECT_EQ(Table->Rows(3), nullptr);
}

TEST_F(TableTest, EmptyResultHasNoColumns)
{
    // The columns are taken over together with rows, so an empty result has no names either. Code
    // that needs the columns must check for rows first.
    auto Empty = Db.QueryTable("SELECT i, f FROM v WHERE 0;");
    EXPECT_EQ(Empty->RowCount(), 0u);
    EXPECT_EQ(Empty->ColumnCount(), 0);
    EXPECT_TRUE(Empty->Eof());
    EXPECT_FALSE(Empty->First());
    EXPECT_FALSE(Empty->Last());
    EXPECT_EQ(Empty->FindText(0, "x"), -1);
}

TEST_F(TableTest, IntegersFromFloatsRoundHalfToEven)
{
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, so rounding up by adding a half
    // would fail here.
    EXPECT_EQ(Table->Rows(0)->AsInt64(1), 2);    // 2.5
    EXPECT_EQ(Table->Rows(1)->AsInt64(1), 4);    // 3.5
    EXPECT_EQ(Table->Rows(2)->AsInt64(1), -2);   // -2.5
    EXPECT_EQ(Table->Rows(0)->AsInt64(4), 0);    // null
    EXPECT_DOUBLE_EQ(Table->Rows(1)->AsFloat(0), -3.0);
    EXPECT_EQ(Table->Rows(0)->AsFloat(4), 0.0);
}

TEST_F(TableTest, TextAndBlobReadings)
{
    const TSqlCustomRow *Row = Table->Rows(0);
    // Any type can be read as text: numbers are converted, blobs and nulls give an empty text.
    EXPECT_STREQ(Row->AsText(2), "abc");
    EXPECT_STREQ(Row->AsText(3), "");   // blob
    EXPECT_STREQ(Row->AsText(4), "");   // null
    EXPECT_STREQ(Row->AsText(0), "7");
    EXPECT_STREQ(Row->AsText(1), "2.5");
    EXPECT_STREQ(Table->Rows(1)->AsText(0), "-3");

    TSqlBlob Blob;
    Row->AsBlob(2, Blob);   // a text gives its bytes with the terminating zero
    ASSERT_EQ(Blob.Size, 4);
    EXPECT_EQ(std::memcmp(Blob.Data, "abc", 4), 0);
    Row->AsBlob(3, Blob);
    ASSERT_EQ(Blob.Size, 3);
    EXPECT_EQ(static_cast<const unsigned char *>(Blob.Data)[1], 0xFF);
    // An empty blob has size 0, while an empty text still has its zero byte and size 1.
    Table->Rows(1)->AsBlob(3, Blob);
    EXPECT_EQ(Blob.Size, 0);
    Table->Rows(2)->AsBlob(2, Blob);
    EXPECT_EQ(Blob.Size, 1);   // the empty text is its zero byte
}

TEST_F(TableTest, ConversionErrorsAreExceptions)
{
    const TSqlCustomRow *Row = Table->Rows(0);
    // Returns the text of the exception, or a marker when none was thrown, so that a missing
    // exception shows as an ordinary mismatch.
    auto MessageOf = [](auto &&Call) -> std::string {
        try {
            Call();
        } catch (const ESqlException &E) {
            return E.what();
        }
        return "no exception";
    };
    EXPECT_EQ(MessageOf([&] { Row->AsInt64(2); }), "Not an integer or numeric field");
    EXPECT_EQ(MessageOf([&] { Row->AsFloat(3); }), "Not an integer or numeric field");
    EXPECT_EQ(MessageOf([&] { TSqlBlob B; Row->AsBlob(0, B); }), "Not a blob field");
    // A null is no blob either, so callers test IsNull before AsBlob, while the numeric readings
    // turn a null into 0.
    EXPECT_EQ(MessageOf([&] { TSqlBlob B; Row->AsBlob(4, B); }), "Not a blob field");
    try {
        // Stored rows do not carry column names; those belong to the table.
        Row->ColumnName(0);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &E) {
        EXPECT_STREQ(E.what(), "Cannot implement");
    }
}

TEST_F(TableTest, EachRowHasItsOwnConversionBuffer)
{
    // A converted number lives in a buffer inside its row, so the pointer is good only until the
    // next conversion on that row. A must not be read after C is fetched, while B comes from
    // another row and stays valid.
    const char *A = Table->Rows(0)->AsText(0);
    const char *B = Table->Rows(1)->AsText(0);
    EXPECT_STREQ(A, "7");
    EXPECT_STREQ(B, "-3");
    // The next conversion on the same row reuses its buffer.
    const char *C = Table->Rows(0)->AsText(1);
    EXPECT_STREQ(C, "2.5");
    EXPECT_STREQ(B, "-3");
}

TEST_F(TableTest, NavigationAndSearch)
{
    // A new table stands on its first row.
    EXPECT_TRUE(Table->Bof());
    EXPECT_EQ(Table->Row(), Table->Rows(0));
    EXPECT_FALSE(Table->Prior());
    EXPECT_TRUE(Table->Next());
    EXPECT_TRUE(Table->Last());
    EXPECT_EQ(Table->RowIndex(), 2u);
    // The step from the last row, index 2, to the end position 3 still counts as a move and
    // returns true; only the step after that returns false. A loop should therefore test Eof.
    EXPECT_TRUE(Table->Next());   // onto Eof
    EXPECT_TRUE(Table->Eof());
    EXPECT_EQ(Table->Row(), nullptr);
    EXPECT_FALSE(Table->Next());
    // The end is reached by Next but is not a valid target for MoveTo.
    EXPECT_FALSE(Table->MoveTo(3));
    EXPECT_EQ(Table->RowIndex(), 3u);
    EXPECT_TRUE(Table->MoveTo(1));
    EXPECT_TRUE(Table->Prior());
    EXPECT_TRUE(Table->First());

    // A search also moves the table: to the row it found, or to the end position when there is
    // none, as RowIndex 3 shows below. Save the position first if it is still needed.
    EXPECT_EQ(Table->FindText(2, "O'Neil"), 1);
    EXPECT_EQ(Table->RowIndex(), 1u);
    EXPECT_EQ(Table->FindText(2, "o'neil"), -1);   // exact, case-sensitive
    EXPECT_EQ(Table->RowIndex(), 3u);
    EXPECT_EQ(Table->FindText(0, "12"), 2);        // numbers compare as their text
    EXPECT_EQ(Table->FindInt64(0, -3), 1);
    EXPECT_EQ(Table->FindInt64(1, 4), 1);          // 3.5 rounds to 4
    EXPECT_EQ(Table->FindInt64(0, 99), -1);
}

TEST_F(TableTest, WritableRowsTakeNewIntegers)
{
    // The template argument chooses the table class and with it the class of its rows; the plain
    // table above has rows that cannot be written.
    auto Writable = Db.QueryTable<TSqlWritableTable>("SELECT i, t FROM v ORDER BY RowID;");
    ASSERT_EQ(Writable->RowCount(), 3u);
    EXPECT_NE(dynamic_cast<TSqlWritableRow *>(Writable->Rows(0)), nullptr);
    EXPECT_EQ(dynamic_cast<TSqlWritableRow *>(Table->Rows(0)), nullptr);
    Writable->Rows(0)->SetInt64(1, 42);   // a text cell becomes an integer cell
    EXPECT_EQ(Writable->Rows(0)->ColumnType(1), sqlInteger);
    EXPECT_EQ(Writable->Rows(0)->AsInt64(1), 42);
    EXPECT_EQ(Writable->Rows(1)->AsInt64(0), -3);
    EXPECT_STREQ(Writable->Rows(1)->AsText(1), "O'Neil");
    // Writing past the last column throws, while reading past it as IsNull(99) does above simply
    // says null.
    EXPECT_THROW(Writable->Rows(0)->SetInt64(5, 1), std::out_of_range);
}

TEST(SqlRows, DataRowsAreBuiltValueByValue)
{
    // Two columns are named but the row below holds five values: the table does not check a row's
    // width against its headers.
    TSqlDataTable Table;
    Table.AddColumn("a");
    Table.AddColumn("b");
    auto Row = std::make_unique<TSqlDataRow>();
    Row->AddInt64(5);
    Row->AddText("P\xF4vodn\xE9");
    Row->AddFloat(0.25);
    Row->AddNull();
    Row->AddText("");
    // Ownership passes to the table, and Row is empty afterwards.
    Table.AddRow(std::move(Row));
    const TSqlCustomRow *R = Table.Rows(0);
    ASSERT_EQ(R->ColumnCount(), 5);
    EXPECT_EQ(R->AsInt64(0), 5);
    EXPECT_STREQ(R->AsText(1), "P\xF4vodn\xE9");
    EXPECT_DOUBLE_EQ(R->AsFloat(2), 0.25);
    EXPECT_TRUE(R->IsNull(3));
    EXPECT_STREQ(R->AsText(4), "");
    TSqlBlob Blob;
    R->AsBlob(1, Blob);
    // Seven Windows-1250 bytes and the terminating zero.
    EXPECT_EQ(Blob.Size, 8);
    EXPECT_EQ(Table.ColumnIndex("B"), 1);
}

TEST(SqlRows, CopiesOfAnyRowStandAlone)
{
    TSqlDataRow Source;
    Source.AddText("x");
    Source.AddInt64(-1);
    // Without an arena each copy gets its own heap block, which holds the values as well as the
    // object.
    auto Copy = TSqlRow::Create(Source);   // on the heap
    EXPECT_STREQ(Copy->AsText(0), "x");
    EXPECT_EQ(Copy->AsInt64(1), -1);
    // The row is now held by its base class, so releasing it has to reach the destructor and the
    // delete that belong to this allocation.
    std::unique_ptr<TSqlCustomRow> Owned = std::move(Copy);
    Owned.reset();   // freed through the row's own delete
    SUCCEED();
}

TEST(SqlRows, RowsUseTheirHeaderAndExactBytes)
{
    // A row: 16-byte object whose block starts at byte 11.
    static_assert(sizeof(TSqlRow) == 16 && sizeof(TSqlWritableRow) == 16);
    // Its values lie beyond the object, so it cannot be copied as an object.
    static_assert(!std::is_copy_constructible_v<TSqlRow> && !std::is_copy_assignable_v<TSqlWritableRow>);
    // Declared before Rows, so the rows are destroyed while their arena still exists.
    TRowArena Arena;
    TSqlDataRow Source;
    Source.AddText("abcdefghij");   // 11 bytes with the zero
    Source.AddInt64(1);
    Source.AddFloat(2);
    // The starting amount is subtracted below, so that only what the thousand rows take is
    // measured.
    const std::size_t Before = Arena.Reserved();
    std::vector<std::unique_ptr<TSqlRow>> Rows;
    for (int i = 0; i < 1000; ++i)
        Rows.push_back(TSqlRow::Create(Source, &Arena));
    // 11 + 3 types + 24 cells + 11 bytes = 49, aligned to 56.
    EXPECT_LE(Arena.Reserved() - Before, 1000u * 56 + 8192);
    EXPECT_STREQ(Rows[999]->AsText(0), "abcdefghij");
}

TEST_F(TableTest, OnDestroyComesFirst)
{
    int Calls = 0;
    Table->OnDestroy = [&](TSqlCustomTable *Sender) {
        ++Calls;
        // The handler runs while the table is still whole, so it may read the rows.
        EXPECT_EQ(Sender->RowCount(), 3u);
    };
    Table.reset();
    EXPECT_EQ(Calls, 1);
}

TEST_F(SqlFixture, ChangesVersionAndRowIds)
{
    ASSERT_TRUE(Db.Execute("CREATE TABLE t(a); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);"));
    EXPECT_TRUE(Db.Execute("UPDATE t SET a = a + 1;"));
    // Both rows were touched by the UPDATE, which leaves the last inserted RowID at 2.
    EXPECT_EQ(Db.Changes(), 2);
    EXPECT_EQ(Db.LastInsertRowID(), 2);
    EXPECT_FALSE(Db.Version().empty());
}

TEST_F(SqlFixture, TablesKeepRowsAcrossChunksLargeRowsAndRowsFromOutside)
{
    // Enough rows to fill many chunks, with one blob of 3000000 bytes at x = 777, which is index
    // 776.
    auto Table = Db.QueryTable("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 60000) "
                               "SELECT x, 'row ' || x, CASE WHEN x = 777 THEN zeroblob(3000000) END FROM c;");
    ASSERT_EQ(Table->RowCount(), 60000u);
    // The ends, the middle, and the large row with its successor, where a mistake in changing
    // chunks would show.
    for (uint32_t i : {0u, 1u, 776u, 777u, 30000u, 59999u}) {
        EXPECT_EQ(Table->Rows(i)->AsInt64(0), i + 1);
        EXPECT_EQ(std::string(Table->Rows(i)->AsText(1)), "row " + std::to_string(i + 1));
    }
    TSqlBlob Big;
    Table->Rows(776)->AsBlob(2, Big);   // a row larger than any chunk
    EXPECT_EQ(Big.Size, 3000000);
    EXPECT_TRUE(Table->Rows(777)->IsNull(2));

    // A row built elsewhere joins the table; a row made but never added is freed.
    auto Extra = std::make_unique<TSqlDataRow>();
    Extra->AddInt64(-1);
    // This row was not made by the table and has one value where the others have three; the table
    // takes it over all the same.
    Table->AddRow(std::move(Extra));
    auto Cursor = Db.Query("SELECT 5;");
    // RowClass builds a row from the cursor's current position without adding it. Dropping such a
    // row must leave the table usable, which the next AddRow proves.
    auto Dropped = Table->RowClass(*Cursor);
    Dropped.reset();
    Table->AddRow(Table->RowClass(*Cursor));
    ASSERT_EQ(Table->RowCount(), 60002u);
    EXPECT_EQ(Table->Rows(60000)->AsInt64(0), -1);
    EXPECT_EQ(Table->Rows(60001)->AsInt64(0), 5);
    // The last queried row is unharmed by the rows added and dropped after it.
    EXPECT_EQ(Table->Rows(59999)->AsInt64(0), 60000);
    EXPECT_EQ(Table->FindInt64(0, -1), 60000);
}

TEST(SqlRows, ArenaRowsOfAnyShapeKeepEveryByte)
{
    // Rows whose pieces partly sit under their header: written one after
    // another, each must still read back exactly once all are written.
    std::mt19937 Random(5);
    // Kept as the reference to compare with. The fixed seed gives the same 3000 shapes in each
    // run.
    std::vector<TSqlDataRow> Sources(3000);
    for (auto &Source : Sources) {
        int Columns = 1 + static_cast<int>(Random() % 7);
        for (int c = 0; c < Columns; ++c) {
            // Values 2 and 3 both fall to the default, so about half of the cells are texts, of 0
            // to 22 letters.
            switch (Random() % 4) {
            case 0:
                // The generator gives 0 to 4294967295, so the cell lies between -2000000000 and
                // 2294967295: both signs occur, and some values exceed 32 signed bits.
                Source.AddInt64(static_cast<int64_t>(Random()) - 2000000000);
                break;
            case 1:
                Source.AddNull();
                break;
            default: {
                std::string Text(Random() % 23, 'a');
                for (auto &Ch : Text)
                    Ch = static_cast<char>('a' + Random() % 26);
                Source.AddText(Text);
            }
            }
        }
    }
    TRowArena Arena;
    std::vector<std::unique_ptr<TSqlRow>> Rows;
    for (const auto &Source : Sources)
        Rows.push_back(TSqlRow::Create(Source, &Arena));
    // Read back only after all rows are written, so that a row that wrote over its neighbour is
    // caught.
    for (std::size_t r = 0; r < Rows.size(); ++r) {
        ASSERT_EQ(Rows[r]->ColumnCount(), Sources[r].ColumnCount());
        for (int c = 0; c < Sources[r].ColumnCount(); ++c) {
            ASSERT_EQ(Rows[r]->ColumnType(c), Sources[r].ColumnType(c)) << r << ":" << c;
            if (Sources[r].ColumnType(c) == sqlText) {
                ASSERT_STREQ(Rows[r]->AsText(c), Sources[r].AsText(c)) << r << ":" << c;
                TSqlBlob A, B;
                Rows[r]->AsBlob(c, A);
                Sources[r].AsBlob(c, B);
                // The sizes are compared too, since a string comparison alone would not notice a
                // wrong length stored beside the right text.
                ASSERT_EQ(A.Size, B.Size);
            } else if (Sources[r].ColumnType(c) == sqlInteger) {
                ASSERT_EQ(Rows[r]->AsInt64(c), Sources[r].AsInt64(c));
            }
        }
    }
}
