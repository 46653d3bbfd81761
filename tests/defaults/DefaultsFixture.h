// The default installation as the build lays it out in AppDir (BRY_APPDIR):
// paths of the built files and their sources, the definition loaded once,
// scratch copies of the databases, and raw SQLite access for looking at
// files from outside the program's classes.
#pragma once

#include "FileBytes.h"
#include "RawDb.h"
#include "uBryDatabase.h"
#include "uCodec.h"
#include "uDefinitions.h"
#include "uXML.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace defaults {

namespace fs = std::filesystem;

// The AppDir of the build tree, where ctest points BRY_APPDIR.
inline fs::path AppDirPath()
{
    const char *Dir = std::getenv("BRY_APPDIR");
    return Dir ? fs::path(Dir) : fs::path();
}

inline fs::path Built(const std::string &Name)
{
    return AppDirPath() / Name;
}

inline fs::path DemoFile()
{
    return Built("demo/Ukážka.bry");
}

// The UTF-8 sources in the repository.
inline fs::path Source(const std::string &Name)
{
    return fs::path(DEFAULTS_SOURCE_DIR) / Name;
}

// File names as the program spells them (Windows-1250).
inline std::string Cp(const fs::path &Path)
{
    return cp1250::FromUtf8(Path.string());
}

// Loads the built definition file into the process-wide tree (once).
inline bool LoadDefaultDefinitions()
{
    static const bool Loaded = LoadDefinitions(Cp(Built("bry.ini")));
    return Loaded;
}

// A scratch folder for one test, removed with it.
class TScratch
{
public:
    TScratch()
    {
        const auto *Info = ::testing::UnitTest::GetInstance()->current_test_info();
        Dir = fs::temp_directory_path()
              / ("bry-defaults-" + std::to_string(::getpid()) + "-" + (Info ? std::string(Info->name()) : "x"));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    ~TScratch()
    {
        std::error_code Ignored;
        fs::remove_all(Dir, Ignored);
    }
    TScratch(const TScratch &) = delete;
    TScratch &operator=(const TScratch &) = delete;

    fs::path Path(const std::string &Name) const { return Dir / Name; }
    // A copy of a built file, to be changed or opened without touching the build.
    fs::path Copy(const fs::path &From, const std::string &Name) const
    {
        fs::copy_file(From, Path(Name), fs::copy_options::overwrite_existing);
        return Path(Name);
    }

    fs::path Dir;
};

// Every error a database reports, as "message | statement".
struct TErrorLog {
    std::vector<std::string> Entries;
    void Attach(TSqlDatabase &Database)
    {
        Database.OnError = [this](TSqlDatabase *, const std::string &Message, const std::string &Sql) {
            Entries.push_back(cp1250::ToUtf8(Message) + " | " + cp1250::ToUtf8(Sql));
        };
    }
};

// The tables of a database of the definition, in file order.
inline std::vector<const TXmlElement *> DefinedTables(std::string_view Database)
{
    std::vector<const TXmlElement *> Tables;
    if (const TXmlElement *Defs = FindTablesDef(Database)) {
        for (const TXmlElement &Table : Defs->Elements)
            Tables.push_back(&Table);
    }
    return Tables;
}

inline std::vector<const TXmlElement *> DefinedColumns(const TXmlElement *Table)
{
    std::vector<const TXmlElement *> Columns;
    if (const TXmlElement *Defs = Child(Table, "columns")) {
        for (const TXmlElement &Column : Defs->Elements)
            Columns.push_back(&Column);
    }
    return Columns;
}

inline std::string Attr(const TXmlElement *Element, std::string_view Name)
{
    return Element ? AttributeValue(Element->Attributes, Name) : std::string();
}

inline std::string Utf8(const std::string &Text)
{
    return cp1250::ToUtf8(Text);
}

} // namespace defaults
