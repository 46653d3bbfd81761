/*
 * Gives scripts access to the rights tree of a database's login object. The member reader offers
 * both functions on every TSqlDatabase; whether a login object exists is checked only when the
 * function is called. Each body then picks an overload by the Lua type of its arguments.
 */
#include "uUserRightsLua.h"

#include "uBryDatabase.h"
#include "uBryLua.h"
#include "uUserLogin.h"

namespace {

TBryUserRights &RightsArg(lua_State *L)
{
    TBryLua *engine = TBryLua::FromState(L);
    if (!engine)
        throw ELuaError(kLuaNotAssigned);
    QObject *object = engine->ToObjectChecked(1);
    if (auto *bry = dynamic_cast<TBryDatabase *>(object))
        return TUserLogin::Of(*bry).Rights();
    // An object that is no database becomes nullptr in the cast. No login object is registered
    // under nullptr, so this ends in the same error as a database without one.
    TUserLogin *login = TUserLogin::Of(dynamic_cast<TSqlDatabase *>(object));
    if (!login)
        throw ELuaError(kLuaNotAssigned);
    return login->Rights();
}

int AddUserRightBody(lua_State *L)
{
    TBryUserRights &rights = RightsArg(L);
    const std::string name = LuaToString(L, 2);
    const std::string caption = LuaToString(L, 3);
    int32_t index;
    // lua_type reports the actual type without conversion, so the text "3" is taken as a parent's
    // name and only the number 3 as an index.
    if (lua_type(L, 4) == LUA_TNUMBER)
        index = rights.AddRight(name, caption, LuaToInteger(L, 4));
    else if (lua_type(L, 4) == LUA_TSTRING)
        index = rights.AddRight(name, caption, std::string_view(LuaToString(L, 4)));
    else
        index = rights.AddRight(name, caption, -1);
    lua_pushnumber(L, index);
    return 1;
}

int HasUserRightBody(lua_State *L)
{
    const TBryUserRights &rights = RightsArg(L);
    bool has;
    // A number as the first argument is a complete index, and a parent argument after it is not
    // looked at.
    if (lua_type(L, 2) == LUA_TNUMBER)
        has = rights.Has(LuaToInteger(L, 2));
    else if (lua_type(L, 3) == LUA_TNUMBER)
        has = rights.Has(LuaToString(L, 2), LuaToInteger(L, 3));
    else
        has = rights.Has(LuaToString(L, 2), std::string_view(LuaToString(L, 3)));
    lua_pushboolean(L, has);
    return 1;
}

} // namespace

void RegisterUserRightFunctions(TBryLua &Lua)
{
    Lua.AddMemberReader([](TBryLua &Engine, QObject *Object, const std::string &Name) {
        if (!dynamic_cast<TSqlDatabase *>(Object))
            return false;
        lua_CFunction function = nullptr;
        if (Name == "AddUserRight")
            function = LuaTrampoline<AddUserRightBody>;
        else if (Name == "HasUserRight")
            function = LuaTrampoline<HasUserRightBody>;
        if (!function)
            return false;
        // Stack room is reserved before the push, and only once a function is certain to be
        // pushed.
        LuaReserve(Engine.State, 1);
        lua_pushcfunction(Engine.State, function);
        return true;
    });
}
