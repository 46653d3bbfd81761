/*
 * Checks the script libraries for dates, periods, string distance and file masks by evaluating
 * small chunks and comparing text. Eval joins the results of a chunk with bars, so nil and
 * multiple returns fit into plain tables of cases. Dates travel as numbers of the form yyyymmdd
 * and periods as yyyymm. The file mask tests extend the same fixture with a temporary directory
 * that is filled before each test and removed after it.
 */
#include "uCodec.h"
#include "uCustomLuaExt.h"
#include "uDateTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class LuaLibs : public ::testing::Test
{
protected:
    void SetUp() override { Lua.RegisterLibraries(); }

    // All results of a chunk as text, joined by "|" ("nil" for nil).
    std::string Eval(const std::string &Code)
    {
        const int top = lua_gettop(Lua.State);
        // LUA_MULTRET keeps every result, so their number is the new stack height less the old
        // one. A failure becomes text too and shows up in the comparison.
        if (!Lua.DoString(Code, "test", LUA_MULTRET)) {
            const std::string error = Lua.PopString();
            return "error: " + error;
        }
        // A chunk without results gives the same empty text as one that returns an empty string.
        std::string out;
        for (int i = top + 1; i <= lua_gettop(Lua.State); ++i) {
            if (i > top + 1)
                out += '|';
            if (lua_isnil(Lua.State, i))
                out += "nil";
            else if (lua_isboolean(Lua.State, i))
                out += lua_toboolean(Lua.State, i) ? "true" : "false";
            else
                out += LuaToString(Lua.State, i);
        }
        lua_settop(Lua.State, top);
        return out;
    }

    TCustomLuaExt Lua;
};

TEST_F(LuaLibs, Dates)
{
    // A date is year * 10000 + month * 100 + day, so encode(2023, 13, 40) is 20230000 + 1300 + 40
    // = 20231340, with no range check. Offsets clip to the month's end, and an unknown or missing
    // unit gives 0.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"date.tostr(20230305)", "5.3.2023"},
        {"date:tostr(20230305)", "5.3.2023"}, // the argument comes from the last position
        {"date.tostr(20230231)", ""},
        {"date.fromstr('31.2.2023')", "20230231"}, // validity is not checked
        {"date:fromstr(' 5 . 3 . 2023 ')", "20230305"},
        {"date.fromstr('5/3/2023')", "nil"},
        {"date.fromstr()", "nil"},
        {"date.valid(20240229)", "true"},
        {"date.valid(20230229)", "false"},
        {"date.decode(20230305)", "2023|3|5"},
        {"date:decode(20230305)", "2023|3|5"},
        {"date.encode(2023, 13, 40)", "20231340"},
        {"date.encode(2022.5, 2, 3)", "20220203"}, // half to even
        {"date.endmonth(20240210)", "20240229"},
        {"date.diff(20231231, 20240101)", "1"},
        {"date.diff(20240101, 20231231)", "-1"},
        {"date.diff(20230231, 20240101)", "nil"},
        {"date.offset(20230131, 1, 'm')", "20230228"},
        {"date.offset(20231231, 1, 'days')", "20240101"},
        {"date.offset(20240229, 1, 'y')", "20250228"},
        {"date.offset(20240229, 1, 'w')", "0"},
        {"date.offset(20240229, 1)", "0"},
        {"date.fix(20230231)", "20230228"},
        {"date.min, date.max", "101|99999999"},
    };
    for (const auto &[code, expected] : cases)
        EXPECT_EQ(Eval("return " + code), expected) << code;
    EXPECT_EQ(Eval("return date.now()"), std::to_string(Today()));
}

TEST_F(LuaLibs, DatesWithoutYearUseTheWorkingYear)
{
    EXPECT_EQ(Eval("return date.fromstr('29.2.')"), "nil");
    // Supplies the year that the text lacks. 2023 has no 29 February, yet the result is 20230229,
    // since parsing does not check validity.
    CurrentYearHook = [] { return 2023; };
    EXPECT_EQ(Eval("return date.fromstr('29.2.')"), "20230229");
    EXPECT_EQ(Eval("return obdobie.fromstr('3')"), "202303");
    // The hook is global to the program, so leaving it set would change the result of later tests.
    CurrentYearHook = nullptr;
}

TEST_F(LuaLibs, Periods)
{
    // Month 0 counts as a valid period with a name of its own and no days, and one month after it
    // comes month 1. Month 13 can be encoded but is not valid.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"obdobie.tostr(202303)", "3/2023"},
        {"obdobie:tostr(202300)", "0/2023"},
        {"obdobie.tostr(202313)", ""},
        {"obdobie.fromstr('3/2023')", "202303"},
        {"obdobie.fromstr('3 2023')", "202303"},
        {"obdobie.fromstr('x')", "nil"},
        {"obdobie.valid(202300)", "true"},
        {"obdobie.valid(202313)", "false"},
        {"obdobie.decode(202311)", "2023|11"},
        {"obdobie.encode(2023, 14)", "202314"},
        {"obdobie.days(202402)", "29"},
        {"obdobie.days(202400)", "0"},
        {"obdobie.offset(202300, 1, 'm')", "202301"},
        {"obdobie.offset(202212, 1, 'month')", "202301"},
        {"obdobie.offset(202305, -2, 'y')", "202105"},
        {"obdobie.offset(202305, 1, 'd')", "0"},
        {"obdobie.diff(202212, 202301)", "1"},
        {"obdobie.diff(0, 202301)", "nil"},
        {"obdobie.min, obdobie.max", "1|999999"},
        {"obdobie.monthtostr(5)", "Máj"_cp},
        {"obdobie:monthtostr(0)", "Počiatočný stav"_cp},
        {"obdobie.monthtostr(13)", ""},
    };
    for (const auto &[code, expected] : cases)
        EXPECT_EQ(Eval("return " + code), expected) << code;
}

TEST_F(LuaLibs, StringDistance)
{
    // Three edits: k to s, e to i, and a g at the end.
    EXPECT_EQ(Eval("return string.distance('kitten', 'sitting')"), "3");
    EXPECT_EQ(Eval("return ('abc'):distance('')"), "3");
    EXPECT_EQ(Eval("return string.distance('Byt', 'byt')"), "1"); // case counts
    // The standard string functions are still there.
    EXPECT_EQ(Eval("return string.upper('ok')"), "OK");
}

class LuaGlob : public LuaLibs
{
protected:
    void SetUp() override
    {
        // The override replaces the base version, so without this call the engine would have no
        // os.glob.
        LuaLibs::SetUp();
        char pattern[] = "/tmp/bry-glob-XXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs a writable array and
        // not a string literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        for (const char *name : {"a.rpt", "B.RPT", "Účet.rpt", ".hidden.rpt", "notes.txt", "noext"})
            std::ofstream(Dir / std::filesystem::u8path(name)) << "x";
        std::filesystem::create_directory(Dir / "sub.rpt");
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    // The names os.glob finds, sorted (the file system's order is its own).
    std::vector<std::string> Glob(const std::string &Mask)
    {
        // The mask lands inside a quoted Lua string, so a backslash has to be escaped for C++ and
        // again for Lua: four in the test source reach os.glob as one.
        const std::string code = "local t = os.glob('" + Dir.string() + Mask + "')"
                                 " if t == nil then return 'nil' end return table.concat(t, '|')";
        std::string joined = Eval(code);
        std::vector<std::string> names;
        if (joined == "nil")
            return {"nil"};
        size_t start = 0;
        while (start <= joined.size()) {
            const size_t bar = joined.find('|', start);
            // For the last name bar is npos, and substr cuts the oversized length at the end of
            // the text.
            names.push_back(joined.substr(start, bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        // Sorts by byte value: the dot comes first, then capitals, small letters and last the
        // accented letter. The expected lists follow that order.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path Dir;
};

TEST_F(LuaGlob, MatchesNamesIgnoringCase)
{
    EXPECT_EQ(Glob("/*.rpt"),
              (std::vector<std::string>{".hidden.rpt", "B.RPT", "a.rpt", "sub.rpt", "Účet.rpt"_cp}));
    EXPECT_EQ(Glob("/?.rpt"), (std::vector<std::string>{"B.RPT", "a.rpt"}));
    EXPECT_EQ(Glob("\\\\notes.*"), (std::vector<std::string>{"notes.txt"})); // a "\" is a "/"
    // A mask ending in ".*" also matches a name without any dot.
    EXPECT_EQ(Glob("/noext.*"), (std::vector<std::string>{"noext"}));
    EXPECT_EQ(Glob("/*").size(), 7u);
}

TEST_F(LuaGlob, NothingMatchingGivesNil)
{
    // Nil is told apart from an empty table, which would join to an empty text and come back as
    // one empty name.
    EXPECT_EQ(Glob("/*.xls"), (std::vector<std::string>{"nil"}));
    EXPECT_EQ(Glob("/missing/*"), (std::vector<std::string>{"nil"}));
    EXPECT_EQ(Glob("/"), (std::vector<std::string>{"nil"}));
}

TEST_F(LuaGlob, TheTableIsNumberedFromOne)
{
    EXPECT_EQ(Eval("local t = os.glob('" + Dir.string() + "/a.*') return #t, t[1]"), "1|a.rpt");
}

} // namespace
