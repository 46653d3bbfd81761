// Application databases in tests: small definition files with the tables the
// database class relies on, a scratch folder per test that doubles as AppDir
// (with its code-list database), and raw SQLite access for checking files
// from outside the class.
#pragma once

#include "CoreTables.h"
#include "DefinitionsFixture.h"
#include "FileBytes.h"
#include "RawDb.h"
#include "uBryDatabase.h"
#include "uCodec.h"
#include "uDefinitions.h"
#include "uMessageBox.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brydb {

namespace fs = std::filesystem;

// A definition: main at Version with the core tables, Tables after them,
// then Updates and Tools inside main.
inline std::string Definition(int Version, const std::string &Tables, const std::string &Updates = {},
                              const std::string &Tools = {})
{
    std::string Xml = "<bry><databases><main version=\"" + std::to_string(Version) + "\"><tables>";
    Xml += kCoreTables;
    Xml += Tables;
    Xml += "</tables>";
    if (!Updates.empty())
        Xml += "<updates>" + Updates + "</updates>";
    if (!Tools.empty())
        Xml += "<tools>" + Tools + "</tools>";
    Xml += "</main></databases></bry>";
    return Xml;
}

inline void LoadDefinition(const std::string &Utf8Xml)
{
    ASSERT_TRUE(testdefs::LoadUtf8(Utf8Xml));
}

// A database file name as the program spells it (Windows-1250).
inline std::string Cp(const fs::path &Path)
{
    return cp1250::FromUtf8(Path.string());
}

// A scratch folder for one test; AppDir points at its "app" folder, which
// holds a code-list database with one table, cis.
class TScratch
{
public:
    TScratch()
    {
        const auto *Info = ::testing::UnitTest::GetInstance()->current_test_info();
        Dir = fs::temp_directory_path()
              / ("bry-h9-" + std::to_string(::getpid()) + "-" + (Info ? std::string(Info->name()) : "x"));
        fs::remove_all(Dir);
        fs::create_directories(Dir / "app");
        const char *Old = std::getenv("BRY_APPDIR");
        FOldAppDir = Old ? Old : "";
        FHadAppDir = Old != nullptr;
        ::setenv("BRY_APPDIR", (Dir / "app").string().c_str(), 1);
        TRawDb Codes(Dir / "app" / "bry.cis", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        Codes.Exec("CREATE TABLE cis(Kod); INSERT INTO cis VALUES ('EUR');");
    }
    ~TScratch()
    {
        if (FHadAppDir)
            ::setenv("BRY_APPDIR", FOldAppDir.c_str(), 1);
        else
            ::unsetenv("BRY_APPDIR");
        std::error_code Ignored;
        fs::remove_all(Dir, Ignored);
    }
    TScratch(const TScratch &) = delete;
    TScratch &operator=(const TScratch &) = delete;

    fs::path Path(const std::string &Name) const { return Dir / Name; }

    fs::path Dir;

private:
    std::string FOldAppDir;
    bool FHadAppDir = false;
};

// Every error the database reports.
struct TErrorLog {
    std::vector<std::string> Messages;
    std::vector<std::string> Sql;
    void Attach(TSqlDatabase &Database)
    {
        Database.OnError = [this](TSqlDatabase *, const std::string &Message, const std::string &Statement) {
            Messages.push_back(Message);
            Sql.push_back(Statement);
        };
    }
};

// Creates a new database at Path from the loaded definition and leaves it open.
inline bool CreateDatabase(TBryDatabase &Db, const fs::path &Path)
{
    return Db.Open(Cp(Path), true, true) && Db.InitializeDatabase(false);
}

// A test on a new database of the core tables, its errors collected.
class TNewDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LoadDefinition(Definition(70, ""));
        ASSERT_TRUE(CreateDatabase(Db, Scratch.Path("a.bry")));
        Errors.Attach(Db);
    }

    TScratch Scratch;
    TBryDatabase Db;
    TErrorLog Errors;
};

} // namespace brydb
