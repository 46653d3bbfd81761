/*
 * Owns a Lua state, runs chunks and functions in it under protection, and wraps the stack
 * operations callers need around a run. DoString and Call both end in Run, which asks BeforeRun,
 * lets LoadAndCall do the work, reports a failure to SetError and finishes with AfterRun. The Lua
 * registry holds the pointer back to the engine and the functions kept by RefFunction. The push
 * and pop helpers use State untested, so they need a state that was really created.
 */
#include "uCustomLua.h"

namespace {

constexpr const char *kEngineKey = "_TLuaObj";

std::string FunctionKey(int32_t Number)
{
    return "_Fnc" + std::to_string(Number);
}

// lua_gettable under protection: a script table's __index may raise.
int GetTableBody(lua_State *L)
{
    lua_gettable(L, 1);
    return 1;
}

} // namespace

TCustomLua::TCustomLua()
{
    State = luaL_newstate();
    if (State) {
        // Light userdata is a bare pointer that Lua neither owns nor collects. It is stored as a
        // TCustomLua pointer, the type FromState casts back to.
        lua_pushlightuserdata(State, this);
        LuaSetRegistry(State, kEngineKey);
    }
}

TCustomLua::~TCustomLua()
{
    if (State) {
        // Finalizers run from here find only the base part of the engine, because the derived
        // destructors have already finished.
        lua_gc(State, LUA_GCCOLLECT, 0);
        lua_close(State);
        State = nullptr;
    }
}

bool TCustomLua::BeforeRun()
{
    return true;
}

bool TCustomLua::AfterRun(bool Success)
{
    return Success;
}

void TCustomLua::SetError(const std::string &Text)
{
    LastError = Text;
}

TCustomLua *TCustomLua::FromState(lua_State *L)
{
    // Coroutines share the registry of their state, so L may be a coroutine. A missing entry gives
    // a null pointer, since lua_touserdata returns null for nil.
    LuaGetRegistry(L, kEngineKey);
    auto *engine = static_cast<TCustomLua *>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return engine;
}

bool TCustomLua::Run(std::string_view Code, std::string_view ChunkName, int ResultCount, int ArgCount)
{
    LastError.clear();
    if (!State || !BeforeRun())
        return false;
    // Without code the function itself must also lie on the stack: Call(2, 1) needs at least three
    // values there, while a chunk with two arguments needs two.
    if (ArgCount < 0 || lua_gettop(State) < ArgCount + (Code.empty() ? 1 : 0)) {
        // A caller's mistake; calling would corrupt the stack.
        SetError("Lua: missing function or arguments on the stack");
        return AfterRun(false);
    }

    // A C function called by a script may start another run, which raises the depth to 2. The
    // count must stay balanced: left above 0, it would keep SafePoint from being called here and
    // in CollectGarbage.
    ++RunDepth;
    const bool success = LoadAndCall(Code, ChunkName, ResultCount, ArgCount);
    --RunDepth;
    if (!success) {
        std::string text;
        // A script may raise any value as an error. A table, for example, is reported as "(error
        // object is a table value)".
        if (lua_type(State, -1) == LUA_TSTRING || lua_type(State, -1) == LUA_TNUMBER)
            text = LuaToString(State, -1);
        else
            text = std::string("(error object is a ") + luaL_typename(State, -1) + " value)";
        SetError(text);
    }
    if (RunDepth == 0)
        SafePoint();
    return AfterRun(success);
}

bool TCustomLua::LoadAndCall(std::string_view Code, std::string_view ChunkName, int ResultCount,
                             int ArgCount)
{
    if (!Code.empty()) {
        // luaL_loadbuffer wants a zero-terminated name, which a string_view does not promise.
        const std::string name(ChunkName);
        const bool loaded = luaL_loadbuffer(State, Code.data(), Code.size(), name.c_str()) == 0;
        // The chunk goes below its arguments; a load error message replaces them.
        lua_insert(State, -(ArgCount + 1));
        if (!loaded) {
            // Drops the arguments above the message: with two of them, lua_settop(-3) removes both
            // and leaves the message on top.
            lua_settop(State, -(ArgCount + 1));
            return false;
        }
    }
    if (ResultCount > 0 && !lua_checkstack(State, ResultCount)) {
        // One value more goes than after a load error, because the function is removed too: with
        // two arguments, lua_settop(-4) drops three values before the message is pushed.
        lua_settop(State, -(ArgCount + 2));
        lua_pushliteral(State, "stack overflow");
        return false;
    }
    // Nothing here can throw: C functions are trampolines (uLua.h).
    return lua_pcall(State, ArgCount, ResultCount, 0) == 0;
}

bool TCustomLua::DoString(std::string_view Code, std::string_view ChunkName, int ResultCount)
{
    // Run takes empty code as a request to call the function on the stack, so it must be refused
    // here.
    if (Code.empty())
        return false;
    return Run(Code, ChunkName, ResultCount, 0);
}

bool TCustomLua::Call(int ArgCount, int ResultCount)
{
    return Run({}, {}, ResultCount, ArgCount);
}

bool TCustomLua::PushGlobalFunction(std::string_view Name)
{
    LuaReserve(State, 2);
    LuaGetGlobal(State, Name);
    if (lua_type(State, -1) == LUA_TFUNCTION)
        return true;
    lua_pop(State, 1);
    return false;
}

void TCustomLua::CollectGarbage()
{
    if (!State)
        return;
    lua_gc(State, LUA_GCCOLLECT, 0);
    if (RunDepth == 0)
        SafePoint();
}

void TCustomLua::RaiseError(const std::string &Text)
{
    throw ELuaError(Text);
}

int32_t TCustomLua::RefFunction()
{
    if (lua_gettop(State) == 0)
        return -1;
    if (lua_type(State, -1) != LUA_TFUNCTION) {
        lua_pop(State, 1);
        return -1;
    }
    LuaReserve(State, 2);
    // Counting up before use makes the first reference 1, stored as "_Fnc1". The count never goes
    // down, so a number is not given out twice.
    ++FunctionCount;
    LuaSetRegistry(State, FunctionKey(FunctionCount));
    return FunctionCount;
}

// The -1 that RefFunction gives for a non-function is refused without a push. For other numbers
// the value found stays on the stack even when the result is false, unlike in PushGlobalFunction,
// so the caller has to pop it.
bool TCustomLua::PushFunctionRef(int32_t Number)
{
    if (Number < 0)
        return false;
    LuaReserve(State, 2);
    LuaGetRegistry(State, FunctionKey(Number));
    return lua_type(State, -1) == LUA_TFUNCTION;
}

bool TCustomLua::PushRegistryFunction(std::string_view Name)
{
    LuaReserve(State, 2);
    LuaGetRegistry(State, Name);
    return lua_type(State, -1) == LUA_TFUNCTION;
}

void TCustomLua::PushString(std::string_view Text)
{
    LuaReserve(State, 1);
    lua_pushlstring(State, Text.data(), Text.size());
}

void TCustomLua::PushBoolean(bool Value)
{
    LuaReserve(State, 1);
    lua_pushboolean(State, Value);
}

void TCustomLua::PushNumber(double Value)
{
    LuaReserve(State, 1);
    lua_pushnumber(State, Value);
}

void TCustomLua::PushInteger(int32_t Value)
{
    LuaReserve(State, 1);
    lua_pushnumber(State, Value);
}

void TCustomLua::PushInt64(int64_t Value)
{
    LuaReserve(State, 1);
    // A double holds whole numbers exactly only up to 2^53: 9007199254740993 reaches the script as
    // 9007199254740992.
    lua_pushnumber(State, static_cast<lua_Number>(Value));
}

void TCustomLua::PushNil()
{
    LuaReserve(State, 1);
    lua_pushnil(State);
}

void TCustomLua::Pop()
{
    lua_pop(State, 1);
}

void TCustomLua::ReverseTop(int N)
{
    // Moving each value of the block to the block's start reverses it.
    const int top = lua_gettop(State);
    if (N > top)
        N = top;
    // With a, b, c on the stack and N = 3, the first step gives c, a, b and the second c, b, a.
    // For N of 1 or less the loop does nothing.
    for (int i = top - N + 1; i < top; ++i)
        lua_insert(State, i);
}

bool TCustomLua::IsString() const
{
    return lua_type(State, -1) == LUA_TSTRING;
}

bool TCustomLua::IsNumber() const
{
    return lua_type(State, -1) == LUA_TNUMBER;
}

bool TCustomLua::IsBoolean() const
{
    return lua_type(State, -1) == LUA_TBOOLEAN;
}

bool TCustomLua::IsFunction() const
{
    return lua_type(State, -1) == LUA_TFUNCTION;
}

bool TCustomLua::IsTable() const
{
    return lua_type(State, -1) == LUA_TTABLE;
}

bool TCustomLua::IsNil() const
{
    return lua_type(State, -1) == LUA_TNIL;
}

std::string TCustomLua::PopString()
{
    std::string text = LuaToString(State, -1);
    lua_pop(State, 1);
    return text;
}

bool TCustomLua::PopBoolean()
{
    const bool value = lua_toboolean(State, -1);
    lua_pop(State, 1);
    return value;
}

int32_t TCustomLua::PopInteger()
{
    const int32_t value = LuaToInteger(State, -1);
    lua_pop(State, 1);
    return value;
}

double TCustomLua::PopFloat()
{
    // lua_tonumber also converts numeric text, so "12" gives 12 although IsNumber says false; a
    // value that is no number gives 0.
    const double value = lua_tonumber(State, -1);
    lua_pop(State, 1);
    return value;
}

int TCustomLua::GetField(std::string_view Name)
{
    LuaReserve(State, 3);
    lua_pushcfunction(State, GetTableBody);
    // The function just pushed lies above the table, hence -2. The call consumes this copy, and
    // the original stays in place for further reads.
    lua_pushvalue(State, -2);
    lua_pushlstring(State, Name.data(), Name.size());
    if (lua_pcall(State, 2, 1, 0) != 0) {
        // The message is swapped for nil, so exactly one value is pushed either way. This call
        // bypasses Run, so neither the hooks nor LastError notice the failure.
        lua_pop(State, 1);
        lua_pushnil(State);
    }
    return lua_type(State, -1);
}

std::string TCustomLua::GetFieldString(std::string_view Name)
{
    GetField(Name);
    return PopString();
}

bool TCustomLua::GetFieldBoolean(std::string_view Name)
{
    GetField(Name);
    return PopBoolean();
}

int32_t TCustomLua::GetFieldInteger(std::string_view Name)
{
    GetField(Name);
    return PopInteger();
}

bool TCustomLua::NextKey(std::string &Key)
{
    LuaReserve(State, 2);
    // lua_next pops the old key and pushes the next pair, or nothing at the end, which leaves the
    // table on top.
    if (lua_next(State, -2) == 0) {
        Key.clear();
        return false;
    }
    // lua_tolstring would change a number key into a string on the stack itself, and the next
    // lua_next would then fail to find its place. Such keys give an empty Key, so the end must be
    // judged by the return value.
    if (lua_type(State, -2) == LUA_TSTRING) {
        size_t len = 0;
        const char *s = lua_tolstring(State, -2, &len);
        Key.assign(s, len);
    } else {
        Key.clear();
    }
    return true;
}

TCustomLuaAux::TCustomLuaAux()
{
    if (State)
        luaL_openlibs(State);
}

std::string LongString(std::string_view Text)
{
    // The literal ends at the first "]", "="s, "]" with the right count. It
    // must not occur inside Text, and Text must not end with "]" and those
    // "="s (the closing "]" would complete it early).
    std::string equals = "=";
    // For "a]=]b" the first closing bracket occurs inside, so "==" is tried and fits. "a]=" also
    // needs "==", since its end and the closing "]" would form "]=]" too early.
    for (;;) {
        const std::string close = "]" + equals + "]";
        const std::string_view tail(close.data(), close.size() - 1);
        const bool endsWithTail = Text.size() >= tail.size()
            && Text.substr(Text.size() - tail.size()) == tail;
        if (Text.find(close) == std::string_view::npos && !endsWithTail)
            break;
        equals += '=';
    }
    std::string out;
    out.reserve(Text.size() + 2 * equals.size() + 5);
    out += '[';
    out += equals;
    // Lua skips a line break directly after the opening bracket, so this one does not become part
    // of the text, and a break that Text itself starts with is kept.
    out += "[\n";
    out += Text;
    out += ']';
    out += equals;
    out += ']';
    return out;
}
