// CSV export of a 1,000,000 x 6 result table against the sqlite3 shell
// writing the same query with -csv to a file, in the same run.
//
//   export_bench [--rows=N]    (Google Benchmark flags work as well)
//
// Reported: the export alone (the table already in memory), the query plus
// the export, and the shell; their time ratios and peak memory.
#include "uDatabase.h"
#include "uSqlExport.h"

#include "uSqLite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// main builds a throwaway database in a temporary directory, registers three benchmarks over it,
// runs them through RatioReporter and prints the time ratios. The benchmarks share the paths and
// row count held in the globals, so main sets these and calls CreateDatabase before any benchmark
// runs. ExportAlone and QueryAndExport both go through QueryTable and ExportCsv in this process,
// while SqliteShell starts a child and watches its memory through /proc, which ties the program to
// Linux.
extern char **environ;

namespace {

int gRows = 1000000;
std::string gDir, gDatabase, gOutput;
const char *const kQuery = "SELECT id, name, amount, flat, note, rate FROM t ORDER BY id";

// Row and done codes pass as well, because sqlite3_step results are checked here too. Without a
// handle the text comes from the code alone.
void Check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        std::exit(1);
    }
}

// Mixed columns as the association's tables have them: keys, names with
// Windows-1250 letters, amounts, small numbers, notes with commas, quotes
// and nulls, rates.
void CreateDatabase()
{
    sqlite3 *db = nullptr;
    Check(sqlite3_open(gDatabase.c_str(), &db), db, "open");
    // The file is disposable, so journal and syncing are off, and one transaction spans all
    // inserts to spare a commit per row.
    Check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, amount REAL, flat INTEGER, note TEXT, rate REAL);"
                           "BEGIN;", nullptr, nullptr, nullptr), db, "schema");
    sqlite3_stmt *insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?)", -1, &insert, nullptr), db, "prepare");
    // The fixed seed makes repeated runs of one build work on the same data.
    std::mt19937 random(1);
    // A hex escape swallows every hex digit after it, so a name with a letter from a to f right
    // behind an escape would need a split literal.
    static const char *const kNames[] = {"Nov\xE1k", "Kov\xE1\xE8", "Hor\xE1kov\xE1", "\x8Aimko", "Ve\xBEk\xFD",
                                         "Ma\xBEov\xE1", "Zelen\xFD", "\x8Etefan", "\xC8ierny", "Bal\xE1\xBE"};
    static const char *const kNotes[] = {"platba", "z\xE1loha, doplatok", "pozri \"pozn\xE1mku\"", "", "mesa\xE8n\xE1 platba"};
    for (int i = 1; i <= gRows; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s %d", kNames[random() % 10], static_cast<int>(random() % 100000));
        sqlite3_bind_int64(insert, 1, i);
        // The buffer is rewritten for each row, so SQLite must take its own copy; the notes are
        // static and need none.
        sqlite3_bind_text(insert, 2, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, static_cast<double>(random() % 10000000) / 100.0);
        sqlite3_bind_int64(insert, 4, random() % 400);
        // About a quarter of the notes are null, and one of the five texts is empty, so the export
        // meets both cases.
        if (random() % 4 == 0)
            sqlite3_bind_null(insert, 5);
        else
            sqlite3_bind_text(insert, 5, kNotes[random() % 5], -1, SQLITE_STATIC);
        // Eighths are exact in binary and need at most three decimals, e.g. 999 / 8 = 124.875.
        sqlite3_bind_double(insert, 6, static_cast<double>(random() % 1000) / 8.0);
        Check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

// The database object is local and gone on return, so callers rely on the table holding its own
// rows.
std::unique_ptr<TSqlTable> QueryTable()
{
    TSqliteDatabase db;
    if (!db.Open(gDatabase, true, false)) {
        std::fprintf(stderr, "cannot open %s\n", gDatabase.c_str());
        std::exit(1);
    }
    return db.QueryTable(kQuery);
}

bool ExportCsv(TSqlTable &table)
{
    TTableToCsvExport exporter;
    exporter.Table = &table;
    // A point matches the decimal separator the shell writes.
    exporter.DecimalSeparator = ".";
    const char *const captions[] = {"id", "name", "amount", "flat", "note", "rate"};
    for (int32_t i = 0; i < 6; ++i)
        exporter.AddColumn({captions[i], i});
    return exporter.ExportToFile(gOutput);
}

// Peak resident memory since the last reset, in MiB.
void ResetPeakMemory()
{
    // Writing 5 sets the kernel's peak (VmHWM) back to the current resident size. The temporary
    // stream closes at the end of the statement, so the reset is done on return.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Finds the line starting with the field and converts its kB figure: 2048 kB gives 2. An
// unreadable file or absent field gives 0.
double MemoryMiB(const std::string &statusFile, const char *field)
{
    std::ifstream status(statusFile);
    const std::size_t length = std::strlen(field);
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, length, field) == 0)
            return std::strtod(line.c_str() + length, nullptr) / 1024.0;
    }
    return 0;
}

double PeakMemoryMiB()
{
    return MemoryMiB("/proc/self/status", "VmHWM:");
}

double CurrentMemoryMiB()
{
    return MemoryMiB("/proc/self/status", "VmRSS:");
}

void ExportAlone(benchmark::State &state)
{
    auto table = QueryTable();
    // Taken after the query, so added_MiB leaves out the table; QueryAndExport takes it before and
    // includes it.
    const double before = CurrentMemoryMiB();
    ResetPeakMemory();
    for (auto _ : state) {
        if (!ExportCsv(*table))
            state.SkipWithError("export failed");
    }
    state.counters["peak_MiB"] = PeakMemoryMiB();
    state.counters["added_MiB"] = PeakMemoryMiB() - before;
    state.counters["rows"] = table->RowCount();
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(gOutput)) / 1048576.0;
}

void QueryAndExport(benchmark::State &state)
{
    const double before = CurrentMemoryMiB();
    ResetPeakMemory();
    for (auto _ : state) {
        auto table = QueryTable();
        if (!ExportCsv(*table))
            state.SkipWithError("export failed");
    }
    state.counters["peak_MiB"] = PeakMemoryMiB();
    state.counters["added_MiB"] = PeakMemoryMiB() - before;
}

void SqliteShell(benchmark::State &state)
{
    const std::string output = gDir + "/shell.csv";
    std::string query = kQuery;
    double peak = 0;
    for (auto _ : state) {
        char *argv[] = {const_cast<char *>("sqlite3"), const_cast<char *>("-csv"), const_cast<char *>("-header"),
                        const_cast<char *>("-readonly"), gDatabase.data(), query.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 is the child's standard output; the file is emptied for each iteration.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            state.SkipWithError("cannot start sqlite3");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The child's own peak, read while it runs: its resource usage would
        // also count the memory of this process it started from.
        int status = 0;
        const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
        for (;;) {
            // WNOHANG returns 0 while the child runs, so the loop samples about every 2 ms. A
            // child that has exited but is not yet reaped shows no VmHWM line; the resulting 0
            // leaves the maximum unchanged.
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid || done < 0)
                break;
            peak = std::max(peak, MemoryMiB(statusFile, "VmHWM:"));
            usleep(2000);
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("sqlite3 failed");
    }
    state.counters["peak_MiB"] = peak;
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(output)) / 1048576.0;
}

// Keeps each run's mean real time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs) {
            // Aggregates and failed runs are left out. The key is the bare function name, without
            // the iteration and real-time suffixes. Values are in the run's own unit, here
            // milliseconds, which cancels in the ratios; with repetitions the last one stays.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                Seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Seconds;
};

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            gRows = std::atoi(argv[i] + 7);
    }
    // The library gets only the arguments left after --rows is taken out.
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) != 0)
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char dir[] = "/tmp/bry_export_bench_XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    gDir = dir;
    gDatabase = gDir + "/bench.bry";
    gOutput = gDir + "/export.csv";
    CreateDatabase();

    // Real time is needed because the shell's work happens in a child, outside this process's CPU
    // time. The names must match the keys looked up below.
    benchmark::RegisterBenchmark("ExportAlone", ExportAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("QueryAndExport", QueryAndExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("SqliteShell", SqliteShell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A shell run that failed or was filtered out yields 0 here, and no ratios are printed. With
    // 300 ms against 600 ms the ratio is 0.50.
    const double shell = reporter.Seconds["SqliteShell"];
    if (shell > 0) {
        std::printf("\nrows: %d x 6 columns\n", gRows);
        if (reporter.Seconds.count("ExportAlone"))
            std::printf("export alone / shell:     %.2f (goal <= 1.0)\n", reporter.Seconds["ExportAlone"] / shell);
        if (reporter.Seconds.count("QueryAndExport"))
            std::printf("query + export / shell:   %.2f\n", reporter.Seconds["QueryAndExport"] / shell);
    }
    std::filesystem::remove_all(gDir);
    benchmark::Shutdown();
    return 0;
}
