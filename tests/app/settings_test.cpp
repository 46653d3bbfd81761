// The settings store: values persist in an INI file in a private directory,
// with the registry's layout, and the program's settings keep their defaults,
// derivations and events.
#include "uCodec.h"
#include "uCustomSettings.h"
#include "uDateTime.h"
#include "uMainSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>
#include <vector>

namespace {

// Every test gets its own configuration and home directory.
class SettingsTest : public testing::Test
{
protected:
    // Points the home and configuration directories into the temporary folder before a test builds
    // its first settings object. The QSettings path is global to the process, so it has to be set
    // again for each test; otherwise it would still name the folder of the test before.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Home = Dir.path() + QStringLiteral("/home");
        Config = Home + QStringLiteral("/.config");
        // Creates the home directory too, as the parent of the configuration directory.
        ASSERT_TRUE(QDir().mkpath(Config));
        qputenv("HOME", QFile::encodeName(Home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Config);
    }

    // The store as a file, read without the settings classes.
    QString IniText() const
    {
        // A missing file gives an empty text, so a search in it fails as an ordinary expectation.
        QFile f(Config + QStringLiteral("/KetraBry.ini"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }

    // The settings classes take and return paths as cp1250 bytes, so expected paths built from Qt
    // strings are converted first.
    std::string Local(const QString &Path) const { return cp1250::FromQString(Path); }

    // Deletes the folder with its content when the fixture is destroyed, which the test framework
    // does after each test.
    QTemporaryDir Dir;
    QString Home;
    QString Config;
};

TEST_F(SettingsTest, TextsSurviveEveryByteAndANewRun)
{
    std::string all;
    // Covers bytes 1 to 255, including the few that cp1250 assigns to no character. The zero byte
    // is tried in AnyNameAndValueStaysInItsKey.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string slovak = "Účtovníctvo, ťava; \"áno\" = @nie"_cp;
    {
        // The inner block ends this object's life before the second one is built, which stands in
        // for a new run of the program.
        TCustomSettings s("Settings");
        s.WriteString("All", all);
        s.WriteString("Slovak", slovak);
        s.WriteString("Empty", "");
    }
    TCustomSettings s("Settings");
    EXPECT_EQ(s.ReadString("All", "x"), all);
    EXPECT_EQ(s.ReadString("Slovak", "x"), slovak);
    // A stored empty text is a value of its own and must not be taken for a missing one, which
    // would give "x".
    EXPECT_EQ(s.ReadString("Empty", "x"), "");
    EXPECT_EQ(s.ReadString("Missing", "default"), "default");
}

TEST_F(SettingsTest, NamesIgnoreCaseAndKeepSlashesInside)
{
    TCustomSettings s("Settings");
    s.WriteString("FrmMain.ActiveControl", "grid");
    EXPECT_EQ(s.ReadString("frmmain.activecontrol", ""), "grid");
    EXPECT_EQ(s.ReadString("FRMMAIN.ACTIVECONTROL", ""), "grid");
    // Ignoring case has to work for accented cp1250 letters as well as for ASCII.
    s.WriteString("ŽUPA"_cp, "1");
    EXPECT_EQ(s.ReadString("župa"_cp, ""), "1");

    // A slash is part of the name, never a sub-key; the two slashes differ.
    s.WriteString("a/b", "slash");
    s.WriteString("a\\b", "backslash");
    // This name looks like a slash in percent notation. It must not land on the entry of "a/b", so
    // the percent sign needs escaping too.
    s.WriteString("a%2Fb", "percent");
    EXPECT_EQ(s.ReadString("a/b", ""), "slash");
    EXPECT_EQ(s.ReadString("a\\b", ""), "backslash");
    EXPECT_EQ(s.ReadString("a%2Fb", ""), "percent");
    // If a slash split the name, "b" in this sub-key would return one of the values written above.
    TCustomSettings sub("Settings\\a");
    EXPECT_EQ(sub.ReadString("b", "none"), "none");

    // The registry's layout: the product key holds Path, "Settings" the rest.
    TCustomSettings product("");
    // An empty key name stands for the product key itself, the parent of "Settings".
    product.WriteString("Path", "/opt/bry/");
    // Both objects are still alive here, so the values must already have reached the file without
    // a destructor's help.
    const QString ini = IniText();
    EXPECT_TRUE(ini.contains(QStringLiteral("[settings]"))) << ini.toStdString();
    // Names are stored in lower case, which is how the differently written names above meet in one
    // entry.
    EXPECT_TRUE(ini.contains(QStringLiteral("frmmain.activecontrol=grid"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("path=/opt/bry/"))) << ini.toStdString();
    // The value exists in "Settings" only; a lookup in the parent must not reach down into it.
    EXPECT_EQ(product.ReadString("FrmMain.ActiveControl", "none"), "none");
}

TEST_F(SettingsTest, AnyNameAndValueStaysInItsKey)
{
    // Names and values that mean something in the file's own syntax, each
    // paired with a value of that kind.
    const std::string names[] = {"", "=", "[x]", ";c", "#c", " lead", "trail ", "a=b", "a\nb", "%", "%25",
                                 "General", "Settings", std::string("n\0ul", 4)};
    // Some of these are forms QSettings decodes itself, such as "@Variant(" and "@ByteArray(",
    // others are quotes, separators and line breaks. The text with a zero byte needs its explicit
    // length, since the literal would otherwise end at "v".
    const std::string values[] = {"@Variant(abc)", "@ByteArray(x)", "@", " lead", "trail ", "a\nb\r\n", "a, b",
                                  "\"q\"", ";#", "[x]", "=", "\\n", "\t", std::string("v\0al", 4)};
    // The loops pair names and values by index, so a new name needs a new value beside it.
    static_assert(std::size(names) == std::size(values));
    {
        TCustomSettings s("Settings");
        for (size_t i = 0; i < std::size(names); ++i)
            s.WriteString(names[i], values[i]);
    }
    TCustomSettings s("Settings");
    // Names such as "General" and "Settings" are also section names in the file, so an entry could
    // surface in the wrong key; the product key must see none of them.
    TCustomSettings product("");
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(s.ReadString(names[i], "?"), values[i]) << i;
        EXPECT_EQ(product.ReadString(names[i], "none"), "none") << i;
    }
}

TEST_F(SettingsTest, NumbersAndBooleans)
{
    TCustomSettings s("Settings");
    s.WriteInteger("Min", INT32_MIN);
    s.WriteInteger("Max", INT32_MAX);
    s.WriteString("Text", "abc");
    s.WriteString("Dword", "4294967295");
    s.WriteString("TooBig", "4294967296");
    EXPECT_EQ(s.ReadInteger("Min", 0), INT32_MIN);
    EXPECT_EQ(s.ReadInteger("Max", 0), INT32_MAX);
    EXPECT_EQ(s.ReadInteger("Text", 7), 7);
    // 4294967295 fills all 32 bits and reads as the signed value -1. One more, 4294967296, no
    // longer fits and gives the default, as text that is no number does.
    EXPECT_EQ(s.ReadInteger("Dword", 7), -1);
    EXPECT_EQ(s.ReadInteger("TooBig", 7), 7);
    EXPECT_EQ(s.ReadInteger("Missing", 7), 7);
    // Integers are kept as decimal text, so they can be read back as strings.
    EXPECT_EQ(s.ReadString("Max", ""), "2147483647");

    s.WriteInteger("Five", 5);
    s.WriteBool("Off", false);
    s.WriteBool("On", true);
    // A number other than 1 also counts as true.
    EXPECT_TRUE(s.ReadBool("Five", false));
    EXPECT_FALSE(s.ReadBool("Off", true));
    EXPECT_EQ(s.ReadInteger("On", 0), 1);
    EXPECT_TRUE(s.ReadBool("Missing", true));
    EXPECT_FALSE(s.ReadBool("Missing", false));
}

TEST_F(SettingsTest, SizesAreStoredIndependentOfResolution)
{
    TCustomSettings s("Settings");
    s.WriteSize("W", 800);
    // The stored number fits a factor of 10000/96: 800 * 10000 / 96 = 83333.3, kept as 83333.
    // Reading gives 83333 * 96 / 10000 = 799.997, so it has to round; cutting off would lose a
    // pixel at each save and load.
    EXPECT_EQ(s.ReadInteger("W", 0), 83333);
    EXPECT_EQ(s.ReadSize("W", 0), 800);
    // Stored by a run at 120 pixels per inch for 1000 pixels there.
    s.WriteInteger("Wide", 104167);
    EXPECT_EQ(s.ReadSize("Wide", 0), 1000);
    // The default is already in pixels and comes back unscaled.
    EXPECT_EQ(s.ReadSize("Missing", 333), 333);
}

// Nothing has been written to this test's private store, so each getter shows its built-in
// default.
TEST_F(SettingsTest, ProgramSettingsDefaults)
{
    TBrySettings s;
    EXPECT_EQ(s.AppDir(), "");
    EXPECT_EQ(s.LastFile(), "");
    EXPECT_TRUE(s.OpenLastFileOnStart());
    EXPECT_TRUE(s.AutoArchive());
    EXPECT_TRUE(s.AutoComplete());
    EXPECT_TRUE(s.AutoGridReload());
    EXPECT_TRUE(s.ToolbarCaptions());
    EXPECT_EQ(s.LastUser(), "admin");
    EXPECT_EQ(s.ArchiveNameMask(), "Záloha yyyy-mm-dd - %1"_cp);
    EXPECT_EQ(s.Year(), 0);
    EXPECT_EQ(s.Month(), 0);
    EXPECT_EQ(s.Date(), 0u);
    EXPECT_EQ(s.LockedObdobie(), 0u);
    EXPECT_EQ(s.DaysToUpgrade(), 7);
    EXPECT_EQ(s.ProxyServer(), "");
    EXPECT_FALSE(s.UpgradeEnabled());
    EXPECT_EQ(s.ReportZoom(), 0);
    // Without a stored date the getter answers with today's day number. A stored 0 counts as no
    // date and gives the same answer.
    EXPECT_EQ(s.LastDateUpgrade(), TBrySettings::DayCount(Today()));
    s.SetLastDateUpgrade(0);
    EXPECT_EQ(s.LastDateUpgrade(), TBrySettings::DayCount(Today()));
}

TEST_F(SettingsTest, DayCountIsThePlatformsDayNumber)
{
    // Day 0 is 30 December 1899, so stored day numbers stay comparable with dates counted from
    // that day.
    EXPECT_EQ(TBrySettings::DayCount(EncodeDate(1899, 12, 30)), 0);
    EXPECT_EQ(TBrySettings::DayCount(EncodeDate(1899, 12, 31)), 1);
    EXPECT_EQ(TBrySettings::DayCount(EncodeDate(2000, 1, 1)), 36526);
}

TEST_F(SettingsTest, ProgramSettingsPersist)
{
    const std::string last = "/data/Bytové družstvo.bry"_cp;
    {
        TBrySettings s;
        s.SetAppDir("/opt/bry/");
        s.SetLastFile(last);
        s.SetOpenLastFileOnStart(false);
        s.SetAutoArchive(false);
        s.SetAutoComplete(false);
        s.SetAutoGridReload(false);
        s.SetToolbarCaptions(false);
        s.SetLastUser("jožo"_cp);
        s.SetLastDateUpgrade(45000);
        s.SetReportZoom(150);
        // These three are written by their stored names and read back through the getters below,
        // which fixes both the names and the integer form of the flag.
        s.WriteInteger("DaysToUpgrade", 30);
        s.WriteString("ProxyServer", "proxy:8080");
        s.WriteInteger("UpgradeEnabled", 1);
    }
    TBrySettings s;
    EXPECT_EQ(s.AppDir(), "/opt/bry/");
    // Not set above: it is derived as AppDir plus "Report/".
    EXPECT_EQ(s.ReportDir(), "/opt/bry/Report/");
    EXPECT_EQ(s.LastFile(), last);
    EXPECT_FALSE(s.OpenLastFileOnStart());
    EXPECT_FALSE(s.AutoArchive());
    EXPECT_FALSE(s.AutoComplete());
    EXPECT_FALSE(s.AutoGridReload());
    EXPECT_FALSE(s.ToolbarCaptions());
    EXPECT_EQ(s.LastUser(), "jožo"_cp);
    EXPECT_EQ(s.LastDateUpgrade(), 45000);
    EXPECT_EQ(s.ReportZoom(), 150);
    EXPECT_EQ(s.DaysToUpgrade(), 30);
    EXPECT_EQ(s.ProxyServer(), "proxy:8080");
    EXPECT_TRUE(s.UpgradeEnabled());
    // The working state is not stored.
    EXPECT_EQ(s.Year(), 0);
}

TEST_F(SettingsTest, PublishedPropertiesConvertAtTheEdge)
{
    TBrySettings s;
    // Access through Qt's property system uses QString, while the C++ getter returns cp1250 bytes;
    // the value is checked from both sides.
    EXPECT_TRUE(s.setProperty("LastUser", QStringLiteral("Ďurko")));
    EXPECT_EQ(s.LastUser(), "Ďurko"_cp);
    EXPECT_EQ(s.property("LastUser").toString(), QStringLiteral("Ďurko"));
    EXPECT_TRUE(s.setProperty("Month", 99));
    EXPECT_TRUE(s.setProperty("Year", 2023));
    EXPECT_TRUE(s.setProperty("Date", 20230315u));
    // Month 99 means the whole year, so the month comes from the date: 2023 and 20230315 give
    // 202303.
    EXPECT_EQ(s.property("Obdobie").toUInt(), 202303u);
    EXPECT_EQ(s.property("ArchiveNameMask").toString(), QStringLiteral("Záloha yyyy-mm-dd - %1"));
    // Derived values cannot be written.
    EXPECT_FALSE(s.setProperty("ReportDir", QStringLiteral("/x")));
    EXPECT_FALSE(s.setProperty("ObdobieDo", 1u));
}

TEST_F(SettingsTest, MonthAcceptsOnlyMonthsAndTheWholeYear)
{
    TBrySettings s;
    std::vector<std::pair<int, int>> events;
    // Records each change as an old and new pair, so the test can check the order of the events as
    // well as their number.
    s.OnMonthChange = [&](TBrySettings *Sender, int Old, int New) {
        EXPECT_EQ(Sender, &s);
        events.emplace_back(Old, New);
    };
    // Values just outside 0 to 12 and on both sides of 99. A refused month raises no event and
    // leaves the old one in place.
    for (int m : {-1, 13, 98, 100})
        s.SetMonth(m);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(s.Month(), 0);
    for (int m : {5, 0, 12, 99, 1})
        s.SetMonth(m);
    // Each old value is the new value of the pair before; the first 0 is the month a fresh object
    // starts with.
    const std::vector<std::pair<int, int>> expected {{0, 5}, {5, 0}, {0, 12}, {12, 99}, {99, 1}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(s.Month(), 1);
}

TEST_F(SettingsTest, DateChangeEvent)
{
    TBrySettings s;
    std::vector<std::pair<TDate, TDate>> events;
    s.OnDateChange = [&](TBrySettings *, TDate Old, TDate New) { events.emplace_back(Old, New); };
    s.SetDate(20240105);
    s.SetDate(20240229);
    // The first old date is 0, the value before any date was set.
    const std::vector<std::pair<TDate, TDate>> expected {{0, 20240105}, {20240105, 20240229}};
    EXPECT_EQ(events, expected);
}

TEST_F(SettingsTest, WorkingPeriod)
{
    // A month to set, then the period and the first and last period of the range expected for it.
    struct Case {
        int Month;
        TObdobie Obdobie, Od, Do;
    };
    // A period is year * 100 + month, so May gives 2023 * 100 + 5 = 202305. For 99 the single
    // period follows the date's month, 202303, while the range runs from 202300 to 202312. Month 0
    // is a period of its own and does not widen the range.
    const Case cases[] = {
        {99, 202303, 202300, 202312},
        {0, 202300, 202300, 202300},
        {5, 202305, 202305, 202305},
        {12, 202312, 202312, 202312},
    };
    TBrySettings s;
    s.SetYear(2023);
    // March differs from the other months tried, so a date that leaked into the cases other than
    // 99 would show.
    s.SetDate(20230315);
    for (const Case &c : cases) {
        s.SetMonth(c.Month);
        EXPECT_EQ(s.Obdobie(), c.Obdobie) << c.Month;
        EXPECT_EQ(s.ObdobieOd(), c.Od) << c.Month;
        EXPECT_EQ(s.ObdobieDo(), c.Do) << c.Month;
    }
}

TEST_F(SettingsTest, LockedPeriod)
{
    TBrySettings s;
    s.SetYear(2023);
    s.SetMonth(5);
    s.SetLockedObdobie(202304);
    // The lock includes the period it names: 202304 leaves May open, 202305 closes it.
    EXPECT_FALSE(s.IsPeriodLocked());
    s.SetLockedObdobie(202305);
    EXPECT_TRUE(s.IsPeriodLocked());
    // The whole year is locked only when December is.
    s.SetMonth(99);
    // The lock is still 202305, and the year's last period, 202312, lies beyond it.
    EXPECT_FALSE(s.IsPeriodLocked());
    s.SetLockedObdobie(202312);
    EXPECT_TRUE(s.IsPeriodLocked());
    // A read-only database locks everything.
    s.SetLockedObdobie(0);
    bool readOnly = true;
    // The callback reads the local variable by reference and is asked again at each check, so
    // changing the variable is enough to change the next answer. The period lock was set to 0
    // first, so only the callback can lock here.
    s.IsDatabaseReadOnly = [&] { return readOnly; };
    EXPECT_TRUE(s.IsPeriodLocked());
    readOnly = false;
    EXPECT_FALSE(s.IsPeriodLocked());
}

TEST_F(SettingsTest, DataDirFallsBackToDocumentsAndIsCreated)
{
    TBrySettings s;
    const std::string docs = Local(Home) + "/Documents/";
    const std::string data = docs + "Účtovníctvo BRY/"_cp;
    // The getter creates the folder as a side effect, so it has to run before the check that the
    // folder exists.
    EXPECT_EQ(s.DataDir(), data);
    EXPECT_TRUE(QDir(cp1250::ToQString(data)).exists());
    EXPECT_EQ(s.ArchDir(), data + "Archív/"_cp);
    EXPECT_TRUE(QDir(cp1250::ToQString(data + "Archív"_cp)).exists());

    // An existing directory is kept, written with either slash.
    const std::string other = Local(Dir.path()) + "/iné"_cp;
    // Must exist before it is set, because a directory that is not there is replaced by the
    // fallback.
    ASSERT_TRUE(QDir().mkpath(cp1250::ToQString(other)));
    std::string windowsStyle = other;
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    s.SetDataDir(windowsStyle);
    // The getter returns forward slashes and adds the closing one, so callers can append a file
    // name directly.
    EXPECT_EQ(s.DataDir(), other + "/");
    // As long as no archive directory is set, it follows the data directory; SetArchDir below ends
    // that.
    EXPECT_EQ(s.ArchDir(), other + "/Archív/"_cp);
    s.SetArchDir(other);
    EXPECT_EQ(s.ArchDir(), other + "/");

    // A deleted folder falls back again.
    ASSERT_TRUE(QDir(cp1250::ToQString(other)).removeRecursively());
    EXPECT_EQ(s.DataDir(), data);
    // Both settings pointed to the deleted folder, so the archive falls back to its place under
    // the data directory's own fallback.
    EXPECT_EQ(s.ArchDir(), data + "Archív/"_cp);
}

TEST_F(SettingsTest, DataDirThatCannotBeCreatedThrows)
{
    // "Documents" is a file, so nothing can be created below it.
    QFile blocker(Home + QStringLiteral("/Documents"));
    // Opening for writing creates the empty file that blocks the path.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TBrySettings s;
    EXPECT_THROW(s.DataDir(), std::system_error);
    // The archive's default lies inside the data directory, so it fails for the same reason.
    EXPECT_THROW(s.ArchDir(), std::system_error);
}

// The date code reaches the working year, date and period through global hooks, which a living
// settings object fills in.
TEST_F(SettingsTest, HooksReportTheWorkingState)
{
    {
        TBrySettings s;
        s.SetYear(2021);
        s.SetMonth(99);
        s.SetDate(20210704);
        ASSERT_TRUE(CurrentYearHook);
        EXPECT_EQ(CurrentYearHook(), 2021);
        EXPECT_EQ(CurrentDateHook(), 20210704u);
        // With month 99 the period takes its month from the date, 20210704, hence 202107.
        EXPECT_EQ(CurrentObdobieHook(), 202107u);
        TDate d = 0;
        // The text has no year, so it is taken from the working state: 5 March becomes 20210305.
        ASSERT_TRUE(TextToDate("5.3", d));
        EXPECT_EQ(d, 20210305u);
    }
    // The hooks must be empty once the object is gone, or a later call would reach a destroyed
    // object.
    EXPECT_FALSE(CurrentYearHook);
    EXPECT_FALSE(CurrentDateHook);
    EXPECT_FALSE(CurrentObdobieHook);
}

TEST_F(SettingsTest, UnusableStoreFailsSilently)
{
    // The configuration location is a file: nothing can be stored there.
    const QString blocked = Dir.path() + QStringLiteral("/blocked");
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Overrides the path from SetUp and has to come before the settings object is built; the next
    // test's SetUp sets it back.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocked);
    TBrySettings s;
    EXPECT_NO_THROW(s.SetLastUser("peter"));
    EXPECT_NO_THROW(s.WriteInteger("N", 5));
    // Reading from the unusable store still gives the caller's default.
    EXPECT_EQ(s.ReadInteger("Missing", 3), 3);
    EXPECT_TRUE(QFileInfo(blocked).isFile());
    // The blocking file must remain an empty file, neither written to nor replaced by a directory.
    EXPECT_EQ(QFileInfo(blocked).size(), 0);
}

} // namespace
