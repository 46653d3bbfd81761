// TFrmMain: the main window. It owns the current database while the program
// runs: opens the file named at start or handed over by a second launch,
// runs the open sequence (open, login, version check and upgrade), keeps the
// title, the status bar and the progress display, offers the file commands,
// logs SQL through the script's print and shows database errors and
// unexpected exceptions without ending the program.
//
// Layout (at 96 pixels per inch, client area 870 x 474): the left panel with
// the period combo and the menu tree, a splitter, the client area where the
// table browser goes, and the four-panel status bar, over which the progress
// bar lies while an operation runs.
//
// Commands whose work belongs to other parts of the program (the settings
// form, printing, synchronisation, archives, the work date and the period
// lock) are in the menu from the start and stay disabled until their part
// plugs its work into Commands.
#pragma once

#include "uDatabase.h"
#include "uFrm_Base.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QSplitter;
class QTimer;
class QTreeWidget;
class TBryDatabase;
class TFileDialog;
class TInstanceServer;
class TMainStatusBar;
class TUserLogin;

// Texts of the main window (Windows-1250).
extern const char *const kNotReplacedText;         // "Existujúcu databázu sa nepodarilo nahradiť. ..."
extern const char *const kNewDatabaseCaption;      // "Nové účtovníctvo"
extern const char *const kFileExistsText;          // "Súbor už existuje. Zadajte iné meno súboru."
extern const char *const kFileExistsCaption;       // "Existujúci súbor"
extern const char *const kCloseOtherWindowsText;   // "Zatvorte prosím všetky okná programu okrem hlavného a akciu zopakujte."
extern const char *const kAbortQuestionText;       // "Želáte si prerušiť prebiehajúcu operáciu?"
extern const char *const kAbortQuestionCaption;    // "Prerušenie"
extern const char *const kNoAbortText;             // "Prebiehajúca operácia nepodporuje prerušenie."
extern const char *const kPatchQuestionText;       // "Spustili ste opravný skript. ..."
extern const char *const kUnexpectedErrorText;     // "Počas behu programu sa vyskytla neočakávaná chyba: \"%1.\"..."
extern const char *const kArchivesNotYetText;      // restoring archives is not available yet
extern const char *const kSynchroCaption;          // "Synchronizácia"
extern const char *const kSynchroIntroText;        // "Táto funkcia slúži predovšetkým na skopírovanie záznamov ..."
extern const char *const kSynchroSameFileText;     // "Zvolená databáza je práve otvorená."
extern const char *const kSynchroUpToDateText;     // "Všetky zvolené zoznamy sú aktuálne; synchronizácia nie je potrebná."

class TFrmMain : public TBaseForm
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TFrmMain")
    Q_PROPERTY(QObject *ActiveEvid READ ActiveEvidObject)
    // Written by scripts: the text of status panel 1.
    Q_PROPERTY(QString StatusText READ StatusTextValue WRITE SetStatusTextValue)

public:
    // CommandLineFile: the file the command line names (opened once the
    // window is shown), empty for none.
    explicit TFrmMain(const QString &CommandLineFile = QString(), QWidget *Parent = nullptr);
    ~TFrmMain() override;

    // The components.
    QMenuBar *Menu;
    QMenu *mnuFile;
    QAction *mnuFNew;
    QAction *mnuFOpen;
    QAction *mnuFSynchro;
    QAction *mnuFClose;
    QAction *mnuFSaveArch;
    QAction *mnuFOpenArch;
    QAction *mnuFAutoArch;
    QAction *mnuFSettings;
    QAction *mnuPrint;
    QMenu *mnuFunc;
    QAction *mnuTSynchro;
    QAction *mnuELockMesiac;
    QAction *mnuEWorkDate;
    QMenu *mnuHelp;
    QAction *mnuHTheme;
    QAction *mnuHAbout;
    QWidget *pnlLeft;
    QComboBox *cmbObdobie;
    QTreeWidget *Tree;
    QSplitter *Splitter;
    QWidget *pnlClient;
    TMainStatusBar *stbMain;
    QProgressBar *progress;
    QLabel *imgLock;
    QTimer *TimerUpgrade;
    QTimer *TimerDate;
    QList<QIcon> Images;

    // The work of commands that other parts of the program carry out; a
    // command stays disabled while its work is not set.
    struct TCommands
    {
        std::function<void()> Settings;        // mnuFSettings, and a new database's first settings
        std::function<void()> Print;           // mnuPrint
        // Copies what is missing or different from Source into Target (the
        // current database), letting the user choose what when something
        // differs (mnuFSynchro, mnuTSynchro, the automatic synchronisation).
        enum TSynchroResult { srFailed, srNothingDiffers, srCancelled, srChanged };
        std::function<TSynchroResult(TBryDatabase &Source, TBryDatabase &Target)> Synchronise;
        std::function<void()> LockPeriod;      // mnuELockMesiac
        std::function<void()> WorkDate;        // mnuEWorkDate
        std::function<void()> SaveArchive;     // mnuFSaveArch
        // Restores a database from an archive (mnuFOpenArch, the command line).
        std::function<void(const std::string &ArchiveFile)> RestoreArchive;
        // Archives the current database when automatic archiving is on;
        // also enables mnuFAutoArch.
        std::function<void()> AutoArchive;
        // The copy made before an upgrade; unset: the open sequence's own.
        std::function<bool(TBryDatabase &Database)> UpgradeBackup;
    } Commands;

    // Operations other parts call.
    // Opens FileName as the current database (archiving and closing the
    // previous one first).
    void LoadDatabase(const std::string &FileName, bool Initialize, bool CreateEmpty, bool BackupBeforeUpgrade);
    // The open sequence on any application database; OnDone(Database,
    // IsNew, Failed) ends it (not called when Database has the file open).
    using TOpenDone = std::function<void(TBryDatabase *Database, bool IsNew, bool Failed)>;
    void OpenDatabase(TBryDatabase &Database, const std::string &FileName, bool Initialize, bool CreateEmpty,
                      bool BackupBeforeUpgrade, const TOpenDone &OnDone);
    void CloseActiveEvid();
    void UpdateControls();
    void UpdateStatusBar();
    void UpdateTitle(bool ShowYear);
    // Hands a line to the script's print function (nothing when it has none).
    void LuaPrint(const std::string &Text);
    // Opens a database, restores an archive or runs a repair script.
    void OpenFile(const std::string &FileName, bool AtStart);

    // The table browser right of the splitter, or none.
    QWidget *ActiveEvid() const { return FActiveEvid; }
    void SetStatusText(const std::string &Text);
    // True while the open sequence runs.
    bool Opening() const { return FOpening; }
    bool FirstRun() const { return FFirstRun; }
    // The instance hand-over of a second launch.
    TInstanceServer *InstanceServer() const { return FInstanceServer.get(); }

    // Event handlers (named as the window's).
    void mnuFNewClick();
    void mnuFOpenClick();
    // Sender mnuFClose (the menu item itself) forgets LastFile.
    void mnuFCloseClick(QObject *Sender);
    void mnuFSynchroClick();
    void mnuFSaveArchClick();
    void mnuFOpenArchClick();
    void mnuFAutoArchClick();
    void mnuFSettingsClick();
    void mnuPrintClick();
    void mnuToolClick();
    void mnuTSynchroClick();
    void mnuELockMesiacClick();
    void mnuEWorkDateClick();
    void mnuHThemeClick();
    void mnuHAboutClick();
    void TimerUpgradeTimer();
    void TimerDateTimer();
    void SplitterMoved();
    void stbMainDblClick(const QPoint &Point);
    void AppEventsHint(const QString &Hint);
    void AppEventsException(const std::string &Message);
    // A file handed over by a second launch.
    void InstanceRequest(const QString &File);

    // The unexpected-exception handler of TBryApplication.
    Q_INVOKABLE void HandleUnexpectedException(const QByteArray &Message);

    // The instance channel every new main window listens on; tests give each
    // window its own.
    static QString &InstanceChannel();

protected:
    bool event(QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

private:
    class TInputBlocker;

    void CreateMenu();
    void CreateLayout();
    void DeferredStart();
    void DatabaseOpened(TBryDatabase *Database, bool IsNew, bool Failed);
    void CloseDatabase(bool ForgetLastFile);
    void AutoArchiveDatabase();
    void ReadPeriodState();
    void AutoSynchro();
    void RunPatch(const std::string &FileName);
    // Synchronises the current database from FileName (opened, logged into
    // and upgraded like the current one).
    void SynchroniseFrom(const std::string &FileName);
    bool SelectedNodeHasPeriod() const;
    // New: the proposed name, the templates, the chosen target.
    void CreateNewDatabase(const std::string &Target, const std::string &Template);

    void LogSql(TSqlDatabase *Database, const std::string &Sql);
    void ShowDatabaseError(TSqlDatabase *Database, const std::string &Message, const std::string &Sql);

    void ProgressStart(int Max);
    void ProgressStep(int Position);
    void ProgressEnd();
    void ProgressText(const std::string &Text);
    void PlaceProgressBar();

    QObject *ActiveEvidObject() const;
    QString StatusTextValue() const;
    void SetStatusTextValue(const QString &Text);

    TBryDatabase &FDatabase;
    TUserLogin &FLogin;
    QString FCommandLineFile;
    QPointer<QWidget> FActiveEvid;
    // Database objects seen by the SQL log, numbered by their place here.
    std::vector<const TSqlDatabase *> FSqlLogDatabases;
    int32_t FPrintRef = -1;
    bool FOpening = false;
    bool FFirstRun = false;
    bool FBuildingMenu = false;
    bool FEraseBackground = true;
    bool FSilentSynchro = false;
    // Progress display.
    bool FMarquee = false;
    bool FCursorSet = false;
    bool FCancelAsked = false;
    TSqlProgressEvent FPreviousDatabaseProgress;
    std::unique_ptr<TInputBlocker> FInputBlocker;
    std::unique_ptr<TInstanceServer> FInstanceServer;
};
