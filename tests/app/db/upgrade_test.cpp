/*
 * Upgrades real database files between schema versions and checks the rows, the file on disk and
 * the locks afterwards. Each test writes a file with an old definition through MakeOld, loads a
 * newer definition, opens the file and calls Upgrade with the version the file was written in. The
 * definition is loaded separately from any database object, so the order write, load, open
 * matters: the definition in force decides what gets created or rebuilt. The failure tests compare
 * the file's bytes before and after and look for a leftover bry001 file.
 */
#include "BryDbFixture.h"
#include "uBryDatabase.h"
#include "uLocking.h"
#include "uMessageBox.h"
#include "uProgress.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace brydb;

namespace {

// Version 1: osoba with column A, stara, zrusena.
const char *const kTablesV1 = R"xml(
        <osoba><columns><Meno Type="VARCHAR"/><A Type="VARCHAR"/></columns>
               <indexes><ixMeno><Meno/></ixMeno></indexes></osoba>
        <stara><columns><X Type="VARCHAR"/></columns></stara>
        <zrusena><columns><Z Type="VARCHAR"/></columns></zrusena>
)xml";

// Version 2: A became B, stara became nova, zrusena is gone.
const char *const kTablesV2 = R"xml(
        <osoba><columns><Meno Type="VARCHAR"/><B Type="VARCHAR"/></columns></osoba>
        <nova><columns><X Type="VARCHAR"/></columns></nova>
)xml";

// Version 3: B became C, Vek and nova.Y are new, pridana is new.
const char *const kTablesV3 = R"xml(
        <osoba><columns><Meno Type="VARCHAR"/><C Type="VARCHAR"/><Vek Type="INTEGER DEFAULT 18"/></columns>
               <indexes><ixC Unique="1"><C/></ixC></indexes></osoba>
        <nova><columns><X Type="VARCHAR"/><Y Type="VARCHAR"/></columns></nova>
        <pridana><columns><P Type="VARCHAR"/></columns></pridana>
)xml";

// AfterV3 becomes the closing script of the last step. A test can plant a failing statement there
// and so break the upgrade after the rows have already been copied.
std::string UpdatesV3(const std::string &AfterV3 = "INSERT INTO [pridana]([P]) VALUES ('z v3');")
{
    // In a schema entry the element is the new column and its content the old column or an
    // expression, while the Name attribute gives a table's new name. The elements ignored, bad and
    // later insert into a table that does not exist, so running one of them would fail the
    // upgrade: an unknown element, a version that is no number, and a step above the definition's
    // version 3.
    return R"xml(
        <u2 version="2">
          <sql-before>CREATE TABLE [log]([x]); INSERT INTO [log] VALUES ((SELECT count(*) FROM old.osoba));</sql-before>
          <schema><osoba><B>A</B></osoba><stara Name="nova"/></schema>
          <sql-after>UPDATE [osoba] SET [Meno] = upper([Meno]);</sql-after>
          <ignored>INSERT INTO [nowhere] VALUES (1);</ignored>
        </u2>
        <u3 version="3">
          <schema><osoba><C>B</C></osoba><nova><Y>X || '!'</Y></nova><ghost Name="pridana"/></schema>
          <sql-after>)xml"
           + AfterV3 + R"xml(</sql-after>
        </u3>
        <bad version="abc"><sql-after>INSERT INTO [nowhere] VALUES (1);</sql-after></bad>
        <later version="4"><sql-after>INSERT INTO [nowhere] VALUES (1);</sql-after></later>
)xml";
}

// Selecting from this view after an upgrade shows both that the script was run and that osoba has
// its final column C.
const char *const kToolsV3 = "CREATE VIEW [v_osoba] AS SELECT [Meno], [C] FROM [osoba];";

// Googletest builds a new fixture for each test, so the scratch directory, the file and the error
// log are not shared between tests.
class Upgrade : public ::testing::Test
{
protected:
    // A database of version Version with rows, written with that version's definition.
    void MakeOld(int Version, const std::string &Tables, const std::string &Rows)
    {
        // CreateDatabase is given no tables, it builds from the loaded definition, so this has to
        // come first. Rows must therefore use the table and column names found in Tables.
        LoadDefinition(Definition(Version, Tables));
        TBryDatabase Db;
        ASSERT_TRUE(CreateDatabase(Db, File));
        ASSERT_TRUE(Db.Execute(Rows));
        // Kept so that a test can check that the rebuilt file still has the identity of the old
        // one.
        OldId = Db.DatabaseID();
    }
    // Changes only the loaded definition, not the file, so a test may call it again to swap a
    // failing script for a working one.
    void LoadCurrent(const std::string &AfterV3 = "INSERT INTO [pridana]([P]) VALUES ('z v3');")
    {
        LoadDefinition(Definition(3, kTablesV3, UpdatesV3(AfterV3), kToolsV3));
    }
    void OpenCurrent(TBryDatabase &Db)
    {
        // Attached before Open, so that messages from opening are collected as well.
        Errors.Attach(Db);
        ASSERT_TRUE(Db.Open(Cp(File), true, false));
    }

    TScratch Scratch;
    // Members are initialised in the order they are declared: Scratch has to stay above File,
    // which takes its path from it.
    fs::path File = Scratch.Path("spolocenstvo.bry");
    int64_t OldId = 0;
    TErrorLog Errors;
};

// The RowIDs 5, 9 and 3 leave gaps on purpose of the check: a copy that numbered the rows anew
// would give 1 and 2. The dates lie far in the past, so a copied date differs from the day of the
// upgrade.
const char *const kRowsV1 = "INSERT INTO [osoba](RowID, [Meno], [A], [CreDat]) VALUES (5, 'jan', 'a1', '2000-01-01'),"
                            " (9, 'eva', 'a2', '2000-01-02');"
                            "INSERT INTO [stara](RowID, [X]) VALUES (3, 'x');"
                            "INSERT INTO [zrusena]([Z]) VALUES ('z');"
                            "INSERT INTO [_nastavenie]([Nazov], [Hodnota]) VALUES ('AktivMesiac', '4');";

TEST_F(Upgrade, FromTheFirstVersionRunsEveryStep)
{
    MakeOld(1, kTablesV1, kRowsV1);
    LoadCurrent();
    TBryDatabase Db;
    OpenCurrent(Db);
    // Set before the upgrade, to check below that the logged-in user outlives the replacement of
    // the file.
    Db.SetLoggedInUser(7);
    ASSERT_TRUE(Db.Upgrade(1));
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(Errors.Messages.empty()) << Errors.Messages.front();
    ASSERT_TRUE(Db.Opened());
    EXPECT_EQ(Db.FileName(), Cp(File));
    EXPECT_EQ(Db.LoggedInUser(), 7);
    EXPECT_EQ(Db.DatabaseVersion(), 3);
    EXPECT_EQ(Db.DatabaseID(), OldId);

    // A -> B -> C: the old A lands in C; RowIDs survive; Vek gets its default.
    EXPECT_EQ(Db.QueryText("SELECT group_concat(v, ',') FROM (SELECT RowID || ':' || [Meno] || ':' || [C] || ':' "
                           "|| [Vek] AS v FROM [osoba] ORDER BY RowID);"),
              "5:JAN:a1:18,9:EVA:a2:18");
    // Before version 66 rows had no creation date: the upgrade date it is.
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM [osoba] WHERE [CreDat] = CURRENT_DATE;"), 2);
    // The renamed table carries its rows; the computed column its expression.
    EXPECT_EQ(Db.QueryText("SELECT RowID || ':' || [X] || ':' || [Y] FROM [nova];"), "3:x:x!");
    // A table whose old name was never there starts empty (only sql-after's row).
    EXPECT_EQ(Db.QueryText("SELECT group_concat([P]) FROM [pridana];"), "z v3");
    // zrusena has no counterpart in the newer definition and is dropped, while stara lives on
    // under the name nova.
    EXPECT_FALSE(Db.TableExists("zrusena"));
    EXPECT_FALSE(Db.TableExists("stara"));
    // sql-before ran before the copy, with the old file attached.
    EXPECT_EQ(Db.QueryInt64("SELECT [x] FROM [log];"), 2);
    EXPECT_EQ(Db.QueryText("SELECT group_concat([C]) FROM [v_osoba];"), "a1,a2");
    EXPECT_EQ(Db.GetSetting("AktivMesiac", ""), "4");
    EXPECT_EQ(Db.QueryText("SELECT [Name] FROM [user];"), "admin");
    // The new index of the current schema exists.
    EXPECT_FALSE(Db.Execute("INSERT INTO [osoba]([C]) VALUES ('a1');"));
    EXPECT_FALSE(fs::exists(Scratch.Path("spolocenstvo.bry001")));
    EXPECT_FALSE(fs::exists(Scratch.Path("spolocenstvo.bry-journal")));
    TRawDb Raw(File);
    EXPECT_EQ(Raw.Value("PRAGMA integrity_check;"), "ok");
}

// Starting at version 2 only u3 may run. The effects of u2, the upper-case names and the table
// log, must be absent.
TEST_F(Upgrade, FromALaterVersionRunsOnlyTheLaterSteps)
{
    MakeOld(2, kTablesV2,
            "INSERT INTO [osoba](RowID, [Meno], [B], [CreDat]) VALUES (4, 'jan', 'b1', '2000-01-01');"
            "INSERT INTO [nova](RowID, [X]) VALUES (8, 'q');");
    LoadCurrent();
    TBryDatabase Db;
    OpenCurrent(Db);
    ASSERT_TRUE(Db.Upgrade(2));
    // The name stays jan because upper() belongs to u2, and b1 moves from B to C by u3.
    EXPECT_EQ(Db.QueryText("SELECT RowID || ':' || [Meno] || ':' || [C] FROM [osoba];"), "4:jan:b1");
    EXPECT_EQ(Db.QueryText("SELECT RowID || ':' || [Y] FROM [nova];"), "8:q!");
    EXPECT_FALSE(Db.TableExists("log"));
    EXPECT_EQ(Db.DatabaseVersion(), 3);
}

// Tests both sides of the boundary: a file of version 65 gets new dates, one of version 66 keeps
// 2000-01-01.
TEST_F(Upgrade, CreationDatesAreCopiedFromVersion66On)
{
    for (int From : {65, 66}) {
        SCOPED_TRACE(From);
        // Both rounds use the same path, so the file of the previous round has to go before a new
        // one is created.
        fs::remove(File);
        MakeOld(From, "<t><columns><a Type=\"INTEGER\"/></columns></t>",
                "INSERT INTO [t]([a], [CreDat]) VALUES (1, '2000-01-01');");
        // No update steps are given here. Column a needs none to be carried over, and the new
        // column b is filled with its default 2.
        LoadDefinition(Definition(70, "<t><columns><a Type=\"INTEGER\"/><b Type=\"INTEGER DEFAULT 2\"/></columns></t>"));
        TBryDatabase Db;
        OpenCurrent(Db);
        ASSERT_TRUE(Db.Upgrade(From));
        // The comparison is done in SQL and comes back as the text 0 or 1.
        EXPECT_EQ(Db.QueryText("SELECT [CreDat] = '2000-01-01' FROM [t];"), From == 65 ? "0" : "1");
        EXPECT_EQ(Db.QueryInt64("SELECT [b] FROM [t];"), 2);
    }
}

TEST_F(Upgrade, FileFromBeforeTheUserTableKeepsItsPassword)
{
    const std::string OldDigest = TBryDatabase::PasswordDigest("tajne");
    // The three cases are a stored digest, an empty password and no password row at all. The last
    // two must both end as the digest of the empty password.
    struct Case {
        const char *Setting;   // rows of the old _nastavenie
        std::string Expected;  // the default account's digest afterwards
    } Cases[] = {
        {"INSERT INTO [_nastavenie]([Nazov], [Hodnota]) VALUES ('Heslo', '%1');", OldDigest},
        {"INSERT INTO [_nastavenie]([Nazov], [Hodnota]) VALUES ('Heslo', '');", TBryDatabase::PasswordDigest("")},
        {"", TBryDatabase::PasswordDigest("")},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Setting);
        fs::remove(File);
        std::string Rows = C.Setting;
        // Only the first case contains the placeholder. Its two characters are replaced by the
        // digest, the other rows go in as they are.
        if (auto At = Rows.find("%1"); At != std::string::npos)
            Rows.replace(At, 2, OldDigest);
        // CreateDatabase makes the user table even for version 40, so it is dropped to get a file
        // of the older shape.
        MakeOld(40, "<t><columns><a Type=\"INTEGER\"/></columns></t>", Rows + "DROP TABLE [user];");
        LoadDefinition(Definition(70, "<t><columns><a Type=\"INTEGER\"/></columns></t>"));
        TBryDatabase Db;
        OpenCurrent(Db);
        std::vector<std::string> Traced;
        // Set after the file was opened, so the list begins with the statements of the upgrade.
        // The loop below checks that none of them spells out the digest, since traced SQL may end
        // up in a log.
        Db.OnTrace = [&](TSqlDatabase *, const std::string &Sql) { Traced.push_back(Sql); };
        ASSERT_TRUE(Db.Upgrade(40));
        EXPECT_EQ(Db.QueryText("SELECT [Name] || ':' || [Password] FROM [user];"), "admin:" + C.Expected);
        for (const std::string &Sql : Traced)
            EXPECT_EQ(Sql.find(C.Expected), std::string::npos) << Sql;
    }
}

TEST_F(Upgrade, FailingStepLeavesTheOldFileByteForByte)
{
    MakeOld(1, kTablesV1, kRowsV1);
    // The table nowhere does not exist, so the last script of the last step fails, when the rest
    // of the work is already done.
    LoadCurrent("INSERT INTO [nowhere] VALUES (1);");
    const std::string Before = ReadBytes(File);
    TBryDatabase Db;
    OpenCurrent(Db);
    EXPECT_FALSE(Db.Upgrade(1));
    EXPECT_FALSE(Errors.Messages.empty());
    // After a failure in the middle of the work the database is left closed, unlike a refusal for
    // the lock, which leaves it open.
    EXPECT_FALSE(Db.Opened());
    EXPECT_EQ(ReadBytes(File), Before);
    EXPECT_FALSE(fs::exists(Scratch.Path("spolocenstvo.bry001")));
    // Nothing of the attempt is held: the file opens and upgrades again once fixed.
    TLocking Probe;
    // The probe looks at the lock file beside the database, where a forgotten lock or presence
    // mark would show as another user.
    Probe.SetFileName(Cp(Scratch.Path("spolocenstvo.lock")));
    EXPECT_EQ(Probe.OthersPresent(), 0);
    LoadCurrent();
    ASSERT_TRUE(Db.Open(Cp(File), true, false));
    EXPECT_EQ(Db.DatabaseVersion(), 1);
    EXPECT_TRUE(Db.Upgrade(1));
}

// A COMMIT the engine refuses (a deferred constraint here, a full disk in
// life) leaves the rebuilt file without its data: it must never replace the
// old one. Files before and after the user table take different paths.
TEST_F(Upgrade, RefusedCommitLeavesTheOldFile)
{
    for (const int From : {40, 60}) {
        SCOPED_TRACE(From);
        fs::remove(File);
        MakeOld(From, "<t><columns><a Type=\"INTEGER\"/></columns></t>", "INSERT INTO [t]([a]) VALUES (1);");
        // No row of rodic has the key nikto, but the constraint is deferred: the INSERT itself
        // succeeds and the violation is reported only by COMMIT.
        LoadDefinition(Definition(70, R"xml(
            <t><columns><a Type="INTEGER"/></columns></t>
            <rodic><columns><Kod Type="VARCHAR UNIQUE"/></columns></rodic>
            <dieta><columns><Kod Type="VARCHAR REFERENCES rodic(Kod) DEFERRABLE INITIALLY DEFERRED"/></columns></dieta>
)xml", {}, "INSERT INTO [dieta]([Kod]) VALUES ('nikto');"));
        const std::string Before = ReadBytes(File);
        TBryDatabase Db;
        OpenCurrent(Db);
        // SQLite keeps foreign key enforcement per connection and normally starts with it off. The
        // handler switches it on for connections opened during Upgrade, without it the COMMIT
        // would pass.
        Db.OnOpen = [](TSqlDatabase *Sender) { Sender->Execute("PRAGMA foreign_keys = ON;"); };
        EXPECT_FALSE(Db.Upgrade(From));
        EXPECT_FALSE(Errors.Messages.empty());
        // Compared with == so that a failure does not print the whole binary content.
        EXPECT_TRUE(ReadBytes(File) == Before);
        EXPECT_FALSE(fs::exists(Scratch.Path("spolocenstvo.bry001")));
    }
}

TEST_F(Upgrade, StoppedByTheUserLeavesTheOldFile)
{
    MakeOld(1, kTablesV1, kRowsV1);
    LoadCurrent();
    const std::string Before = ReadBytes(File);
    TBryDatabase Db;
    OpenCurrent(Db);
    // Esc in the progress display while the rows are copied.
    Db.OnTrace = [](TSqlDatabase *, const std::string &Sql) {
        // Searching backwards from position 0 matches a prefix only. The scripts of the steps name
        // their tables without main, so they do not trigger the stop.
        if (Sql.rfind("INSERT INTO main.", 0) == 0)
            Progress.Abort();
    };
    EXPECT_FALSE(Db.Upgrade(1));
    EXPECT_EQ(ReadBytes(File), Before);
    EXPECT_FALSE(fs::exists(Scratch.Path("spolocenstvo.bry001")));
}

TEST_F(Upgrade, RefusedWhileAnotherUserHasTheFileOpen)
{
    MakeOld(1, kTablesV1, kRowsV1);
    LoadCurrent();
    const std::string Before = ReadBytes(File);
    TBryDatabase Db, Other;
    OpenCurrent(Db);
    ASSERT_TRUE(Other.Open(Cp(File), true, false));
    {
        // Cancel ends the waiting for the lock. The block removes this spy before another hook is
        // installed below.
        TMessageBoxSpy Spy(IDCANCEL);
        EXPECT_FALSE(Db.Upgrade(1));
        ASSERT_EQ(Spy.Calls.size(), 1u);
        EXPECT_EQ(Spy.Calls[0].Text, kWholeDatabaseLockText);
        EXPECT_EQ(Spy.Calls[0].Caption, kNetworkCaption);
    }
    EXPECT_EQ(ReadBytes(File), Before);
    // Refused before anything happened: still open, still usable, not locked.
    ASSERT_TRUE(Db.Opened());
    EXPECT_EQ(Db.DatabaseVersion(), 1);
    // Row 5 of osoba comes from kRowsV1. Other could not lock it if the refused upgrade still held
    // the whole database.
    EXPECT_TRUE(Other.LockRow("osoba", 5));
    ASSERT_TRUE(Other.UnlockRow("osoba", 5));

    // Retry after the other user has gone.
    int Asked = 0;
    // The answer closes Other before it returns Retry, so the second attempt finds the file free
    // and one question is enough.
    TMessageBoxHook Previous = SetMessageBoxHook([&](const TMessageBoxCall &) {
        ++Asked;
        Other.Close();
        return IDRETRY;
    });
    EXPECT_TRUE(Db.Upgrade(1));
    // The hook refers to local variables and must be taken out before they go.
    SetMessageBoxHook(std::move(Previous));
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(Db.DatabaseVersion(), 3);
}

TEST_F(Upgrade, RefusedWhileAnotherProcessHasTheFileOpen)
{
    MakeOld(1, kTablesV1, kRowsV1);
    LoadCurrent();
    // Ready carries the child's report that it has the file open, Release the parent's permission
    // to let it go.
    int Ready[2], Release[2];
    ASSERT_EQ(::pipe(Ready), 0);
    ASSERT_EQ(::pipe(Release), 0);
    // Forked before Db exists, so the child inherits no open connection from the parent.
    const pid_t Child = ::fork();
    if (Child == 0) {
        TBryDatabase Holder;
        const char Ok = Holder.Open(Cp(File), true, false) ? '1' : '0';
        [[maybe_unused]] ssize_t N = ::write(Ready[1], &Ok, 1);
        char Byte;
        N = ::read(Release[0], &Byte, 1);
        // Closed by hand because _exit runs no destructors, which also keeps the child from
        // removing the parent's scratch directory.
        Holder.Close();
        ::_exit(0);
    }
    char Ok = 0;
    // Blocks until the child has reported. Otherwise Upgrade could run before the file is held.
    ASSERT_EQ(::read(Ready[0], &Ok, 1), 1);
    ASSERT_EQ(Ok, '1');
    TBryDatabase Db;
    OpenCurrent(Db);
    {
        TMessageBoxSpy Spy(IDCANCEL);
        EXPECT_FALSE(Db.Upgrade(1));
        EXPECT_EQ(Spy.Calls.size(), 1u);
    }
    EXPECT_EQ(Db.DatabaseVersion(), 1);
    ASSERT_EQ(::write(Release[1], "x", 1), 1);
    // Waiting for the child's end makes sure that its hold on the file is gone before the second
    // attempt.
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    EXPECT_TRUE(Db.Upgrade(1));
    EXPECT_EQ(Db.DatabaseVersion(), 3);
    for (int Fd : {Ready[0], Ready[1], Release[0], Release[1]})
        ::close(Fd);
}

TEST_F(Upgrade, NobodyOpensTheFileWhileItIsReplaced)
{
    MakeOld(1, kTablesV1, kRowsV1);
    LoadCurrent();
    TBryDatabase Db;
    OpenCurrent(Db);
    std::vector<TBryDatabase::TUpgradeStep> Steps;
    // At each reported step a second database object tries to open the file, and it must be
    // refused even after the new file is in place.
    Db.OnUpgradeStep = [&](TBryDatabase *, TBryDatabase::TUpgradeStep Step) {
        Steps.push_back(Step);
        TBryDatabase Newcomer;
        EXPECT_FALSE(Newcomer.Open(Cp(File), true, false)) << Step;
    };
    ASSERT_TRUE(Db.Upgrade(1));
    EXPECT_EQ(Steps, (std::vector<TBryDatabase::TUpgradeStep>{TBryDatabase::usRebuilt, TBryDatabase::usFlushed,
                                                              TBryDatabase::usReplaced}));
    // Once Upgrade has returned others are let in again, although Db still has the file open.
    TBryDatabase Newcomer;
    EXPECT_TRUE(Newcomer.Open(Cp(File), true, false));
    EXPECT_EQ(Newcomer.DatabaseVersion(), 3);
}

TEST_F(Upgrade, RebuiltFileKeepsTheOldPermissions)
{
    MakeOld(1, kTablesV1, kRowsV1);
    ::chmod(File.c_str(), 0664);
    LoadCurrent();
    TBryDatabase Db;
    OpenCurrent(Db);
    ASSERT_TRUE(Db.Upgrade(1));
    struct stat Info;
    ASSERT_EQ(::stat(File.c_str(), &Info), 0);
    // st_mode also holds the file type, which the mask removes. Under the common umask 022 a new
    // file would not be group-writable, so 0664 shows that the old mode was carried over.
    EXPECT_EQ(Info.st_mode & 07777, 0664u);
}

TEST_F(Upgrade, UnfinishedJournalOfTheOldFileStopsTheReplacement)
{
    MakeOld(1, kTablesV1, kRowsV1);
    LoadCurrent();
    const std::string Before = ReadBytes(File);
    TBryDatabase Db;
    OpenCurrent(Db);
    // A journal appearing beside the old file (a writer that bypassed the locks).
    Db.OnUpgradeStep = [&](TBryDatabase *, TBryDatabase::TUpgradeStep Step) {
        // At usRebuilt the new file is complete but the old one still in place. SQLite finds a
        // journal by the database's name, so after a replacement this one would stand beside the
        // wrong database. Its mere presence, even empty, has to stop the upgrade.
        if (Step == TBryDatabase::usRebuilt)
            WriteBytes(Scratch.Path("spolocenstvo.bry-wal"), "");
    };
    EXPECT_FALSE(Db.Upgrade(1));
    EXPECT_EQ(ReadBytes(File), Before);
    EXPECT_FALSE(fs::exists(Scratch.Path("spolocenstvo.bry001")));
}

} // namespace
