/*
 * Reads and writes the stored settings as typed values and holds the working year, month and date
 * in memory. The data and archive directories are checked on each read and replaced by a created
 * default when they are missing. The period getters derive their result from the working state,
 * and the process-wide hooks report that state while the object that set them lives. The Text
 * variants convert between Windows-1250 strings and QString for the published properties.
 */
#include "uMainSettings.h"

#include "uCodec.h"
#include "uFileRoutines.h"
#include "uParsingMisc.h"

#include <QDir>
#include <QStandardPaths>

#include <system_error>

std::function<TDate()> CurrentDateHook;
std::function<TObdobie()> CurrentObdobieHook;

namespace {

// The settings object whose state the process-wide hooks report.
TBrySettings *HookOwner = nullptr;

// Dir with a trailing "/" when it names an existing directory, else empty.
std::string ExistingDir(std::string_view Dir)
{
    const std::string d = NormalizePath(Dir);
    if (d.empty() || !DirExists(ExcludeBackslashes(d)))
        return {};
    return IncludeBackslash(d);
}

// Creates Dir (and its parents) when missing; returns it with a trailing "/".
std::string ForceDir(const std::string &Dir)
{
    // mkpath also succeeds when the directory already exists, so only a real failure throws, with
    // the path in the message.
    if (!QDir().mkpath(cp1250::ToQString(Dir)))
        throw std::system_error(std::make_error_code(std::errc::io_error), Dir);
    return IncludeBackslash(Dir);
}

} // namespace

TBrySettings::TBrySettings(QObject *Parent)
    : TCustomSettings("Settings", Parent),
      FProductKey(std::make_unique<TCustomSettings>("")),
      FArchiveNameMask("Záloha yyyy-mm-dd - %1"_cp)
{
    // The object constructed last takes over the hooks.
    HookOwner = this;
    CurrentYearHook = [this] { return Year(); };
    CurrentDateHook = [this] { return Date(); };
    CurrentObdobieHook = [this] { return Obdobie(); };
}

TBrySettings::~TBrySettings()
{
    // The hooks capture the object, so they must go with it; an object that no longer owns them
    // leaves the newer owner's in place.
    if (HookOwner == this) {
        HookOwner = nullptr;
        CurrentYearHook = nullptr;
        CurrentDateHook = nullptr;
        CurrentObdobieHook = nullptr;
    }
}

std::string TBrySettings::AppDir() const
{
    return NormalizePath(FProductKey->ReadString("Path", ""));
}

void TBrySettings::SetAppDir(std::string_view Dir)
{
    FProductKey->WriteString("Path", NormalizePath(Dir));
}

std::string TBrySettings::DataDir() const
{
    std::string dir = ExistingDir(ReadString("DataDir", ""));
    if (dir.empty()) {
        const std::string documents = cp1250::FromQString(
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        // The default is not written back to the settings, so a stored directory that reappears,
        // say on a remounted drive, is used again.
        dir = ForceDir(IncludeBackslash(documents) + "Účtovníctvo BRY"_cp);
    }
    return dir;
}

void TBrySettings::SetDataDir(std::string_view Dir)
{
    WriteString("DataDir", NormalizePath(Dir));
}

std::string TBrySettings::ArchDir() const
{
    std::string dir = ExistingDir(ReadString("ArchDir", ""));
    // The fallback builds on DataDir, so one call may create both directories.
    if (dir.empty())
        dir = ForceDir(DataDir() + "Archív"_cp);
    return dir;
}

void TBrySettings::SetArchDir(std::string_view Dir)
{
    WriteString("ArchDir", NormalizePath(Dir));
}

std::string TBrySettings::ReportDir() const
{
    // The trailing "/" is taken off because the template brings its own: "/opt/bry/" gives
    // "/opt/bry/Report/".
    return IncludeBackslash(ExpandString("%1/Report", {ExcludeBackslashes(AppDir())}));
}

std::string TBrySettings::LastFile() const
{
    return NormalizePath(ReadString("LastFile", ""));
}

void TBrySettings::SetLastFile(std::string_view FileName)
{
    // Stored as given; LastFile normalizes the path when reading it.
    WriteString("LastFile", FileName);
}

bool TBrySettings::OpenLastFileOnStart() const { return ReadBool("OpenLastFileOnStart", true); }
void TBrySettings::SetOpenLastFileOnStart(bool Value) { WriteBool("OpenLastFileOnStart", Value); }
bool TBrySettings::AutoArchive() const { return ReadBool("AutoArchive", true); }
void TBrySettings::SetAutoArchive(bool Value) { WriteBool("AutoArchive", Value); }
bool TBrySettings::AutoComplete() const { return ReadBool("AutoComplete", true); }
void TBrySettings::SetAutoComplete(bool Value) { WriteBool("AutoComplete", Value); }
bool TBrySettings::AutoGridReload() const { return ReadBool("AutoGridReload", true); }
void TBrySettings::SetAutoGridReload(bool Value) { WriteBool("AutoGridReload", Value); }
bool TBrySettings::ToolbarCaptions() const { return ReadBool("ToolbarCaptions", true); }
void TBrySettings::SetToolbarCaptions(bool Value) { WriteBool("ToolbarCaptions", Value); }

std::string TBrySettings::LastUser() const
{
    return ReadString("LastUser", "admin");
}

void TBrySettings::SetLastUser(std::string_view Name)
{
    WriteString("LastUser", Name);
}

void TBrySettings::SetMonth(int Value)
{
    // 13 or -1 is dropped without an error, and the handler is not called.
    if (!(Value >= 0 && Value <= 12) && Value != 99)
        return;
    const int old = FMonth;
    FMonth = Value;
    // Called after the field has changed, so a handler that reads Month gets the new value;
    // setting the same month again calls it too.
    if (OnMonthChange)
        OnMonthChange(this, old, Value);
}

void TBrySettings::SetDate(TDate Value)
{
    const TDate old = FDate;
    FDate = Value;
    // Raised for every call, even with an unchanged date; the new date is already in place.
    if (OnDateChange)
        OnDateChange(this, old, Value);
}

TObdobie TBrySettings::Obdobie() const
{
    // The year is always the working year, never that of the date: year 2024, month 99 and a work
    // date of 15 May 2023 give May 2024.
    return EncodeObdobie(FYear, FMonth == 99 ? DateMonth(FDate) : FMonth);
}

TObdobie TBrySettings::ObdobieOd() const
{
    return FMonth == 99 ? EncodeObdobie(FYear, 0) : Obdobie();
}

TObdobie TBrySettings::ObdobieDo() const
{
    // For 2024 and month 99 the range runs from month 0, the opening state, to month 12; for month
    // 5 both ends are May 2024.
    return FMonth == 99 ? EncodeObdobie(FYear, 12) : Obdobie();
}

bool TBrySettings::IsPeriodLocked() const
{
    // The end of the range decides: locked up to June 2024, month 5 is locked but the whole year
    // 2024 is not. Without an IsDatabaseReadOnly callback the lock alone counts.
    return FLockedObdobie >= ObdobieDo() || (IsDatabaseReadOnly && IsDatabaseReadOnly());
}

int32_t TBrySettings::DayCount(TDate D)
{
    // 31 December 1899 gives 1 and 1 January 1900 gives 2.
    return DayNumber(D) - DayNumber(EncodeDate(1899, 12, 30));
}

int32_t TBrySettings::LastDateUpgrade() const
{
    const int32_t days = ReadInteger("LastDateUpgrade", 0);
    // 0 stands for "never stored", so a stored 0 also reads as today.
    return days != 0 ? days : DayCount(Today());
}

void TBrySettings::SetLastDateUpgrade(int32_t Days) { WriteInteger("LastDateUpgrade", Days); }
int32_t TBrySettings::DaysToUpgrade() const { return ReadInteger("DaysToUpgrade", 7); }
std::string TBrySettings::ProxyServer() const { return ReadString("ProxyServer", ""); }
bool TBrySettings::UpgradeEnabled() const { return ReadBool("UpgradeEnabled", false); }
int32_t TBrySettings::ReportZoom() const { return ReadInteger("ReportZoom", 0); }
void TBrySettings::SetReportZoom(int32_t Zoom) { WriteInteger("ReportZoom", Zoom); }

QString TBrySettings::AppDirText() const { return cp1250::ToQString(AppDir()); }
void TBrySettings::SetAppDirText(const QString &Dir) { SetAppDir(cp1250::FromQString(Dir)); }
QString TBrySettings::DataDirText() const { return cp1250::ToQString(DataDir()); }
void TBrySettings::SetDataDirText(const QString &Dir) { SetDataDir(cp1250::FromQString(Dir)); }
QString TBrySettings::ArchDirText() const { return cp1250::ToQString(ArchDir()); }
void TBrySettings::SetArchDirText(const QString &Dir) { SetArchDir(cp1250::FromQString(Dir)); }
QString TBrySettings::ReportDirText() const { return cp1250::ToQString(ReportDir()); }
QString TBrySettings::LastFileText() const { return cp1250::ToQString(LastFile()); }
void TBrySettings::SetLastFileText(const QString &FileName) { SetLastFile(cp1250::FromQString(FileName)); }
QString TBrySettings::LastUserText() const { return cp1250::ToQString(LastUser()); }
void TBrySettings::SetLastUserText(const QString &Name) { SetLastUser(cp1250::FromQString(Name)); }
QString TBrySettings::ArchiveNameMaskText() const { return cp1250::ToQString(FArchiveNameMask); }
void TBrySettings::SetArchiveNameMaskText(const QString &Mask) { FArchiveNameMask = cp1250::FromQString(Mask); }

TBrySettings &BrySettings()
{
    static TBrySettings settings;
    return settings;
}
