/*
 * Evaluates an input box's text as a Lua expression and reports each failure it detects as
 * ELuaEditError. LuaEditValue relies on LuaEditEvaluate leaving one result to pop.
 */
#include "uXLuaEdit.h"

#include "uCodec.h"

#include <string>

const char *const kLuaNotInitialized = "Lua nie je inicializovaná"_cp;
const char *const kLuaFormulaWrongType = "Vzorec nedáva požadovaný typ"_cp;

void LuaEditEvaluate(TCustomLua *Lua, std::string_view Text, std::string_view Name)
{
    if (!Lua || !Lua->State)
        throw ELuaEditError(kLuaNotInitialized);
    const int top = lua_gettop(Lua->State);
    if (!Lua->DoString("return " + std::string(Text), Name, 1)) {
        // A run that was not started (BeforeRun said no) pushed nothing.
        lua_settop(Lua->State, top);
        throw ELuaEditError(Lua->LastError);
    }
}

double LuaEditValue(TCustomLua *Lua, std::string_view Text, std::string_view Name)
{
    LuaEditEvaluate(Lua, Text, Name);
    // The type is asked before PopFloat removes the value, and the throw comes after it, so a
    // wrong type leaves nothing behind.
    const bool isNumber = Lua->IsNumber();
    const double value = Lua->PopFloat();
    if (!isNumber)
        throw ELuaEditError(kLuaFormulaWrongType);
    return value;
}
