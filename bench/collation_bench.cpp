// ORDER BY name COLLATE ANSI of 200,000 Slovak names against COLLATE BINARY,
// in the same run.
//
//   collation_bench [--rows=N]    (Google Benchmark flags work as well)
//
// The two queries take turns; reported are the median of the ratios of each
// pair run back to back (time_ratio), the minimum time of each, and the peak
// memory SQLite held. A second benchmark times one comparison alone.
#include "BenchCommon.h"
#include "uCodec.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

int gRows = 200000;
std::vector<std::string> gNames;

// Surnames built from Slovak syllables (Windows-1250 bytes), first names
// from a list: every letter the collation treats specially occurs.
void MakeNames()
{
    static const char *Syllables[] = {
        "ko", "vá"_cp, "čo"_cp, "šte"_cp, "ch", "ľu"_cp, "ňa"_cp, "ma", "ri", "lo", "ák"_cp, "ža"_cp, "ze", "dy",
        "ôr"_cp, "än"_cp, "ta", "ťo"_cp, "ce", "ha", "ík"_cp, "ér"_cp, "bo", "út"_cp, "ni", "ĺa"_cp, "pe", "sý"_cp,
    };
    static const char *First[] = {
        "Ján"_cp, "Mária"_cp, "Peter", "Eva", "Štefan"_cp, "Zuzana", "Ladislav", "Kvetoslava", "Ondrej",
        "Žofia"_cp, "Ľuboš"_cp, "Ľudmila"_cp, "Čestmír"_cp, "Anna", "Michal", "Ágnes"_cp, "Juraj", "Ivana",
        "Dušan"_cp, "Helena", "Milan", "Božena"_cp, "Tomáš"_cp, "Klára"_cp,
    };
    std::mt19937 Random(1250);
    gNames.clear();
    for (int i = 0; i < gRows; ++i) {
        std::string Name;
        int Count = 2 + static_cast<int>(Random() % 3);
        for (int s = 0; s < Count; ++s)
            Name += Syllables[Random() % (sizeof(Syllables) / sizeof(Syllables[0]))];
        Name[0] = cp1250::ToUpper(Name[0]);
        Name += (Random() % 2) ? "ová "_cp : " ";
        Name += First[Random() % (sizeof(First) / sizeof(First[0]))];
        gNames.push_back(Name);
    }
}

TSqliteDatabase &Database()
{
    static TSqliteDatabase *Db = [] {
        TSqliteDatabase *D = bench::NewMemoryDatabase();
        MakeNames();
        bench::FillTable(*D, "CREATE TABLE osoba(meno TEXT);", "INSERT INTO osoba VALUES(?);",
                         static_cast<int>(gNames.size()),
                         [](TSqlBinder &B, int Index) { B.BindText(0, gNames[Index]); });
        return D;
    }();
    return *Db;
}

double RunOrdered(const char *Sql)
{
    auto Start = std::chrono::steady_clock::now();
    auto Cursor = Database().Query(Sql);
    std::size_t Bytes = 0;
    for (; !Cursor->Eof(); Cursor->Next())
        Bytes += std::strlen(Cursor->AsText(0));
    benchmark::DoNotOptimize(Bytes);
    return bench::Seconds(std::chrono::steady_clock::now() - Start);
}

void BM_OrderByAnsiVsBinary(benchmark::State &State)
{
    Database();
    std::vector<double> Binary, Ansi;
    sqlite3_memory_highwater(1);
    for (auto _ : State) {
        Binary.push_back(RunOrdered("SELECT meno FROM osoba ORDER BY meno COLLATE BINARY;"));
        Ansi.push_back(RunOrdered("SELECT meno FROM osoba ORDER BY meno COLLATE ANSI;"));
    }
    State.counters["rows"] = gRows;
    bench::ReportRatio(State, "binary", Binary, "ansi", Ansi);
    State.counters["sqlite_peak_MB"] = static_cast<double>(sqlite3_memory_highwater(0)) / 1e6;
    State.counters["process_maxrss_MB"] = bench::MaxResidentMB();
}

// One comparison alone, over neighbouring names of the list.
template <class Compare>
void CompareNeighbours(benchmark::State &State, Compare &&Comparison)
{
    Database();
    std::size_t i = 0;
    int Sum = 0;
    for (auto _ : State) {
        Sum += Comparison(gNames[i % gNames.size()], gNames[(i + 1) % gNames.size()]);
        ++i;
    }
    benchmark::DoNotOptimize(Sum);
}

void BM_CompareAnsi(benchmark::State &State)
{
    CompareNeighbours(State, [](const std::string &A, const std::string &B) { return CompareAnsi(A, B); });
}

void BM_CompareBinary(benchmark::State &State)
{
    CompareNeighbours(State, [](const std::string &A, const std::string &B) {
        int C = std::memcmp(A.data(), B.data(), std::min(A.size(), B.size()));
        return C ? C : static_cast<int>(A.size()) - static_cast<int>(B.size());
    });
}

} // namespace

BENCHMARK(BM_OrderByAnsiVsBinary)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_CompareAnsi);
BENCHMARK(BM_CompareBinary);

int main(int argc, char **argv)
{
    return bench::Main(argc, argv, gRows, [] { Database(); });
}
