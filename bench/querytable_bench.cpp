// QueryTable of 1,000,000 rows x 6 mixed columns against a bare
// sqlite3_step loop reading the same values, in the same run.
//
//   querytable_bench [--rows=N]    (Google Benchmark flags work as well)
//
// The two take turns; reported are the median of the ratios of each pair run
// back to back (time_ratio), the minimum time of each and their ratio, and the table's memory against the compact-row floor (a type
// byte and an 8-byte cell a column, text bytes with their terminating zero,
// blob bytes): peak_MB counts every byte the C++ heap handed out while the
// table was built (malloc's rounding and the untouched rest of the last
// arena chunk included); resident_MB is what the process gained in touched
// pages.
#include "BenchCommon.h"
#include "uCodec.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

// Counting allocator: the table lives in ::operator new memory.
namespace {
std::size_t gHeapNow = 0;
std::size_t gHeapPeak = 0;

void *Counted(void *P)
{
    if (!P)
        throw std::bad_alloc();
    gHeapNow += malloc_usable_size(P);
    if (gHeapNow > gHeapPeak)
        gHeapPeak = gHeapNow;
    return P;
}
} // namespace

void *operator new(std::size_t Size)
{
    return Counted(std::malloc(Size ? Size : 1));
}

void operator delete(void *P) noexcept
{
    if (!P)
        return;
    gHeapNow -= malloc_usable_size(P);
    std::free(P);
}

void operator delete(void *P, std::size_t) noexcept { operator delete(P); }

void *operator new(std::size_t Size, std::align_val_t Align)
{
    auto A = static_cast<std::size_t>(Align);
    return Counted(std::aligned_alloc(A, (Size + A - 1) & ~(A - 1)));
}

void operator delete(void *P, std::align_val_t) noexcept { operator delete(P); }
void operator delete(void *P, std::size_t, std::align_val_t) noexcept { operator delete(P); }

namespace {

int gRows = 1000000;
const char *const kQuery = "SELECT id, datum, suma, meno, adresa, popis FROM obrat ORDER BY id";

TSqliteDatabase &Database()
{
    static TSqliteDatabase *Db = [] {
        TSqliteDatabase *D = bench::NewMemoryDatabase();
        // Turnover lines as the association keeps them: a key, a date, an
        // amount, the tenant, the address and a description (not always).
        static const char *First[] = {"Ján"_cp, "Mária"_cp, "Peter", "Eva", "Štefan"_cp, "Zuzana", "Ladislav",
                                      "Kvetoslava", "Ondrej", "Žofia"_cp};
        static const char *Last[] = {"Novák"_cp, "Kováčová"_cp, "Horváth"_cp, "Vargová"_cp, "Tóth"_cp,
                                     "Nagyová"_cp, "Baláž"_cp, "Szabóová"_cp, "Molnár"_cp, "Žiaková"_cp};
        static const char *Street[] = {"Hlavná"_cp, "Pribinova", "Šilianska"_cp, "Košická"_cp,
                                       "Nitrianska", "Dlhá"_cp, "Školská"_cp, "Mierová"_cp};
        static const char *Town[] = {"Bratislava", "Košice"_cp, "Žilina"_cp, "Prešov"_cp, "Nitra", "Trnava"};
        static const char *Kind[] = {"Úhrada zálohy"_cp, "Predpis zálohy"_cp, "Vyúčtovanie služieb"_cp,
                                     "Fond opráv"_cp, "Preplatok"};
        std::mt19937 Random(2023);
        bench::FillTable(*D,
                         "CREATE TABLE obrat(id INTEGER PRIMARY KEY, datum INTEGER, suma REAL, meno TEXT, "
                         "adresa TEXT, popis TEXT);",
                         "INSERT INTO obrat VALUES(?, ?, ?, ?, ?, ?);", gRows, [&](TSqlBinder &B, int Index) {
                             std::string Name = std::string(Last[Random() % 10]) + " " + First[Random() % 10];
                             std::string Address = std::string(Street[Random() % 8]) + " "
                                                   + std::to_string(1 + Random() % 120) + ", " + Town[Random() % 6];
                             B.BindInt64(0, Index + 1);
                             B.BindInt64(1, 20230101 + static_cast<int>(Random() % 12) * 100
                                                + static_cast<int>(Random() % 28));
                             B.BindFloat(2, static_cast<double>(Random() % 200000) / 100.0);
                             B.BindText(3, Name);
                             B.BindText(4, Address);
                             if (Random() % 10 < 3)
                                 B.BindNull(5);
                             else
                                 B.BindText(5, std::string(Kind[Random() % 5]) + " "
                                                   + std::to_string(1 + Random() % 12) + "/2023");
                         });
        return D;
    }();
    return *Db;
}

// The same values a table copies, read straight from SQLite.
double BareStep()
{
    auto Start = std::chrono::steady_clock::now();
    sqlite3 *Handle = Database().Handle();
    sqlite3_stmt *Statement = nullptr;
    sqlite3_prepare_v2(Handle, kQuery, -1, &Statement, nullptr);
    int64_t Sum = 0;
    int Columns = sqlite3_column_count(Statement);
    while (sqlite3_step(Statement) == SQLITE_ROW) {
        for (int c = 0; c < Columns; ++c) {
            switch (sqlite3_column_type(Statement, c)) {
            case SQLITE_INTEGER:
                Sum += sqlite3_column_int64(Statement, c);
                break;
            case SQLITE_FLOAT:
                Sum += static_cast<int64_t>(sqlite3_column_double(Statement, c));
                break;
            case SQLITE_TEXT:
                Sum += sqlite3_column_text(Statement, c)[0] + sqlite3_column_bytes(Statement, c);
                break;
            case SQLITE_BLOB:
                Sum += sqlite3_column_bytes(Statement, c);
                break;
            default:
                break;
            }
        }
    }
    sqlite3_finalize(Statement);
    benchmark::DoNotOptimize(Sum);
    return bench::Seconds(std::chrono::steady_clock::now() - Start);
}

// What the rows need at the least.
std::size_t FloorBytes(const TSqlTable &Table)
{
    std::size_t Bytes = 0;
    for (uint32_t r = 0; r < Table.RowCount(); ++r) {
        const TSqlCustomRow *Row = Table.Rows(r);
        int32_t N = Row->ColumnCount();
        Bytes += 9 * static_cast<std::size_t>(N);
        for (int32_t c = 0; c < N; ++c) {
            TSqlType T = Row->ColumnType(c);
            if (T == sqlText || T == sqlBlob) {
                TSqlBlob Blob;
                Row->AsBlob(c, Blob);
                Bytes += static_cast<std::size_t>(Blob.Size);
            }
        }
    }
    return Bytes;
}

// Resident bytes of the process (touched pages only).
std::size_t ResidentBytes()
{
    long Pages = 0, Resident = 0;
    if (FILE *F = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(F, "%ld %ld", &Pages, &Resident) != 2)
            Resident = 0;
        std::fclose(F);
    }
    return static_cast<std::size_t>(Resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Both take turns (see ReportRatio).
void BM_QueryTableVsStep(benchmark::State &State)
{
    TSqliteDatabase &Db = Database();
    std::vector<double> Step, Build;
    std::size_t Peak = 0, Held = 0, Floor = 0, Resident = 0;
    uint32_t Rows = 0;
    for (auto _ : State) {
        Step.push_back(BareStep());
        std::size_t Before = gHeapNow;
        std::size_t ResidentBefore = ResidentBytes();
        gHeapPeak = gHeapNow;
        auto Start = std::chrono::steady_clock::now();
        auto Table = Db.QueryTable(kQuery);
        Build.push_back(bench::Seconds(std::chrono::steady_clock::now() - Start));
        Peak = gHeapPeak - Before;
        Held = gHeapNow - Before;
        // Only the first table lands on fresh pages; later ones reuse freed ones.
        if (Step.size() == 1) {
            std::size_t ResidentAfter = ResidentBytes();
            Resident = ResidentAfter > ResidentBefore ? ResidentAfter - ResidentBefore : 0;
        }
        Rows = Table->RowCount();
        if (!Floor)
            Floor = FloorBytes(*Table);
        Table.reset();
    }
    State.counters["rows"] = Rows;
    bench::ReportRatio(State, "step", Step, "table", Build);
    State.counters["peak_MB"] = static_cast<double>(Peak) / 1e6;
    State.counters["held_MB"] = static_cast<double>(Held) / 1e6;
    State.counters["floor_MB"] = static_cast<double>(Floor) / 1e6;
    State.counters["mem_ratio_vs_floor"] = Floor ? static_cast<double>(Peak) / static_cast<double>(Floor) : 0;
    State.counters["resident_MB"] = static_cast<double>(Resident) / 1e6;
    State.counters["resident_ratio_vs_floor"] =
        Floor ? static_cast<double>(Resident) / static_cast<double>(Floor) : 0;
    State.counters["bytes_per_row_over_floor"] =
        Rows ? (static_cast<double>(Peak) - static_cast<double>(Floor)) / Rows : 0;
    State.counters["process_maxrss_MB"] = bench::MaxResidentMB();
}

} // namespace

BENCHMARK(BM_QueryTableVsStep)->Unit(benchmark::kMillisecond)->Iterations(11);

int main(int argc, char **argv)
{
    return bench::Main(argc, argv, gRows, [] { Database(); });   // built before either measurement
}
