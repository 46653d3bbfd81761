/*
 * Exercises TBryDatabase on real files in a scratch folder: creating a database, resetting a
 * copied template, reading the [bry] row, the attached code lists, network locks and changes made
 * from outside. SetUp loads a definition first, because InitializeDatabase builds its tables from
 * whatever definition is loaded at that moment. A test that needs another schema loads its own
 * before it creates a database, which replaces the fixture's. Errors, traces and message boxes are
 * captured through callbacks, so a test can check both the result of a call and how it was
 * reported.
 */
#include "BryDbFixture.h"
#include "uAppDir.h"
#include "uBryDatabase.h"
#include "uCodec.h"
#include "uDateTime.h"
#include "uFileRoutines.h"
#include "uLocking.h"
#include "uMainSettings.h"
#include "uMessageBox.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace brydb;

namespace {

// A reset empties byt, najomca, plocha, obrat and rozuctovanie and fails if rozuctovanie is
// missing, so a definition used for resets needs these tables. The sluzba table stands for the
// code lists that survive.
const char *const kTables = R"xml(
        <sluzba><settings Caption="Služby"/><columns><Nazov Type="VARCHAR"/></columns></sluzba>
        <byt><settings Caption="Byty" CaptionPart="bytov"/><columns><Cislo Type="VARCHAR"/></columns></byt>
        <najomca><columns><Meno Type="VARCHAR"/></columns></najomca>
        <plocha><columns><Vymera Type="FLOAT"/></columns></plocha>
        <obrat><columns><Suma Type="FLOAT"/></columns></obrat>
        <rozuctovanie><columns><Suma Type="FLOAT"/></columns></rozuctovanie>
)xml";

// The view calls an SQL function that the program adds to its own connection, so reading it proves
// that both the tools SQL and the function registration worked: 202301 comes out as 1/2023.
const char *const kTools = "CREATE VIEW [v_byt] AS SELECT [Cislo], obdobietostr(202301) AS d FROM [byt];";

class BryDatabase : public ::testing::Test
{
protected:
    // Scratch is a member and so exists before SetUp runs. A failed load is a fatal failure here,
    // and googletest then skips the test body.
    void SetUp() override { LoadDefinition(Definition(70, kTables, {}, kTools)); }

    // Databases are locals of the test bodies or members of a derived fixture, so they close
    // before this member removes the folder.
    TScratch Scratch;
};

TEST_F(BryDatabase, NewDatabaseGetsSchemaIdentityAndDefaultAccount)
{
    TBryDatabase Db;
    TErrorLog Errors;
    Errors.Attach(Db);
    std::vector<std::string> Trace;
    // Installed before the creation, so the digest check at the end covers the statements that
    // insert the default account.
    Db.OnTrace = [&](TSqlDatabase *, const std::string &Sql) { Trace.push_back(Sql); };
    ASSERT_TRUE(CreateDatabase(Db, Scratch.Path("a.bry")));
    EXPECT_TRUE(Errors.Messages.empty());

    EXPECT_EQ(Db.DatabaseVersion(), 70);
    const int64_t Id = Db.DatabaseID();
    EXPECT_GE(Id, 0);
    // The upper bound is one below the largest signed 32-bit number.
    EXPECT_LE(Id, 2147483646);
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM [bry];"), 1);
    EXPECT_EQ(Db.QueryText("SELECT [Nazov] || '|' || [Name] || '|' || [Password] FROM [user];"),
              "Administrátor|admin|d47674ac2c7e54972b55dccb0338e717"_cp);
    EXPECT_EQ(TBryDatabase::PasswordDigest(""), "d47674ac2c7e54972b55dccb0338e717");
    // The tools SQL ran, with the program's SQL functions in the view.
    Db.Execute("INSERT INTO [byt]([Cislo]) VALUES ('1');");
    EXPECT_EQ(Db.QueryText("SELECT d FROM [v_byt];"), "1/2023");
    EXPECT_EQ(Db.PageSize, 4096);
    EXPECT_EQ(Db.QueryInt64("PRAGMA page_size;"), 4096);
    // The digest is a bound value: the statement log never carries it.
    for (const std::string &Sql : Trace)
        EXPECT_EQ(Sql.find("d47674ac2c7e54972b55dccb0338e717"), std::string::npos) << Sql;
    // Each new database gets an identity of its own.
    TBryDatabase Other;
    ASSERT_TRUE(CreateDatabase(Other, Scratch.Path("b.bry")));
    EXPECT_NE(Other.DatabaseID(), Id);
}

TEST_F(BryDatabase, CreationFailureLeavesNoTables)
{
    // SQLite does not look up the tables of a view when it is created, so the first statement
    // passes and the second one fails. By then the tables exist, and the failure has real work to
    // undo.
    LoadDefinition(Definition(70, kTables, {}, "CREATE VIEW broken AS SELECT * FROM nowhere_at_all; SELECT x FROM y;"));
    TBryDatabase Db;
    TErrorLog Errors;
    Errors.Attach(Db);
    ASSERT_TRUE(Db.Open(Cp(Scratch.Path("a.bry")), true, true));
    EXPECT_FALSE(Db.InitializeDatabase(false));
    EXPECT_FALSE(Errors.Messages.empty());
    EXPECT_FALSE(Db.Transaction());
    // An empty list means that the rollback also took the tables made before the tools SQL ran.
    EXPECT_TRUE(Db.ListObjects(okTable | okMain, "").empty());
}

// The engine may refuse the final COMMIT (here a deferred foreign key, as a
// full disk would): the work is then not in the file and must not be
// reported as done, nor leave the engine inside a transaction.
TEST_F(BryDatabase, RefusedCommitFailsCreationAndReset)
{
    // A deferred foreign key is checked at COMMIT, not at the INSERT. Each statement of the
    // creation therefore succeeds, and the row 'nikde', which has no parent in [byt], makes only
    // the COMMIT fail. The parent column must be UNIQUE for SQLite to accept the reference.
    LoadDefinition(Definition(70, R"xml(
        <byt><columns><Cislo Type="VARCHAR UNIQUE"/></columns></byt>
        <najomca><columns/></najomca><plocha><columns/></plocha><obrat><columns/></obrat>
        <rozuctovanie><columns/></rozuctovanie>
        <vazba><columns><Byt Type="VARCHAR REFERENCES byt(Cislo) DEFERRABLE INITIALLY DEFERRED"/></columns></vazba>
)xml", {}, "INSERT INTO [vazba]([Byt]) VALUES ('nikde');"));
    const auto Path = Scratch.Path("a.bry");
    {
        TBryDatabase Db;   // foreign keys off: the dangling row is accepted
        ASSERT_TRUE(CreateDatabase(Db, Path));
        // This matching pair is what makes the later reset fail: emptying [byt] orphans the
        // [vazba] row '1'. The 'nikde' row alone would not do it, because SQLite counts only
        // violations that arise within the transaction.
        ASSERT_TRUE(Db.Execute("INSERT INTO [byt]([Cislo]) VALUES ('1'); INSERT INTO [vazba]([Byt]) VALUES ('1');"));
    }
    // The first round creates the new b.bry, the second resets the a.bry prepared above.
    for (const bool Reset : {false, true}) {
        SCOPED_TRACE(Reset);
        const auto File = Reset ? Path : Scratch.Path("b.bry");
        TBryDatabase Db;
        TErrorLog Errors;
        Errors.Attach(Db);
        ASSERT_TRUE(Db.Open(Cp(File), true, !Reset));
        const int64_t Id = Reset ? Db.DatabaseID() : 0;
        ASSERT_TRUE(Db.Execute("PRAGMA foreign_keys = ON;"));
        EXPECT_FALSE(Db.InitializeDatabase(Reset));
        EXPECT_FALSE(Errors.Messages.empty());
        // The class's own view of the transaction is checked here and the engine's on the next
        // line. They can differ, because SQLite keeps the transaction open after a COMMIT refused
        // for a foreign key, until a ROLLBACK is sent.
        EXPECT_FALSE(Db.Transaction());
        EXPECT_NE(sqlite3_get_autocommit(Db.Handle()), 0);   // nothing left open in the engine
        if (Reset) {
            // A successful reset assigns a new identity, so the old one shows that the change was
            // undone.
            EXPECT_EQ(Db.DatabaseID(), Id);
            EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM [byt];"), 1);
        } else {
            EXPECT_TRUE(Db.ListObjects(okTable | okMain, "").empty());
        }
    }
}

TEST_F(BryDatabase, ResetTemplateKeepsCodeListsOnly)
{
    const auto Path = Scratch.Path("sablona.new");
    int64_t OldId = 0;
    {
        TBryDatabase Db;
        ASSERT_TRUE(CreateDatabase(Db, Path));
        OldId = Db.DatabaseID();
        // Each table gets one row, so a table the reset forgot would count 1. The year 1999 is a
        // value that the reset has to replace with the current one.
        ASSERT_TRUE(Db.Execute("UPDATE [bry] SET [Poznamka] = 'Vzor', [Rok] = 1999;"
                               "INSERT INTO [sluzba]([Nazov]) VALUES ('voda');"
                               "INSERT INTO [byt]([Cislo]) VALUES ('1');"
                               "INSERT INTO [najomca]([Meno]) VALUES ('N');"
                               "INSERT INTO [plocha]([Vymera]) VALUES (1);"
                               "INSERT INTO [obrat]([Suma]) VALUES (1);"
                               "INSERT INTO [rozuctovanie]([Suma]) VALUES (1);"));
    }
    const auto Copy = Scratch.Path("nova.bry");
    // The template was closed at the end of the block above, so the copied file is complete.
    fs::copy_file(Path, Copy);
    TBryDatabase Db;
    ASSERT_TRUE(Db.Open(Cp(Copy), true, false));
    ASSERT_TRUE(Db.InitializeDatabase(true));
    EXPECT_NE(Db.DatabaseID(), OldId);
    std::string Text;
    // The call succeeds with an empty text: the row exists and only its note was cleared. A
    // missing row makes it return false instead.
    ASSERT_TRUE(Db.GetBryText("Poznamka", Text));
    EXPECT_EQ(Text, "");
    EXPECT_EQ(Db.QueryInt64("SELECT [Rok] FROM [bry];"), DateYear(Today()));
    EXPECT_EQ(Db.DatabaseVersion(), 70);
    for (const char *Table : {"byt", "najomca", "plocha", "obrat", "rozuctovanie"})
        EXPECT_EQ(Db.QueryInt64(std::string("SELECT count(*) FROM [") + Table + "];", true), 0) << Table;
    EXPECT_EQ(Db.QueryText("SELECT [Nazov] FROM [sluzba];"), "voda");
    // The account belongs to what a reset keeps, just like the code lists.
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM [user];"), 1);
}

TEST_F(BryDatabase, ResetOfTemplateWithoutRecordTableRollsBack)
{
    const auto Path = Scratch.Path("a.bry");
    {
        TBryDatabase Db;
        ASSERT_TRUE(CreateDatabase(Db, Path));
        // Without [rozuctovanie] the reset cannot finish. The [byt] row is there to show that
        // nothing stays deleted after the failure.
        ASSERT_TRUE(Db.Execute("INSERT INTO [byt]([Cislo]) VALUES ('1'); DROP TABLE [rozuctovanie];"));
    }
    TBryDatabase Db;
    TErrorLog Errors;
    Errors.Attach(Db);
    ASSERT_TRUE(Db.Open(Cp(Path), true, false));
    const int64_t Id = Db.DatabaseID();
    EXPECT_FALSE(Db.InitializeDatabase(true));
    EXPECT_EQ(Db.DatabaseID(), Id);
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM [byt];"), 1);
}

TEST_F(BryDatabase, EmptyBryRowReadsAsZero)
{
    TBryDatabase Db;
    ASSERT_TRUE(CreateDatabase(Db, Scratch.Path("a.bry")));
    ASSERT_TRUE(Db.Execute("DELETE FROM [bry];"));
    EXPECT_EQ(Db.DatabaseVersion(), 0);
    EXPECT_EQ(Db.DatabaseID(), 0);
    // A value set beforehand shows that a failed read leaves the caller's text alone.
    std::string Text = "unchanged";
    EXPECT_FALSE(Db.GetBryText("Poznamka", Text));
    EXPECT_EQ(Text, "unchanged");
    // Further rows are allowed: the first one counts.
    ASSERT_TRUE(Db.Execute("INSERT INTO [bry]([Verzia], [DataID]) VALUES (5, 7), (6, 8);"));
    EXPECT_EQ(Db.DatabaseVersion(), 5);
    EXPECT_EQ(Db.DatabaseID(), 7);
}

TEST_F(BryDatabase, NameTitleAndPublishedProperties)
{
    // The title takes its year from these process-wide settings, which outlive the test. A test
    // that checks a title therefore sets the year itself.
    BrySettings().SetYear(2024);
    TBryDatabase Db;
    ASSERT_TRUE(CreateDatabase(Db, Scratch.Path("Spoločenstvo.bry")));
    EXPECT_EQ(Db.Name(), "Spoločenstvo"_cp);
    EXPECT_EQ(Db.Title(), "Spoločenstvo (2024)"_cp);
    Db.SetShowTitleYear(false);
    EXPECT_EQ(Db.Title(), "Spoločenstvo"_cp);
    // The methods return Windows-1250 bytes, while the Qt property has to deliver the same name as
    // Unicode.
    EXPECT_EQ(Db.property("Title").toString(), QStringLiteral(u"Spoločenstvo"));
    EXPECT_EQ(Db.property("DatabaseVersion").toLongLong(), 70);
    // With nobody logged in the property reads 0, whereas the method of the same name throws.
    EXPECT_EQ(Db.property("UserID").toLongLong(), 0);
    EXPECT_THROW(Db.UserID(), ESqlException);
    Db.SetLoggedInUser(3);
    EXPECT_EQ(Db.UserID(), 3);
    // Closing also logs the user out, so an identity cannot carry over to the next file opened
    // with this object.
    Db.Close();
    EXPECT_EQ(Db.LoggedInUser(), 0);
}

// Runs Check as a user that cannot write the file (root writes anything).
int RunAsReader(const std::function<bool()> &Check)
{
    // Only the child gives up its rights, because a process that has dropped root for good could
    // not get it back for the remaining tests.
    const pid_t Child = ::fork();
    if (Child == 0) {
        // The group goes first, since without root the process may no longer change it. Exit code
        // 3 keeps a failed switch apart from a failed Check, which gives 1. _exit skips the
        // destructors of the copied test objects, so the child does not delete the scratch folder
        // the parent still uses.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        ::_exit(Check() ? 0 : 1);
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    // A child killed by a signal gives -1, so a crash cannot pass for success.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

TEST_F(BryDatabase, TableCaptionOfTheMainDatabase)
{
    LoadDefinition(Definition(70, R"xml(
        <byt><settings Caption="Byty" CaptionPart="bytov"/><columns/></byt>
        <najomca><columns/></najomca>
        <prazdny><settings Caption=""/><columns/></prazdny>
)xml"));
    // Never opened: captions come from the loaded definition, not from a file.
    TBryDatabase Db;
    const struct {
        const char *Table;
        std::string Caption;
    } Cases[] = {
        {"byt", "Byty"},                 // never the sentence form
        {"user", "Užívatelia"_cp},
        {"najomca", "najomca"},          // no settings
        {"prazdny", "prazdny"},          // an empty Caption
        {"Byt", "Byt"},                  // names compare exactly
        {"nikde", "nikde"},
    };
    for (const auto &Case : Cases)
        EXPECT_EQ(Db.TableCaption(Case.Table), Case.Caption) << Case.Table;
}

TEST_F(BryDatabase, ReadOnlyTitleAndSkippedWrites)
{
    const auto Path = Scratch.Path("iba.bry");
    {
        TBryDatabase Db;
        ASSERT_TRUE(CreateDatabase(Db, Path));
        Db.SetSetting("kluc", "povodna");
    }
    ::chmod(Path.c_str(), 0444);
    ::chmod(Scratch.Dir.c_str(), 0755);
    // Set before the fork, so the child inherits the year it expects in the title.
    BrySettings().SetYear(2023);
    // A googletest failure recorded in the child would be lost with it, so the lambda sums
    // everything up in its return value. It also opens its own database, since an SQLite
    // connection must not be carried across a fork.
    const int Result = RunAsReader([&] {
        TMessageBoxSpy Spy;
        TBryDatabase Db;
        TErrorLog Errors;
        Errors.Attach(Db);
        if (!Db.Open(Cp(Path), true, false) || !Db.ReadOnly())
            return false;
        // Both writes are dropped without an error: afterwards the log is empty and the setting
        // still reads 'povodna'.
        Db.SetSetting("kluc", "nova");
        Db.DeleteSetting("kluc");
        return Db.Title() == "iba (2023) (iba na čítanie)"_cp && Errors.Messages.empty()
               && Db.GetSetting("kluc", "") == "povodna";
    });
    EXPECT_EQ(Result, 0);
}

TEST_F(BryDatabase, CodeListsAttachedAsCommon)
{
    TMessageBoxSpy Spy;
    TBryDatabase Db;
    ASSERT_TRUE(CreateDatabase(Db, Scratch.Path("a.bry")));
    // The row comes from the bry.cis that TScratch puts into the application folder. The path to
    // that folder is taken from BRY_APPDIR.
    EXPECT_EQ(Db.QueryText("SELECT [Kod] FROM common.cis;"), "EUR");
    EXPECT_TRUE(Spy.Calls.empty());
}

TEST_F(BryDatabase, MissingCodeListsWarnButOpen)
{
    fs::remove(Scratch.Path("app/bry.cis"));
    TMessageBoxSpy Spy;
    TBryDatabase Db;
    ASSERT_TRUE(CreateDatabase(Db, Scratch.Path("a.bry")));
    // The missing file costs one warning, and the database is still created and usable.
    ASSERT_EQ(Spy.Calls.size(), 1u);
    EXPECT_EQ(Spy.Calls[0].Text, "Nepodarilo sa otvoriť databázu s pomocnými zoznamami."_cp);
    EXPECT_EQ(Spy.Calls[0].Caption, "Upozornenie");
    EXPECT_EQ(Spy.Calls[0].Type & MB_ICONMASK, MB_ICONWARNING);
}

TEST_F(BryDatabase, BrokenCodeListsFailTheOpen)
{
    // The file exists but is not an SQLite database. Unlike a missing one, this makes Open fail as
    // a whole.
    WriteBytes(Scratch.Path("app/bry.cis"), std::string(4096, 'x'));
    TMessageBoxSpy Spy;
    TBryDatabase Db;
    EXPECT_FALSE(Db.Open(Cp(Scratch.Path("a.bry")), true, true));
    EXPECT_FALSE(Db.Opened());
    ASSERT_EQ(Spy.Calls.size(), 1u);
    EXPECT_EQ(Spy.Calls[0].Text, "Nepodarilo sa otvoriť databázu s pomocnými zoznamami."_cp);
    // The failed open left the presence too: another object may claim the file.
    TLocking Other;
    Other.SetFileName(Cp(Scratch.Path("a.lock")));
    // The claim gives 1 only while nobody else is present, so a presence left behind by the failed
    // Open would show here.
    EXPECT_EQ(Other.ClaimPresence(), 1);
}

TEST_F(BryDatabase, AppDirFollowsTheEnvironment)
{
    EXPECT_EQ(AppDir(), Cp(Scratch.Dir / "app") + "/");
    ::unsetenv("BRY_APPDIR");
    // The variable is read at each call and not remembered from the first one. TScratch restores
    // it afterwards, so the change does not reach other tests.
    EXPECT_EQ(AppDir(), ProgramDir());
}

// ---------------------------------------------------------------------------
// Network locks

class Locks : public BryDatabase
{
protected:
    // A and B are two users of one file: A creates it and B opens it as an existing one. The base
    // SetUp must run first, because A is built from the definition it loads.
    void SetUp() override
    {
        BryDatabase::SetUp();
        ASSERT_TRUE(CreateDatabase(A, Scratch.Path("a.bry")));
        ASSERT_TRUE(B.Open(Cp(Scratch.Path("a.bry")), true, false));
        B.OnTrace = [this](TSqlDatabase *, const std::string &Sql) { Trace.push_back(Sql); };
        Errors.Attach(B);
    }

    TBryDatabase A, B;
    TErrorLog Errors;
    std::vector<std::string> Trace;
};

TEST_F(Locks, RowConflictAsksWithTheTableCaption)
{
    ASSERT_TRUE(A.LockRow("Byt", 5));
    // The spy answers each box with Cancel, so a refused lock returns false instead of being tried
    // again.
    TMessageBoxSpy Spy(IDCANCEL);
    EXPECT_FALSE(B.LockRow("byt", 5));   // lock names ignore ASCII case
    ASSERT_EQ(Spy.Calls.size(), 1u);
    const std::string Text = "Záznam tabuľky Byty je zamknutý iným používateľom v sieti."_cp;
    EXPECT_EQ(Spy.Calls[0].Text, Text);
    EXPECT_EQ(Spy.Calls[0].Caption, "Sieťová prevádzka"_cp);
    EXPECT_EQ(Spy.Calls[0].Type & MB_TYPEMASK, MB_RETRYCANCEL);
    EXPECT_EQ(Spy.Calls[0].Type & MB_DEFMASK, MB_DEFBUTTON2);   // Cancel is the safe default
    ASSERT_FALSE(Trace.empty());
    // The question is also passed to OnTrace, as the last entry.
    EXPECT_EQ(Trace.back(), Text);
    EXPECT_TRUE(B.LockRow("byt", 6));
    // The lock taken as "byt" is released as "BYT". A second release returns false, since nothing
    // is held any more.
    EXPECT_TRUE(B.UnlockRow("BYT", 6));
    EXPECT_FALSE(B.UnlockRow("byt", 6));
}

TEST_F(Locks, RetryTakesTheLockOnceItIsFree)
{
    ASSERT_TRUE(A.LockTable("SLUZBA"));
    int Asked = 0;
    // The hook plays the other user: it frees A's lock while the question is open and then answers
    // Retry. The second attempt succeeds, so the question comes exactly once.
    TMessageBoxHook Previous = SetMessageBoxHook([&](const TMessageBoxCall &Call) {
        ++Asked;
        EXPECT_EQ(Call.Text, "Táto funkcia vyžaduje uzamknutie celej tabuľky Služby. Presvedčte sa, že žiadny "
                             "užívateľ na sieti s tabuľkou nepracuje."_cp);
        EXPECT_TRUE(A.UnlockTable("Sluzba"));
        return IDRETRY;
    });
    EXPECT_TRUE(B.LockTable("sluzba"));
    SetMessageBoxHook(std::move(Previous));
    EXPECT_EQ(Asked, 1);
    EXPECT_TRUE(B.UnlockTable("sluzba"));
}

TEST_F(Locks, WholeDatabaseLockWaitsForEveryRecord)
{
    ASSERT_TRUE(A.LockRow("byt", 1));
    TMessageBoxSpy Spy(IDCANCEL);
    EXPECT_FALSE(B.LockDatabase());
    ASSERT_EQ(Spy.Calls.size(), 1u);
    EXPECT_EQ(Spy.Calls[0].Text, kWholeDatabaseLockText);
    ASSERT_TRUE(A.UnlockRow("byt", 1));
    EXPECT_TRUE(B.LockDatabase());
    EXPECT_FALSE(A.LockRow("byt", 1));
    // One box came from B's refused database lock and the second from A, whose row lock is refused
    // while B holds the whole database.
    EXPECT_EQ(Spy.Calls.size(), 2u);
    EXPECT_TRUE(B.UnlockDatabase());
    EXPECT_FALSE(B.UnlockDatabase());
}

TEST_F(Locks, MisuseAndLockFileErrorsAreReported)
{
    TMessageBoxSpy Spy(IDCANCEL);
    // An empty table name is a caller's mistake. It goes to OnError and no Retry question is
    // asked.
    EXPECT_FALSE(B.LockRow("", 1));
    ASSERT_EQ(Errors.Messages.size(), 1u);
    EXPECT_EQ(Errors.Messages[0], "Locking misuse.");
    EXPECT_TRUE(Spy.Calls.empty());
}

TEST_F(BryDatabase, UnusableLockFileStillOpensButLocksFail)
{
    fs::create_directories(Scratch.Path("a.lock"));   // the lock file cannot be made
    TMessageBoxSpy Spy;
    TBryDatabase Db;
    TErrorLog Errors;
    Errors.Attach(Db);
    ASSERT_TRUE(CreateDatabase(Db, Scratch.Path("a.bry")));
    EXPECT_FALSE(Db.LockRow("byt", 1));
    EXPECT_FALSE(Db.LockDatabase());
    // Each failed lock reports one error and opens no box, unlike a conflict with another user.
    EXPECT_EQ(Errors.Messages, (std::vector<std::string>{"Locking error.", "Locking error."}));
    EXPECT_TRUE(Spy.Calls.empty());
}

TEST_F(BryDatabase, PresenceFollowsTheOpenFile)
{
    const auto Path = Scratch.Path("a.bry");
    TLocking Probe;
    // The lock file stands beside the database under the same base name, a.lock for a.bry. Probe
    // uses it directly, as another program instance would.
    Probe.SetFileName(Cp(Scratch.Path("a.lock")));
    {
        TBryDatabase Db;
        ASSERT_TRUE(CreateDatabase(Db, Path));
        EXPECT_EQ(Probe.OthersPresent(), 1);
        Db.Close();
        EXPECT_EQ(Probe.OthersPresent(), 0);
        ASSERT_TRUE(Db.Open(Cp(Path), true, false));
        EXPECT_EQ(Probe.OthersPresent(), 1);
    }
    EXPECT_EQ(Probe.OthersPresent(), 0);   // the destructor let go
    // While somebody replaces the file nobody may open it.
    ASSERT_EQ(Probe.ClaimPresence(), 1);
    TBryDatabase Db;
    EXPECT_FALSE(Db.Open(Cp(Path), true, false));
    // Until the claim is given back, Open on an intact file keeps failing.
    ASSERT_EQ(Probe.LeavePresence(), 1);
    EXPECT_TRUE(Db.Open(Cp(Path), true, false));
}

TEST_F(BryDatabase, BusyErrorsShowTheWholeDatabaseText)
{
    const auto Path = Scratch.Path("a.bry");
    TBryDatabase Db;
    TErrorLog Errors;
    ASSERT_TRUE(CreateDatabase(Db, Path));
    Errors.Attach(Db);
    TRawDb Other(Path);
    // The raw connection holds the file exclusively, so the INSERT below meets a busy database.
    ASSERT_TRUE(Other.Exec("BEGIN EXCLUSIVE;"));
    EXPECT_FALSE(Db.Execute("INSERT INTO [byt]([Cislo]) VALUES ('x');"));
    ASSERT_FALSE(Errors.Messages.empty());
    EXPECT_EQ(Errors.Messages.back(), kWholeDatabaseLockText);
    // For a busy error the statement is left out along with the engine's message.
    EXPECT_EQ(Errors.Sql.back(), "");
    // The lock must go first, or the next statement would fail as busy and not for its missing
    // table.
    Other.Exec("ROLLBACK;");
    // Other failures keep the engine's message.
    EXPECT_FALSE(Db.Execute("SELECT * FROM nowhere;"));
    EXPECT_NE(Errors.Messages.back().find("no such table"), std::string::npos);
}

TEST_F(BryDatabase, ExternalChangeIsSeenButOwnWritesAreNot)
{
    const auto Path = Scratch.Path("a.bry");
    TBryDatabase Db;
    ASSERT_TRUE(CreateDatabase(Db, Path));
    EXPECT_FALSE(Db.HasExternalChange());
    // Own writes within the last second do not count.
    ASSERT_TRUE(Db.Execute("INSERT INTO [byt]([Cislo]) VALUES ('own');"));
    EXPECT_FALSE(Db.HasExternalChange());
    // Lets the one-second window pass. The own write must still not count as foreign afterwards,
    // and the other connection's write must not fall into the window, where it would be taken for
    // an own one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_FALSE(Db.HasExternalChange());
    {
        TRawDb Other(Path);
        ASSERT_TRUE(Other.Exec("INSERT INTO byt(Cislo) VALUES ('theirs');"));
    }
    EXPECT_TRUE(Db.HasExternalChange());
    EXPECT_FALSE(Db.HasExternalChange());   // the new time is kept
}

} // namespace
