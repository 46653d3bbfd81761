// The Lua 5.1 C interface and the few free helpers the engine units share.
//
// Lua is C: lua_error() leaves a C function with longjmp, skipping every C++
// destructor on the way. So every C function that scripts call is built with
// LuaTrampoline<Body>: Body is ordinary C++ that reports a script error by
// throwing (ELuaError or any std::exception); the trampoline catches it,
// lets every destructor run, and only then raises the Lua error.
//
// Inside a body use only Lua calls that cannot raise errors themselves (raw
// table access, pushes, lua_pcall); a metamethod or lua_call could jump over
// the body's C++ frames.
#pragma once

#include <lua5.1/lua.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A script error raised from C++ code. Its text is the Lua error message.
class ELuaError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Runs Body(L) and returns its result count; when it throws, pushes the
// exception's text and returns -1. Never lets an exception out.
int LuaGuard(lua_State *L, int (*Body)(lua_State *)) noexcept;

// The C function scripts call: runs Body under LuaGuard, then (in a frame
// without any C++ object) raises the collected error.
template <int (*Body)(lua_State *)>
int LuaTrampoline(lua_State *L)
{
    const int results = LuaGuard(L, Body);
    if (results < 0)
        return lua_error(L);
    return results;
}

// Half-to-even rounding of a script number, clamped to the target range
// (NaN gives 0).
int32_t LuaRoundInt(double Value);
int64_t LuaRoundInt64(double Value);

// Reads without converting the stack slot in place: the text of a string or
// number value (a number in Lua's own text form), else empty. Embedded zero
// bytes survive.
std::string LuaToString(lua_State *L, int Index);
// A value as a whole number, rounded half to even (0 for a non-number).
int32_t LuaToInteger(lua_State *L, int Index);

// Globals and registry entries by name, without metamethods (a script's
// strict-mode metatable on _G must not raise here). Set pops the value on top.
// Registry entries are keyed by name or by an address (a light userdata).
void LuaSetGlobal(lua_State *L, std::string_view Name);
void LuaGetGlobal(lua_State *L, std::string_view Name);
void LuaSetRegistry(lua_State *L, std::string_view Name);
void LuaGetRegistry(lua_State *L, std::string_view Name);
void LuaSetRegistryPtr(lua_State *L, const void *Key);
void LuaGetRegistryPtr(lua_State *L, const void *Key);

// Fields of the table on top (raw set).
void LuaSetTableFunction(lua_State *L, std::string_view Name, lua_CFunction Function);
void LuaSetTableNumber(lua_State *L, std::string_view Name, double Value);

// A full userdata block holding one pointer, and the pointer read back
// (nullptr when the value is no userdata).
void LuaPushPointer(lua_State *L, void *Pointer);
void *LuaToPointer(lua_State *L, int Index);

// Reserves stack space for N more values; throws ELuaError when Lua's stack
// limit is reached.
void LuaReserve(lua_State *L, int N);
