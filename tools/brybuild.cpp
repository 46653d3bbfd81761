// brybuild: builds the databases of the default installation with the
// program's own schema code.
//
//   brybuild cis DEFINITION TARGET [SEED...]
//       The code-list database: the tables of databases/common of DEFINITION,
//       created from their column Types and indexes, then the seeds.
//   brybuild new DEFINITION TARGET [SEED...]
//       A database exactly as the program creates a new one (schema, tools
//       SQL, the bry row, the default account), then the seeds.
//
// DEFINITION is a signed definition file (Windows-1250, as brysign writes
// it). Each SEED is SQL in UTF-8; all of them are converted to Windows-1250
// and run in one transaction, in the order given. TARGET is written under a
// temporary name and renamed over the old file only when it is complete.
//
// Exit codes: 0 done, 1 the definition or a statement failed, 2 usage error,
// 3 a file cannot be read or written, 4 a seed is not convertible (broken
// UTF-8 or a character Windows-1250 cannot hold).

#include "uBryDatabase.h"
#include "uCodec.h"
#include "uDefinitions.h"
#include "uSchema.h"
#include "uFileRoutines.h"
#include "uMessageBox.h"
#include "uSqLite.h"
#include "uXML.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum ExitCode { Done = 0, Failed = 1, Usage = 2, FileError = 3, NotConvertible = 4 };

enum class Kind { CodeLists, NewDatabase };

struct TSeed {
    std::string Name;   // as given, for messages
    std::string Sql;    // Windows-1250
};

void PrintUsage()
{
    std::cerr << "usage: brybuild cis DEFINITION TARGET [SEED...]\n"
                 "       brybuild new DEFINITION TARGET [SEED...]\n";
}

// File names reach the program's units in Windows-1250.
std::string Cp(const fs::path &Path)
{
    return cp1250::FromUtf8(Path.string());
}

bool ReadAll(const fs::path &Path, std::string &Bytes)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        return false;
    Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    return !In.bad();
}

// Converts line by line so that a message can name the offending line.
int ReadSeed(const std::string &Name, TSeed &Seed)
{
    std::string Utf8;
    if (!ReadAll(Name, Utf8)) {
        std::cerr << "brybuild: cannot read " << Name << "\n";
        return FileError;
    }
    std::string_view Rest = Utf8;
    if (Rest.starts_with("\xEF\xBB\xBF"))
        Rest.remove_prefix(3);
    Seed.Name = Name;
    Seed.Sql.clear();
    Seed.Sql.reserve(Rest.size());
    for (int Line = 1; !Rest.empty(); ++Line) {
        const std::size_t End = std::min(Rest.find('\n'), Rest.size() - 1) + 1;
        bool Ok = true;
        Seed.Sql += cp1250::FromUtf8(Rest.substr(0, End), &Ok);
        if (!Ok) {
            std::cerr << Name << ":" << Line
                      << ": brybuild: broken UTF-8 or a character that Windows-1250 cannot hold\n";
            return NotConvertible;
        }
        Rest.remove_prefix(End);
    }
    return Done;
}

// Every error the engine reports, with the start of the statement it was running.
void ReportErrors(TSqlDatabase &Database, const std::string *Context)
{
    Database.OnError = [Context](TSqlDatabase *, const std::string &Message, const std::string &Sql) {
        std::cerr << "brybuild: " << (Context->empty() ? std::string() : *Context + ": ") << cp1250::ToUtf8(Message)
                  << "\n";
        if (!Sql.empty()) {
            constexpr std::size_t Shown = 300;
            std::cerr << "  in: " << cp1250::ToUtf8(Sql.substr(0, Shown)) << (Sql.size() > Shown ? " ..." : "")
                      << "\n";
        }
    };
}

bool RunAll(TSqlDatabase &Database, const std::vector<TSeed> &Seeds, std::string &Context)
{
    if (!Database.BeginTransaction())
        return false;
    bool Result = true;
    for (const TSeed &Seed : Seeds) {
        Context = Seed.Name;
        Result = Database.Execute(Seed.Sql);
        if (!Result)
            break;
    }
    Context.clear();
    if (!Database.EndTransaction(Result))
        Result = false;
    return Result;
}

bool IntegrityOk(TSqlDatabase &Database)
{
    std::string Answer;
    Database.TryQueryText("PRAGMA integrity_check;", Answer, true);
    if (Answer == "ok")
        return true;
    std::cerr << "brybuild: integrity check: " << cp1250::ToUtf8(Answer) << "\n";
    return false;
}

bool BuildCodeLists(const fs::path &File, const std::vector<TSeed> &Seeds)
{
    if (!FindTablesDef("common")) {
        std::cerr << "brybuild: the definition has no tables of databases/common\n";
        return false;
    }
    TSqliteDatabase Database;
    Database.PageSize = 4096;
    std::string Context;
    ReportErrors(Database, &Context);
    if (!Database.Open(Cp(File), true, true))
        return false;
    std::vector<TSeed> All;
    for (std::string &Statement : CreateSchemaStatements("common"))
        All.push_back({"databases/common", std::move(Statement)});
    All.insert(All.end(), Seeds.begin(), Seeds.end());
    const bool Result = RunAll(Database, All, Context) && IntegrityOk(Database);
    Database.Close();
    return Result;
}

bool BuildNewDatabase(const fs::path &File, const std::vector<TSeed> &Seeds)
{
    auto Database = std::make_unique<TBryDatabase>();
    std::string Context;
    ReportErrors(*Database, &Context);
    if (!Database->Open(Cp(File), true, true))
        return false;
    Context = "creation";
    bool Result = Database->InitializeDatabase(false);
    Context.clear();
    Result = Result && RunAll(*Database, Seeds, Context) && IntegrityOk(*Database);
    Database->Close();
    Database.reset();
    // The lock file of the database under its temporary name.
    std::error_code Ignored;
    fs::remove(cp1250::ToUtf8(ChangeExt(Cp(File), "lock")), Ignored);
    return Result;
}

bool SyncPath(const fs::path &Path, int Flags)
{
    const int Handle = ::open(Path.c_str(), Flags | O_CLOEXEC);
    if (Handle < 0)
        return false;
    const bool Result = ::fsync(Handle) == 0;
    ::close(Handle);
    return Result;
}

void RemoveFiles(const fs::path &File)
{
    std::error_code Ignored;
    fs::remove(File, Ignored);
    fs::remove(fs::path(File.string() + "-journal"), Ignored);
}

// A temporary directory that the build owns alone: the program's AppDir while
// a new database is made, so that no code-list file of the build tree (maybe
// being written at this moment) gets attached.
class TPrivateAppDir
{
public:
    TPrivateAppDir()
    {
        std::string Pattern = (fs::temp_directory_path() / "brybuild-XXXXXX").string();
        if (::mkdtemp(Pattern.data()))
            FDir = Pattern;
    }
    ~TPrivateAppDir()
    {
        std::error_code Ignored;
        if (!FDir.empty())
            fs::remove_all(FDir, Ignored);
    }
    TPrivateAppDir(const TPrivateAppDir &) = delete;
    TPrivateAppDir &operator=(const TPrivateAppDir &) = delete;

    bool Ok() const { return !FDir.empty(); }
    const fs::path &Dir() const { return FDir; }

private:
    fs::path FDir;
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> Args(argv + 1, argv + argc);
    if (Args.size() == 1 && (Args[0] == "--help" || Args[0] == "-h")) {
        PrintUsage();
        return Done;
    }
    if (Args.size() < 3 || (Args[0] != "cis" && Args[0] != "new")) {
        PrintUsage();
        return Usage;
    }
    const Kind What = Args[0] == "cis" ? Kind::CodeLists : Kind::NewDatabase;
    const fs::path Definition = Args[1];
    const fs::path Target = Args[2];

    std::vector<TSeed> Seeds(Args.size() - 3);
    for (std::size_t i = 3; i < Args.size(); ++i) {
        if (const int Code = ReadSeed(Args[i], Seeds[i - 3]))
            return Code;
    }

    if (!fs::exists(Definition)) {
        std::cerr << "brybuild: cannot read " << Definition.string() << "\n";
        return FileError;
    }
    if (!LoadDefinitions(Cp(Definition))) {
        std::cerr << "brybuild: " << Definition.string()
                  << ": not a valid definition file (unreadable, altered after signing, unparsable, or main "
                     "without a version)\n";
        return Failed;
    }

    // No window can be shown here: a box the program would show goes to the terminal.
    SetMessageBoxHook([](const TMessageBoxCall &Call) {
        if (Call.Text != kCommonMissingText)
            std::cerr << "brybuild: " << cp1250::ToUtf8(Call.Caption) << ": " << cp1250::ToUtf8(Call.Text) << "\n";
        return DefaultMessageBoxResult(Call.Type);
    });
    TPrivateAppDir PrivateAppDir;
    if (!PrivateAppDir.Ok()) {
        std::cerr << "brybuild: cannot make a temporary directory\n";
        return FileError;
    }
    ::setenv("BRY_APPDIR", PrivateAppDir.Dir().c_str(), 1);

    std::error_code Error;
    const fs::path Dir = Target.has_parent_path() ? Target.parent_path() : fs::path(".");
    fs::create_directories(Dir, Error);
    // Beside the target, so that the rename stays on one file system; a
    // leftover of an interrupted run is replaced by the next one.
    const fs::path Temp = Dir / ("." + Target.filename().string() + ".brybuild-tmp");
    RemoveFiles(Temp);

    const bool Built = What == Kind::CodeLists ? BuildCodeLists(Temp, Seeds) : BuildNewDatabase(Temp, Seeds);
    if (!Built) {
        RemoveFiles(Temp);
        std::cerr << "brybuild: " << Target.string() << " not built\n";
        return Failed;
    }
    if (!SyncPath(Temp, O_RDONLY)) {
        RemoveFiles(Temp);
        std::cerr << "brybuild: cannot write " << Target.string() << "\n";
        return FileError;
    }
    fs::rename(Temp, Target, Error);
    if (Error) {
        RemoveFiles(Temp);
        std::cerr << "brybuild: cannot write " << Target.string() << ": " << Error.message() << "\n";
        return FileError;
    }
    SyncPath(Dir, O_RDONLY | O_DIRECTORY);
    return Done;
}
