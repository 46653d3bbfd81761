// Creating and upgrading application databases.
//
// BM_CreateDatabase: a new database from a definition of 40 tables (open,
// configure, schema, tools SQL, identity row, default account), against the
// same statements fed to the sqlite3 shell (counter vs_shell: the ratio of
// the means, goal <= 1.2). BM_UpgradeTurnover: the upgrade of a database of
// 100,000 turnover lines, rows per second, against the bare copy of the same
// rows with SQLite's own INSERT ... SELECT into a fresh file.
#include "uBryDatabase.h"
#include "uCheckValue.h"
#include "uCodec.h"
#include "uDefinitions.h"
#include "uSchema.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. RunShell passes it on so that the child gets the
// same environment.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// The initialiser runs once, on first use, and sets up what the program code needs: the
// application directory, the variable pointing to it and the code database. The process id in the
// name keeps simultaneous runs apart.
const fs::path &Scratch()
{
    static const fs::path Dir = [] {
        fs::path D = fs::temp_directory_path() / ("bry-createdb-bench-" + std::to_string(::getpid()));
        // An earlier process with the same id may have left its directory behind.
        fs::remove_all(D);
        fs::create_directories(D / "app");
        ::setenv("BRY_APPDIR", (D / "app").string().c_str(), 1);
        sqlite3 *Codes = nullptr;
        sqlite3_open((D / "app" / "bry.cis").string().c_str(), &Codes);
        // SQLite writes nothing to a new file until something is stored, so this table is what
        // gives bry.cis its content.
        sqlite3_exec(Codes, "CREATE TABLE cis(Kod);", nullptr, nullptr, nullptr);
        sqlite3_close(Codes);
        return D;
    }();
    return Dir;
}

// Makes Xml the program's current definition. CreateSchemaStatements and ToolsSql take no argument
// and work from what was loaded last, so each benchmark has to load its own definition before it
// asks for SQL.
bool LoadXml(const std::string &Xml)
{
    // The first line is an empty XML comment. Offset 4 is the place between its opening and
    // closing marks, so text put there does not disturb the document.
    std::string Text = "<!---->\n" + Xml;
    if (!InsertCheckValue(Text, 4))
        return false;
    const fs::path File = Scratch() / "bry.ini";
    // The unnamed stream is destroyed at the end of this statement, which closes and flushes the
    // file before it is read back.
    std::ofstream(File, std::ios::binary) << Text;
    return LoadDefinitions(File.string());
}

// Shared by FortyTables and Definition. ShellScript inserts into bry and user by column name, so a
// column renamed here must be renamed there too.
const char *const kCoreTables =
    "<bry><columns><Verzia Type=\"INTEGER DEFAULT 0\"/><DataID Type=\"INTEGER DEFAULT 0\"/>"
    "<Poznamka Type=\"VARCHAR DEFAULT ''\"/><Rok Type=\"INTEGER DEFAULT 0\"/>"
    "<MesUzavierka Type=\"INTEGER DEFAULT 0\"/></columns></bry>"
    "<user><columns><Nazov Type=\"VARCHAR DEFAULT ''\"/><Name Type=\"VARCHAR DEFAULT ''\"/>"
    "<Password Type=\"VARCHAR DEFAULT ''\"/><Forbidden Type=\"VARCHAR DEFAULT ''\"/></columns>"
    "<indexes><ixName Unique=\"1\"><Name/></ixName></indexes></user>"
    "<_nastavenie><columns><Nazov Type=\"VARCHAR DEFAULT ''\"/><Hodnota Type=\"VARCHAR DEFAULT ''\"/></columns>"
    "<indexes><ixNazov Unique=\"1\"><Nazov/></ixNazov></indexes></_nastavenie>";

// 40 tables in all: the three above and 37 of ten columns with two indexes each.
std::string FortyTables()
{
    std::string Xml = "<bry><databases><main version=\"70\"><tables>";
    Xml += kCoreTables;
    for (int T = 0; T < 37; ++T) {
        const std::string Name = "tabulka" + std::to_string(T);
        Xml += "<" + Name + "><columns>";
        // Even columns are text and odd ones integers: stlpec0 is VARCHAR, stlpec1 INTEGER. The
        // indexes below use stlpec0 to stlpec2, so at least three columns are needed.
        for (int C = 0; C < 10; ++C)
            Xml += "<stlpec" + std::to_string(C) + " Type=\"" + (C % 2 ? "INTEGER DEFAULT 0" : "VARCHAR DEFAULT ''")
                   + "\"/>";
        Xml += "</columns><indexes><ix1><stlpec0/></ix1><ix2 Unique=\"1\"><stlpec1/><stlpec2/></ix2></indexes></"
               + Name + ">";
    }
    Xml += "</tables><tools>CREATE VIEW [v0] AS SELECT * FROM [tabulka0];</tools></main></databases></bry>";
    return Xml;
}

// The statements the program runs for a new database, as one shell script.
std::string ShellScript()
{
    // Encoding and page size take effect only while the database is still empty, so they come
    // before the first table. The single transaction spares a commit for each statement.
    std::string Sql = "PRAGMA encoding = 'UTF-8';\nPRAGMA page_size = 4096;\nBEGIN;\n";
    for (const std::string &Statement : CreateSchemaStatements())
        Sql += Statement + "\n";
    // The view in the tools SQL selects from tabulka0, hence its place after the tables.
    Sql += ToolsSql() + "\n";
    // 70 repeats the version given in FortyTables; change them together.
    Sql += "INSERT INTO [bry]([Verzia], [DataID]) VALUES (70, 12345);\n";
    Sql += "INSERT INTO [user]([Nazov], [Name], [Password]) VALUES ('Administrator', 'admin', "
           "'d41d8cd98f00b204e9800998ecf8427e');\nCOMMIT;\n";
    return Sql;
}

double Seconds(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// sqlite3 File < Script, started without a shell.
double RunShell(const fs::path &File, const fs::path &Script)
{
    // The clock starts before the spawn, so starting the process and its exit count towards the
    // shell's time.
    const auto Start = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // The script becomes the child's standard input, and its output is discarded. Standard error
    // is left alone, so messages from sqlite3 still show.
    posix_spawn_file_actions_addopen(&Actions, 0, Script.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string Name = File.string();
    char *Argv[] = {const_cast<char *>("sqlite3"), const_cast<char *>("-batch"), const_cast<char *>(Name.c_str()),
                    nullptr};
    pid_t Child = 0;
    // Looks for sqlite3 along PATH. The error comes back as the return value, and Child is
    // meaningful only when that is 0.
    const int Rc = posix_spawnp(&Child, "sqlite3", &Actions, nullptr, Argv, environ);
    posix_spawn_file_actions_destroy(&Actions);
    int Status = 0;
    if (Rc == 0)
        ::waitpid(Child, &Status, 0);
    // -1 stands for a failed start, an abnormal end or a non-zero exit code, and cannot be
    // mistaken for a duration.
    return Rc == 0 && WIFEXITED(Status) && WEXITSTATUS(Status) == 0 ? Seconds(Start) : -1.0;
}

void BM_CreateDatabaseShell(benchmark::State &State)
{
    if (!LoadXml(FortyTables())) {
        State.SkipWithError("definition not loaded");
        return;
    }
    const fs::path Script = Scratch() / "create.sql";
    std::ofstream(Script, std::ios::binary) << ShellScript();
    const fs::path File = Scratch() / "shell.bry";
    for (auto _ : State) {
        State.PauseTiming();
        // The script creates its tables unconditionally, so it would fail on the file of the
        // previous round.
        fs::remove(File);
        State.ResumeTiming();
        const double Time = RunShell(File, Script);
        if (Time < 0) {
            State.SkipWithError("sqlite3 shell failed");
            return;
        }
        State.SetIterationTime(Time);
    }
}

void BM_CreateDatabase(benchmark::State &State)
{
    if (!LoadXml(FortyTables())) {
        State.SkipWithError("definition not loaded");
        return;
    }
    const fs::path Script = Scratch() / "create.sql";
    std::ofstream(Script, std::ios::binary) << ShellScript();
    const fs::path File = Scratch() / "program.bry";
    const fs::path ShellFile = Scratch() / "shell.bry";
    double Program = 0, Shell = 0;
    for (auto _ : State) {
        fs::remove(File);
        // The lock file beside the database goes too, so each round starts without traces of the
        // one before.
        fs::remove(File.parent_path() / "program.lock");
        const auto Start = std::chrono::steady_clock::now();
        {
            // The inner block ends the object's life before the time is taken, so closing the
            // database is measured too, as the shell's exit is in the baseline.
            TBryDatabase Db;
            if (!Db.Open(cp1250::FromUtf8(File.string()), true, true) || !Db.InitializeDatabase(false)) {
                State.SkipWithError("creation failed");
                return;
            }
        }
        const double Time = Seconds(Start);
        // Only the program's own time is reported for the iteration; the shell run below enters
        // just the ratio.
        State.SetIterationTime(Time);
        Program += Time;
        // The baseline, alternating with the program so both see the same disk.
        fs::remove(ShellFile);
        Shell += RunShell(ShellFile, Script);
    }
    // Both sums cover the same number of rounds, so their quotient is the ratio of the means: 1.1
    // s against 1.0 s gives 1.1.
    State.counters["vs_shell"] = Shell > 0 ? Program / Shell : 0;
}

// ---------------------------------------------------------------------------

constexpr int kTurnoverRows = 100000;

const char *const kObratV1 =
    "<obrat><columns><Obdobie Type=\"INTEGER DEFAULT 0\"/><Datum Type=\"INTEGER DEFAULT 0\"/>"
    "<Doklad Type=\"VARCHAR DEFAULT ''\"/><Text Type=\"VARCHAR DEFAULT ''\"/><Suma Type=\"FLOAT DEFAULT 0\"/>"
    "<DPH Type=\"FLOAT DEFAULT 0\"/><Ucet Type=\"INTEGER DEFAULT 0\"/><Byt Type=\"INTEGER DEFAULT 0\"/>"
    "<Sluzba Type=\"INTEGER DEFAULT 0\"/><Pozn Type=\"VARCHAR DEFAULT ''\"/></columns>"
    "<indexes><ixObdobie><Obdobie/></ixObdobie><ixByt><Byt/></ixByt></indexes></obrat>";

// Version 71: Pozn renamed to Poznamka, a new column Stav.
const char *const kObratV2 =
    "<obrat><columns><Obdobie Type=\"INTEGER DEFAULT 0\"/><Datum Type=\"INTEGER DEFAULT 0\"/>"
    "<Doklad Type=\"VARCHAR DEFAULT ''\"/><Text Type=\"VARCHAR DEFAULT ''\"/><Suma Type=\"FLOAT DEFAULT 0\"/>"
    "<DPH Type=\"FLOAT DEFAULT 0\"/><Ucet Type=\"INTEGER DEFAULT 0\"/><Byt Type=\"INTEGER DEFAULT 0\"/>"
    "<Sluzba Type=\"INTEGER DEFAULT 0\"/><Poznamka Type=\"VARCHAR DEFAULT ''\"/><Stav Type=\"INTEGER DEFAULT 1\"/>"
    "</columns><indexes><ixObdobie><Obdobie/></ixObdobie><ixByt><Byt/></ixByt></indexes></obrat>";

// Builds a definition with the core tables and one form of obrat. The updates element appears only
// when Updates is not empty.
std::string Definition(int Version, const char *Obrat, const std::string &Updates = {})
{
    return "<bry><databases><main version=\"" + std::to_string(Version) + "\"><tables>" + kCoreTables + Obrat
           + "</tables>" + (Updates.empty() ? "" : "<updates>" + Updates + "</updates>")
           + "</main></databases></bry>";
}

// Built once and shared by both turnover benchmarks, which copy it or only read from it. The first
// call loads the version 70 definition, so callers must fetch this path before loading their own
// version 71.
const fs::path &TurnoverDatabase()
{
    static const fs::path File = [] {
        const fs::path F = Scratch() / "turnovers.bry";
        LoadXml(Definition(70, kObratV1));
        TBryDatabase Db;
        Db.Open(cp1250::FromUtf8(F.string()), true, true);
        Db.InitializeDatabase(false);
        // The recursive query counts i from 1 to 100000. For i = 13 the row gets Obdobie 202302,
        // Datum 20230114, Suma 16.25 and DPH 3.25. Pozn starts with 'pozn. ' in each row, which
        // the check after the upgrade relies on.
        Db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                   + std::to_string(kTurnoverRows)
                   + ") INSERT INTO [obrat]([Obdobie], [Datum], [Doklad], [Text], [Suma], [DPH], [Ucet], [Byt], "
                     "[Sluzba], [Pozn]) SELECT 202300 + i % 12 + 1, 20230101 + i % 28, 'D' || i, "
                     "'Predpis za mesiac ' || (i % 12 + 1), i * 1.25, i * 0.25, i % 40, i % 300, i % 25, "
                     "'pozn. ' || i FROM n;");
        return F;
    }();
    return File;
}

void BM_UpgradeTurnover(benchmark::State &State)
{
    const fs::path Original = TurnoverDatabase();
    // The element is named after the new column and holds the old name, which is how Poznamka is
    // to receive the values of Pozn.
    if (!LoadXml(Definition(71, kObratV2, "<u version=\"71\"><schema><obrat><Poznamka>Pozn</Poznamka></obrat>"
                                          "</schema></u>"))) {
        State.SkipWithError("definition not loaded");
        return;
    }
    const fs::path File = Scratch() / "upgrade.bry";
    for (auto _ : State) {
        // An upgrade changes the file, so each round needs a fresh copy at version 70; copying
        // stays outside the measured time.
        fs::copy_file(Original, File, fs::copy_options::overwrite_existing);
        const auto Start = std::chrono::steady_clock::now();
        TBryDatabase Db;
        if (!Db.Open(cp1250::FromUtf8(File.string()), true, false) || !Db.Upgrade(70)) {
            State.SkipWithError("upgrade failed");
            return;
        }
        // Taken before the check, so that counting the rows is not measured.
        State.SetIterationTime(Seconds(Start));
        // The LIKE shows that the text survived the renaming, and Stav = 1 that the new column got
        // its default. One row short of 100000 ends the benchmark.
        if (Db.QueryInt64("SELECT count(*) FROM [obrat] WHERE [Poznamka] LIKE 'pozn.%' AND [Stav] = 1;")
            != kTurnoverRows) {
            State.SkipWithError("rows lost");
            return;
        }
    }
    State.SetItemsProcessed(State.iterations() * kTurnoverRows);
}

// The same copy with SQLite alone: create, attach, INSERT ... SELECT, commit.
void BM_UpgradeTurnoverRawCopy(benchmark::State &State)
{
    const fs::path Original = TurnoverDatabase();
    // No updates are given, because the INSERT below maps the old column to the new one itself.
    LoadXml(Definition(71, kObratV2));
    const fs::path File = Scratch() / "raw.bry";
    std::string Sql = "PRAGMA page_size = 4096; PRAGMA synchronous = NORMAL; BEGIN;";
    for (const std::string &Statement : CreateSchemaStatements())
        Sql += Statement;
    // Pozn stands at the position of Poznamka, and Stav is left out so that it takes its default
    // of 1. CreDat is in neither obrat definition, so the generated schema has to supply it.
    // Copying RowID keeps the row numbers.
    Sql += "INSERT INTO main.obrat (RowID, Obdobie, Datum, Doklad, Text, Suma, DPH, Ucet, Byt, Sluzba, Poznamka, "
           "CreDat) SELECT RowID, Obdobie, Datum, Doklad, Text, Suma, DPH, Ucet, Byt, Sluzba, Pozn, CreDat "
           "FROM old.obrat; COMMIT;";
    for (auto _ : State) {
        fs::remove(File);
        const auto Start = std::chrono::steady_clock::now();
        sqlite3 *Db = nullptr;
        sqlite3_open(File.string().c_str(), &Db);
        const std::string Attach = "ATTACH '" + Original.string() + "' AS old;";
        // The source must be attached first, since the script reads from old.obrat; if that fails,
        // the script is not run.
        const bool Ok = sqlite3_exec(Db, Attach.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK
                        && sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        // Closed before the result is looked at, so the connection is released on both paths; the
        // close falls within the measured time.
        sqlite3_close(Db);
        if (!Ok) {
            State.SkipWithError("raw copy failed");
            return;
        }
        State.SetIterationTime(Seconds(Start));
    }
    State.SetItemsProcessed(State.iterations() * kTurnoverRows);
}

} // namespace

// Manual time makes the library count only what SetIterationTime reports. Here rounds are added
// until about a second has been gathered, while the turnover benchmarks below run exactly five.
BENCHMARK(BM_CreateDatabaseShell)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CreateDatabase)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_UpgradeTurnover)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UpgradeTurnoverRawCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code Ignored;
    // Has to wait until the benchmarks are done, as they share this directory. If none of them
    // ran, the call creates it and removes it at once. With the error code a failed removal does
    // not throw.
    fs::remove_all(Scratch(), Ignored);
    return 0;
}
