// The program's settings: the one settings object of the process.
//
// Stored values live in the key "Settings" below the product key (which holds
// only "Path", the program's directory) and are read on every access. The
// working state (year, month, work date, locked period) lives in memory only;
// the main window and the database set it. Scripts see the object as
// `Settings`, with the published properties below.
#pragma once

#include "uCustomSettings.h"
#include "uDateTime.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The work date and the working period, for the date and period edits; set
// while the settings object lives, empty otherwise. (The working year goes to
// CurrentYearHook of uDateTime.)
extern std::function<TDate()> CurrentDateHook;
extern std::function<TObdobie()> CurrentObdobieHook;

class TBrySettings : public TCustomSettings
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TBrySettings")
    Q_PROPERTY(QString AppDir READ AppDirText WRITE SetAppDirText)
    Q_PROPERTY(QString DataDir READ DataDirText WRITE SetDataDirText)
    Q_PROPERTY(QString ArchDir READ ArchDirText WRITE SetArchDirText)
    Q_PROPERTY(QString ReportDir READ ReportDirText)
    Q_PROPERTY(QString LastFile READ LastFileText WRITE SetLastFileText)
    Q_PROPERTY(bool OpenLastFileOnStart READ OpenLastFileOnStart WRITE SetOpenLastFileOnStart)
    Q_PROPERTY(bool AutoArchive READ AutoArchive WRITE SetAutoArchive)
    Q_PROPERTY(bool AutoComplete READ AutoComplete WRITE SetAutoComplete)
    Q_PROPERTY(bool AutoGridReload READ AutoGridReload WRITE SetAutoGridReload)
    Q_PROPERTY(bool ToolbarCaptions READ ToolbarCaptions WRITE SetToolbarCaptions)
    Q_PROPERTY(QString LastUser READ LastUserText WRITE SetLastUserText)
    Q_PROPERTY(QString ArchiveNameMask READ ArchiveNameMaskText WRITE SetArchiveNameMaskText)
    Q_PROPERTY(int Year READ Year WRITE SetYear)
    Q_PROPERTY(int Month READ Month WRITE SetMonth)
    Q_PROPERTY(uint Date READ Date WRITE SetDate)
    Q_PROPERTY(uint LockedObdobie READ LockedObdobie WRITE SetLockedObdobie)
    Q_PROPERTY(uint Obdobie READ Obdobie)
    Q_PROPERTY(uint ObdobieOd READ ObdobieOd)
    Q_PROPERTY(uint ObdobieDo READ ObdobieDo)

public:
    explicit TBrySettings(QObject *Parent = nullptr);
    ~TBrySettings() override;

    // Directories end with "/". DataDir and ArchDir fall back to
    // "<documents>/Účtovníctvo BRY/" and DataDir + "Archív/" when the stored
    // directory is empty or gone, creating them; a folder that cannot be
    // created throws std::system_error.
    std::string AppDir() const;
    void SetAppDir(std::string_view Dir);
    std::string DataDir() const;
    void SetDataDir(std::string_view Dir);
    std::string ArchDir() const;
    void SetArchDir(std::string_view Dir);
    std::string ReportDir() const;

    std::string LastFile() const;
    void SetLastFile(std::string_view FileName);
    bool OpenLastFileOnStart() const;
    void SetOpenLastFileOnStart(bool Value);
    bool AutoArchive() const;
    void SetAutoArchive(bool Value);
    bool AutoComplete() const;
    void SetAutoComplete(bool Value);
    bool AutoGridReload() const;
    void SetAutoGridReload(bool Value);
    bool ToolbarCaptions() const;
    void SetToolbarCaptions(bool Value);
    std::string LastUser() const;
    void SetLastUser(std::string_view Name);
    std::string ArchiveNameMask() const { return FArchiveNameMask; }
    void SetArchiveNameMask(std::string_view Mask) { FArchiveNameMask = Mask; }

    // The working state.
    int Year() const { return FYear; }
    void SetYear(int Value) { FYear = Value; }
    // 0 (the opening state), 1 to 12 or 99 (the whole year); anything else is
    // ignored. Every accepted value raises OnMonthChange.
    int Month() const { return FMonth; }
    void SetMonth(int Value);
    TDate Date() const { return FDate; }
    void SetDate(TDate Value);
    TObdobie LockedObdobie() const { return FLockedObdobie; }
    void SetLockedObdobie(TObdobie Value) { FLockedObdobie = Value; }
    // The working period; for the whole year the month of the work date.
    TObdobie Obdobie() const;
    // The range the working month covers: the whole year for month 99.
    TObdobie ObdobieOd() const;
    TObdobie ObdobieDo() const;
    // The working period lies in the locked part, or the database is read-only.
    bool IsPeriodLocked() const;

    // The update check.
    // Whole days since 30 December 1899; today when never stored.
    int32_t LastDateUpgrade() const;
    void SetLastDateUpgrade(int32_t Days);
    int32_t DaysToUpgrade() const;
    std::string ProxyServer() const;
    bool UpgradeEnabled() const;
    // The report preview's zoom.
    int32_t ReportZoom() const;
    void SetReportZoom(int32_t Zoom);

    // A date as the update check counts days: whole days since 30 December 1899.
    static int32_t DayCount(TDate D);

    std::function<void(TBrySettings *Sender, int OldMonth, int NewMonth)> OnMonthChange;
    std::function<void(TBrySettings *Sender, TDate OldDate, TDate NewDate)> OnDateChange;
    // Whether the current database is read-only; set by whoever owns it.
    std::function<bool()> IsDatabaseReadOnly;

private:
    QString AppDirText() const;
    void SetAppDirText(const QString &Dir);
    QString DataDirText() const;
    void SetDataDirText(const QString &Dir);
    QString ArchDirText() const;
    void SetArchDirText(const QString &Dir);
    QString ReportDirText() const;
    QString LastFileText() const;
    void SetLastFileText(const QString &FileName);
    QString LastUserText() const;
    void SetLastUserText(const QString &Name);
    QString ArchiveNameMaskText() const;
    void SetArchiveNameMaskText(const QString &Mask);

    std::unique_ptr<TCustomSettings> FProductKey;
    int FMonth = 0;
    int FYear = 0;
    TDate FDate = 0;
    TObdobie FLockedObdobie = 0;
    std::string FArchiveNameMask;
};

// The process's settings object, created on first use (start-up asks for it
// before any window exists) and freed when the program ends.
TBrySettings &BrySettings();
