// Value lists, literals, quoted names and statement batches.
#include "sql_fixture.h"

#include "uCodec.h"
#include "uProgress.h"
#include "uSqlRoutines.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;

// The first checks run on an empty list. Both functions replace their output strings instead of
// appending to them, so a string that was used before must come back empty and not hold its former
// text.
TEST(SqlValues, ListsAndAssignments)
{
    TSqlValues Values;
    // Each string starts as "old", so an output left alone by the empty list would be noticed.
    std::string Names = "old", Literals = "old", Set = "old";
    ValuesToLists(Values, Names, Literals);
    EXPECT_EQ(Names, "");
    EXPECT_EQ(Literals, "");
    ValuesToAssignments(Values, Set);
    EXPECT_EQ(Set, "");

    // Values go in as finished SQL text, quotes included, and come out unchanged in the order they
    // were added. The one list serves both an INSERT (names and literals apart) and an UPDATE
    // (name = literal pairs).
    AddValue(Values, MakeValue("a", "1"));
    AddValue(Values, MakeValue("b", "'x'"));
    ValuesToLists(Values, Names, Literals);
    EXPECT_EQ(Names, "a, b");
    EXPECT_EQ(Literals, "1, 'x'");
    ValuesToAssignments(Values, Set);
    EXPECT_EQ(Set, "a = 1, b = 'x'");
}

// The separator appears only between two non-empty parts. A condition can therefore be built in a
// loop from an empty string, and an empty item leaves no dangling " AND ".
TEST(SqlValues, AppendWithSeparator)
{
    struct {
        const char *Text, *Item, *Expected;
    } Cases[] = {
        {"", "a", "a"}, {"a", "", "a"}, {"a", "b", "a AND b"}, {"", "", ""},
    };
    for (const auto &C : Cases) {
        std::string Text = C.Text;
        AppendWithSeparator(Text, C.Item, " AND ");
        EXPECT_EQ(Text, C.Expected) << C.Text << " + " << C.Item;
    }
}

// A plain table is joined on with a comma, while an item holding a JOIN clause gets just a blank,
// since "byt, LEFT JOIN ..." would be a syntax error. The keyword also counts when line breaks
// surround it, as in the case that starts with the alias b.
TEST(SqlValues, AppendFromMixesCommasAndJoins)
{
    struct {
        const char *Text, *Item, *Expected;
    } Cases[] = {
        {"", "byt", "byt"},
        {"byt", "osoba", "byt, osoba"},
        {"byt", "LEFT JOIN osoba ON osoba.RowID = byt.ID_osoba", "byt LEFT JOIN osoba ON osoba.RowID = byt.ID_osoba"},
        {"byt b", "b\nJOIN osoba o\nON o.RowID = b.ID", "byt b b\nJOIN osoba o\nON o.RowID = b.ID"},
        {"byt", "JOIN osoba USING (ID)", "byt JOIN osoba USING (ID)"},
        {"byt", "rejoin_table", "byt, rejoin_table"},   // "join" inside a name is no join
    };
    for (const auto &C : Cases) {
        std::string Text = C.Text;
        AppendFrom(Text, C.Item);
        EXPECT_EQ(Text, C.Expected) << C.Item;
    }
}

TEST_F(SqlFixture, SqlLiteralsReadBackAsTheSameValues)
{
    // One column for each kind of value. 2.50 is a floating-point number and so comes back as 2.5.
    // 1e999 is beyond the range of a double and becomes infinity, which must be written as a
    // literal that overflows the same way when read again.
    auto Cursor = Db.Query("SELECT 42, -7, 2.50, 'O''Neil', NULL, x'00FF27', '', 1e999, -1e999, 0.1;");
    ASSERT_FALSE(Cursor->Eof());
    const char *Expected[] = {"42", "-7", "2.5", "'O''Neil'", "NULL", "X'00FF27'", "''", "1e999", "-1e999", "0.1"};
    std::string Select;
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(SqlLiteral(*Cursor, c), Expected[c]) << c;
        // The literals just produced are strung together into the SELECT of the second query,
        // which closes the circle from value to text and back to value.
        AppendWithSeparator(Select, SqlLiteral(*Cursor, c), ", ");
    }
    // Stored rows give the same literals, and the literals give the values back.
    auto Table = Db.QueryTable("SELECT " + Select + ";");
    ASSERT_EQ(Table->RowCount(), 1u);
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(SqlLiteral(*Table->Rows(0), c), Expected[c]) << c;
        // Equal text is not enough: the column type must survive too, so that a number does not
        // come back as a string or a blob as text.
        EXPECT_EQ(Table->Rows(0)->ColumnType(c), Cursor->ColumnType(c)) << c;
    }
    // A value that is no value (beyond the row) is the empty text.
    EXPECT_EQ(SqlLiteral(*Table->Rows(0), 99), "");
}

// QuoteName treats its input as one name, QuoteQualifiedName splits it at a dot outside quotes, so
// old.byt becomes [old.byt] in the first and [old].[byt] in the second. Names already quoted stay
// as they are. SQLite has no escape for ] inside brackets, so a name containing it goes into
// double quotes, with inner double quotes doubled.
TEST(SqlNames, QuotedSafely)
{
    struct {
        const char *Name, *Quoted, *Qualified;
    } Cases[] = {
        {"byt", "[byt]", "[byt]"},
        {"[byt]", "[byt]", "[byt]"},
        {"Stav účtu", "[Stav účtu]", "[Stav účtu]"},
        {"a]b", "\"a]b\"", "\"a]b\""},
        {"a\"b]", "\"a\"\"b]\"", "\"a\"\"b]\""},
        {"\"q\"", "\"q\"", "\"q\""},
        {"old.byt", "[old.byt]", "[old].[byt]"},
        {"[old].[b.t]", "\"[old].[b.t]\"", "[old].[b.t]"},
        {"x; DROP TABLE y", "[x; DROP TABLE y]", "[x; DROP TABLE y]"},
    };
    for (const auto &C : Cases) {
        EXPECT_EQ(QuoteName(C.Name), C.Quoted) << C.Name;
        EXPECT_EQ(QuoteQualifiedName(C.Name), C.Qualified) << C.Name;
    }
    // The text must be one complete quoted literal, where inner quotes come in pairs. In 'x'' the
    // last two quotes form such a pair, which leaves the literal without an end, and a lone quote
    // cannot both open and close it.
    struct {
        const char *Text;
        char Quote;
        bool Quoted;
    } Literals[] = {
        {"''", '\'', true}, {"'O''Neil'", '\'', true}, {"'O'Neil'", '\'', false}, {"'", '\'', false},
        {"'x''", '\'', false}, {"x", '\'', false}, {"\"a\"\"b\"", '"', true}, {"'x'", '"', false},
    };
    for (const auto &L : Literals)
        EXPECT_EQ(IsQuotedWith(L.Text, L.Quote), L.Quoted) << L.Text;

    std::string Schema, Object;
    // The parts come back without their quotes and with doubled quotes made single again.
    SplitQualifiedName("[old].\"a\"\"b\"", Schema, Object);
    EXPECT_EQ(Schema, "old");
    EXPECT_EQ(Object, "a\"b");
    // The same strings are used again: a name without a dot must clear the schema "old" left by
    // the call before.
    SplitQualifiedName("byt", Schema, Object);
    EXPECT_EQ(Schema, "");
    EXPECT_EQ(Object, "byt");
}

// ---------------------------------------------------------------------------
// Statement batches

class StorageTest : public SqlFixture
{
protected:
    // The base fixture goes first because the table is created through its Db. Traces is emptied
    // after that, so the tests count just the statements they cause themselves.
    void SetUp() override
    {
        SqlFixture::SetUp();
        ASSERT_TRUE(Db.Execute("CREATE TABLE t(a);"));
        Traces.clear();
        Progress.OnBegin = [this](TProgress *, int Max) { Begun.push_back(Max); };
        Progress.OnText = [this](TProgress *, const std::string &Text) { Texts.push_back(Text); };
    }
    // EndAll closes levels that a test may have left open. The fresh TProgress then drops the
    // handlers, which point to this fixture, and any changed AllowAbort.
    void TearDown() override
    {
        Progress.EndAll();
        Progress = TProgress();
    }
    int64_t Rows() { return Db.QueryInt64("SELECT count(*) FROM t;"); }
    // Statement i inserts the value i, so a progress position in the tests below names the row
    // that is about to be written.
    TSqlStorage FiveInserts()
    {
        TSqlStorage Storage(&Db);
        Storage.Caption = "Aktualizácia"_cp;
        for (int i = 1; i <= 5; ++i)
            Storage.Add("INSERT INTO t VALUES(" + std::to_string(i) + ");");
        return Storage;
    }

    std::vector<int> Begun;
    std::vector<std::string> Texts;
};

// An empty batch succeeds without opening a transaction or a progress bar.
TEST_F(StorageTest, EmptyBatchTouchesNothing)
{
    TSqlStorage Storage(&Db);
    EXPECT_TRUE(Storage.Run());
    EXPECT_TRUE(Begun.empty());
    EXPECT_TRUE(Traces.empty());
}

TEST_F(StorageTest, BuildsItsListOfStatements)
{
    // The texts are not valid SQL and need not be, as neither batch is run.
    TSqlStorage A(&Db), B(&Db);
    A.Add("S1");
    B.Add("S2");
    B.Add("S3");
    A.AddAll(B);
    EXPECT_EQ(A.Count(), 3);
    EXPECT_THAT(A.Statements(), ElementsAre("S1", "S2", "S3"));
    A.Clear();
    EXPECT_EQ(A.Count(), 0);
}

TEST_F(StorageTest, RunsEverythingInOneTransaction)
{
    TSqlStorage Storage = FiveInserts();
    // One entry may hold several statements. This makes six entries but seven rows, and the
    // progress maximum checked below is 6 because it counts entries.
    Storage.Add("INSERT INTO t VALUES(6); INSERT INTO t VALUES(7);");
    EXPECT_TRUE(Storage.Run());
    EXPECT_EQ(Rows(), 7);
    EXPECT_EQ(CountTraces("BEGIN;"), 1);
    EXPECT_EQ(CountTraces("COMMIT;"), 1);
    EXPECT_THAT(Begun, ElementsAre(6));
    EXPECT_THAT(Texts, ElementsAre("Aktualizácia"_cp));
    EXPECT_EQ(Progress.Level, 0);
    EXPECT_FALSE(Db.Transaction());
}

// The first five inserts succeed before the sixth entry names a table that does not exist, so zero
// rows at the end prove that finished work is undone. The failure is reported once, not again for
// the rollback.
TEST_F(StorageTest, AFailedStatementRollsBackTheWholeBatch)
{
    TSqlStorage Storage = FiveInserts();
    Storage.Add("INSERT INTO nowhere VALUES(1);");
    EXPECT_FALSE(Storage.Run());
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(CountTraces("ROLLBACK;"), 1);
    EXPECT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Progress.Level, 0);
}

TEST_F(StorageTest, StoppingByEscRollsBack)
{
    // The user presses Esc while the third statement is about to run.
    Progress.OnPosition = [](TProgress *Sender, int Position) {
        // The position is announced before its statement runs. Aborting at 3 therefore leaves
        // INSERT 2 executed and INSERT 3 never sent, as the trace counts below confirm.
        if (Position == 3)
            Sender->Abort();
    };
    Progress.AllowAbort = false;   // the batch allows it for itself...
    TSqlStorage Storage = FiveInserts();
    EXPECT_FALSE(Storage.Run());
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(CountTraces("INSERT INTO t VALUES(2);"), 1);
    EXPECT_EQ(CountTraces("INSERT INTO t VALUES(3);"), 0);
    EXPECT_EQ(CountTraces("ROLLBACK;"), 1);
    EXPECT_FALSE(Progress.AllowAbort);   // ...and gives the caller's choice back
    EXPECT_EQ(Progress.Level, 0);
}

TEST_F(StorageTest, ARefusedCommitFailsTheBatch)
{
    // A deferred foreign key is checked at COMMIT, not at the INSERT. The row 5 in c has no parent
    // in p, so every statement succeeds and the commit itself is refused. SQLite keeps the
    // transaction open after that, so the batch has to roll it back.
    ASSERT_TRUE(Db.Execute("PRAGMA foreign_keys = ON; CREATE TABLE p(id INTEGER PRIMARY KEY);"
                           "CREATE TABLE c(p REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);"));
    TSqlStorage Storage = FiveInserts();
    Storage.Add("INSERT INTO c VALUES(5);");
    Errors.clear();
    EXPECT_FALSE(Storage.Run());
    EXPECT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(Db.Transaction());
    EXPECT_EQ(Progress.Level, 0);
}

TEST_F(StorageTest, AnExceptionRollsBackAndPassesThrough)
{
    // The handler throws at position 4, after three inserts. Run must undo them and close its
    // progress level before the exception reaches the caller.
    Progress.OnPosition = [](TProgress *, int Position) {
        if (Position == 4)
            throw std::runtime_error("display gone");
    };
    TSqlStorage Storage = FiveInserts();
    EXPECT_THROW(Storage.Run(), std::runtime_error);
    EXPECT_EQ(Rows(), 0);   // the three statements run so far are not kept
    EXPECT_EQ(CountTraces("ROLLBACK;"), 1);
    EXPECT_EQ(CountTraces("COMMIT;"), 0);
    EXPECT_FALSE(Db.Transaction());
    EXPECT_EQ(Progress.Level, 0);
}

// Within a transaction of the caller a batch neither commits nor rolls back. If Bad rolled back,
// it would also discard the five rows of Good, which the caller still commits here.
TEST_F(StorageTest, InsideAnOuterTransactionTheOuterLevelDecides)
{
    ASSERT_TRUE(Db.BeginTransaction());
    TSqlStorage Good = FiveInserts();
    EXPECT_TRUE(Good.Run());
    TSqlStorage Bad(&Db);
    Bad.Add("INSERT INTO nowhere VALUES(1);");
    EXPECT_FALSE(Bad.Run());
    EXPECT_TRUE(Db.Transaction());
    EXPECT_EQ(CountTraces("ROLLBACK;"), 0);
    EXPECT_TRUE(Db.Commit());
    EXPECT_EQ(Rows(), 5);
}

// The outer progress is the one that shows: Begun holds its 10 and no 5 from the batch. Run gives
// back just its own level, so the count returns to 1 and not to 0.
TEST_F(StorageTest, NestedInALongerProgressTheOuterOperationKeepsTheBar)
{
    Progress.BeginProgress(10, "Synchronizácia"_cp);
    TSqlStorage Storage = FiveInserts();
    EXPECT_TRUE(Storage.Run());
    EXPECT_EQ(Progress.Level, 1);
    EXPECT_THAT(Begun, ElementsAre(10));
    Progress.EndProgress();
    EXPECT_EQ(Rows(), 5);
}
