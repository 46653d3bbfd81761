// The signed files of AppDir load through the program's own loaders: the
// check value passes as built and fails after any change, and the text the
// program reads is the repository's source in Windows-1250.
#include "DefaultsFixture.h"

#include "uBryLua.h"
#include "uCheckValue.h"
#include "uMessageBox.h"

#include <algorithm>

namespace {

using namespace defaults;

// One change to a signed file that the check value must catch.
struct TAlteration {
    const char *Name;
    void (*Apply)(std::string &Bytes);
};

const TAlteration kAlterations[] = {
    {"a byte in the middle", [](std::string &B) { B[B.size() / 2] ^= 0x20; }},
    {"the last byte", [](std::string &B) { B.back() ^= 0x01; }},
    {"a byte appended", [](std::string &B) { B += ' '; }},
    {"a line break turned into CR LF", [](std::string &B) { B.insert(B.find('\n', 100), "\r"); }},
    {"a digit of the check value", [](std::string &B) {
         const std::size_t At = B.find_first_of("0123456789abcdef");
         B[At] = B[At] == '0' ? '1' : '0';
     }},
};

// The text below the signature line, as the program reads it, back in UTF-8.
std::string BodyAsUtf8(const std::string &Signed)
{
    return cp1250::ToUtf8(Signed.substr(Signed.find('\n') + 1));
}

// Empty when equal, else the first line where the texts part.
std::string FirstDifference(const std::string &A, const std::string &B)
{
    if (A == B)
        return {};
    const std::size_t At = std::mismatch(A.begin(), A.end(), B.begin(), B.end()).first - A.begin();
    const std::size_t Line = std::count(A.begin(), A.begin() + At, '\n') + 1;
    const std::size_t Start = A.rfind('\n', At == 0 ? 0 : At - 1);
    const std::size_t From = Start == std::string::npos ? 0 : Start + 1;
    return "line " + std::to_string(Line) + ": \"" + A.substr(From, A.find('\n', From) - From) + "\" against \""
           + B.substr(From, B.find('\n', From) - From) + "\"";
}

std::string SourceBody(const std::string &Name)
{
    const std::string Text = ReadBytes(Source(Name));
    return Text.substr(Text.find('\n') + 1);
}

TEST(DefaultFiles, DefinitionLoadsAtItsSchemaVersion)
{
    ASSERT_TRUE(LoadDefinitions(Cp(Built("bry.ini"))));
    EXPECT_EQ(ProgramSchemaVersion(), 100);
    EXPECT_GE(ProgramSchemaVersion(), 66);   // older versions log in without the user table
    EXPECT_NE(FindTableDef("bry"), nullptr);
    EXPECT_NE(FindTableDef("Legislativa", "common"), nullptr);
    EXPECT_NE(Child(FindDatabaseDef(kMainDatabase), "updates"), nullptr);
}

TEST(DefaultFiles, AlteredDefinitionIsRefused)
{
    const std::string Good = ReadBytes(Built("bry.ini"));
    TScratch Scratch;
    for (const TAlteration &Alteration : kAlterations) {
        SCOPED_TRACE(Alteration.Name);
        std::string Bytes = Good;
        Alteration.Apply(Bytes);
        ASSERT_NE(Bytes, Good);
        WriteBytes(Scratch.Path("bry.ini"), Bytes);
        EXPECT_FALSE(LoadDefinitions(Cp(Scratch.Path("bry.ini"))));
    }
    // The same bytes unchanged pass where the altered ones failed.
    WriteBytes(Scratch.Path("bry.ini"), Good);
    EXPECT_TRUE(LoadDefinitions(Cp(Scratch.Path("bry.ini"))));
}

TEST(DefaultFiles, ScriptLoadsAndDefinesTheProgramsEntryPoints)
{
    TMessageBoxSpy Boxes;
    TBryLua Lua;
    Lua.Init(nullptr);
    ASSERT_TRUE(Lua.LoadScript(Cp(Built("bry.lua")), "bry.lua")) << Lua.LastError;
    for (const char *Function : {"getmenu", "getreport", "getevent", "sumaround", "basic_text_search", "print"}) {
        SCOPED_TRACE(Function);
        EXPECT_TRUE(Lua.PushGlobalFunction(Function));
        Lua.Pop();
    }
    ASSERT_TRUE(Lua.DoString("return type(print_env)", "test", 1));
    EXPECT_EQ(Lua.PopString(), "table");
    EXPECT_TRUE(Boxes.Calls.empty());
}

TEST(DefaultFiles, AlteredScriptIsRefused)
{
    const std::string Good = ReadBytes(Built("bry.lua"));
    TScratch Scratch;
    for (const TAlteration &Alteration : kAlterations) {
        SCOPED_TRACE(Alteration.Name);
        std::string Bytes = Good;
        Alteration.Apply(Bytes);
        WriteBytes(Scratch.Path("bry.lua"), Bytes);
        TMessageBoxSpy Boxes;
        TBryLua Lua;
        Lua.Init(nullptr);
        EXPECT_FALSE(Lua.LoadScript(Cp(Scratch.Path("bry.lua")), "bry.lua"));
        EXPECT_FALSE(Lua.PushGlobalFunction("getmenu"));
        ASSERT_EQ(Boxes.Calls.size(), 1u);
        EXPECT_EQ(Boxes.Calls[0].Text, std::string(kBryLuaInitFailed) + "bry.lua");
    }
}

TEST(DefaultFiles, SignedFilesAreTheSourcesInWindows1250)
{
    for (const char *Name : {"bry.ini", "bry.lua"}) {
        SCOPED_TRACE(Name);
        const std::string Signed = ReadBytes(Built(Name));
        std::string Text;
        ASSERT_TRUE(VerifyCheckValue(Signed, Text));
        // Round trip: every letter was one Windows-1250 byte, nothing else changed.
        EXPECT_EQ(FirstDifference(BodyAsUtf8(Signed), SourceBody(Name)), "");
        EXPECT_EQ(Signed.find("\xEF\xBB\xBF"), std::string::npos);
        EXPECT_EQ(Signed.find('\r'), std::string::npos);
        // ... and it was converted: the source's letters take two bytes each.
        EXPECT_LT(Signed.size() - Signed.find('\n') - 1, SourceBody(Name).size());
    }
}

} // namespace
