// Input boxes whose text is a Lua expression: the evaluation behind
// TLuaNumEdit. The edit control itself (TCustomLuaEdit with DataFieldLua,
// TLuaNumEdit) wraps these two functions with its engine, text and name.
#pragma once

#include "uCustomLua.h"

#include <stdexcept>
#include <string_view>

// A formula that cannot be evaluated; its text (Windows-1250) is shown to
// the user as an input error.
class ELuaEditError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

extern const char *const kLuaNotInitialized;   // "Lua nie je inicializovaná"
extern const char *const kLuaFormulaWrongType; // "Vzorec nedáva požadovaný typ"

// Runs "return " + Text in Lua with Name as the chunk name, leaving the one
// result on the stack. Throws ELuaEditError without an engine, or with the
// engine's error text (the stack is then as before).
void LuaEditEvaluate(TCustomLua *Lua, std::string_view Text, std::string_view Name);
// Evaluates and pops the result, which must be a number.
double LuaEditValue(TCustomLua *Lua, std::string_view Text, std::string_view Name);
