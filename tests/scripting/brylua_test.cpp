// The application script interface without windows: loading and checking
// scripts, errors, events, run hooks, db: functions, result tables, SQL
// functions in Lua, New, lists and the business table.
#include "uBryLua.h"
#include "uBryLuaLists.h"
#include "uCheckValue.h"
#include "uCodec.h"
#include "uMessageBox.h"
#include "uProgress.h"
#include "uSqLite.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// A database scripts can hold: a QObject as well.
class TScriptDatabase : public QObject, public TSqliteDatabase
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TBryDatabase")
    Q_CLASSINFO("ClassName", "TSqlDatabase")
    Q_PROPERTY(bool Opened READ Opened)

public:
    // Filled by OnError in place of an error display, so tests can count the reports and read
    // their text.
    std::vector<std::string> Errors;

    TScriptDatabase()
    {
        OnError = [this](TSqlDatabase *, const std::string &Message, const std::string &) {
            Errors.push_back(Message);
        };
    }
};

// A collection of plain items, as the toolbar's buttons will be.
class TTestItem : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TTestItem")
    Q_PROPERTY(int Tag MEMBER Tag)

public:
    int Tag = 0;
};

class TTestCollection : public QObject, public ICollection
{
    Q_OBJECT
    Q_INTERFACES(ICollection)
    Q_CLASSINFO("ClassName", "TTestCollection")

public:
    // Holds the order only; the items belong to this object through setParent and go with it.
    std::vector<TTestItem *> Items;

    int32_t ItemCount() const override { return static_cast<int32_t>(Items.size()); }
    QObject *Item(int32_t Index) const override
    {
        // The exception reaches a script as an ordinary error: c:Items(3) on three items ends in
        // "List index out of bounds (3)".
        if (Index < 0 || Index >= ItemCount())
            throw std::out_of_range(ListIndexError(Index));
        return Items[static_cast<size_t>(Index)];
    }
    QObject *AddItem(int32_t Index) override
    {
        auto *item = new TTestItem;
        item->setParent(this);
        // An index outside 0 to the count appends, so Add without a position goes to the end while
        // Add(0) puts the item first.
        if (Index < 0 || Index > ItemCount())
            Items.push_back(item);
        else
            Items.insert(Items.begin() + Index, item);
        return item;
    }
};

// A program function that runs a script of its own while a script runs.
TBryLua *NestedLua = nullptr;
bool OpenAfterInnerRun = false;

int NestedBody(lua_State *)
{
    // The inner run leaves its transaction open on purpose. The state is noted here, while the
    // outer script still runs, because by the time that one ends the hooks have rolled it back.
    NestedLua->DoString("db:begin()", "inner", 0);
    OpenAfterInnerRun = NestedLua->Database()->Transaction();
    return 0;
}

// Each test gets its own in-memory database, engine, box spy and temporary folder, while Progress
// is shared by the whole program and is ended after each test. The helpers run a piece of Lua
// under the chunk name test and take its result or message off the stack, which TearDown checks.
// Run hooks are not installed here, so transactions and progress stay open between two runs unless
// a test calls InstallRunHooks.
class BryLuaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Db.Open(":memory:", true, false));
        Lua.Init(&Db);
        ASSERT_EQ(lua_gettop(Lua.State), 0);
    }

    void TearDown() override
    {
        // Every kind of run leaves the stack as it found it.
        EXPECT_EQ(lua_gettop(Lua.State), 0);
        Progress.EndAll();
    }

    // Runs Code; false (with the message taken off) when it fails.
    bool Run(const std::string &Code)
    {
        // Failure leaves the message as the single value on the stack; success, with no results
        // asked for, leaves nothing.
        const bool ok = Lua.DoString(Code, "test", 0);
        if (!ok)
            Lua.Pop();
        return ok;
    }

    // The text of the one value Code returns ("<error>" + message on failure).
    std::string Eval(const std::string &Code)
    {
        if (!Lua.DoString(Code, "test", 1))
            return "<error>" + Lua.PopString();
        if (Lua.IsBoolean())
            return Lua.PopBoolean() ? "true" : "false";
        if (Lua.IsNil()) {
            Lua.Pop();
            return "nil";
        }
        return Lua.PopString();
    }

    // The message of a failing Code, without the chunk and line it names.
    std::string ErrorOf(const std::string &Code)
    {
        if (Lua.DoString(Code, "test", 1)) {
            Lua.Pop();
            return "<no error>";
        }
        std::string text = Lua.PopString();
        const std::string where = "[string \"test\"]:";
        // The line number varies, so the cut goes up to the first ": " after the chunk name:
        // [string "test"]:1: x becomes x.
        if (text.starts_with(where)) {
            const std::size_t end = text.find(": ", where.size());
            if (end != std::string::npos)
                text.erase(0, end + 2);
        }
        return text;
    }

    std::string WriteFile(const char *Name, const std::string &Bytes)
    {
        const std::string path = Dir.filePath(QString::fromUtf8(Name)).toStdString();
        // Binary mode keeps the bytes the check value was computed for. The stream is a temporary
        // that closes at the end of the statement, so the file is complete before it is read.
        std::ofstream(path, std::ios::binary) << Bytes;
        return path;
    }

    std::string Signed(std::string Script)
    {
        Script = "--\n" + Script;
        EXPECT_TRUE(InsertCheckValue(Script, 2));
        return Script;
    }

    // Order matters: members are destroyed from the last to the first, so the engine goes while
    // its database still lives, and the spy, made first, catches boxes until the end.
    TMessageBoxSpy Boxes;
    TScriptDatabase Db;
    TBryLua Lua;
    QTemporaryDir Dir;
};

TEST_F(BryLuaTest, InitOffersTheLibrariesAndGlobals)
{
    const char *globals[] = {
        "db", "MessageBox", "isnan", "isinfinity", "business", "progress", "progress.init", "progress.step",
        "progress.done", "string.expand", "string.utf8", "string.utf8decode", "string.distance", "os.glob",
        "date.now", "obdobie.tostr",
    };
    for (const char *name : globals)
        EXPECT_NE(Eval(std::string("return type(") + name + ")"), "nil") << name;
    EXPECT_EQ(Eval("return type(db)"), "userdata");
    EXPECT_EQ(Eval("return type(business)"), "table");
    EXPECT_EQ(Eval("return next(business)"), "nil") << "empty until RegisterMainObjects";
    EXPECT_EQ(Eval("return New"), "nil") << "New comes with the main objects";
    EXPECT_TRUE(Lua.ShowErrors);
}

TEST_F(BryLuaTest, NumberTestsAndStringFunctions)
{
    // 0/0 is NaN and 1/0 infinity in Lua's floating point; 1e308 is still finite, as doubles reach
    // about 1.8e308.
    const char *truths[] = {
        "isnan(0/0)", "not isnan(1)", "not isnan(1/0)", "isinfinity(1/0)", "isinfinity(-1/0)",
        "not isinfinity(0/0)", "not isinfinity(1e308)",
    };
    for (const char *t : truths)
        EXPECT_EQ(Eval(std::string("return ") + t), "true") << t;

    EXPECT_EQ(Eval("return string.expand('%2 a %1', 'x', 5)"), "5 a x");
    // The script holds Účet in four Windows-1250 bytes and gets the six of UTF-8; utf8decode goes
    // the other way.
    EXPECT_EQ(Eval("return string.utf8('" + std::string("Účet"_cp) + "')"), "Účet");
    EXPECT_EQ(Eval("return string.utf8decode('Účet')"), std::string("Účet"_cp));
}

TEST_F(BryLuaTest, LoadScriptRunsOnlyASignedScript)
{
    const std::string good = Signed("loaded = 'yes'\n");
    std::string altered = good;
    // The text ends in yes, a quote and a newline, so the third byte from the end is the s: 'yes'
    // becomes 'yex'. That is still valid Lua, so nothing but the check value can refuse it.
    altered[altered.size() - 3] = 'x';

    EXPECT_TRUE(Lua.LoadScript(WriteFile("good.lua", good), "main"));
    EXPECT_EQ(Eval("return loaded"), "yes");
    EXPECT_TRUE(Boxes.Calls.empty());

    Run("loaded = nil");
    struct Case { const char *name; std::string file; };
    const Case refused[] = {
        {"altered by one byte", WriteFile("altered.lua", altered)},
        {"without check value", WriteFile("plain.lua", "--\nloaded = 'yes'\n")},
        {"missing file", Dir.filePath(QStringLiteral("none.lua")).toStdString()},
    };
    for (const Case &c : refused) {
        Boxes.Calls.clear();
        EXPECT_FALSE(Lua.LoadScript(c.file, "main")) << c.name;
        ASSERT_EQ(Boxes.Calls.size(), 1u) << c.name;
        EXPECT_EQ(Boxes.Calls[0].Text, std::string("Nepodarilo sa inicializovať rozšírenie aplikácie Lua: main"_cp));
        EXPECT_EQ(Boxes.Calls[0].Caption, "Lua chyba");
        // The mask keeps just the icon bits, so the button bits do not matter. A refused script
        // gets the error icon; one that fails while running gets the warning icon, as the next
        // test shows.
        EXPECT_EQ(Boxes.Calls[0].Type & MB_ICONMASK, MB_ICONERROR);
        EXPECT_EQ(Eval("return loaded"), "nil") << c.name;
    }
}

TEST_F(BryLuaTest, AFailingScriptShowsItsErrorInTheLuaBox)
{
    EXPECT_FALSE(Lua.LoadScript(WriteFile("bad.lua", Signed("x = 1\nerror('boom')\n")), "main"));
    ASSERT_EQ(Boxes.Calls.size(), 1u);
    EXPECT_EQ(Boxes.Calls[0].Caption, "Lua chyba");
    EXPECT_EQ(Boxes.Calls[0].Type & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(Boxes.Calls[0].Text, std::string("Počas behu rozšírenia aplikácie Lua sa vyskytla chyba:"_cp)
                                       + "\n[string \"main\"]:3: boom");
    EXPECT_EQ(Lua.LastError, "[string \"main\"]:3: boom");

    // Without the box the message is still kept in LastError.
    Lua.ShowErrors = false;
    Boxes.Calls.clear();
    EXPECT_FALSE(Run("error('quiet')"));
    EXPECT_TRUE(Boxes.Calls.empty());
    EXPECT_EQ(Lua.LastError, "[string \"test\"]:1: quiet");
}

TEST_F(BryLuaTest, GetEventLeavesTheHandlerOrNothing)
{
    EXPECT_FALSE(Lua.GetEvent("byt", "_form", "Validate")) << "no getevent at all";

    ASSERT_TRUE(Run(R"(
        function getevent(name, kind, event)
            if event == 'Fail' then error('bad event') end
            if name == 'byt' and kind == '_form' then
                return function(a, b) return event .. ':' .. a .. b end
            end
            return 42
        end)"));
    ASSERT_TRUE(Lua.GetEvent("byt", "_form", "Validate"));
    ASSERT_TRUE(Lua.IsFunction());
    Lua.PushString("x");
    Lua.PushInteger(7);
    // GetEvent left the handler on the stack with the two arguments above it; Call replaces all
    // three by one result, and PopString empties the stack.
    ASSERT_TRUE(Lua.Call(2, 1));
    EXPECT_EQ(Lua.PopString(), "Validate:x7");

    EXPECT_FALSE(Lua.GetEvent("osoba", "_grid", "Reload")) << "a number is no handler";
    EXPECT_EQ(lua_gettop(Lua.State), 0);

    Lua.ShowErrors = false;
    EXPECT_FALSE(Lua.GetEvent("byt", "_form", "Fail"));
    EXPECT_EQ(lua_gettop(Lua.State), 0);
    EXPECT_NE(Lua.LastError.find("bad event"), std::string::npos);

    // A run the hooks refuse never starts; the stack is still as before.
    Lua.OnBeforeRun = [](TBryLua *, bool &Allow) { Allow = false; };
    EXPECT_FALSE(Lua.GetEvent("byt", "_form", "Validate"));
}

TEST_F(BryLuaTest, RunHooksRollBackWhatAFailingScriptLeftOpen)
{
    Lua.InstallRunHooks();
    Lua.ShowErrors = false;
    ASSERT_TRUE(Db.Execute("CREATE TABLE t (a INTEGER);"));

    // Two levels are open when the error comes; both have to be closed and the insert undone.
    EXPECT_FALSE(Run("db:begin() db:exec('INSERT INTO t VALUES (1)') db:begin() error('stop')"));
    EXPECT_FALSE(Db.Transaction());
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM t;"), 0) << "the work was rolled back";

    EXPECT_TRUE(Run("db:begin() db:exec('INSERT INTO t VALUES (2)')"));
    EXPECT_FALSE(Db.Transaction()) << "a forgotten commit does not stay open either";
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM t;"), 0);

    EXPECT_TRUE(Run("db:begin() db:exec('INSERT INTO t VALUES (3)') db:commit()"));
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM t;"), 1);

    // A transaction the program had open before the script is the program's.
    ASSERT_TRUE(Db.BeginTransaction());
    // One level belongs to the program, so the hook leaves even the level the script added: 1 + 1
    // = 2 stay open until RollbackAll.
    EXPECT_FALSE(Run("db:begin() error('inner')"));
    EXPECT_EQ(Db.TransactionCount(), 2);
    Db.RollbackAll();

    // Nested runs: only the outermost one cleans up.
    NestedLua = &Lua;
    lua_pushcfunction(Lua.State, LuaTrampoline<NestedBody>);
    LuaSetGlobal(Lua.State, "nested");
    EXPECT_TRUE(Run("nested()"));
    EXPECT_TRUE(OpenAfterInnerRun) << "the inner run left it to the outer one";
    EXPECT_FALSE(Db.Transaction());
}

TEST_F(BryLuaTest, RunHooksEndTheProgressAScriptLeftOpen)
{
    Lua.InstallRunHooks();
    Lua.ShowErrors = false;
    std::vector<std::string> texts;
    Progress.OnText = [&](TProgress *, const std::string &Text) { texts.push_back(Text); };

    EXPECT_FALSE(Run("progress.init(10, 'Generujem') progress.init(5, 'inner') progress.step('krok') error('x')"));
    EXPECT_EQ(Progress.Level, 0);

    // Progress the program runs itself stays as the script left it.
    Progress.BeginProgress(3, "program");
    EXPECT_TRUE(Run("progress.init(2, 'script')"));
    // The program's level plus the script's own: since one was open before the run, the hook ends
    // neither.
    EXPECT_EQ(Progress.Level, 2);
    Progress.EndAll();
    // Progress outlives the test while texts does not, so the handler has to be taken off.
    Progress.OnText = nullptr;

    EXPECT_TRUE(Run("progress.init(4, 'a') ok1 = progress.step() progress.done()"));
    EXPECT_EQ(Eval("return ok1"), "true");
    EXPECT_EQ(Progress.Level, 0);
}

TEST_F(BryLuaTest, ProgressStepAnswersFalseOnceTheUserStopped)
{
    ASSERT_TRUE(Run("progress.init(10, 'x')"));
    EXPECT_EQ(Eval("return progress.step()"), "true");
    Progress.Abort();
    EXPECT_EQ(Eval("return progress.step('dalej')"), "false");
    ASSERT_TRUE(Run("progress.done()"));
    EXPECT_EQ(Progress.Level, 0);
}

TEST_F(BryLuaTest, DatabaseFunctionsOnTheAppDatabase)
{
    EXPECT_EQ(Eval("return db:exec('CREATE TABLE t (a INTEGER, b REAL, c TEXT, d BLOB, e)')"), "true");
    EXPECT_EQ(Eval("return db:exec(\"INSERT INTO t VALUES (7, 2.5, 'text', x'4142', NULL)\")"), "true");
    // A failing statement answers false and raises no Lua error; the message goes to OnError.
    EXPECT_EQ(Eval("return db:exec('INSERT INTO nothere VALUES (1)')"), "false");
    EXPECT_EQ(Db.Errors.size(), 1u) << "reported through the database's own error display";

    EXPECT_EQ(Eval("return db:begin()"), "true");
    EXPECT_TRUE(Db.Transaction());
    ASSERT_TRUE(Run("db:exec('DELETE FROM t') db:rollback()"));
    EXPECT_FALSE(Db.Transaction());
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM t;"), 1);
    // The first finish closes the inner level and the second commits the outer one; 1 counts as
    // true.
    ASSERT_TRUE(Run("db:begin() db:begin() db:exec('UPDATE t SET a = 8') db:finish(true) db:finish(1)"));
    EXPECT_FALSE(Db.Transaction());
    EXPECT_EQ(Db.QueryInt64("SELECT a FROM t;"), 8);
    ASSERT_TRUE(Run("db:begin() db:exec('UPDATE t SET a = 9') db:finish(false)"));
    EXPECT_EQ(Db.QueryInt64("SELECT a FROM t;"), 8);

    // The plain SQLite database has no lock file: its locks answer false.
    EXPECT_EQ(Eval("return db:lockrow('t', 1)"), "false");
    EXPECT_EQ(Eval("return db:locktable('t')"), "false");

    // The class declares two names: ClassName gives one, ClassNameIs accepts the other too and
    // ignores case.
    EXPECT_EQ(Eval("return db.ClassName"), "TBryDatabase");
    EXPECT_EQ(Eval("return db:ClassNameIs('tsqldatabase')"), "true");
    EXPECT_EQ(Eval("return db:ClassNameIs('TSqlTable')"), "false");
    EXPECT_EQ(Eval("return db.Opened"), "true");
    EXPECT_EQ(ErrorOf("return db.tables"), std::string("Vlastnosť \"tables\" neexistuje, výsledná hodnota je nil!"_cp));
    EXPECT_EQ(ErrorOf("db.table = 1"), std::string("Vlastnosť \"table\" neexistuje, alebo je iba na čítanie."_cp));
    // Called with a dot, the function gets 5 where the object belongs and refuses it.
    EXPECT_EQ(ErrorOf("return db.table(5, 'SELECT 1')"), std::string("Objekt nie je priradený."_cp));
}

TEST_F(BryLuaTest, ResultTableFieldsAndNavigation)
{
    // The raw string uses the delimiter lua because the SQL in it contains )", which would end a
    // plain one.
    ASSERT_TRUE(Run(R"lua(
        db:exec('CREATE TABLE t (a INTEGER, b REAL, c TEXT, d BLOB, e)')
        db:exec("INSERT INTO t VALUES (1, 1.5, 'one', x'410042', NULL)")
        db:exec("INSERT INTO t VALUES (2, -2.25, 'two', NULL, 5)")
        t = db:table('SELECT a, b, c, d, e FROM t ORDER BY a'))lua"));

    struct Case { const char *expr; const char *value; };
    // The cases share t and its current row, so they have to run in this order. NULL reads as
    // false, a missing column or row as nil, which keeps the two apart. Next() may step once past
    // the last of the two rows: it still answers true, Field(0) is nil there, a further Next()
    // answers false, and Previous() comes back to row two. Col() reads the whole column and
    // afterwards no row is current. The blob's length 3 shows that its zero byte is kept.
    const Case cases[] = {
        {"type(t)", "userdata"},
        {"t.ClassName", "TSqlTable"},
        {"t.Sql", "SELECT a, b, c, d, e FROM t ORDER BY a"},
        {"t:Field(0)", "1"},
        {"type(t:Field(0))", "number"},
        {"t:Field(1)", "1.5"},
        {"t:Field('C')", "one"},
        {"#t:Field('d')", "3"},
        {"t:Field(4)", "false"},
        {"t:Field(5)", "nil"},
        {"t:Field(-1)", "nil"},
        {"t:Field('nothere')", "nil"},
        {"t.Row.c .. t.IRow[1]", "one1"},
        {"t.Row.e", "false"},
        {"t.Selected", "false"},
        {"t:Next() and t:Field(0)", "2"},
        {"t:Next()", "true"},
        {"t:Field(0)", "nil"},
        {"t:Next()", "false"},
        {"t.Row", "nil"},
        {"t:Previous() and t:Field(2)", "two"},
        {"t:Seek(0) and t:Field(2)", "one"},
        {"t:Seek(2)", "false"},
        {"t:Seek(-1)", "false"},
        {"t:Last() and t:Field(4)", "5"},
        {"t:First() and t:Field(0)", "1"},
        {"table.concat(t:Col(2), ',')", "one,two"},
        {"t:Field(0)", "nil"},
        {"t:Col(5)", "nil"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Eval(std::string("return ") + c.expr), c.value) << c.expr;

    // A row the grid selected.
    ASSERT_TRUE(Lua.DoString("return t", "test", 1));
    // The global t still holds the table, so the pointer stays valid after the Pop.
    auto *table = dynamic_cast<TSqlCustomTable *>(Lua.ToObject(-1));
    Lua.Pop();
    ASSERT_NE(table, nullptr);
    table->Rows(1)->Flags = 1;
    EXPECT_EQ(Eval("t:Seek(1) return t.Selected"), "true");
}

TEST_F(BryLuaTest, EachWalksEveryRowWithAllItsValues)
{
    ASSERT_TRUE(Run(R"lua(
        db:exec('CREATE TABLE t (a, b)')
        db:exec("INSERT INTO t VALUES (1, 'x')")
        db:exec("INSERT INTO t VALUES (2, NULL)")
        db:exec("INSERT INTO t VALUES (3, 'z')"))lua"));
    // A generic for ends when its first value is nil, so NULL has to arrive as false: row two
    // gives 2=false, and a NULL in the first column would not cut the loop short.
    EXPECT_EQ(Eval(R"(
        local out = {}
        for a, b in db:table('SELECT a, b FROM t ORDER BY a'):each() do
            out[#out + 1] = a .. '=' .. tostring(b)
        end
        return table.concat(out, ' '))"),
              "1=x 2=false 3=z");
    EXPECT_EQ(Eval(R"(
        local n = 0
        for a in db:table('SELECT a FROM t WHERE a > 99'):each() do n = n + 1 end
        return n)"),
              "0");
    EXPECT_EQ(Eval("return db:table('SELECT a FROM t WHERE a > 99').Row"), "nil");
}

TEST_F(BryLuaTest, SqlFunctionInLuaMapsArgumentsAndResults)
{
    // g notes the type and text of each argument in seen and returns the global result, so a test
    // can set the answer before a query. select('#', ...) counts the arguments passed, nil
    // included, which the length of a table would not do reliably.
    ASSERT_TRUE(Run(R"(
        function g(...)
            seen = {}
            for i = 1, select('#', ...) do
                local v = select(i, ...)
                seen[i] = type(v) .. ':' .. tostring(v)
            end
            return result
        end
        ok = db:func('f', g))"));
    EXPECT_EQ(Eval("return ok"), "true");

    ASSERT_TRUE(Run("result = true"));
    EXPECT_EQ(Eval("local t = db:table(\"SELECT typeof(f(1, 'a', NULL, 2.5)), f()\") return t:Field(0) .. '/' .. t:Field(1)"),
              "integer/1");
    EXPECT_EQ(Eval("return table.concat(seen, ' ')"), "") << "the second call had no arguments";
    ASSERT_TRUE(Run("db:table(\"SELECT f(1, 'a', NULL, 2.5, x'41')\")"));
    EXPECT_EQ(Eval("return table.concat(seen, ' ')"), "number:1 string:a boolean:false number:2.5 string:A");

    struct Case { const char *result; const char *type; const char *value; };
    // false maps to integer 0 and a Lua number to real, even a whole 3; nil and a table both give
    // NULL, which the result table then shows as false.
    const Case cases[] = {
        {"false", "integer", "0"},
        {"nil", "null", "false"},
        {"3", "real", "3"},
        {"'txt'", "text", "txt"},
        {"{}", "null", "false"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(Run(std::string("result = ") + c.result));
        EXPECT_EQ(Eval("local t = db:table('SELECT typeof(f()), f()') return t:Field(0)"), c.type) << c.result;
        EXPECT_EQ(Eval("local t = db:table('SELECT typeof(f()), f()') return t:Field(1)"), c.value) << c.result;
    }
    EXPECT_TRUE(Boxes.Calls.empty());
}

TEST_F(BryLuaTest, SqlFunctionArgumentsKeepTheirZeroBytes)
{
    // x'410042' and the same bytes as text: "A", a zero byte, "B".
    ASSERT_TRUE(Run("db:func('lengths', function(a, b) return #a .. ',' .. #b .. ',' .. tostring(a == 'A\\0B' and a == b) end)"));
    // The # operator counts all the bytes; stopping at the zero would give 1 for each.
    EXPECT_EQ(Eval("return db:table(\"SELECT lengths(x'410042', CAST(x'410042' AS TEXT))\"):Field(0)"), "3,3,true");
}

TEST_F(BryLuaTest, SqlAggregateInLua)
{
    // The first function takes the rows, the second gives the sum and sets acc back to 0 for the
    // next query: 1+2+3+4 = 10, then 3+4 = 7, where a leftover would give 17.
    ASSERT_TRUE(Run(R"(
        acc = 0
        db:func('lsum', function(v) acc = acc + v end, function() local r = acc; acc = 0; return r end)
        db:exec('CREATE TABLE t (a)')
        for i = 1, 4 do db:exec('INSERT INTO t VALUES (' .. i .. ')') end)"));
    EXPECT_EQ(Eval("return db:table('SELECT lsum(a) FROM t'):Field(0)"), "10");
    EXPECT_EQ(Eval("return db:table('SELECT lsum(a) FROM t WHERE a > 2'):Field(0)"), "7");
}

TEST_F(BryLuaTest, AFailingSqlFunctionStopsItsStatementAndShowsTheErrorOnce)
{
    // Null for every row instead would overwrite a whole column and raise one
    // box per row.
    ASSERT_TRUE(Run("db:exec('CREATE TABLE t (a)') for i = 1, 3 do db:exec('INSERT INTO t VALUES (' .. i .. ')') end"));
    ASSERT_TRUE(Run("db:func('bad', function(x) if x > 1 then error('no ' .. x) end return x * 10 end)"));
    // Row 1 would become 10, then row 2 raises the error and the whole UPDATE is undone: 1+2+3 = 6
    // as before.
    EXPECT_EQ(Eval("return db:exec('UPDATE t SET a = bad(a)')"), "false");
    EXPECT_EQ(Db.QueryInt64("SELECT sum(a) FROM t;"), 6) << "nothing was written";
    ASSERT_EQ(Boxes.Calls.size(), 1u);
    EXPECT_NE(Boxes.Calls[0].Text.find("no 2"), std::string::npos);
    ASSERT_EQ(Db.Errors.size(), 1u);
    EXPECT_NE(Db.Errors[0].find("Sql funkciu sa nepodarilo spustiť."_cp), std::string::npos) << Db.Errors[0];

    EXPECT_EQ(Eval("local n = 0 for v in db:table('SELECT bad(a) FROM t ORDER BY a'):each() do n = n + 1 end return n"), "0");
    EXPECT_EQ(Boxes.Calls.size(), 2u);
}

TEST_F(BryLuaTest, AnSqlFunctionWithoutLuaFunctionFailsCleanly)
{
    // Only a name: nothing to call.
    EXPECT_EQ(Eval("return db:func('nofn')"), "true");
    // Registering the bare name works; the failure comes when SQL calls it.
    EXPECT_EQ(Eval("return db:exec('SELECT nofn(1)')"), "false");
    ASSERT_EQ(Db.Errors.size(), 1u);
    EXPECT_NE(Db.Errors[0].find("Sql funkciu sa nepodarilo spustiť."_cp), std::string::npos) << Db.Errors[0];

    // The engine may go before a database that still has the function.
    {
        // The database is declared outside the inner block and so outlives the engine. Its
        // function gone then has no engine to run in, and the call has to end as an SQL error.
        TScriptDatabase other;
        ASSERT_TRUE(other.Open(":memory:", true, false));
        {
            TBryLua shortLived;
            shortLived.Init(&other);
            ASSERT_TRUE(shortLived.DoString("db:func('gone', function() return 1 end)", "x", 0));
        }
        EXPECT_FALSE(other.Execute("SELECT gone();"));
        ASSERT_EQ(other.Errors.size(), 1u);
        EXPECT_NE(other.Errors[0].find("Sql funkciu sa nepodarilo spustiť."_cp), std::string::npos);
    }
}

TEST_F(BryLuaTest, NewCreatesRegisteredClassesOnly)
{
    Lua.RegisterMainObjects(nullptr, nullptr);
    EXPECT_EQ(ErrorOf("return New('TNic')"), std::string("Meno triedy \"TNic\" nie je platné. Objekt nemôže byť vytvorený."_cp));

    // Class names ignore case. Add answers the new index, hence 01; an entry without an object
    // reads as the number 0 but as empty text, and an index outside the list gives nil from
    // Objects, where Items raises an error.
    EXPECT_EQ(Eval(R"(
        local l = New('tstringlist')
        local a = l:Add('prvý')
        local b = l:Add('druhý', 12.5)
        return l.ClassName .. ' ' .. a .. b .. ' ' .. l.Count .. ' ' .. l:Items(1) .. ' ' .. l:Objects(1) .. ' '
            .. l:Objects(0) .. ' ' .. tostring(l:Objects(-1)) .. ' [' .. l:ObjectAsString(0) .. '] '
            .. l:ObjectAsString(1))"),
              "TStringList 01 2 druhý 12.5 0 nil [] 12.5");
    EXPECT_EQ(ErrorOf("return New('TStringList'):Items(5)"), "List index out of bounds (5)");
    EXPECT_EQ(Eval("local l = New('TStringList') return l:ClassNameIs('TStrings')"), "true");
    // Assign replaces what a held, objects included, and assigning a list to itself must not empty
    // it first.
    EXPECT_EQ(Eval("local a, b = New('TStringList'), New('TStringList') a:Add('staré') b:Add('x', 1) b:Add('y', 2) "
                   "a:Assign(b) a:Assign(a) return a.Count .. a:Items(0) .. a:Objects(0) .. a:Items(1) .. a:Objects(1)"),
              "2x1y2");
    // db is a live object of the wrong class and is refused in the same words as no object.
    EXPECT_EQ(ErrorOf("New('TStringList'):Assign(db)"), std::string("Objekt nie je priradený."_cp));
}

TEST_F(BryLuaTest, CollectionsAddCountAndItems)
{
    TTestCollection collection;
    Lua.PushObject(&collection);
    LuaSetGlobal(Lua.State, "c");
    EXPECT_EQ(Eval("local a = c:Add() a.Tag = 1 local b = c:Add() b.Tag = 2 local x = c:Add(0) x.Tag = 9 "
                   "return c.Count .. ':' .. c:Items(0).Tag .. c:Items(1).Tag .. c:Items(2).Tag"),
              "3:912");
    EXPECT_EQ(ErrorOf("return c:Items(3)"), "List index out of bounds (3)");
}

TEST_F(BryLuaTest, BusinessFunctionsFollowTheirServices)
{
    Lua.RegisterMainObjects(nullptr, nullptr);
    EXPECT_EQ(Eval("return business.DatumSplatnosti"), "nil");

    std::vector<int64_t> dueArgs;
    Lua.Business.DatumSplatnosti = [&](uint32_t Date, int32_t Kind, int32_t Day) {
        dueArgs = {Date, Kind, Day};
        return 20230410u;
    };
    Lua.Business.TableCols = [](const std::string &Table) { return "[" + Table + "A], [B]"; };
    // None yields no row and so nil; Null yields a row holding NULL, which the script sees as
    // false.
    Lua.Business.Legislativa = [this](const std::string &Code, uint32_t Date) {
        return Db.Query("SELECT CASE '" + Code + "' WHEN 'Mena' THEN 'EUR' WHEN 'DualKurz' THEN 30.126 "
                        "WHEN 'Null' THEN NULL END WHERE " + std::to_string(Date) + " > 0 AND '" + Code + "' <> 'None';");
    };
    // Counter goes in and comes out: 4 becomes 6 and is the third value the script gets. Answering
    // false makes the script get no values at all, not a nil.
    Lua.Business.DisplayValueSettings = [](const std::string &Table, const std::string &Alias, int32_t &Counter,
                                           std::string &Select, std::string &From) {
        if (Table != "osoba")
            return false;
        Select = Alias + ".Meno";
        From = "LEFT JOIN osoba " + Alias;
        Counter += 2;
        return true;
    };
    QObject *novaArg = nullptr;
    Lua.Business.NovaDatabaza = [&](QObject *Database, bool Reset) {
        novaArg = Database;
        return Reset;
    };
    std::vector<std::string> dialogArgs;
    // Chosen is filled even when the answer is false; the script still gets nil, so the answer
    // decides.
    Lua.Business.OpenDialog = [&](const std::string &FileName, const std::string &Title, const std::string &Filter,
                                  bool MustExist, std::string &Chosen) {
        dialogArgs = {FileName, Title, Filter, MustExist ? "exist" : "any"};
        Chosen = "/data/" + FileName;
        return FileName != "cancel";
    };
    QPointer<QObject> icon;
    Lua.Business.LoadIcon = [&](const std::string &Name) {
        auto made = std::make_unique<TTestItem>();
        made->Tag = static_cast<int>(Name.size());
        icon = made.get();
        // For none, made is not released and deletes the item itself on return; otherwise
        // ownership passes to the caller and on to the script.
        return std::unique_ptr<QObject>(Name == "none" ? nullptr : made.release());
    };
    // A service that is not set has no function in the table, so this has to come after the
    // assignments above.
    Lua.RegisterBusiness();

    EXPECT_EQ(Eval("return business.OpenDialog('a.txt', 'Otvoriť', 'Text|*.txt', 1)"), "/data/a.txt");
    EXPECT_EQ(dialogArgs, (std::vector<std::string> {"a.txt", "Otvoriť", "Text|*.txt", "exist"}));
    EXPECT_EQ(Eval("return business.OpenDialog('cancel', '', '', false)"), "nil");
    EXPECT_EQ(dialogArgs[3], "any");
    EXPECT_EQ(Eval("local i = business.LoadIcon('MAINICON') return i.Tag"), "8");
    // The local i ended with its run, so nothing refers to the icon and a collection has to delete
    // it.
    Lua.CollectGarbage();
    EXPECT_TRUE(icon.isNull()) << "the script owns the icon";
    EXPECT_EQ(Eval("return business.LoadIcon('none')"), "nil");

    // 20230315.4 goes down to 20230315 and 1.5 goes to 2, its even neighbour; 2.5 would also give
    // 2.
    EXPECT_EQ(Eval("return business.DatumSplatnosti(20230315.4, 1.5, 10)"), "20230410");
    EXPECT_EQ(dueArgs, (std::vector<int64_t> {20230315, 2, 10})) << "numbers rounded half to even";
    EXPECT_EQ(Eval("return business.TableCols('byt')"), "[bytA], [B]");
    EXPECT_EQ(Eval("return business.Legislativa('Mena', 20240101)"), "EUR");
    EXPECT_EQ(Eval("return business.Legislativa('DualKurz', 20240101)"), "30.126");
    EXPECT_EQ(Eval("return business.Legislativa('Null', 20240101)"), "false");
    EXPECT_EQ(Eval("return business.Legislativa('None', 20240101)"), "nil");
    EXPECT_EQ(Eval("return table.concat({business.DisplayValueSettings('osoba', 'a1', 4)}, '|')"),
              "a1.Meno|LEFT JOIN osoba a1|6");
    EXPECT_EQ(Eval("return select('#', business.DisplayValueSettings('byt', 'a1', 4))"), "0");
    EXPECT_EQ(Eval("return business.NovaDatabaza(db, true)"), "true");
    EXPECT_EQ(novaArg, static_cast<QObject *>(&Db));
    EXPECT_EQ(ErrorOf("return business.NovaDatabaza(nil, true)"), std::string("Objekt nie je priradený."_cp));
}

TEST_F(BryLuaTest, MessageBoxGivesTheButtonPressed)
{
    // The answer can be changed on the installed spy. 4 + 32 + 256 is MB_YESNO, MB_ICONQUESTION
    // and MB_DEFBUTTON2, and IDNO arrives as 7.
    Boxes.Answer = IDNO;
    EXPECT_EQ(Eval("return MessageBox('Zmazať?', 'Otázka', 4 + 32 + 256)"), "7");
    ASSERT_EQ(Boxes.Calls.size(), 1u);
    EXPECT_EQ(Boxes.Calls[0].Text, "Zmazať?");
    EXPECT_EQ(Boxes.Calls[0].Caption, "Otázka");
    EXPECT_EQ(Boxes.Calls[0].Type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
}

#include "brylua_test.moc"
