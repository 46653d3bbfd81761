// An upgrade killed at any moment never costs the database: the file under
// its name always opens, passes the integrity check and holds either the old
// version (byte for byte) or the complete new one.
#include "BryDbFixture.h"
#include "uBryDatabase.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

using namespace brydb;

namespace {

const char *const kTablesV1 = R"xml(
        <osoba><columns><Meno Type="VARCHAR"/><A Type="VARCHAR"/></columns></osoba>
        <stara><columns><X Type="VARCHAR"/></columns></stara>
)xml";

const char *const kTablesV3 = R"xml(
        <osoba><columns><Meno Type="VARCHAR"/><C Type="VARCHAR"/><Vek Type="INTEGER DEFAULT 18"/></columns>
               <indexes><ixC><C/></ixC></indexes></osoba>
        <nova><columns><X Type="VARCHAR"/></columns></nova>
)xml";

const char *const kUpdatesV3 = R"xml(
        <u2 version="2"><schema><osoba><C>A</C></osoba><stara Name="nova"/></schema>
          <sql-after>UPDATE [osoba] SET [Meno] = upper([Meno]);</sql-after></u2>
)xml";

class UpgradeFault : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LoadDefinition(Definition(1, kTablesV1));
        {
            TBryDatabase Db;
            ASSERT_TRUE(CreateDatabase(Db, Original));
            ASSERT_TRUE(Db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                   + std::to_string(kRows)
                                   + ") INSERT INTO [osoba]([Meno], [A]) SELECT 'm' || i, 'a' || i FROM n;"
                                     "INSERT INTO [stara]([X]) VALUES ('x');"));
        }
        OriginalBytes = ReadBytes(Original);
        LoadDefinition(Definition(3, kTablesV3, kUpdatesV3, "CREATE VIEW [v] AS SELECT count(*) FROM [osoba];"));
    }

    // A fresh copy of the old database in a folder of its own.
    fs::path Copy(const std::string &Name)
    {
        const fs::path Dir = Scratch.Path(Name);
        fs::create_directories(Dir);
        fs::copy_file(Original, Dir / "db.bry");
        return Dir / "db.bry";
    }

    // Runs the upgrade in a child; Arm prepares the child's database (its
    // kill switch). True when the child died by SIGKILL.
    template <class TArm>
    bool UpgradeInChild(const fs::path &File, TArm Arm)
    {
        const pid_t Child = ::fork();
        if (Child == 0) {
            TMessageBoxSpy Spy;
            TBryDatabase Db;
            if (!Db.Open(Cp(File), true, false))
                ::_exit(2);
            Arm(Db);
            ::_exit(Db.Upgrade(1) ? 0 : 1);
        }
        int Status = 0;
        ::waitpid(Child, &Status, 0);
        return WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL;
    }

    // The file is whole and at one of the two versions; old means untouched.
    // Returns the version found.
    int CheckSurvivor(const fs::path &File)
    {
        TRawDb Raw(File, SQLITE_OPEN_READONLY);
        EXPECT_TRUE(Raw.Ok());
        EXPECT_EQ(Raw.Value("PRAGMA integrity_check;"), "ok");
        const std::string Version = Raw.Value("SELECT [Verzia] FROM [bry];");
        if (Version == "1") {
            EXPECT_EQ(ReadBytes(File), OriginalBytes);
        } else {
            EXPECT_EQ(Version, "3");
            EXPECT_EQ(Raw.Value("SELECT count(*) FROM [osoba] WHERE [C] = 'a' || RowID AND [Meno] = 'M' || RowID;"),
                      std::to_string(kRows));
            EXPECT_EQ(Raw.Value("SELECT [X] FROM [nova];"), "x");
        }
        return std::stoi(Version);
    }

    // The database opens in the program afterwards (nothing of the dead
    // upgrader is held) and can be brought to the new version.
    void CheckUsable(const fs::path &File, int Version)
    {
        TMessageBoxSpy Spy;
        TBryDatabase Db;
        ASSERT_TRUE(Db.Open(Cp(File), true, false));
        EXPECT_EQ(Db.DatabaseVersion(), Version);
        if (Version == 1) {
            EXPECT_TRUE(Db.Upgrade(1));
        }
        EXPECT_EQ(Db.DatabaseVersion(), 3);
    }

    static constexpr int kRows = 2000;
    TScratch Scratch;
    fs::path Original = Scratch.Path("original.bry");
    std::string OriginalBytes;
};

TEST_F(UpgradeFault, KilledBeforeAnyStatementOrStep)
{
    // How many statements an upgrade runs (each one a point to die at).
    int Statements = 0;
    {
        const fs::path File = Copy("count");
        TMessageBoxSpy Spy;
        TBryDatabase Db;
        ASSERT_TRUE(Db.Open(Cp(File), true, false));
        Db.OnTrace = [&](TSqlDatabase *, const std::string &) { ++Statements; };
        ASSERT_TRUE(Db.Upgrade(1));
    }
    ASSERT_GT(Statements, 10);

    int Old = 0, New = 0;
    for (int Point = 1; Point <= Statements; ++Point) {
        SCOPED_TRACE("statement " + std::to_string(Point));
        const fs::path File = Copy("s" + std::to_string(Point));
        EXPECT_TRUE(UpgradeInChild(File, [Point](TBryDatabase &Db) {
            auto Count = std::make_shared<int>(0);
            Db.OnTrace = [Count, Point](TSqlDatabase *, const std::string &) {
                if (++*Count == Point)
                    ::raise(SIGKILL);
            };
        }));
        const int Version = CheckSurvivor(File);
        (Version == 1 ? Old : New)++;
        CheckUsable(File, Version);
    }
    // The kills fell on both sides of the replacement.
    EXPECT_GT(Old, 0);
    EXPECT_GT(New, 0);

    for (auto Step : {TBryDatabase::usRebuilt, TBryDatabase::usFlushed, TBryDatabase::usReplaced}) {
        SCOPED_TRACE("step " + std::to_string(Step));
        const fs::path File = Copy("u" + std::to_string(Step));
        EXPECT_TRUE(UpgradeInChild(File, [Step](TBryDatabase &Db) {
            Db.OnUpgradeStep = [Step](TBryDatabase *, TBryDatabase::TUpgradeStep Now) {
                if (Now == Step)
                    ::raise(SIGKILL);
            };
        }));
        const int Version = CheckSurvivor(File);
        EXPECT_EQ(Version, Step == TBryDatabase::usReplaced ? 3 : 1);
        CheckUsable(File, Version);
    }
}

TEST_F(UpgradeFault, KilledAtRandomMoments)
{
    // The length of one upgrade, so that the kills spread over all of it.
    auto Start = std::chrono::steady_clock::now();
    {
        const fs::path File = Copy("timing");
        ASSERT_FALSE(UpgradeInChild(File, [](TBryDatabase &) {}));
    }
    const auto Length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - Start);
    std::mt19937 Random(12345);
    std::uniform_int_distribution<long> Delay(0, std::max<long>(1, Length.count()));
    int Killed = 0, Old = 0, New = 0;
    for (int Round = 0; Round < 12; ++Round) {
        SCOPED_TRACE("round " + std::to_string(Round));
        const fs::path File = Copy("r" + std::to_string(Round));
        const pid_t Child = ::fork();
        if (Child == 0) {
            TMessageBoxSpy Spy;
            TBryDatabase Db;
            ::_exit(Db.Open(Cp(File), true, false) && Db.Upgrade(1) ? 0 : 1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(Delay(Random)));
        ::kill(Child, SIGKILL);
        int Status = 0;
        ::waitpid(Child, &Status, 0);
        if (WIFEXITED(Status)) {
            EXPECT_EQ(WEXITSTATUS(Status), 0);
        } else {
            ++Killed;
        }
        const int Version = CheckSurvivor(File);
        (Version == 1 ? Old : New)++;
        CheckUsable(File, Version);
    }
    // How the kills fell depends on the machine's speed; kept for the record.
    RecordProperty("killed", Killed);
    RecordProperty("old", Old);
    RecordProperty("new", New);
}

} // namespace
