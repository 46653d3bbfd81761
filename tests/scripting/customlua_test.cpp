/*
 * Exercises an engine that wraps a Lua state: running chunks and functions, the hooks around a
 * run, function references, typed pushes and pops, table access and the free helpers. The fixture
 * builds a fresh engine for each test, with a probe subclass that records hook calls and errors.
 * Most checks are about stack balance: a run that starts replaces the function and its arguments
 * by the asked results or by one error message, while a refused run leaves the stack as it was.
 * Values are popped last pushed first, so results are read in reverse order.
 */
#include "uCustomLua.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// Records what the run hooks saw, and can refuse runs.
class TProbeLua : public TCustomLuaAux
{
public:
    // When false, BeforeRun refuses at once and the base class hook is not called.
    bool Allow = true;
    int Before = 0;
    // One entry per AfterRun call; a nested run ends first, so its entry precedes that of the run
    // around it.
    std::vector<bool> After;
    std::vector<std::string> Errors;

    bool BeforeRun() override
    {
        ++Before;
        return Allow && TCustomLuaAux::BeforeRun();
    }
    bool AfterRun(bool Success) override
    {
        After.push_back(Success);
        return TCustomLuaAux::AfterRun(Success);
    }
    void SetError(const std::string &Text) override
    {
        Errors.push_back(Text);
        TCustomLuaAux::SetError(Text);
    }
};

class CustomLua : public ::testing::Test
{
protected:
    TProbeLua Lua;
    // Must stay declared after Lua: members are initialised in declaration order, and this one
    // reads Lua.State.
    lua_State *L = Lua.State;

    int Top() const { return lua_gettop(L); }
};

TEST_F(CustomLua, EngineIsFoundFromItsState)
{
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(TCustomLua::FromState(L), &Lua);
    LuaGetRegistry(L, "_TLuaObj");
    EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA);
    EXPECT_EQ(lua_touserdata(L, -1), &Lua);
    lua_pop(L, 1);
}

TEST_F(CustomLua, SuccessfulRunLeavesExactlyTheAskedResults)
{
    // A value below the run shows that the run clears only its own part of the stack.
    lua_pushliteral(L, "below");
    // Three values are returned but two asked for, so 3 is dropped; 1 and 2 stay above "below",
    // which makes a depth of 3.
    ASSERT_TRUE(Lua.DoString("return 1, 2, 3", "main", 2));
    EXPECT_EQ(Top(), 3);
    EXPECT_EQ(Lua.PopInteger(), 2);
    EXPECT_EQ(Lua.PopInteger(), 1);
    EXPECT_EQ(Lua.PopString(), "below");
    EXPECT_TRUE(Lua.LastError.empty());

    ASSERT_TRUE(Lua.DoString("x = 1", "main", 0));
    EXPECT_EQ(Top(), 0);
}

TEST_F(CustomLua, SyntaxErrorNamesChunkAndLineAndLeavesOneMessage)
{
    lua_pushliteral(L, "below");
    EXPECT_FALSE(Lua.DoString("x = 1\nif then", "main", 1));
    ASSERT_EQ(Top(), 2);
    EXPECT_EQ(Lua.PopString(), Lua.LastError);
    EXPECT_NE(Lua.LastError.find("[string \"main\"]:2:"), std::string::npos) << Lua.LastError;
    ASSERT_EQ(Lua.Errors.size(), 1u);
    // A chunk that fails to load still reaches AfterRun, with false.
    EXPECT_EQ(Lua.After, std::vector<bool>{false});
}

TEST_F(CustomLua, RuntimeErrorLeavesOneMessageWhateverTheResultCount)
{
    // A failure is not padded with nils: even with three results asked for, the caller finds one
    // message to pop.
    for (int results : {0, 1, 3}) {
        EXPECT_FALSE(Lua.DoString("error('boom')", "chunk", results));
        ASSERT_EQ(Top(), 1) << results;
        EXPECT_EQ(Lua.PopString(), "[string \"chunk\"]:1: boom");
    }
    // A table carries no text, so LastError gets a description of the value's type instead.
    EXPECT_FALSE(Lua.DoString("error({})", "chunk", 0));
    EXPECT_EQ(Lua.LastError, "(error object is a table value)");
    Lua.Pop();
}

TEST_F(CustomLua, LastErrorIsClearedByTheNextRun)
{
    EXPECT_FALSE(Lua.DoString("error('x')", "c", 0));
    Lua.Pop();
    // Popping the message does not reset LastError; only the next run does.
    EXPECT_FALSE(Lua.LastError.empty());
    EXPECT_TRUE(Lua.DoString("return", "c", 0));
    EXPECT_TRUE(Lua.LastError.empty());
}

TEST_F(CustomLua, EmptyCodeRunsNothing)
{
    // Empty code fails before BeforeRun is asked and pushes no message, so here the caller has
    // nothing to pop after false.
    EXPECT_FALSE(Lua.DoString("", "c", 1));
    EXPECT_EQ(Top(), 0);
    EXPECT_EQ(Lua.Before, 0);
}

TEST_F(CustomLua, RefusedRunLeavesTheStackUntouched)
{
    Lua.Allow = false;
    ASSERT_TRUE(Lua.PushGlobalFunction("print"));
    // After the refusal both the function and this argument are still there, and removing them is
    // up to the caller.
    lua_pushnumber(L, 1);
    EXPECT_FALSE(Lua.Call(1, 1));
    EXPECT_EQ(Top(), 2);
    EXPECT_FALSE(Lua.DoString("return 1", "c", 1));
    EXPECT_EQ(Top(), 2);
    EXPECT_TRUE(Lua.After.empty());
}

TEST_F(CustomLua, CallReplacesFunctionAndArgumentsByResults)
{
    ASSERT_TRUE(Lua.DoString("function add(a, b) return a + b end", "c", 0));
    lua_pushliteral(L, "below");
    ASSERT_TRUE(Lua.PushGlobalFunction("add"));
    Lua.PushInteger(2);
    Lua.PushNumber(3.5);
    // The stack goes from "below", add, 2, 3.5 to "below", 5.5.
    ASSERT_TRUE(Lua.Call(2, 1));
    EXPECT_EQ(Top(), 2);
    EXPECT_DOUBLE_EQ(Lua.PopFloat(), 5.5);

    ASSERT_TRUE(Lua.PushGlobalFunction("add"));
    Lua.PushInteger(2);
    // Adding nil fails inside the function; the message takes the place of the function and both
    // arguments, so the depth is 2 again.
    Lua.PushNil();
    EXPECT_FALSE(Lua.Call(2, 1));
    EXPECT_EQ(Top(), 2);
    EXPECT_NE(Lua.PopString().find("attempt to perform arithmetic"), std::string::npos);
    EXPECT_EQ(Top(), 1);
}

TEST_F(CustomLua, ChunkWithArgumentsGoesBelowThem)
{
    Lua.PushInteger(4);
    Lua.PushInteger(5);
    // Lua expects a function beneath its arguments, but 4 and 5 are already pushed when the chunk
    // is loaded, so Run has to place the chunk below them. They arrive as "..." and give 20.
    ASSERT_TRUE(Lua.Run("local a, b = ... return a * b", "c", 1, 2));
    EXPECT_EQ(Top(), 1);
    EXPECT_EQ(Lua.PopInteger(), 20);

    // A load error replaces the arguments as well.
    Lua.PushInteger(4);
    Lua.PushInteger(5);
    EXPECT_FALSE(Lua.Run("return (", "c", 1, 2));
    EXPECT_EQ(Top(), 1);
    Lua.Pop();
}

TEST_F(CustomLua, CallWithoutFunctionFailsWithoutTouchingTheStack)
{
    Lua.PushInteger(1);
    // One argument is announced and the stack holds only one value, so no function can lie beneath
    // it. The error goes to LastError alone, without a message on the stack.
    EXPECT_FALSE(Lua.Call(1, 0));
    EXPECT_EQ(Top(), 1);
    EXPECT_FALSE(Lua.LastError.empty());
}

// How many values the nested run left above NestedBody's arguments; a global because Lua calls the
// body without access to the fixture.
int g_depthSeen = 0;

// A C function that runs a script of its own from inside a script.
int NestedBody(lua_State *L)
{
    auto *lua = TCustomLua::FromState(L);
    const int top = lua_gettop(L);
    const bool ok = lua->DoString("return inner()", "nested", 1);
    g_depthSeen = lua_gettop(L) - top;
    // This is either the result or the error message, as ok tells; popping it in both cases keeps
    // the stack balanced.
    const std::string text = lua->PopString();
    if (!ok)
        TCustomLua::RaiseError("nested failed: " + text);
    lua->PushString(text + "!");
    return 1;
}

TEST_F(CustomLua, NestedRunsSeeTheHooksAtEveryLevel)
{
    lua_register(L, "nested", LuaTrampoline<NestedBody>);
    ASSERT_TRUE(Lua.DoString("function inner() return 'in' end", "c", 0));
    // The run that defined inner has already added an entry.
    Lua.After.clear();
    ASSERT_TRUE(Lua.DoString("return nested()", "outer", 1));
    EXPECT_EQ(Lua.PopString(), "in!");
    EXPECT_EQ(g_depthSeen, 1);
    EXPECT_EQ(Lua.After, (std::vector<bool>{true, true}));
    EXPECT_EQ(Top(), 0);

    // The inner failure reaches the outer run as its own error.
    ASSERT_TRUE(Lua.DoString("function inner() error('deep', 0) end", "c", 0));
    Lua.After.clear();
    // Level 0 in error() adds no position, so the text is exactly "deep". The inner run reports
    // false first, then the error raised in NestedBody makes the outer run fail too.
    EXPECT_FALSE(Lua.DoString("return nested()", "outer", 1));
    EXPECT_EQ(Top(), 1);
    EXPECT_EQ(Lua.PopString(), "nested failed: deep");
    EXPECT_EQ(Lua.After, (std::vector<bool>{false, false}));
}

int g_destroyed = 0;
// Counts destructions, which shows whether the body's C++ frame was unwound before the Lua error
// was raised.
struct TSentinel {
    ~TSentinel() { ++g_destroyed; }
};

// Fails in two ways: a true argument throws a standard exception, a false one goes through
// RaiseError. It must be registered through LuaTrampoline, which turns both into Lua errors.
int ThrowingBody(lua_State *L)
{
    TSentinel sentinel;
    std::string owned = "a heap-allocated text long enough to leave the small buffer";
    if (lua_toboolean(L, 1))
        throw std::runtime_error("platform failure: " + owned.substr(0, 1));
    TCustomLua::RaiseError("script error");
}

TEST_F(CustomLua, TrampolineRaisesAfterEveryDestructorRan)
{
    lua_register(L, "fails", LuaTrampoline<ThrowingBody>);
    g_destroyed = 0;
    EXPECT_FALSE(Lua.DoString("fails(true)", "c", 0));
    EXPECT_EQ(Lua.PopString(), "platform failure: a");
    EXPECT_FALSE(Lua.DoString("fails(false)", "c", 0));
    EXPECT_EQ(Lua.PopString(), "script error");
    // One sentinel per failed call; the check stands before the pcall below, which would add a
    // third.
    EXPECT_EQ(g_destroyed, 2);

    // pcall inside the script catches it like any Lua error.
    ASSERT_TRUE(Lua.DoString("local ok, e = pcall(fails, true) return e", "c", 1));
    EXPECT_EQ(Lua.PopString(), "platform failure: a");
    EXPECT_EQ(Top(), 0);
}

TEST_F(CustomLua, FunctionReferences)
{
    ASSERT_TRUE(Lua.DoString("return function(x) return x * 2 end", "c", 1));
    // Takes the function off the stack and returns the number under which it is kept.
    const int32_t ref = Lua.RefFunction();
    EXPECT_EQ(ref, 1);
    EXPECT_EQ(Top(), 0);
    EXPECT_EQ(Lua.FunctionCount, 1);

    Lua.PushInteger(7);
    // A value that is not a function is popped all the same, and no number is used up.
    EXPECT_EQ(Lua.RefFunction(), -1);
    EXPECT_EQ(Top(), 0);
    EXPECT_EQ(Lua.FunctionCount, 1);
    EXPECT_EQ(Lua.RefFunction(), -1); // empty stack

    // Only the reference still holds the function here, so a full collection shows that it keeps
    // the function alive.
    Lua.CollectGarbage();
    ASSERT_TRUE(Lua.PushFunctionRef(ref));
    Lua.PushInteger(21);
    ASSERT_TRUE(Lua.Call(1, 1));
    EXPECT_EQ(Lua.PopInteger(), 42);

    // False alone does not tell the stack depth: -1 pushes nothing, while an unknown number leaves
    // a value to pop.
    EXPECT_FALSE(Lua.PushFunctionRef(-1));
    EXPECT_EQ(Top(), 0);
    EXPECT_FALSE(Lua.PushFunctionRef(99)); // pushes the (nil) entry
    EXPECT_EQ(Top(), 1);
    Lua.Pop();

    // The registry holds them under "_Fnc" + number, out of the script's reach.
    LuaGetRegistry(L, "_Fnc1");
    EXPECT_TRUE(Lua.IsFunction());
    Lua.Pop();
    // A script looks names up in its globals table, not in the registry, so it gets nil.
    ASSERT_TRUE(Lua.DoString("return _Fnc1", "c", 1));
    EXPECT_TRUE(Lua.IsNil());
    Lua.Pop();

    lua_pushboolean(L, 1);
    LuaSetRegistry(L, "flag");
    // The value is pushed even though it is not a function, so the caller must pop it after false.
    EXPECT_FALSE(Lua.PushRegistryFunction("flag"));
    EXPECT_EQ(Top(), 1);
    Lua.Pop();
}

TEST_F(CustomLua, PushGlobalFunctionIgnoresStrictGlobals)
{
    // A script that guards its globals must not turn a look-up into an error.
    ASSERT_TRUE(Lua.DoString("setmetatable(_G, {__index = function(t, k) error('undeclared ' .. k) end})"
                             " answer = 42",
                             "c", 0));
    // An ordinary look-up of this missing name would call __index and raise an error. "answer"
    // exists but is a number; both cases push nothing.
    EXPECT_FALSE(Lua.PushGlobalFunction("getevent"));
    EXPECT_FALSE(Lua.PushGlobalFunction("answer"));
    EXPECT_EQ(Top(), 0);
    EXPECT_TRUE(Lua.PushGlobalFunction("print"));
    Lua.Pop();
}

TEST_F(CustomLua, PushesAndPops)
{
    // The explicit length is needed, as the constructor would otherwise stop at the zero byte.
    const std::string bytes("a\0b\xe8", 4); // an embedded zero and a Windows-1250 letter
    Lua.PushString(bytes);
    EXPECT_TRUE(Lua.IsString());
    EXPECT_EQ(lua_objlen(L, -1), 4u);
    EXPECT_EQ(Lua.PopString(), bytes);

    // 2^40 does not fit 32 bits, but a double holds it exactly.
    Lua.PushInt64(int64_t(1) << 40);
    EXPECT_TRUE(Lua.IsNumber());
    EXPECT_DOUBLE_EQ(Lua.PopFloat(), 1099511627776.0);

    Lua.PushNumber(12.5);
    EXPECT_EQ(Lua.PopString(), "12.5");
    lua_newtable(L);
    EXPECT_TRUE(Lua.IsTable());
    EXPECT_EQ(Lua.PopString(), "");
    lua_pushliteral(L, "12");
    EXPECT_FALSE(Lua.IsNumber()); // a text stays a text
    Lua.Pop();

    Lua.PushBoolean(false);
    EXPECT_TRUE(Lua.IsBoolean());
    EXPECT_FALSE(Lua.PopBoolean());
    Lua.PushNumber(0);
    EXPECT_TRUE(Lua.PopBoolean()); // Lua truth: 0 is true
    Lua.PushNil();
    EXPECT_TRUE(Lua.IsNil());
    EXPECT_FALSE(Lua.PopBoolean());
    EXPECT_EQ(Top(), 0);
}

TEST_F(CustomLua, PopIntegerRoundsHalfToEven)
{
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; numbers beyond the 32-bit
    // range are clamped to its ends.
    const std::vector<std::pair<double, int32_t>> cases = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {1.4999, 1}, {-0.6, -1}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
    for (const auto &[number, expected] : cases) {
        Lua.PushNumber(number);
        EXPECT_EQ(Lua.PopInteger(), expected) << number;
    }
    lua_pushliteral(L, "nonsense");
    EXPECT_EQ(Lua.PopInteger(), 0);
}

TEST_F(CustomLua, ReverseTop)
{
    lua_pushliteral(L, "keep");
    for (int i = 1; i <= 4; ++i)
        Lua.PushInteger(i);
    // Above "keep" the order 1 2 3 4 becomes 1 4 3 2, so the pops give 2, 3, 4 and then the
    // untouched 1.
    Lua.ReverseTop(3);
    EXPECT_EQ(Lua.PopInteger(), 2);
    EXPECT_EQ(Lua.PopInteger(), 3);
    EXPECT_EQ(Lua.PopInteger(), 4);
    EXPECT_EQ(Lua.PopInteger(), 1);
    EXPECT_EQ(Lua.PopString(), "keep");
}

TEST_F(CustomLua, TableFields)
{
    ASSERT_TRUE(Lua.DoString("return {Caption = 'Byty', ImageIndex = 2.5, ReadOnly = true}", "c", 1));
    // GetField pushes the value, nil included, and needs a Pop; the typed getters leave only the
    // table behind.
    EXPECT_EQ(Lua.GetField("Caption"), LUA_TSTRING);
    Lua.Pop();
    EXPECT_EQ(Lua.GetFieldString("Caption"), "Byty");
    EXPECT_EQ(Lua.GetFieldInteger("ImageIndex"), 2);
    EXPECT_TRUE(Lua.GetFieldBoolean("ReadOnly"));
    EXPECT_EQ(Lua.GetField("Missing"), LUA_TNIL);
    Lua.Pop();
    EXPECT_EQ(Top(), 1);
    Lua.Pop();

    // Inherited fields come through __index; a failing __index gives nil.
    ASSERT_TRUE(Lua.DoString("return setmetatable({}, {__index = function(t, k)"
                             " if k == 'Caption' then return 'zdedené' end error('no ' .. k) end})",
                             "c", 1));
    EXPECT_EQ(Lua.GetFieldString("Caption"), "zdedené");
    EXPECT_EQ(Lua.GetField("Other"), LUA_TNIL);
    Lua.Pop();
    EXPECT_EQ(Top(), 1);
    Lua.Pop();
}

TEST_F(CustomLua, NextKeyWalksEveryPair)
{
    ASSERT_TRUE(Lua.DoString("return {a = 1, b = 2, 10}", "c", 1));
    // The nil key starts the traversal at the first pair.
    Lua.PushNil();
    std::string key;
    std::vector<std::string> keys;
    int sum = 0;
    while (Lua.NextKey(key)) {
        keys.push_back(key);
        // The body must pop just the value: the key beneath it is what NextKey continues from.
        // When the pairs run out the key is gone too, and only the table remains.
        sum += Lua.PopInteger();
    }
    EXPECT_EQ(sum, 13);
    // Lua gives no fixed order for a traversal.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"", "a", "b"})); // the number key reads as empty
    EXPECT_EQ(Top(), 1);
    Lua.Pop();
}

TEST_F(CustomLua, FreeHelpers)
{
    lua_pushnumber(L, 3);
    LuaSetGlobal(L, "three");
    LuaGetGlobal(L, "three");
    EXPECT_EQ(LuaToInteger(L, -1), 3);
    lua_pop(L, 1);

    // Only the address serves as the registry key; the value is irrelevant.
    int marker = 0;
    lua_pushliteral(L, "by pointer");
    LuaSetRegistryPtr(L, &marker);
    LuaGetRegistryPtr(L, &marker);
    EXPECT_EQ(LuaToString(L, -1), "by pointer");
    lua_pop(L, 1);

    lua_newtable(L);
    LuaSetTableNumber(L, "n", 2.5);
    LuaSetTableFunction(L, "f", LuaTrampoline<NestedBody>);
    lua_setglobal(L, "t");
    ASSERT_TRUE(Lua.DoString("return t.n, type(t.f)", "c", 2));
    EXPECT_EQ(Lua.PopString(), "function");
    EXPECT_DOUBLE_EQ(Lua.PopFloat(), 2.5);

    // The pointer is stored inside a full userdata block. A light userdata with the same address
    // is not accepted, nor is a block smaller than a pointer.
    LuaPushPointer(L, &marker);
    EXPECT_EQ(LuaToPointer(L, -1), &marker);
    lua_pushlightuserdata(L, &marker);
    EXPECT_EQ(LuaToPointer(L, -1), nullptr); // not a block
    lua_newuserdata(L, 1);
    EXPECT_EQ(LuaToPointer(L, -1), nullptr); // too small to hold one
    lua_pop(L, 3);

    // Reading a number key as text must not disturb a traversal.
    lua_pushnumber(L, 7);
    // lua_tolstring would turn the number on the stack into a string in place, and lua_next then
    // fails to find its key.
    EXPECT_EQ(LuaToString(L, -1), "7");
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    lua_pop(L, 1);
    EXPECT_EQ(Top(), 0);
}

TEST(LongString, EmbedsAnyTextIntoLuaCode)
{
    // The bracket level starts at one "=" and grows until the closing bracket cannot appear early.
    // For "ends with ]=" level one would give "]=]=]", which closes two characters too soon, so
    // level two is used.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "[=[\nplain]=]"},
        {"has ]=] inside", "[==[\nhas ]=] inside]==]"},
        {"]=] and ]==]", "[===[\n]=] and ]==]]===]"},
        {"ends with ]=", "[==[\nends with ]=]==]"},
        {"", "[=[\n]=]"},
    };
    TCustomLuaAux lua;
    for (const auto &[text, literal] : cases) {
        EXPECT_EQ(LongString(text), literal);
        ASSERT_TRUE(lua.DoString("return " + LongString(text), "c", 1)) << lua.LastError;
        EXPECT_EQ(lua.PopString(), text);
    }
    // Lua skips a line break right after the opening bracket; the one LongString adds is skipped,
    // and the text's own survives.
    const std::string tricky = "\nstarts with a line break, \"quotes\", 'apostrophes' and \\ backslashes ]]";
    ASSERT_TRUE(lua.DoString("return " + LongString(tricky), "c", 1));
    EXPECT_EQ(lua.PopString(), tricky);
}

TEST(CustomLuaAux, OpensTheStandardLibrariesThePlainEngineDoesNot)
{
    TCustomLua plain;
    EXPECT_FALSE(plain.PushGlobalFunction("print"));
    // Without the libraries "string" is nil, so the chunk loads but fails when it runs, leaving a
    // message to pop.
    EXPECT_FALSE(plain.DoString("return string.format('%d', 5)", "c", 1));
    plain.Pop();
    TCustomLuaAux aux;
    ASSERT_TRUE(aux.DoString("return string.format('%d', 5), math.floor(2.5), os.time() > 0", "c", 3));
    EXPECT_TRUE(aux.PopBoolean());
    EXPECT_EQ(aux.PopInteger(), 2);
    EXPECT_EQ(aux.PopString(), "5");
}

} // namespace
