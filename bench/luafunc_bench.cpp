// SQL functions written in Lua (db:func) against the same function in C, over
// a million rows, and the cost of asking the script for an event handler.
//
// The baselines run in the same process: the C function goes through the same
// registration path (CreateFunction and its dispatcher), and a second C
// function is registered with SQLite directly. The ratio Lua / C is printed
// as the counter "x_C" of the Lua case.
#include "uBryLua.h"
#include "uSqLite.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <QObject>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

constexpr int kRows = 1000000;

class TBenchDatabase : public QObject, public TSqliteDatabase
{
};

TBenchDatabase &Database()
{
    static TBenchDatabase *db = [] {
        auto *d = new TBenchDatabase;
        d->Open(":memory:", true, false);
        d->Execute("CREATE TABLE t (a INTEGER);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                   "INSERT INTO t SELECT i FROM n;");
        return d;
    }();
    return *db;
}

TBryLua &Lua()
{
    static TBryLua *lua = [] {
        auto *l = new TBryLua;
        l->Init(&Database());
        l->ShowErrors = false;
        l->DoString("db:func('luaf', function(a) return a * 2 + 1 end)\n"
                    "function getevent(name, kind, event)\n"
                    "  if kind == '_form' then return function(form) return true end end\n"
                    "end\n",
                    "bench", 0);
        TSqlDatabase &db = Database();
        db.CreateFunction("cf", -1,
                          [](TSqlFunctionContext *Context, TSqlDatabase *Db, int32_t, int32_t) {
                              Db->ResultFloat(Context, static_cast<double>(Db->ValueInt64(Context, 0)) * 2 + 1);
                          },
                          0, {}, 0);
        sqlite3_create_function(Database().Handle(), "rawf", 1, SQLITE_UTF8, nullptr,
                                [](sqlite3_context *Context, int, sqlite3_value **Args) {
                                    sqlite3_result_double(Context,
                                                          static_cast<double>(sqlite3_value_int64(Args[0])) * 2 + 1);
                                },
                                nullptr, nullptr);
        return l;
    }();
    return *lua;
}

double SumOf(const char *Sql)
{
    return Database().QueryFloat(Sql);
}

// The best of three passes.
double SecondsOf(const char *Sql)
{
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SumOf(Sql));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void RunQuery(benchmark::State &State, const char *Sql)
{
    Lua();
    for (auto _ : State)
        benchmark::DoNotOptimize(SumOf(Sql));
    State.SetItemsProcessed(State.iterations() * kRows);
}

void BM_SqlFunctionLua(benchmark::State &State)
{
    RunQuery(State, "SELECT sum(luaf(a)) FROM t;");
    // Same-run comparison with the C functions.
    const double lua = SecondsOf("SELECT sum(luaf(a)) FROM t;");
    State.counters["x_C"] = lua / SecondsOf("SELECT sum(cf(a)) FROM t;");
    State.counters["x_raw"] = lua / SecondsOf("SELECT sum(rawf(a)) FROM t;");
}

void BM_SqlFunctionC(benchmark::State &State)
{
    RunQuery(State, "SELECT sum(cf(a)) FROM t;");
}

void BM_SqlFunctionRawSqlite(benchmark::State &State)
{
    RunQuery(State, "SELECT sum(rawf(a)) FROM t;");
}

void BM_NoFunction(benchmark::State &State)
{
    RunQuery(State, "SELECT sum(a * 2 + 1) FROM t;");
}

// GetEvent, the handler called with one object, its Boolean result taken off.
void BM_GetEventRoundTrip(benchmark::State &State)
{
    TBryLua &lua = Lua();
    QObject form;
    for (auto _ : State) {
        if (lua.GetEvent("byt", "_form", "Validate")) {
            lua.PushObject(&form);
            if (lua.Call(1, 1))
                benchmark::DoNotOptimize(lua.PopBoolean());
            else
                lua.Pop();
        }
    }
}

// GetEvent when the script has no handler for the event.
void BM_GetEventNoHandler(benchmark::State &State)
{
    TBryLua &lua = Lua();
    for (auto _ : State)
        benchmark::DoNotOptimize(lua.GetEvent("byt", "_grid", "Reload"));
}

} // namespace

BENCHMARK(BM_SqlFunctionLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlFunctionC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlFunctionRawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetEventRoundTrip);
BENCHMARK(BM_GetEventNoHandler);

BENCHMARK_MAIN();
