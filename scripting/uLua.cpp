/*
 * Carries C++ errors over to Lua and wraps raw access to Lua's stack, globals and registry.
 * LuaGuard leaves an exception's text on the stack and returns a negative count, which
 * LuaTrampoline then turns into lua_error. The global and registry setters consume the value on
 * top, while the getters push one result, nil for an absent key, so callers must keep the stack
 * balanced.
 */
#include "uLua.h"

#include <cmath>
#include <limits>

int LuaGuard(lua_State *L, int (*Body)(lua_State *)) noexcept
{
    // Declared outside the try block, so the text outlives the exception it was copied from and
    // can be pushed after the handlers end.
    std::string message;
    try {
        return Body(L);
    } catch (const std::exception &e) {
        message = e.what();
    } catch (...) {
        message = "unknown C++ exception";
    }
    lua_pushlstring(L, message.data(), message.size());
    return -1;
}

namespace {

template <typename T>
T RoundClamped(double Value)
{
    // NaN compares false with both bounds below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(Value))
        return 0;
    // Half to even: the default rounding mode of the floating-point unit.
    const double r = std::nearbyint(Value);
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (r <= lo)
        return std::numeric_limits<T>::min();
    // For int64_t, hi becomes 2^63, one above the real maximum, so >= must catch that value before
    // the cast; 2.5 passes both bounds and gives 2.
    if (r >= hi)
        return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

} // namespace

int32_t LuaRoundInt(double Value)
{
    return RoundClamped<int32_t>(Value);
}

int64_t LuaRoundInt64(double Value)
{
    return RoundClamped<int64_t>(Value);
}

std::string LuaToString(lua_State *L, int Index)
{
    switch (lua_type(L, Index)) {
    case LUA_TSTRING: {
        size_t len = 0;
        const char *s = lua_tolstring(L, Index, &len);
        return std::string(s, len);
    }
    case LUA_TNUMBER: {
        // Convert a copy: converting in place would confuse lua_next.
        lua_pushvalue(L, Index);
        size_t len = 0;
        const char *s = lua_tolstring(L, -1, &len);
        std::string text(s, len);
        lua_pop(L, 1);
        return text;
    }
    default:
        return {};
    }
}

int32_t LuaToInteger(lua_State *L, int Index)
{
    return LuaRoundInt(lua_tonumber(L, Index));
}

void LuaSetGlobal(lua_State *L, std::string_view Name)
{
    // The key lands above the value, but lua_rawset wants key below value, hence the lua_insert;
    // the other setters by name or address do the same.
    lua_pushlstring(L, Name.data(), Name.size());
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

void LuaGetGlobal(lua_State *L, std::string_view Name)
{
    lua_pushlstring(L, Name.data(), Name.size());
    lua_rawget(L, LUA_GLOBALSINDEX);
}

void LuaSetRegistry(lua_State *L, std::string_view Name)
{
    lua_pushlstring(L, Name.data(), Name.size());
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void LuaGetRegistry(lua_State *L, std::string_view Name)
{
    lua_pushlstring(L, Name.data(), Name.size());
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void LuaSetRegistryPtr(lua_State *L, const void *Key)
{
    lua_pushlightuserdata(L, const_cast<void *>(Key));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void LuaGetRegistryPtr(lua_State *L, const void *Key)
{
    lua_pushlightuserdata(L, const_cast<void *>(Key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void LuaSetTableFunction(lua_State *L, std::string_view Name, lua_CFunction Function)
{
    lua_pushlstring(L, Name.data(), Name.size());
    lua_pushcfunction(L, Function);
    lua_rawset(L, -3);
}

void LuaSetTableNumber(lua_State *L, std::string_view Name, double Value)
{
    lua_pushlstring(L, Name.data(), Name.size());
    lua_pushnumber(L, Value);
    lua_rawset(L, -3);
}

void LuaPushPointer(lua_State *L, void *Pointer)
{
    *static_cast<void **>(lua_newuserdata(L, sizeof(void *))) = Pointer;
}

void *LuaToPointer(lua_State *L, int Index)
{
    // A light userdata has another type and is refused; the size check keeps the read within the
    // block.
    if (lua_type(L, Index) != LUA_TUSERDATA || lua_objlen(L, Index) < sizeof(void *))
        return nullptr;
    return *static_cast<void **>(lua_touserdata(L, Index));
}

void LuaReserve(lua_State *L, int N)
{
    if (!lua_checkstack(L, N))
        throw ELuaError("stack overflow");
}
