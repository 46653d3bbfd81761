// The settings object as scripts see it: published properties through the
// bridge, and the Read and Write members.
#include "uBryLua.h"
#include "uCodec.h"
#include "uLua.h"
#include "uMainSettings.h"
#include "uMessageBox.h"
#include "uSettingsLua.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test drives a fresh TBrySettings from Lua snippets and compares the script's view with the
// C++ getters.
class SettingsInScripts : public testing::Test
{
protected:
    void SetUp() override
    {
        // Has to precede the TBrySettings constructor, so that INI files of the user scope resolve
        // to the temporary directory.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Dir.path());
        Settings = std::make_unique<TBrySettings>();
        Lua.Init(nullptr);
        RegisterSettingsFunctions(Lua);
        Lua.PushObject(Settings.get());
        LuaSetGlobal(Lua.State, "Settings");
    }

    std::string Run(const std::string &Code)
    {
        EXPECT_TRUE(Lua.DoString(Code, "test", 1)) << Lua.LastError;
        return Lua.PopString();
    }

    // Members are destroyed in reverse order: the interpreter goes before the settings object its
    // global refers to, and the directory goes last.
    QTemporaryDir Dir;
    TMessageBoxSpy Spy;
    std::unique_ptr<TBrySettings> Settings;
    TBryLua Lua;
};

TEST_F(SettingsInScripts, ReadAndWrite)
{
    EXPECT_EQ(Run("return Settings:Read('Missing', 'náhrada')"_cp), "náhrada"_cp);
    Run("Settings:Write('Kľúč', 'hodnota č. 1')"_cp);
    EXPECT_EQ(Settings->ReadString("kľúč"_cp, ""), "hodnota č. 1"_cp);
    // Keys match regardless of case, accented letters included.
    EXPECT_EQ(Run("return Settings:Read('KĽÚČ', '')"_cp), "hodnota č. 1"_cp);
    Run("Settings:Write('N', 42)");
    EXPECT_EQ(Settings->ReadInteger("N", 0), 42);
    EXPECT_TRUE(Spy.Calls.empty());
}

TEST_F(SettingsInScripts, PublishedProperties)
{
    Run("Settings.Year = 2023; Settings.Date = 20230315; Settings.Month = 99");
    EXPECT_EQ(Settings->Month(), 99);
    // Month 99 widens the range to the year, 202300 to 202312, while Obdobie follows Date:
    // 20230315 gives 202303.
    EXPECT_EQ(Run("return Settings.Obdobie .. ' ' .. Settings.ObdobieOd .. ' ' .. Settings.ObdobieDo"),
              "202303 202300 202312");
    // An invalid month is ignored without a script error, so 99 stays.
    Run("Settings.Month = 13");
    EXPECT_EQ(Settings->Month(), 99);
    Run("Settings.LastUser = 'Ďurko'"_cp);
    EXPECT_EQ(Settings->LastUser(), "Ďurko"_cp);
    EXPECT_EQ(Run("return tostring(Settings.AutoArchive)"), "true");
    EXPECT_EQ(Run("return Settings.ClassName"), "TBrySettings");
}

} // namespace
