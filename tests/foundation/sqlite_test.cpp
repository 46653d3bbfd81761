// The SQLite driver: opening and pragmas, the busy wait, built-in functions,
// the authorizer, progress and interruption, the trace, attaching, schema
// queries, look-ups and the application function registry.
#include "sql_fixture.h"

#include "uCodec.h"

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <utility>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::string_literals;

// Exercises the SQLite driver through its public calls, mostly on the fixture's in-memory database
// and on files where locking, reopening or permissions matter. A typical test prepares a schema,
// clears the recorded reports, runs one statement, then compares the result with the exact error
// text or trace. Error texts carry SQLite's result code and message in parentheses, so a change in
// wording or code shows up here. Tests about transactions reopen the file afterwards, because only
// a second connection shows what really reached the disk.
TEST_F(SqlFixture, NewFileGetsEncodingAndPageSizeExistingKeepsThem)
{
    std::string Name = TempFile("new.bry");
    TSqliteDatabase File;
    Watch(File);
    // SQLite fixes the page size when it writes the first page, so this must be set before the
    // table is created.
    File.PageSize = 4096;
    ASSERT_TRUE(File.Open(Name, true, true));
    ASSERT_TRUE(File.Execute("CREATE TABLE t(a);"));
    EXPECT_EQ(File.QueryInt64("PRAGMA page_size;"), 4096);
    EXPECT_EQ(File.QueryText("PRAGMA encoding;"), "UTF-8");
    EXPECT_EQ(File.QueryInt64("PRAGMA synchronous;"), 1);   // NORMAL
    EXPECT_EQ(File.QueryInt64("PRAGMA temp_store;"), 2);    // MEMORY
    EXPECT_EQ(File.QueryInt64("PRAGMA cache_size;"), 2000);
    File.Close();

    // On an existing file the pragmas change nothing and still succeed.
    File.PageSize = 8192;
    // Both settings now disagree with the file, which already has content; the values read below
    // must still be those of its creation.
    File.Encoding = "UTF-16le";
    ASSERT_TRUE(File.Open(Name, true, true));
    EXPECT_EQ(File.QueryInt64("PRAGMA page_size;"), 4096);
    EXPECT_EQ(File.QueryText("PRAGMA encoding;"), "UTF-8");
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SqlFixture, ALockedFileWaitsAQuarterSecondThenReportsBusy)
{
    std::string Name = TempFile("busy.bry");
    TSqliteDatabase A, B;
    Watch(A);
    Watch(B);
    ASSERT_TRUE(A.Open(Name, true, true));
    ASSERT_TRUE(A.Execute("CREATE TABLE t(a);"));
    ASSERT_TRUE(B.Open(Name, true, false));
    ASSERT_TRUE(A.BeginTransaction());
    // The insert makes A hold SQLite's write lock until it commits. BeginTransaction alone might
    // not be enough if it starts a deferred transaction.
    ASSERT_TRUE(A.Execute("INSERT INTO t VALUES(1);"));

    auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(B.Execute("INSERT INTO t VALUES(2);"));
    auto Waited = std::chrono::steady_clock::now() - Start;
    // The bound lies below the 250 ms wait to leave room for timer differences, yet a driver that
    // gave up at once would still fail it.
    EXPECT_GE(Waited, std::chrono::milliseconds(200));
    ASSERT_EQ(Errors.size(), 1u);
    // Code 5 is SQLITE_BUSY.
    EXPECT_EQ(Errors[0].Message, "Error executing SQL statement (5 - database is locked)");
    A.Commit();
    // The same statement passes once the lock is gone, so the failed attempt left B usable.
    EXPECT_TRUE(B.Execute("INSERT INTO t VALUES(2);"));
}

TEST_F(SqlFixture, BuiltInFunctions)
{
    // Results are compared as text, which shows their type too: log(1) must give "0.0" and
    // trunc(2.7) must give "2". The integer 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so a trunc that went through floating point would return a different last digit. The
    // distance of 'flaw' and 'lawn' is 2: drop the f, append an n.
    struct {
        const char *Sql;
        const char *Expected;
    } Cases[] = {
        {"SELECT pos('b', 'abc');", "2"},
        {"SELECT pos('x', 'abc');", "0"},
        {"SELECT pos('B', 'abc');", "0"},   // case-sensitive
        {"SELECT pos('', 'abc');", "0"},
        {"SELECT distance('flaw', 'lawn');", "2"},
        {"SELECT distance('', 'abc');", "3"},
        {"SELECT trunc(-2.7);", "-2"},
        {"SELECT trunc(2.7);", "2"},
        {"SELECT trunc('3.9');", "3"},
        {"SELECT trunc(9007199254740993);", "9007199254740993"},
        {"SELECT round(log(exp(1.5)), 9);", "1.5"},
        {"SELECT log(1);", "0.0"},
        {"SELECT typeof(exp(0));", "real"},
        {"SELECT ansilower('ABC');", "abc"},
        {"SELECT ansilower(NULL) IS NULL;", "1"},
    };
    for (const auto &C : Cases) {
        auto Cursor = Db.Query(C.Sql);
        // Stops here when there is no row, since the next line reads a column of the current one.
        ASSERT_FALSE(Cursor->Eof()) << C.Sql;
        EXPECT_STREQ(Cursor->AsText(0), C.Expected) << C.Sql;
    }
    // Windows-1250 letters, bytes in and out unconverted.
    EXPECT_EQ(Db.QueryText("SELECT ansilower('"s + "ČĽŠŤŽÝÁÍÉ ĎŇÔÄ"_cp + "');"), "čľšťžýáíé ďňôä"_cp);
    EXPECT_TRUE(Errors.empty());
}

// ---------------------------------------------------------------------------
// The authorizer

TEST_F(SqlFixture, TriggerGuardsDenyTheirStatement)
{
    ASSERT_TRUE(Db.Execute("CREATE TABLE t(a);"));
    // For the two drop guards Prepare creates the trigger to be dropped; the create guards need no
    // preparation, marked by an empty string.
    struct {
        TSqliteTriggerGuards Guard;
        const char *Prepare;   // run without the guard
        const char *Denied;
    } Cases[] = {
        {DenyCreateTrigger, "", "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;"},
        {DenyCreateTempTrigger, "", "CREATE TEMP TRIGGER tt AFTER INSERT ON t BEGIN SELECT 1; END;"},
        {DenyDropTrigger, "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;", "DROP TRIGGER tr;"},
        {DenyDropTempTrigger, "CREATE TEMP TRIGGER tt AFTER INSERT ON t BEGIN SELECT 1; END;",
         "DROP TRIGGER tt;"},
    };
    for (const auto &C : Cases) {
        // The guard of the previous case must be off, or it could deny this case's preparation.
        Db.TriggerGuards = 0;
        if (*C.Prepare) {
            ASSERT_TRUE(Db.Execute(C.Prepare));
        }
        Db.TriggerGuards = C.Guard;
        Errors.clear();
        EXPECT_FALSE(Db.Execute(C.Denied)) << C.Denied;
        ASSERT_EQ(Errors.size(), 1u);
        // Code 23 is SQLITE_AUTH.
        EXPECT_EQ(Errors[0].Message, "Error executing SQL (23 - not authorized)");
        // Every other guard lets it through.
        Db.TriggerGuards = static_cast<TSqliteTriggerGuards>(0x0F & ~C.Guard);
        // Success here also proves that the denied attempt changed nothing: a create would fail on
        // an existing trigger, a drop on a missing one.
        EXPECT_TRUE(Db.Execute(C.Denied)) << C.Denied;
        Db.TriggerGuards = 0;
        if (!*C.Prepare) {   // it created a trigger: drop it again
            ASSERT_TRUE(Db.Execute(std::string("DROP TRIGGER ") + (C.Guard == DenyCreateTrigger ? "tr;" : "tt;")));
        }
    }
}

namespace {

// Notes each question the driver asks about a function and refuses just one pair, pos inside the
// view v_pos. The same function elsewhere, and other functions in other views, stay allowed.
class TGuardedFunctions : public TSqliteDatabase
{
public:
    std::vector<std::pair<std::string, std::string>> Asked;
    // Owner names the view or trigger whose body contains the call and is empty when the statement
    // itself makes it.
    bool FunctionAllowed(const std::string &Function, const std::string &Owner) override
    {
        Asked.emplace_back(Function, Owner);
        return !(Function == "pos" && Owner == "v_pos");
    }
};

} // namespace

TEST_F(SqlFixture, FunctionAllowedDecidesPerTriggerOrView)
{
    TGuardedFunctions Guarded;
    Watch(Guarded);
    ASSERT_TRUE(Guarded.Open(":memory:", true, true));
    ASSERT_TRUE(Guarded.Execute("CREATE VIEW v_pos AS SELECT pos('b', 'abc') AS p;"
                                "CREATE VIEW v_len AS SELECT length('abc') AS p;"));
    // From here on the only report expected is that of the v_pos query, counted below.
    Errors.clear();
    EXPECT_EQ(Guarded.QueryInt64("SELECT pos('c', 'abc');"), 3);
    EXPECT_EQ(Guarded.QueryInt64("SELECT p FROM v_len;"), 3);
    // A refused query yields 0, so the value alone would not tell a refusal from a real zero; the
    // report checked next does.
    EXPECT_EQ(Guarded.QueryInt64("SELECT p FROM v_pos;"), 0);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Message, "Error executing SQL (1 - not authorized to use function: pos)");
    EXPECT_THAT(Guarded.Asked, ::testing::Contains(std::make_pair(std::string("pos"), std::string(""))));
    EXPECT_THAT(Guarded.Asked, ::testing::Contains(std::make_pair(std::string("length"), std::string("v_len"))));
}

// ---------------------------------------------------------------------------
// Progress and interruption

namespace {
// Counts to 50 million, long enough for many progress calls. As count(*) gives its single row only
// after the whole recursion, an interruption has to come before the first row.
const char *kLongQuery = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 50000000) "
                         "SELECT count(*) FROM c;";
}

TEST_F(SqlFixture, ProgressCanInterruptACursor)
{
    int Calls = 0;
    Db.SetOnProgress([&](TSqlDatabase *Sender, bool &Abort) {
        EXPECT_EQ(Sender, &Db);
        // Asks for the stop on the 50th call, so the statement is already well under way and not
        // just refused at its start.
        Abort = ++Calls >= 50;
    });
    // Query already steps to the first row, so the interruption happens inside this call and the
    // cursor comes back finished.
    auto Cursor = Db.Query(kLongQuery);
    EXPECT_TRUE(Cursor->Aborted());
    EXPECT_TRUE(Cursor->Failed());
    EXPECT_TRUE(Cursor->Eof());
    EXPECT_TRUE(Errors.empty());   // an interrupted cursor is no failure to report
    EXPECT_GE(Calls, 50);

    // Without the event no handler runs.
    Db.SetOnProgress({});
    Calls = 0;
    EXPECT_EQ(Db.QueryInt64("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) "
                            "SELECT count(*) FROM c;"),
              1000);
    EXPECT_EQ(Calls, 0);
}

// SQLite calls its progress handler only after a number of virtual machine instructions, which a
// one-row insert may not reach. The driver therefore has to ask the event once itself before
// stepping, and this test depends on that extra call.
TEST_F(SqlFixture, AnAbortBeforeTheStepInterruptsEvenAShortStatement)
{
    ASSERT_TRUE(Db.Execute("CREATE TABLE t(a);"));
    Db.SetOnProgress([](TSqlDatabase *, bool &Abort) { Abort = true; });
    Errors.clear();
    EXPECT_FALSE(Db.Execute("INSERT INTO t VALUES(1);"));
    ASSERT_EQ(Errors.size(), 1u);
    // Code 9 is SQLITE_INTERRUPT. Unlike an interrupted cursor, an interrupted Execute does
    // report.
    EXPECT_EQ(Errors[0].Message, "Error executing SQL statement (9 - interrupted)");
    auto Cursor = Db.Query("SELECT 1;");
    EXPECT_TRUE(Cursor->Aborted());

    Db.SetOnProgress({});
    // The count shows that the insert was stopped before it wrote its row.
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM t;"), 0);
    EXPECT_TRUE(Db.Execute("INSERT INTO t VALUES(1);"));   // nothing left pending
}

TEST_F(SqlFixture, AnInterruptedQueryGivesAnAbortedTable)
{
    int Calls = 0;
    // The first 200 calls pass, which leaves time for some rows to arrive. This query returns rows
    // while it recurses, unlike a count(*) that would have none to show.
    Db.SetOnProgress([&](TSqlDatabase *, bool &Abort) { Abort = ++Calls > 200; });
    auto Table = Db.QueryTable("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10000000) "
                               "SELECT x FROM c;");
    EXPECT_TRUE(Table->Aborted);
    // Rows read before the stop stay in the table, so callers must look at Aborted to know that
    // the result is incomplete.
    EXPECT_GT(Table->RowCount(), 0u);
    EXPECT_LT(Table->RowCount(), 10000000u);
}

// An exception must not unwind through the C frames of SQLite, so the driver has to catch it at
// the callback and turn it into an abort.
TEST_F(SqlFixture, ExceptionsInProgressHandlersStopTheStatementNotTheProgram)
{
    int Calls = 0;
    Db.SetOnProgress([&](TSqlDatabase *, bool &) {
        if (++Calls > 1)   // the first call is the check before the step
            throw std::runtime_error("handler failed");
    });
    auto Cursor = Db.Query(kLongQuery);
    EXPECT_TRUE(Cursor->Aborted());
}

// In SQLite an interrupt stays in force until no statement of the connection is running, and a
// cursor on a row counts as running. An abort done that way would also hit the next insert and the
// open cursor; this test requires that it ends with the step that asked for it.
TEST_F(SqlFixture, AnAbortStopsItsOwnStepAndNoOther)
{
    ASSERT_TRUE(Db.Execute("CREATE TABLE t(a);"));
    auto Outer = Db.Query("SELECT 1 UNION ALL SELECT 2;");   // a cursor still on its first row
    bool Stop = true;
    // The exchange returns true on the first call and false afterwards, so exactly one stop is
    // requested.
    Db.SetOnProgress([&](TSqlDatabase *, bool &Abort) { Abort = std::exchange(Stop, false); });
    Errors.clear();
    EXPECT_FALSE(Db.Execute("INSERT INTO t VALUES(1);"));
    EXPECT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Db.Execute("INSERT INTO t VALUES(2);"));
    // The cursor opened before the abort still moves on to its second row.
    EXPECT_TRUE(Outer->Next());
    EXPECT_EQ(Outer->AsInt64(0), 2);
    EXPECT_EQ(Errors.size(), 1u);
}

// A stop asked for while a transaction ends must not leave the engine inside
// it: the counter would say none is open, and every later change would go
// into a transaction that closing the file throws away.
TEST_F(SqlFixture, AStopNeverInterruptsTheEndOfATransaction)
{
    std::string Name = TempFile("stop.bry");
    // Commit and rollback are both tried, each on a new file.
    for (bool CommitIt : {true, false}) {
        std::filesystem::remove(Name);
        {
            TSqliteDatabase File;
            Watch(File);
            ASSERT_TRUE(File.Open(Name, true, true));
            ASSERT_TRUE(File.Execute("CREATE TABLE t(a);"));
            // The handler reads this flag by reference, so the test can switch the stop on just
            // for the end of the transaction.
            bool Stop = false;
            File.SetOnProgress([&](TSqlDatabase *, bool &Abort) { Abort = Stop; });
            ASSERT_TRUE(File.BeginTransaction());
            ASSERT_TRUE(File.Execute("INSERT INTO t VALUES('batch');"));
            Stop = true;   // Esc, as the batch ends
            EXPECT_TRUE(File.EndTransaction(CommitIt)) << CommitIt;
            // SQLite's autocommit flag is nonzero exactly when no transaction is open, which
            // checks the engine itself and not the driver's counter.
            EXPECT_NE(sqlite3_get_autocommit(File.Handle()), 0) << CommitIt;
            Stop = false;
            // This row must commit on its own. Inside a leftover transaction it would be rolled
            // back when the block closes the file.
            ASSERT_TRUE(File.Execute("INSERT INTO t VALUES('later');"));
        }
        TSqliteDatabase File;
        ASSERT_TRUE(File.Open(Name, true, false));
        // After a commit both rows are there; after a rollback only the later one.
        EXPECT_EQ(File.QueryText("SELECT group_concat(a, ',') FROM t;"), CommitIt ? "batch,later" : "later");
    }
    EXPECT_TRUE(Errors.empty()) << Errors[0].Message;
}

// The engine may refuse COMMIT (a deferred constraint, a full disk) and keep
// its transaction open; the failed level is then rolled back for good.
TEST_F(SqlFixture, ARefusedCommitLeavesNoTransactionBehind)
{
    std::string Name = TempFile("refused.bry");
    {
        TSqliteDatabase File;
        Watch(File);
        ASSERT_TRUE(File.Open(Name, true, true));
        ASSERT_TRUE(File.Execute("PRAGMA foreign_keys = ON; CREATE TABLE p(id INTEGER PRIMARY KEY);"
                                 "CREATE TABLE c(p REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);"));
        ASSERT_TRUE(File.BeginTransaction());
        ASSERT_TRUE(File.Execute("INSERT INTO c VALUES(5);"));
        Errors.clear();
        EXPECT_FALSE(File.Commit());
        ASSERT_EQ(Errors.size(), 1u);
        // 787 is an extended result code: 19 for a constraint, plus 3 * 256 for the foreign key
        // kind.
        EXPECT_EQ(Errors[0].Message, "Error executing SQL statement (787 - FOREIGN KEY constraint failed)");
        EXPECT_NE(sqlite3_get_autocommit(File.Handle()), 0);
        // Goes in after the refused commit and must survive the close, which it would not do in a
        // transaction still open.
        ASSERT_TRUE(File.Execute("INSERT INTO p VALUES(1);"));
    }
    TSqliteDatabase File;
    ASSERT_TRUE(File.Open(Name, true, false));
    EXPECT_EQ(File.QueryInt64("SELECT count(*) FROM p;"), 1);
    // The row that broke the constraint went with the rollback.
    EXPECT_EQ(File.QueryInt64("SELECT count(*) FROM c;"), 0);
}

// ---------------------------------------------------------------------------
// The trace

TEST_F(SqlFixture, TraceShowsStatementsButNeverBoundValues)
{
    ASSERT_TRUE(Db.Execute("CREATE TABLE login(name, digest);"
                           "CREATE TRIGGER audit AFTER INSERT ON login BEGIN SELECT 1; END;"));
    Traces.clear();
    // The callback binds the values before the statement runs. Binder indexes start at 0, unlike
    // those of SQLite's own bind calls, and count named and unnamed parameters together: 0 is the
    // ? and 1 is :digest.
    ASSERT_TRUE(Db.Execute("INSERT INTO login VALUES(?, :digest);", nullptr, [](TSqlExecuter *E) {
        E->Binder()->BindText(0, "admin");
        E->Binder()->BindText(1, "5ebe2294ecd0e0f08eab7690d2a6ee69");
    }));
    // A trigger shows as comments: its name, then each of its statements.
    EXPECT_THAT(Traces, ElementsAre("INSERT INTO login VALUES(?, :digest);", "-- TRIGGER audit", "-- SELECT 1"));
    // A trace of the expanded statement would contain both values as literals, which is how they
    // could reach a log.
    for (const auto &T : Traces) {
        EXPECT_THAT(T, Not(HasSubstr("5ebe2294")));
        EXPECT_THAT(T, Not(HasSubstr("admin")));
    }
    // A failing trace handler does not fail the statement.
    Db.OnTrace = [](TSqlDatabase *, const std::string &) { throw std::runtime_error("log full"); };
    EXPECT_TRUE(Db.Execute("SELECT 1;"));
}

// ---------------------------------------------------------------------------
// Attaching

TEST_F(SqlFixture, AttachBindsTheFileNameConvertedOnce)
{
    std::string Dir = TempDir();
    // The apostrophe would end a quoted literal, so the name gets through only because it is
    // bound. The accented letters show whether it is converted to UTF-8 exactly once.
    std::string Name = Dir + "Účty o'Neil.cis"_cp;   // Windows-1250 text, as the program has it
    // A bracket inside the alias would end a name quoted as [..], so the driver quotes it with
    // double quotes, as the trace below shows.
    std::string Alias = "co]mmon";
    Traces.clear();
    ASSERT_TRUE(Db.Attach(Name, Alias)) << (Errors.empty() ? "" : Errors[0].Message);
    EXPECT_THAT(Traces, ElementsAre("ATTACH ? AS \"co]mmon\";"));
    ASSERT_TRUE(Db.Execute("CREATE TABLE \"co]mmon\".banka(nazov); INSERT INTO \"co]mmon\".banka VALUES('x');"));
    EXPECT_TRUE(Db.TableExists("\"co]mmon\".banka"));
    ASSERT_TRUE(Db.Detach(Alias));
    EXPECT_TRUE(Errors.empty());
    // On disk the name is UTF-8.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::string(Dir) + "Účty o'Neil.cis")));

    EXPECT_FALSE(Db.Detach("never"));
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Message, "Error executing SQL statement (1 - no such database: never)");
}

// SQLite is built to read names beginning with "file:" as URIs, whose
// parameters would choose another mode or file system; a file name is only
// ever a file's name.
TEST_F(SqlFixture, FileNamesAreNeverUris)
{
    // Only a name that begins with "file:" could be taken as a URI, so the test needs relative
    // names and moves into the temporary directory.
    const auto Before = std::filesystem::current_path();
    std::filesystem::current_path(TempDir());
    // Read as URIs, the first would open a memory database and leave no file, and the second would
    // fail on an unknown file system.
    const std::string Main = "file:data.bry?mode=memory", Codes = "file:codes.cis?vfs=none";
    std::filesystem::remove(Main);
    std::filesystem::remove(Codes);
    {
        TSqliteDatabase File;
        Watch(File);
        EXPECT_TRUE(File.Open(Main, true, true));
        EXPECT_TRUE(File.Execute("CREATE TABLE t(a);"));
        EXPECT_TRUE(File.Attach(Codes, "common"));
        EXPECT_TRUE(File.Execute("CREATE TABLE common.c(a);"));
    }
    EXPECT_TRUE(std::filesystem::exists(Main));
    EXPECT_TRUE(std::filesystem::exists(Codes));
    // The working directory belongs to the whole process, so it is put back before later tests
    // run.
    std::filesystem::current_path(Before);
    EXPECT_TRUE(Errors.empty()) << Errors[0].Message;
}

// ---------------------------------------------------------------------------
// Schema queries and look-ups

class SchemaTest : public SqlFixture
{
protected:
    void SetUp() override
    {
        // The base version must run first, as it opens Db and sets the handlers.
        SqlFixture::SetUp();
        ASSERT_TRUE(Db.Execute("CREATE TABLE byt(Cislo, Plocha REAL);"
                               "CREATE TABLE \"osoba a]b\"(Meno);"
                               "CREATE TABLE bez(x);"
                               "CREATE INDEX ix1 ON byt(Cislo); CREATE INDEX ix2 ON byt(Plocha);"
                               "CREATE INDEX ix3 ON \"osoba a]b\"(Meno);"
                               "CREATE VIEW v AS SELECT * FROM byt;"
                               "CREATE TEMP TABLE tmp(y);"
                               "INSERT INTO byt VALUES('A1', 55.5);"));
        Errors.clear();
    }
};

TEST_F(SchemaTest, ListObjectsReadsTableNamesOfTheKinds)
{
    // For indexes the result names the table of each one, so byt appears twice, for ix1 and ix2.
    EXPECT_THAT(Db.ListObjects(okMain | okIndex, ""), ElementsAre("byt", "byt", "osoba a]b"));
    EXPECT_THAT(Db.ListObjects(okMain | okView, ""), ElementsAre("v"));
    // Kinds combine where to look with what to look for. With both places given, the objects of
    // main come before the temporary ones.
    EXPECT_THAT(Db.ListObjects(okMain | okTemp | okTable, ""), ElementsAre("byt", "osoba a]b", "bez", "tmp"));
    EXPECT_THAT(Db.ListObjects(okTemp | okTable, ""), ElementsAre("tmp"));
    EXPECT_THAT(Db.ListObjects(okMain | okTable, "main"), ElementsAre("byt", "osoba a]b", "bez"));
    // A type without okMain or okTemp names no place to look, so the list is empty and nothing is
    // reported.
    EXPECT_TRUE(Db.ListObjects(okTable, "").empty());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SchemaTest, TableColumnsAndExistence)
{
    EXPECT_THAT(Db.TableColumns("byt"), ElementsAre("Cislo", "Plocha"));
    EXPECT_THAT(Db.TableColumns("main.byt"), ElementsAre("Cislo", "Plocha"));
    // The bracket and space belong to this table's name; the name is passed without quotes and the
    // driver must still find it.
    EXPECT_THAT(Db.TableColumns("osoba a]b"), ElementsAre("Meno"));
    EXPECT_THAT(Db.TableColumns("[byt]"), ElementsAre("Cislo", "Plocha"));
    EXPECT_TRUE(Db.TableExists("tmp"));
    EXPECT_FALSE(Db.TableExists("nic"));
    // Pasted into a quoted literal, this name would end it and drop the table; the next check
    // shows that byt is still there.
    EXPECT_FALSE(Db.TableExists("byt'); DROP TABLE byt; --"));
    EXPECT_TRUE(Db.TableExists("byt"));
    // A missing table gives an empty list, not an error, so callers cannot tell the two apart by
    // the error report.
    EXPECT_TRUE(Db.TableColumns("nic").empty());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SchemaTest, LookupsQuoteTheirNames)
{
    int64_t Row = Db.QueryInt64("SELECT RowID FROM byt;");
    EXPECT_EQ(Db.LookupText("byt", "Cislo", "?", Row), "A1");
    // Reading the REAL 55.5 as an integer cuts off the fraction.
    EXPECT_EQ(Db.LookupInt64("main.byt", "Plocha", -1, Row), 55);   // SQLite's integer of 55.5
    // No row has this id, so the caller's default -1 comes back.
    EXPECT_EQ(Db.LookupInt64("byt", "Plocha", -1, Row + 1), -1);
    ASSERT_TRUE(Db.Execute("INSERT INTO \"osoba a]b\" VALUES('Ján');"));
    EXPECT_EQ(Db.LookupText("osoba a]b", "Meno", "", Db.LastInsertRowID()), "Ján");
    // A hostile name is a name, not SQL.
    EXPECT_EQ(Db.LookupInt64("byt; DROP TABLE byt", "Cislo", -7, Row), -7);
    EXPECT_TRUE(Db.TableExists("byt"));
}

TEST_F(SqlFixture, SetPragmaNeverRunsAValueAsSql)
{
    EXPECT_TRUE(Db.SetPragma("user_version", "66"));
    EXPECT_EQ(Db.QueryInt64("PRAGMA user_version;"), 66);
    EXPECT_TRUE(Db.SetPragma("main.user_version", "-3"));
    EXPECT_EQ(Db.QueryInt64("PRAGMA user_version;"), -3);
    // The return value is left open on purpose of this check: what counts is that the text after
    // the semicolon did not run.
    Db.SetPragma("synchronous", "OFF; CREATE TABLE pwned(a)");
    EXPECT_FALSE(Db.TableExists("pwned"));
}

TEST_F(SqlFixture, ReadOnlyAsksTheSystemWithoutOpeningTheFile)
{
    EXPECT_FALSE(Db.ReadOnly());   // in memory
    std::string Name = TempFile("ro.bry");
    TSqliteDatabase File;
    ASSERT_TRUE(File.Open(Name, true, true));
    ASSERT_TRUE(File.Execute("CREATE TABLE t(a);"));
    EXPECT_FALSE(File.ReadOnly());
    File.Close();
    // Permission bits do not stop root, so the read-only part would fail for that user.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    // Mode 0444 takes the write permission from everyone, the owner included.
    ASSERT_EQ(chmod(Name.c_str(), 0444), 0);
    ASSERT_TRUE(File.Open(Name, true, false));
    EXPECT_TRUE(File.ReadOnly());
    File.Close();
    // Makes the file writable again after the test.
    chmod(Name.c_str(), 0644);
}

TEST_F(SqlFixture, IsSameFileComparesNamesAndFiles)
{
    std::string Name = TempFile("same.bry");
    // TempFile also removes an old link, without which create_symlink would fail on the existing
    // name.
    std::string Link = TempFile("link.bry");
    TSqliteDatabase File;
    // A database that has not been opened matches no file.
    EXPECT_FALSE(File.IsSameFile(Name));
    ASSERT_TRUE(File.Open(Name, true, true));
    ASSERT_TRUE(File.Execute("CREATE TABLE t(a);"));
    std::filesystem::create_symlink(Name, Link);
    EXPECT_TRUE(File.IsSameFile(Name));
    // The names differ here, so a match needs the link to be resolved to the file behind it.
    EXPECT_TRUE(File.IsSameFile(Link));
    EXPECT_FALSE(File.IsSameFile(TempFile("SAME.bry")));   // names are case-sensitive here
    EXPECT_FALSE(File.IsSameFile(TempFile("other.bry")));
}

// ---------------------------------------------------------------------------
// Application functions

TEST_F(SqlFixture, ScalarAndAggregateFunctionsGoThroughTheRegistry)
{
    // Holds the running total between the step and the final handler, which share it by reference.
    int64_t Sum = 0;
    // The first tag goes to the step handler and the second to the final one. Since there is no
    // final handler here, twice is a scalar function.
    ASSERT_TRUE(Db.CreateFunction(
        "twice", 1,
        [&](TSqlFunctionContext *C, TSqlDatabase *D, int32_t Tag, int32_t Args) {
            EXPECT_EQ(D, &Db);
            EXPECT_EQ(Tag, 17);
            EXPECT_EQ(Args, 1);
            // The result follows the argument's type: NULL stays NULL, the text 'ab' becomes
            // "abab", and the number 21 becomes 42.
            if (D->ValueType(C, 0) == sqlNull)
                D->ResultNull(C);
            else if (D->ValueType(C, 0) == sqlText)
                D->ResultText(C, std::string(D->ValueText(C, 0)) + D->ValueText(C, 0));
            else
                D->ResultInt64(C, 2 * D->ValueInt64(C, 0));
        },
        17, {}, 0));
    ASSERT_TRUE(Db.CreateFunction(
        "sumsq", 1,
        [&](TSqlFunctionContext *C, TSqlDatabase *D, int32_t, int32_t) {
            double V = D->ValueFloat(C, 0);
            Sum += static_cast<int64_t>(V * V);
        },
        0,
        [&](TSqlFunctionContext *C, TSqlDatabase *D, int32_t Tag, int32_t Args) {
            EXPECT_EQ(Tag, 5);
            // The final handler gets no arguments; it can only use what the steps have collected.
            EXPECT_EQ(Args, 0);
            D->ResultFloat(C, static_cast<double>(Sum));
            // Without this reset the next use of sumsq would start from the old total.
            Sum = 0;
        },
        5));
    EXPECT_EQ(Db.QueryInt64("SELECT twice(21);"), 42);
    EXPECT_EQ(Db.QueryText("SELECT twice('ab');"), "abab");
    // A NULL result makes the call return false. Sum only serves as its output variable, so it is
    // set back to 0 before the aggregate runs.
    EXPECT_FALSE(Db.TryQueryInt64("SELECT twice(NULL);", Sum, true));
    Sum = 0;
    // The steps add 1 + 4 + 9, which gives 14.
    EXPECT_DOUBLE_EQ(Db.QueryFloat("SELECT sumsq(value) FROM (SELECT 1 AS value UNION ALL SELECT 2 UNION ALL SELECT 3);"),
                     14.0);
    EXPECT_TRUE(Errors.empty());

    // Without a step event the function is gone.
    ASSERT_TRUE(Db.CreateFunction("twice", 1, {}, 0, {}, 0));
    EXPECT_EQ(Db.QueryInt64("SELECT twice(1);"), 0);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Message, "Error executing SQL (1 - no such function: twice)");
}

TEST_F(SqlFixture, FailingHandlersBecomeSqlErrors)
{
    // Wraps a callable that throws into a handler with the signature CreateFunction expects.
    auto Throwing = [](auto Make) {
        return [Make](TSqlFunctionContext *, TSqlDatabase *, int32_t, int32_t) { Make(); };
    };
    ASSERT_TRUE(Db.CreateFunction("boom", 1, Throwing([] { throw std::runtime_error("Chyba výpočtu"_cp); }), 0, {}, 0));
    // std::bad_alloc is expected as SQLite's own code 7, SQLITE_NOMEM, while the other failures
    // below come out as the general code 1.
    ASSERT_TRUE(Db.CreateFunction("nomem", 0, Throwing([] { throw std::bad_alloc(); }), 0, {}, 0));
    // An int is no std::exception and has no text, so a fixed message has to stand for it.
    ASSERT_TRUE(Db.CreateFunction("odd", 0, Throwing([] { throw 42; }), 0, {}, 0));
    ASSERT_TRUE(Db.CreateFunction(
        "refuse", 0, [](TSqlFunctionContext *C, TSqlDatabase *D, int32_t, int32_t) { D->ResultError(C, "Zlý dátum"_cp); },
        0, {}, 0));
    // Its step succeeds and only the final handler throws, so errors must be caught on that path
    // as well.
    ASSERT_TRUE(Db.CreateFunction(
        "badfinal", 1, [](TSqlFunctionContext *, TSqlDatabase *, int32_t, int32_t) {}, 0,
        Throwing([] { throw std::logic_error("final failed"); }), 0));
    struct {
        const char *Sql;
        std::string Message;
    } Cases[] = {
        {"SELECT boom(1);", "Could not retrieve data (1 - "s + "Chyba výpočtu"_cp + ")"},
        {"SELECT nomem();", "Could not retrieve data (7 - out of memory)"},
        {"SELECT odd();", "Could not retrieve data (1 - Unknown exception in an SQL function)"},
        {"SELECT refuse();", "Could not retrieve data (1 - "s + "Zlý dátum"_cp + ")"},
        {"SELECT badfinal(1);", "Could not retrieve data (1 - final failed)"},
    };
    for (const auto &C : Cases) {
        Errors.clear();
        // The functions run while Query fetches the first row, so the failure is known as soon as
        // the cursor is returned.
        auto Cursor = Db.Query(C.Sql);
        EXPECT_TRUE(Cursor->Failed()) << C.Sql;
        ASSERT_EQ(Errors.size(), 1u) << C.Sql;
        EXPECT_EQ(Errors[0].Message, C.Message);
    }
    // The connection goes on.
    EXPECT_EQ(Db.QueryInt64("SELECT 1;"), 1);
}

// Functions are registered on a SQLite connection, so without one the call returns false.
TEST_F(SqlFixture, FunctionsNeedAnOpenDatabase)
{
    TSqliteDatabase Closed;
    EXPECT_FALSE(Closed.CreateFunction("f", 0, [](TSqlFunctionContext *, TSqlDatabase *, int32_t, int32_t) {}, 0, {}, 0));
}

TEST_F(SqlFixture, HandlersReadMissingArgumentsAsDefaults)
{
    ASSERT_TRUE(Db.CreateFunction(
        "probe", -1,
        [](TSqlFunctionContext *C, TSqlDatabase *D, int32_t, int32_t Args) {
            // Index 5 lies past the arguments of both calls and must read as empty text and type
            // 0. For probe(NULL) the parts are 1, empty, empty and 0, which join to "1:::0".
            std::string S = std::to_string(Args) + ":" + D->ValueText(C, 0) + ":" + D->ValueText(C, 5) + ":"
                            + std::to_string(D->ValueType(C, 5));
            D->ResultText(C, S);
        },
        0, {}, 0));
    EXPECT_EQ(Db.QueryText("SELECT probe(NULL);"), "1:::0");
    EXPECT_EQ(Db.QueryText("SELECT probe('x', 2);"), "2:x::0");
}

// ---------------------------------------------------------------------------
// Odds and ends of the connection

TEST_F(SqlFixture, ExecuterFailsOnATrailingCommentAndKeepsItsBinderCurrent)
{
    // An executer works through its text one statement at a time: Prepare, bind, Step, Finalize,
    // then Prepare again for the next.
    auto Executer = Db.CreateExecuter("SELECT :a; SELECT :b, :c; -- end");
    ASSERT_TRUE(Executer->Prepare());
    EXPECT_EQ(Executer->Binder()->ParamCount(), 1);
    EXPECT_EQ(Executer->Binder()->ParamName(0), ":a");
    EXPECT_TRUE(Executer->Step());
    EXPECT_TRUE(Executer->Finalize());
    ASSERT_TRUE(Executer->Prepare());
    // The binder now describes the second statement, so what was read from it for the first no
    // longer applies.
    EXPECT_EQ(Executer->Binder()->ParamCount(), 2);
    // Parameter names are looked up without regard to case, and the index counts from 0.
    EXPECT_EQ(Executer->Binder()->ParamIndex(":C"), 1);
    // A prepared statement may be finalized without being stepped; the executer still moves past
    // it.
    EXPECT_TRUE(Executer->Finalize());
    // The trailing comment is text left over, so the executer does not count as done yet.
    EXPECT_FALSE(Executer->Done());
    Errors.clear();
    // SQLite compiles a lone comment to no statement at all, which the executer treats as a failed
    // Prepare. It has used up the text all the same, so Done is true afterwards and a loop on it
    // ends.
    EXPECT_FALSE(Executer->Prepare());
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Message, "Could not prepare SQL statement");
    EXPECT_EQ(Errors[0].Sql, "-- end");
    EXPECT_TRUE(Executer->Done());
}

TEST_F(SqlFixture, ErrorCodesOnlyAfterFailures)
{
    EXPECT_EQ(Db.GetErrorCode(), 0);
    EXPECT_EQ(Db.GetErrorMessage(), "");
    Db.Execute("SELECT * FROM missing;");
    // Code 1 is SQLITE_ERROR.
    EXPECT_EQ(Db.GetErrorCode(), 1);
    EXPECT_EQ(Db.GetErrorMessage(), "no such table: missing");
    Db.Close();
    // Closing clears the last error, so an old failure is not read as one of the closed
    // connection.
    EXPECT_EQ(Db.GetErrorCode(), 0);
    EXPECT_EQ(Db.GetErrorMessage(), "");
}

TEST_F(SqlFixture, AssignCopiesEventsAndSettingsButNotProgress)
{
    Db.PageSize = 4096;
    Db.CacheSize = 500;
    Db.Encoding = "UTF-16le";
    Db.SetOnProgress([](TSqlDatabase *, bool &) {});
    TSqliteDatabase Copy;
    // The copied settings are those in the fields, though Db was opened with others before they
    // were changed.
    Copy.Assign(Db);
    EXPECT_EQ(Copy.PageSize, 4096);
    EXPECT_EQ(Copy.CacheSize, 500);
    EXPECT_EQ(Copy.Encoding, "UTF-16le");
    EXPECT_TRUE(static_cast<bool>(Copy.OnError));
    EXPECT_TRUE(static_cast<bool>(Copy.OnTrace));
    EXPECT_FALSE(static_cast<bool>(Copy.OnProgress()));
    // Create gives a new object of the same driver class that is not open, even though Db is.
    auto Made = Db.Create();
    EXPECT_NE(dynamic_cast<TSqliteDatabase *>(Made.get()), nullptr);
    EXPECT_FALSE(Made->Opened());
}

// A cursor or executer left over from a closed connection neither reads nor
// writes any more: the file may have been replaced since.
TEST_F(SqlFixture, StatementsOutlivingTheirConnectionDoNotStep)
{
    std::string Name = TempFile("closed.bry");
    TSqliteDatabase File;
    Watch(File);
    ASSERT_TRUE(File.Open(Name, true, true));
    ASSERT_TRUE(File.Execute("CREATE TABLE t(a); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);"));
    // The cursor stands on its first row with a second one left, so Next would have something to
    // return if it still stepped.
    auto Cursor = File.Query("SELECT a FROM t;");
    EXPECT_FALSE(Cursor->Eof());
    auto Executer = File.CreateExecuter("INSERT INTO t VALUES(3);");
    // The insert is prepared but not run; a Step that got through would add a third row.
    ASSERT_TRUE(Executer->Prepare());
    // The first pass leaves the connection closed. The second reopens the same file, so the
    // database object is usable again while both statements still belong to the old connection.
    for (bool Reopen : {false, true}) {
        File.Close();
        if (Reopen) {
            ASSERT_TRUE(File.Open(Name, true, false));
        }
        EXPECT_FALSE(Cursor->Next()) << Reopen;
        EXPECT_TRUE(Cursor->Eof());
        EXPECT_FALSE(Executer->Step()) << Reopen;
    }
    Cursor.reset();   // finalizing releases the old connection for good
    Executer.reset();
    // Still two rows, so neither Step wrote the value 3.
    EXPECT_EQ(File.QueryInt64("SELECT count(*) FROM t;"), 2);
}
