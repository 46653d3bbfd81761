/*
 * Carries script calls to the C++ services in TBryLua::Business and brings their results back. A
 * wrapper finds the engine through the Lua state, reads its arguments by stack position, calls its
 * service and returns how many values it pushed. The wrappers run inside LuaTrampoline, which
 * turns an ELuaError into a Lua error. RegisterBusinessFunctions tests the services as it fills
 * the table, so one set later stays unavailable until it runs again.
 */
#include "uBryLuaBusiness.h"

#include "uBryLua.h"

namespace {

TBryLua &Engine(lua_State *L)
{
    TBryLua *engine = TBryLua::FromState(L);
    if (!engine)
        throw ELuaError("business function without engine");
    return *engine;
}

uint32_t ArgDate(lua_State *L, int Index)
{
    // The range is checked in 64 bits before narrowing; a bare cast would turn 4294967297 into
    // date 1. Here that value gives 0, as do -1 and a missing argument, for which lua_tonumber
    // yields 0.
    const int64_t value = LuaRoundInt64(lua_tonumber(L, Index));
    return value < 0 || value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

int DatumSplatnosti(lua_State *L)
{
    TBryLua &lua = Engine(L);
    const uint32_t due = lua.Business.DatumSplatnosti(ArgDate(L, 1), LuaToInteger(L, 2), LuaToInteger(L, 3));
    lua.PushNumber(due);
    return 1;
}

int Legislativa(lua_State *L)
{
    TBryLua &lua = Engine(L);
    const std::unique_ptr<TSqlIterator> cursor = lua.Business.Legislativa(LuaToString(L, 1), ArgDate(L, 2));
    // A null cursor must be ruled out before Eof is asked, and an empty result before column 0 is
    // read. A stored null arrives as false, so the script can tell it from nil, which means no
    // row.
    if (!cursor || cursor->Eof() || cursor->ColumnCount() < 1)
        lua.PushNil();
    else
        lua.PushSqlValue(*cursor, 0);
    return 1;
}

int TableCols(lua_State *L)
{
    TBryLua &lua = Engine(L);
    lua.PushString(lua.Business.TableCols(LuaToString(L, 1)));
    return 1;
}

int DisplayValueSettings(lua_State *L)
{
    TBryLua &lua = Engine(L);
    int32_t counter = LuaToInteger(L, 3);
    std::string select;
    std::string from;
    // Returning 0 hands the script no values, so variables assigned from the call become nil. Lua
    // passes numbers by value, so a changed counter can only travel back as a result.
    if (!lua.Business.DisplayValueSettings(LuaToString(L, 1), LuaToString(L, 2), counter, select, from))
        return 0;
    lua.PushString(select);
    lua.PushString(from);
    lua.PushInteger(counter);
    return 3;
}

int NovaDatabaza(lua_State *L)
{
    TBryLua &lua = Engine(L);
    QObject *database = lua.ToObjectChecked(1);
    lua.PushBoolean(lua.Business.NovaDatabaza(database, lua_toboolean(L, 2) != 0));
    return 1;
}

int OpenDialog(lua_State *L)
{
    TBryLua &lua = Engine(L);
    std::string chosen;
    if (lua.Business.OpenDialog(LuaToString(L, 1), LuaToString(L, 2), LuaToString(L, 3), lua_toboolean(L, 4) != 0,
                                chosen))
        lua.PushString(chosen);
    else
        lua.PushNil();
    return 1;
}

int LoadIcon(lua_State *L)
{
    TBryLua &lua = Engine(L);
    lua.PushOwnedObject(lua.Business.LoadIcon(LuaToString(L, 1)));
    return 1;
}

struct TBusinessFunction {
    const char *Name;
    bool (*Offered)(const TBusinessServices &Services);
    lua_CFunction Function;
};

// Every business function, with the service it needs. Later Parts add theirs
// here (pick dialogs, printing, mail, archives, menu reload, GuiAddEntry...).
const TBusinessFunction kBusinessFunctions[] = {
    {"DatumSplatnosti", [](const TBusinessServices &s) { return bool(s.DatumSplatnosti); }, LuaTrampoline<DatumSplatnosti>},
    {"Legislativa", [](const TBusinessServices &s) { return bool(s.Legislativa); }, LuaTrampoline<Legislativa>},
    {"TableCols", [](const TBusinessServices &s) { return bool(s.TableCols); }, LuaTrampoline<TableCols>},
    {"DisplayValueSettings", [](const TBusinessServices &s) { return bool(s.DisplayValueSettings); },
     LuaTrampoline<DisplayValueSettings>},
    {"NovaDatabaza", [](const TBusinessServices &s) { return bool(s.NovaDatabaza); }, LuaTrampoline<NovaDatabaza>},
    {"OpenDialog", [](const TBusinessServices &s) { return bool(s.OpenDialog); }, LuaTrampoline<OpenDialog>},
    {"LoadIcon", [](const TBusinessServices &s) { return bool(s.LoadIcon); }, LuaTrampoline<LoadIcon>},
};

} // namespace

void RegisterBusinessFunctions(TBryLua &Lua)
{
    for (const TBusinessFunction &f : kBusinessFunctions) {
        if (f.Offered(Lua.Business)) {
            LuaSetTableFunction(Lua.State, f.Name, f.Function);
        } else {
            // Storing nil removes an entry that an earlier registration left for a service since
            // cleared. lua_rawset pops key and value, so the table is on top again for the next
            // row.
            lua_pushstring(Lua.State, f.Name);
            lua_pushnil(Lua.State);
            lua_rawset(Lua.State, -3);
        }
    }
}
