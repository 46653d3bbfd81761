// What the benchmarks of the SQL layer share: an in-memory database filled
// in one transaction, timing against a baseline taken in turns, and the
// command line (--rows=N besides Google Benchmark's own flags).
#pragma once

#include "uSqLite.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double Seconds(std::chrono::steady_clock::duration D)
{
    return std::chrono::duration<double>(D).count();
}

inline double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    return V.empty() ? 0.0 : V[V.size() / 2];
}

// The process's peak resident memory so far.
inline double MaxResidentMB()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return static_cast<double>(Usage.ru_maxrss) / 1e3;
}

// An open in-memory database whose every failure ends the benchmark: a
// figure measured on a half-filled table would mean nothing.
inline TSqliteDatabase *NewMemoryDatabase()
{
    auto *Db = new TSqliteDatabase;
    Db->OnError = [](TSqlDatabase *, const std::string &Message, const std::string &Sql) {
        std::fprintf(stderr, "%s\n%s\n", Message.c_str(), Sql.c_str());
        std::exit(1);
    };
    if (!Db->Open(":memory:", true, true))
        std::exit(1);
    return Db;
}

// Creates a table with Create and runs Insert Count times in one
// transaction; Bind gives the parameters of row Index (from 0).
inline void FillTable(TSqliteDatabase &Db, const std::string &Create, const std::string &Insert, int Count,
                      const std::function<void(TSqlBinder &Binder, int Index)> &Bind)
{
    Db.BeginTransaction();
    Db.Execute(Create);
    auto Executer = Db.CreateExecuter(Insert);
    Executer->Prepare();
    for (int i = 0; i < Count; ++i) {
        Bind(*Executer->Binder(), i);
        Executer->Step();
        Executer->Reset();
    }
    Executer.reset();
    Db.Commit();
}

// Times of a measurement and of its baseline, taken in turns so that a busy
// machine slows both alike. Reported: the minimum of each (its undisturbed
// time) as <name>_ms_min, the median of the ratios of each pair run back to
// back (time_ratio) and the ratio of the minima.
inline void ReportRatio(benchmark::State &State, const char *BaseName, const std::vector<double> &Base,
                        const char *Name, const std::vector<double> &Measured)
{
    if (Base.empty() || Base.size() != Measured.size())
        return;
    double BaseMin = *std::min_element(Base.begin(), Base.end());
    double MeasuredMin = *std::min_element(Measured.begin(), Measured.end());
    std::vector<double> Pairs;
    for (std::size_t i = 0; i < Base.size(); ++i)
        Pairs.push_back(Measured[i] / Base[i]);
    State.counters[std::string(BaseName) + "_ms_min"] = BaseMin * 1e3;
    State.counters[std::string(Name) + "_ms_min"] = MeasuredMin * 1e3;
    State.counters["time_ratio"] = Median(Pairs);
    State.counters["time_ratio_of_minima"] = MeasuredMin / BaseMin;
}

// Reads --rows=N into Rows, prepares the data before any measurement, and
// runs the benchmarks.
inline int Main(int argc, char **argv, int &Rows, const std::function<void()> &Prepare)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            Rows = std::atoi(argv[i] + 7);
    benchmark::Initialize(&argc, argv);
    Prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
