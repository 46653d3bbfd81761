/*
 * Evaluates Lua formulas in a real engine and checks the number, the error text and the height of
 * the Lua stack afterwards. LuaEditValue must leave that height as it found it, whether the
 * formula succeeds, fails or is refused by a run hook. LuaEditEvaluate differs: it leaves its one
 * result on top for the caller to take.
 */
#include "uCodec.h"
#include "uXLuaEdit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The run hooks can refuse a run; the formula then must not take anything off
// the caller's stack.
class TRefusingLua : public TCustomLuaAux
{
public:
    bool BeforeRun() override { return false; }
};

class LuaNumEdit : public ::testing::Test
{
protected:
    // The message of the ELuaEditError the formula raises, empty when none.
    std::string Failure(const std::string &Text)
    {
        try {
            LuaEditValue(&Lua, Text, "Mnozstvo");
        } catch (const ELuaEditError &e) {
            return e.what();
        }
        return {};
    }

    TCustomLuaAux Lua;
};

TEST_F(LuaNumEdit, FormulasGiveTheirNumber)
{
    // A global set by an earlier script is visible to a formula, so (1 + 2) * sadzba gives
    // 0.6000000000000001 in doubles.
    ASSERT_TRUE(Lua.DoString("sadzba = 0.2", "c", 0));
    const std::vector<std::pair<std::string, double>> cases = {
        {"2*3.5+1", 8}, {"10 / 4", 2.5}, {"(1 + 2) * sadzba", 0.6000000000000001}, {"math.max(3, 7)", 7},
        {"'5' + 1", 6}};
    for (const auto &[text, value] : cases) {
        EXPECT_DOUBLE_EQ(LuaEditValue(&Lua, text, "Rozmer"), value) << text;
        EXPECT_EQ(lua_gettop(Lua.State), 0) << text;
    }
}

TEST_F(LuaNumEdit, NonNumbersRaiseTheTypeMessage)
{
    // The text "5" is refused although '5' + 1 gives 6 above: Lua converts strings inside
    // arithmetic, but the result itself must already be a number. An undefined name yields nil.
    for (const std::string text : {"undefined_name", "'text'", "\"5\"", "{}", "true", ""}) {
        EXPECT_EQ(Failure(text), "Vzorec nedáva požadovaný typ"_cp) << text;
        EXPECT_EQ(lua_gettop(Lua.State), 0) << text;
    }
}

TEST_F(LuaNumEdit, BrokenFormulasRaiseTheEngineText)
{
    const std::string message = Failure("2*");
    EXPECT_EQ(message, Lua.LastError);
    // Failure passes Mnozstvo as the third argument, and Lua shows it as the chunk name before the
    // line number.
    EXPECT_NE(message.find("[string \"Mnozstvo\"]:1:"), std::string::npos) << message;
    EXPECT_EQ(lua_gettop(Lua.State), 0);

    EXPECT_NE(Failure("nil + 1").find("attempt to perform arithmetic"), std::string::npos);
    EXPECT_EQ(lua_gettop(Lua.State), 0);
}

TEST_F(LuaNumEdit, EvaluateLeavesTheOneResult)
{
    lua_pushliteral(Lua.State, "below");
    LuaEditEvaluate(&Lua, "'x'", "Rozmer");
    EXPECT_EQ(lua_gettop(Lua.State), 2);
    EXPECT_EQ(Lua.PopString(), "x");
    EXPECT_EQ(Lua.PopString(), "below");
}

TEST(LuaNumEditWithoutEngine, RaisesNotInitialized)
{
    try {
        LuaEditValue(nullptr, "1", "Rozmer");
        FAIL() << "no exception";
    } catch (const ELuaEditError &e) {
        EXPECT_STREQ(e.what(), "Lua nie je inicializovaná"_cp);
    }

    TRefusingLua refusing;
    lua_pushliteral(refusing.State, "keep");
    // This engine exists but its hook refuses the run, so "keep" must stay as the single stack
    // entry.
    EXPECT_THROW(LuaEditValue(&refusing, "1", "Rozmer"), ELuaEditError);
    EXPECT_EQ(lua_gettop(refusing.State), 1);
}

} // namespace
