/*
 * Adds Read and Write to settings objects in scripts. A member reader hands out the C function
 * when a script looks up the name; the function then takes the object from argument 1 and its own
 * arguments from 2 on, as a colon call passes them.
 */
#include "uSettingsLua.h"

#include "uBryLua.h"
#include "uCustomSettings.h"

namespace {

// Throws ELuaError when there is no engine or argument 1 is not a settings object, so callers can
// use the reference unchecked.
TCustomSettings &SettingsArg(lua_State *L)
{
    TBryLua *engine = TBryLua::FromState(L);
    auto *settings = engine ? qobject_cast<TCustomSettings *>(engine->ToObjectChecked(1)) : nullptr;
    if (!settings)
        throw ELuaError(kLuaNotAssigned);
    return *settings;
}

int ReadBody(lua_State *L)
{
    const std::string value = SettingsArg(L).ReadString(LuaToString(L, 2), LuaToString(L, 3));
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

int WriteBody(lua_State *L)
{
    SettingsArg(L).WriteString(LuaToString(L, 2), LuaToString(L, 3));
    return 0;
}

} // namespace

void RegisterSettingsFunctions(TBryLua &Lua)
{
    // Returning true promises one value on the stack; false leaves the stack untouched.
    Lua.AddMemberReader([](TBryLua &Engine, QObject *Object, const std::string &Name) {
        if (!qobject_cast<TCustomSettings *>(Object))
            return false;
        lua_CFunction function = nullptr;
        if (Name == "Read")
            function = LuaTrampoline<ReadBody>;
        else if (Name == "Write")
            function = LuaTrampoline<WriteBody>;
        if (!function)
            return false;
        LuaReserve(Engine.State, 1);
        lua_pushcfunction(Engine.State, function);
        return true;
    });
}
