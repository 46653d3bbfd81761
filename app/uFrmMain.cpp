/*
 * Runs the main window and takes the program's database from opening and logon to closing. Names
 * from the command line, the menu and other instances meet in LoadDatabase; OpenDatabase runs the
 * opening sequence and DatabaseOpened receives the result. Larger features hang on the optional
 * callbacks in Commands, and a missing one disables or skips its command. The constructor hooks
 * the window into the database, the settings and the shared Progress, and the destructor has to
 * unhook it. FOpening and Progress.Active hold off closing and outside requests while work is
 * running.
 */
#include "uFrmMain.h"

#include "uAppDir.h"
#include "uAppIcons.h"
#include "uBryApplication.h"
#include "uBryDatabase.h"
#include "uBryLua.h"
#include "uBryStart.h"
#include "uBryUserRights.h"
#include "uCodec.h"
#include "uCoreRoutines.h"
#include "uDateTime.h"
#include "uFileDialog.h"
#include "uFileRoutines.h"
#include "uFrmAbout.h"
#include "uFrmLogin.h"
#include "uFrmLua.h"
#include "uInstanceMessage.h"
#include "uMainSettings.h"
#include "uMainStatusBar.h"
#include "uMessageBox.h"
#include "uOpenSequence.h"
#include "uParsingMisc.h"
#include "uProgress.h"
#include "uReplaceFile.h"
#include "uUserLogin.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusTipEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <lua5.1/lua.hpp>

#include <algorithm>
#include <cmath>

const char *const kNotReplacedText = "Existujúcu databázu sa nepodarilo nahradiť. Môže byť otvorená iným programom."_cp;
const char *const kNewDatabaseCaption = "Nové účtovníctvo"_cp;
const char *const kFileExistsText = "Súbor už existuje. Zadajte iné meno súboru."_cp;
const char *const kFileExistsCaption = "Existujúci súbor"_cp;
const char *const kCloseOtherWindowsText = "Zatvorte prosím všetky okná programu okrem hlavného a akciu zopakujte."_cp;
const char *const kAbortQuestionText = "Želáte si prerušiť prebiehajúcu operáciu?"_cp;
const char *const kAbortQuestionCaption = "Prerušenie"_cp;
const char *const kNoAbortText = "Prebiehajúca operácia nepodporuje prerušenie."_cp;
const char *const kPatchQuestionText =
    "Spustili ste opravný skript. Opravný skript môže zmeniť alebo poškodiť Vaše dáta, preto sa uistite, že "
    "pochádza z dôveryhodného zdroja. Pred opravou si vždy zaarchivujte Vaše účtovníctvo. Želáte si spustiť "
    "opravný skript?"_cp;
const char *const kUnexpectedErrorText =
    "Počas behu programu sa vyskytla neočakávaná chyba: \"%1.\"\nZa vzniknutú situáciu sa ospravedlňujeme."_cp;
const char *const kArchivesNotYetText = "Obnovenie databázy z archívu zatiaľ nie je k dispozícii."_cp;
const char *const kSynchroCaption = "Synchronizácia"_cp;
const char *const kSynchroIntroText =
    "Táto funkcia slúži predovšetkým na skopírovanie záznamov z inej databázy do tejto. Najprv zvolíte databázu, "
    "z ktorej si želáte preniesť údaje. Potom sa zobrazia všetky záznamy, ktoré v tejto databáze chýbajú, "
    "prípadne sú rozdielne."_cp;
const char *const kSynchroSameFileText = "Zvolená databáza je práve otvorená."_cp;
const char *const kSynchroUpToDateText = "Všetky zvolené zoznamy sú aktuálne; synchronizácia nie je potrebná."_cp;

namespace {

constexpr const char *kErrorCaption = "Chyba";
constexpr const char *kWarningCaption = "Upozornenie";
constexpr int kDesignedTreeWidth = 200;
constexpr int kDesignedClientWidth = 870;
constexpr int kDesignedClientHeight = 474;
// How often a long operation lets the window repaint and notices Esc.
constexpr uint32_t kPumpInterval = 20;

const char *const kDatabaseFilter = "Účtovníctvo BRY|*.bry"_cp;
const char *const kArchiveFilter = "Archivované účtovníctvo BRY|*.bryarch"_cp;
const char *const kEmptyDatabaseFilter = "Prázdna databáza|*.bry"_cp;
const char *const kOpenDatabaseTitle = "Vyberte účtovníctvo na otvorenie"_cp;
const char *const kSaveDatabaseTitle = "Zadajte meno a umiestnenie nového účtovníctva"_cp;
const char *const kOpenArchiveTitle = "Vyberte archív, z ktorého sa účtovníctvo obnoví"_cp;
const char *const kSynchroDatabaseTitle = "Vyberte databázu, podľa ktorej sa bude synchronizovať"_cp;
const char *const kNewDatabaseName = "Nové účtovníctvo"_cp;
const char *const kRecordCountText = "%1 záznamov"_cp;

// Gives the extension in the form the callers compare it with: lower case and no dot, such as
// "bryarch".
std::string LowerExt(const std::string &FileName)
{
    return AnsiLowerCase(ExtractExt(FileName));
}

// Adds the accelerators the menu's items lack: each gets the first of its
// letters that no other item of the menu uses yet.
void AutoHotKeys(QMenu *Menu)
{
    // Works in two passes. The letters that captions bring along are all collected first, so that
    // a generated one cannot take a letter belonging to an item further down.
    QString Used;
    const QList<QAction *> Actions = Menu->actions();
    for (QAction *Action : Actions) {
        const QString Text = Action->text();
        const qsizetype Amp = Text.indexOf(QLatin1Char('&'));
        if (Amp >= 0 && Amp + 1 < Text.size())
            Used += Text[Amp + 1].toLower();
    }
    for (QAction *Action : Actions) {
        QString Text = Action->text();
        if (Action->isSeparator() || Text.contains(QLatin1Char('&')))
            continue;
        // An item whose letters are all taken already simply stays without an accelerator.
        for (qsizetype i = 0; i < Text.size(); ++i) {
            const QChar Letter = Text[i].toLower();
            if (Letter.isLetterOrNumber() && !Used.contains(Letter)) {
                Used += Letter;
                Text.insert(i, QLatin1Char('&'));
                Action->setText(Text);
                break;
            }
        }
    }
}

// Hints come as "short|long": the short part is the tooltip, the long one
// goes to the status bar.
void SetHint(QAction *Action, const QString &Hint)
{
    // "|Text" has its bar at 0, which gives an empty tooltip and "Text" for the status bar. A hint
    // without a bar serves as both.
    const qsizetype Bar = Hint.indexOf(QLatin1Char('|'));
    Action->setToolTip(Bar < 0 ? Hint : Hint.left(Bar));
    Action->setStatusTip(Bar < 0 ? Hint : Hint.mid(Bar + 1));
}

// The hourglass for as long as it lives.
class TWaitCursor
{
public:
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack. A copy would restore a second time and take off a
    // cursor that somebody else has set.
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

// The ordinary pointer while the user is asked something under an hourglass.
class TArrowCursor
{
public:
    // Lies on top of the hourglass, which shows again as soon as this object is gone.
    TArrowCursor() { QGuiApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~TArrowCursor() { QGuiApplication::restoreOverrideCursor(); }
    TArrowCursor(const TArrowCursor &) = delete;
    TArrowCursor &operator=(const TArrowCursor &) = delete;
};

} // namespace

// Holds back the user's input while an operation runs; an Esc is noted for
// the operation's next step.
class TFrmMain::TInputBlocker : public QObject
{
public:
    // The filter only notes the key. ProgressStep asks the question and clears the flag, so no
    // message box is opened from inside the filter.
    bool EscPressed = false;
    // While the operation asks the user something.
    bool Paused = false;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // The filter sits on the whole application, so without this the message box could not be
        // answered either.
        if (Paused)
            return QObject::eventFilter(Watched, Event);
        switch (Event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Escape)
                EscPressed = true;
            // Every key is swallowed, Esc included; otherwise it would also reach the focused
            // widget.
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        // Painting, timers and the like pass through, so the window keeps redrawing whenever the
        // operation pumps events.
        default:
            return QObject::eventFilter(Watched, Event);
        }
    }
};

// ---------------------------------------------------------------------------
// FormCreate

TFrmMain::TFrmMain(const QString &CommandLineFile, QWidget *Parent)
    : TBaseForm(QStringLiteral("FrmMain"), Parent,
                Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      FDatabase(BryDatabase()),
      FLogin(BryLogin()),
      FCommandLineFile(CommandLineFile),
      FInputBlocker(std::make_unique<TInputBlocker>())
{
    TBrySettings &Settings = BrySettings();
    // Has to be read before SetAppDir below stores a directory; after that no run would look like
    // the first.
    FFirstRun = Settings.AppDir().empty();

    // The widgets come before the hooks: handlers such as OnDateChange lead to UpdateStatusBar,
    // which needs the status bar and the left panel.
    CreateMenu();
    CreateLayout();
    Images = TreeImages();

    FDatabase.OnError = [this](TSqlDatabase *Sender, const std::string &Message, const std::string &Sql) {
        ShowDatabaseError(Sender, Message, Sql);
    };
    FDatabase.OnTrace = [this](TSqlDatabase *Sender, const std::string &Sql) { LogSql(Sender, Sql); };

    Progress.OnBegin = [this](TProgress *, int Max) { ProgressStart(Max); };
    Progress.OnEnd = [this](TProgress *) { ProgressEnd(); };
    Progress.OnPosition = [this](TProgress *, int Position) { ProgressStep(Position); };
    Progress.OnText = [this](TProgress *, const std::string &Text) { ProgressText(Text); };
    Progress.Delay = 300;

    Settings.OnDateChange = [this](TBrySettings *, TDate, TDate) { UpdateStatusBar(); };
    // Asks the database at each call, so the settings hold no answer that opening or closing would
    // make stale.
    Settings.IsDatabaseReadOnly = [this] { return FDatabase.Opened() && FDatabase.ReadOnly(); };
    Settings.SetDate(Today());
    Settings.SetAppDir(AppDir());
    mnuFAutoArch->setChecked(Settings.AutoArchive());

    TimerUpgrade = new QTimer(this);
    TimerUpgrade->setObjectName(QStringLiteral("TimerUpgrade"));
    // Not started here: DeferredStart does that when the settings call for a check.
    TimerUpgrade->setInterval(60000);
    connect(TimerUpgrade, &QTimer::timeout, this, &TFrmMain::TimerUpgradeTimer);
    TimerDate = new QTimer(this);
    TimerDate->setObjectName(QStringLiteral("TimerDate"));
    TimerDate->setInterval(30000);
    connect(TimerDate, &QTimer::timeout, this, &TFrmMain::TimerDateTimer);
    TimerDate->start();

    // Scripts build their dialogs on the program's own form class.
    TBryLua::RegisterClass("TForm", true,
                           [](QObject *Owner) -> QObject * { return new TFrmLua(qobject_cast<QWidget *>(Owner)); });
    if (BryLua) {
        BryLua->RegisterMainObjects(&Settings, this);
        BryLua->InstallRunHooks();
        // LuaPrint calls the function through this reference. While there is none, FPrintRef stays
        // negative and LogSql writes nothing.
        if (BryLua->PushGlobalFunction("print"))
            FPrintRef = BryLua->RefFunction();
    }

    TBryApplication::SetExceptionHandler(this);
    FInstanceServer = std::make_unique<TInstanceServer>(InstanceChannel());
    FInstanceServer->OnRequest = [this](const QString &File) { InstanceRequest(File); };

    // Runs once the window is shown and the event loop has started.
    QMetaObject::invokeMethod(this, [this] { DeferredStart(); }, Qt::QueuedConnection);
    UpdateControls();
}

// The order counts. Archiving needs the database still open, so it comes before Close, and the
// logout follows. Then the hooks are cleared, since a later call from the database, the settings
// or Progress would run into a destroyed window.
TFrmMain::~TFrmMain()
{
    // FormDestroy: the database outlives the window, the window's hooks do not.
    AutoArchiveDatabase();
    FDatabase.Close();
    FLogin.Logout();
    FDatabase.OnError = nullptr;
    FDatabase.OnTrace = nullptr;
    // An operation of unknown length is still on and has put its own handler into the database;
    // the earlier one is handed back.
    if (FMarquee)
        FDatabase.SetOnProgress(FPreviousDatabaseProgress);
    Progress.OnBegin = nullptr;
    Progress.OnEnd = nullptr;
    Progress.OnPosition = nullptr;
    Progress.OnText = nullptr;
    TBrySettings &Settings = BrySettings();
    Settings.OnDateChange = nullptr;
    Settings.IsDatabaseReadOnly = nullptr;
    // qApp is null once the application object is gone, and then there is nothing to take the
    // filter from.
    if (qApp)
        qApp->removeEventFilter(FInputBlocker.get());
    // Balances the cursor ProgressStart has set when ProgressEnd never came.
    if (FCursorSet)
        QGuiApplication::restoreOverrideCursor();
    TBryApplication::SetExceptionHandler(nullptr);
}

QString &TFrmMain::InstanceChannel()
{
    // The reference lets a caller put another name here. It has to happen before the window is
    // built, because the constructor reads the name once for its server.
    static QString channel = InstanceChannelName();
    return channel;
}

void TFrmMain::CreateMenu()
{
    Menu = new QMenuBar(this);
    Menu->setObjectName(QStringLiteral("Menu"));
    // Keeps the menu inside the window even on desktops that would move it to a global bar.
    Menu->setNativeMenuBar(false);

    // Makes one menu item. Name becomes the object name, an empty Hint sets no tips, and a null
    // Click leaves the action unconnected for callers that need a handler of another shape, as
    // mnuFClose does.
    auto Item = [this](QMenu *Parent, const char *Name, const QString &Caption, const QString &Hint,
                       void (TFrmMain::*Click)()) {
        auto *Action = new QAction(Caption, this);
        Action->setObjectName(QString::fromLatin1(Name));
        if (!Hint.isEmpty())
            SetHint(Action, Hint);
        if (Click)
            connect(Action, &QAction::triggered, this, Click);
        Parent->addAction(Action);
        // Shortcuts work while the window is active, menus open or not.
        addAction(Action);
        return Action;
    };

    mnuFile = Menu->addMenu(QStringLiteral("&Bry"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFNew = Item(mnuFile, "mnuFNew", QStringLiteral("&Nové"), QStringLiteral("|Vytvorí novú databázu účtovníctva BRY"),
                   &TFrmMain::mnuFNewClick);
    mnuFOpen = Item(mnuFile, "mnuFOpen", QStringLiteral("&Otvoriť"),
                    QStringLiteral("|Otvorí existujúcu databázu účtovníctva BRY"), &TFrmMain::mnuFOpenClick);
    mnuFOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuFSynchro = Item(mnuFile, "mnuFSynchro", QStringLiteral("Synchronizovať"),
                       QStringLiteral("|Zosynchronizuje zoznamy databázy so zoznamami inej užívateľskej databázy"),
                       &TFrmMain::mnuFSynchroClick);
    mnuFClose = Item(mnuFile, "mnuFClose", QStringLiteral("&Zatvoriť"), QString(), nullptr);
    // Passes the item itself, by which mnuFCloseClick recognises that the user wants the last file
    // forgotten.
    connect(mnuFClose, &QAction::triggered, this, [this] { mnuFCloseClick(mnuFClose); });
    mnuFile->addSeparator();
    mnuFSaveArch = Item(mnuFile, "mnuFSaveArch", QStringLiteral("&Archivovať"),
                        QStringLiteral("|Zkomprimuje a zaarchivuje aktuálnu databázu"), &TFrmMain::mnuFSaveArchClick);
    mnuFSaveArch->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    mnuFOpenArch = Item(mnuFile, "mnuFOpenArch", QStringLiteral("Obnoviť z a&rchívu"),
                        QStringLiteral("|Rozkomprimuje zaarchivovanú databázu účtovníctva a otvorí ju"),
                        &TFrmMain::mnuFOpenArchClick);
    mnuFAutoArch = Item(mnuFile, "mnuFAutoArch", QStringLiteral("Automatická archivácia"),
                        QStringLiteral("|Automaticky zaarchivuje aktuálnu databázu pri ukončení práce"),
                        &TFrmMain::mnuFAutoArchClick);
    mnuFAutoArch->setCheckable(true);
    mnuFile->addSeparator();
    mnuFSettings = Item(mnuFile, "mnuFSettings", QStringLiteral("N&astavenie"),
                        QStringLiteral("|Zobrazí nastavenie účtovníctva, ako účtovný rok, údaje správcu a "
                                       "spoločenstva, a iné"),
                        &TFrmMain::mnuFSettingsClick);

    // An action directly on the bar, with no menu below it, so it cannot go through Item, which
    // adds to a QMenu.
    mnuPrint = new QAction(QStringLiteral("&Tlač"), this);
    mnuPrint->setObjectName(QStringLiteral("mnuPrint"));
    connect(mnuPrint, &QAction::triggered, this, &TFrmMain::mnuPrintClick);
    Menu->addAction(mnuPrint);

    mnuFunc = Menu->addMenu(QStringLiteral("&Nástroje"));
    mnuFunc->setObjectName(QStringLiteral("mnuFunc"));
    // The caption of the lock item depends on the period, so it is set each time just before the
    // menu opens.
    connect(mnuFunc, &QMenu::aboutToShow, this, &TFrmMain::mnuToolClick);
    mnuTSynchro = Item(mnuFunc, "mnuTSynchro", QStringLiteral("Synchronizácia"),
                       QStringLiteral("|Zosynchronizuje zoznamy s preddefinovanými zoznamami od výrobcu"),
                       &TFrmMain::mnuTSynchroClick);
    mnuELockMesiac = Item(mnuFunc, "mnuELockMesiac", QStringLiteral("Zam&knúť obdobie"), QString(),
                          &TFrmMain::mnuELockMesiacClick);
    mnuEWorkDate = Item(mnuFunc, "mnuEWorkDate", QStringLiteral("Pracovný &dátum"), QString(),
                        &TFrmMain::mnuEWorkDateClick);
    // Runs once all the items are in. "Zam&knúť obdobie" and "Pracovný &dátum" hold k and d, so
    // "Synchronizácia" gets its first letter, s.
    AutoHotKeys(mnuFunc);

    mnuHelp = Menu->addMenu(QStringLiteral("Po&moc"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHTheme = Item(mnuHelp, "mnuHTheme", QStringLiteral("&Témy pomocníka"), QString(), &TFrmMain::mnuHThemeClick);
    mnuHAbout = Item(mnuHelp, "mnuHAbout", QStringLiteral("&O programe"), QString(), &TFrmMain::mnuHAboutClick);
}

void TFrmMain::CreateLayout()
{
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->setMenuBar(Menu);

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setHandleWidth(3);
    Splitter->setOpaqueResize(true);
    Splitter->setChildrenCollapsible(true);

    pnlLeft = new QWidget(Splitter);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    // Narrower than this the panel snaps shut.
    pnlLeft->setMinimumWidth(100);
    pnlLeft->setMinimumHeight(380);
    auto *LeftLayout = new QVBoxLayout(pnlLeft);
    LeftLayout->setContentsMargins(0, 0, 0, 0);
    LeftLayout->setSpacing(3);
    cmbObdobie = new QComboBox(pnlLeft);
    cmbObdobie->setObjectName(QStringLiteral("cmbObdobie"));
    cmbObdobie->setMaxVisibleItems(16);
    LeftLayout->addWidget(cmbObdobie);
    Tree = new QTreeWidget(pnlLeft);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setHeaderHidden(true);
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The selection stays visible while the focus is elsewhere.
    QPalette TreePalette = Tree->palette();
    // Copies the active colours to the inactive group, which Qt uses when the window has lost the
    // focus.
    TreePalette.setColor(QPalette::Inactive, QPalette::Highlight, TreePalette.color(QPalette::Active, QPalette::Highlight));
    TreePalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         TreePalette.color(QPalette::Active, QPalette::HighlightedText));
    Tree->setPalette(TreePalette);
    LeftLayout->addWidget(Tree, 1);

    pnlClient = new QWidget(Splitter);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    auto *ClientLayout = new QVBoxLayout(pnlClient);
    ClientLayout->setContentsMargins(0, 0, 0, 0);

    Splitter->addWidget(pnlLeft);
    Splitter->addWidget(pnlClient);
    // Index 0 is the left panel and 1 the client panel. Only the left one may be folded away, and
    // the stretch factors 0 and 1 give extra width to the client panel alone.
    Splitter->setCollapsible(1, false);
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    const int TreeWidth = BrySettings().ReadSize("TreeWidth", kDesignedTreeWidth);
    // The client panel gets what the tree and the handle leave: with a tree of 200 and a handle of
    // 3 that is 870 - 200 - 3 = 667.
    Splitter->setSizes({TreeWidth, kDesignedClientWidth - TreeWidth - Splitter->handleWidth()});
    connect(Splitter, &QSplitter::splitterMoved, this, &TFrmMain::SplitterMoved);
    Layout->addWidget(Splitter, 1);

    stbMain = new TMainStatusBar(4, this);
    stbMain->setObjectName(QStringLiteral("stbMain"));
    // Starting widths only; UpdateStatusBar works out the real ones when the window is shown,
    // resized or split differently.
    stbMain->SetPanelWidth(0, 200);
    stbMain->SetPanelWidth(1, 300);
    stbMain->SetPanelWidth(2, 100);
    stbMain->SetPanelWidth(3, 50);
    stbMain->OnDblClick = [this](TMainStatusBar *, const QPoint &Point) { stbMainDblClick(Point); };
    Layout->addWidget(stbMain);

    // No layout holds this bar. PlaceProgressBar lays it by hand over panel 1 of the status bar,
    // so it has to be placed again whenever the panels move.
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setTextVisible(false);
    progress->hide();

    imgLock = new QLabel(this);
    imgLock->setObjectName(QStringLiteral("imgLock"));
    imgLock->setPixmap(LockPicture());
    imgLock->setFixedSize(16, 16);
    imgLock->hide();

    // The menu bar takes its height from the window, so that height is added to leave the designed
    // 474 for the rest.
    resize(kDesignedClientWidth, kDesignedClientHeight + Menu->sizeHint().height());
}

// ---------------------------------------------------------------------------
// Start

void TFrmMain::DeferredStart()
{
    TBrySettings &Settings = BrySettings();
    // Compares day counts. With 14 days to wait and the last check on day 100, the timer starts
    // from day 114 on.
    if (Settings.UpgradeEnabled()
        && TBrySettings::DayCount(Today()) - Settings.LastDateUpgrade() >= Settings.DaysToUpgrade())
        TimerUpgrade->start();
    // A relative name is resolved here, before LoadDatabase stores it as the last file; a later
    // start may have another current directory.
    QString File = FCommandLineFile;
    if (!File.isEmpty())
        File = QFileInfo(File).absoluteFilePath();
    OpenFile(cp1250::FromQString(File), true);
}

// Decides what a name leads to. An archive goes to the restore command and a database to
// LoadDatabase. A repair script, or a name that does not exist, takes the branch for the last
// database instead, and the script runs at the very end, when that database is open.
void TFrmMain::OpenFile(const std::string &FileName, bool AtStart)
{
    // Lets the window draw itself before an opening that may take long.
    QCoreApplication::processEvents();
    raise();
    activateWindow();
    const bool Given = !FileName.empty() && FileExists(FileName);
    // The first run asks which database to open, unless the user has just
    // named one.
    if (FFirstRun) {
        // Cleared before the dialog comes up, so the first-run question is asked once however the
        // dialog ends.
        FFirstRun = false;
        if (!Given) {
            mnuFOpenClick();
            return;
        }
    }
    const std::string Ext = LowerExt(FileName);
    if (Given && Ext == "bryarch") {
        if (Commands.RestoreArchive)
            Commands.RestoreArchive(FileName);
        else
            MessageBox(this, kArchivesNotYetText, kWarningCaption, MB_OK | MB_ICONWARNING);
    } else if (Given && Ext != "brypatch") {
        LoadDatabase(FileName, false, false, true);
    } else {
        TBrySettings &Settings = BrySettings();
        const std::string Last = Settings.LastFile();
        const std::string LastExt = LowerExt(Last);
        // The last database is reopened at the start only. For a script that arrives later AtStart
        // is false and the open database simply stays. A last file that has vanished brings up the
        // open dialog in both cases.
        if (AtStart && Settings.OpenLastFileOnStart() && !Last.empty() && FileExists(Last) && LastExt != "bryarch"
            && LastExt != "brypatch")
            LoadDatabase(Last, false, false, true);
        else if (!Last.empty() && !FileExists(Last))
            mnuFOpenClick();
    }
    if (Given && Ext == "brypatch")
        RunPatch(FileName);
}

void TFrmMain::RunPatch(const std::string &FileName)
{
    // A repair script works on the open database and needs its user's right;
    // without a database nobody is there to hold it.
    if (!FDatabase.Opened() || !FLogin.LoggedIn()) {
        MessageBox(this, kNoRightText, kErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
    if (!FLogin.Rights().CheckRight(rights::LuaModules))
        return;
    // MB_DEFBUTTON2 makes No the default, so a stray Enter does not start the script.
    if (MessageBox(this, kPatchQuestionText, kWarningCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    if (!BryLua)
        return;
    const bool Ran = BryLua->LoadScript(FileName, ExtractNameOnly(FileName));
    // Drops whatever the script has left on the Lua stack, whether it succeeded or not, so that
    // nothing piles up from run to run.
    if (BryLua->State)
        lua_settop(BryLua->State, 0);
    if (Ran)
        UpdateControls();
}

void TFrmMain::InstanceRequest(const QString &File)
{
    // An open dialog may depend on the current database, so the request is refused and not kept.
    // The user has to close the dialog and repeat the action; a running operation, in contrast,
    // ends by itself and is waited for below.
    if (QApplication::activeModalWidget() || !isEnabled()) {
        raise();
        activateWindow();
        MessageBox(nullptr, kCloseOtherWindowsText, kWarningCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    // Not in the middle of opening a database or of a long operation: the
    // request waits until the window is free again.
    if (FOpening || Progress.Active()) {
        QTimer::singleShot(250, this, [this, File] { InstanceRequest(File); });
        return;
    }
    // raise and activateWindow do not bring back a minimised window, so it is restored first.
    if (isMinimized())
        showNormal();
    // A request without a name asks for nothing but the window itself.
    if (File.isEmpty()) {
        raise();
        activateWindow();
        return;
    }
    OpenFile(cp1250::FromQString(File), false);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TFrmMain::LoadDatabase(const std::string &FileName, bool Initialize, bool CreateEmpty, bool BackupBeforeUpgrade)
{
    // The open file again: nothing at all happens.
    if (!Initialize && FDatabase.Opened() && FDatabase.IsSameFile(FileName))
        return;
    // The old database is archived while it is still open, and the active window is closed before
    // the opening sequence takes over.
    AutoArchiveDatabase();
    CloseActiveEvid();
    TBrySettings &Settings = BrySettings();
    // Stored before the opening is tried, so a file that fails to open still counts as the last
    // one, and the file dialogs start in its directory.
    Settings.SetDataDir(ExtractDir(FileName));
    Settings.SetLastFile(FileName);
    OpenDatabase(FDatabase, FileName, Initialize, CreateEmpty, BackupBeforeUpgrade,
                 [this](TBryDatabase *Database, bool IsNew, bool Failed) { DatabaseOpened(Database, IsNew, Failed); });
}

// Opens any database, not just the window's own; SynchroniseFrom uses it for its source. OnDone is
// told of success and failure alike, but is not called when the file is open already. It runs
// before this method returns, while the opening scope still stands.
void TFrmMain::OpenDatabase(TBryDatabase &Database, const std::string &FileName, bool Initialize, bool CreateEmpty,
                            bool BackupBeforeUpgrade, const TOpenDone &OnDone)
{
    if (!Initialize && Database.Opened() && Database.IsSameFile(FileName))
        return;
    // Resets the flag and the cursor on every way out, an exception included. A flag left set
    // would make the window refuse to close and keep putting off requests.
    struct TOpeningScope {
        bool &Flag;
        TWaitCursor Cursor;
        explicit TOpeningScope(bool &F) : Flag(F) { Flag = true; }
        ~TOpeningScope() { Flag = false; }
    } Scope(FOpening);

    TOpenSequence Sequence;
    Sequence.Owner = this;
    // The logon asks the user something in the middle of the opening, so it gets the ordinary
    // pointer for that time.
    Sequence.Logon = [this](TUserLogin &Login) {
        TArrowCursor Arrow;
        return Logon(Login, this);
    };
    if (Commands.UpgradeBackup)
        Sequence.Backup = Commands.UpgradeBackup;
    const TOpenSequence::TResult Result =
        Sequence.Run(Database, FileName, Initialize, CreateEmpty, BackupBeforeUpgrade);
    // Failed is set for osFailed only; any other result that gets here is reported as a success.
    if (Result != TOpenSequence::osAlreadyOpen && OnDone)
        OnDone(&Database, Initialize, Result == TOpenSequence::osFailed);
}

void TFrmMain::DatabaseOpened(TBryDatabase *, bool IsNew, bool Failed)
{
    if (Failed) {
        // False keeps the last file remembered, so the next start can try it again.
        CloseDatabase(false);
        return;
    }
    // A new database gets a title without the year, and its settings are offered at once.
    if (IsNew) {
        UpdateTitle(false);
        CloseActiveEvid();
        if (Commands.Settings)
            Commands.Settings();
    }
    // Comes after the settings command, so that a year entered there is the one taken over.
    ReadPeriodState();
    UpdateControls();
    AutoSynchro();
}

void TFrmMain::ReadPeriodState()
{
    auto Cursor = FDatabase.Query("SELECT [Rok], [MesUzavierka] FROM [bry];");
    // A failed query or a table without a row leaves the year and the lock as they were.
    if (Cursor->Failed() || Cursor->Eof())
        return;
    TBrySettings &Settings = BrySettings();
    Settings.SetYear(static_cast<int>(Cursor->AsInt64(0)));
    Settings.SetLockedObdobie(static_cast<TObdobie>(Cursor->AsInt64(1)));
}

void TFrmMain::AutoSynchro()
{
    // The template's changes are brought in only once synchronising exists.
    if (!Commands.Synchronise || !FDatabase.Opened())
        return;
    // A database without the setting reads as 0 and so counts as older than a template with a
    // positive time.
    const int64_t Stored = StrToInt64Def(FDatabase.GetSetting("SynchroDatum", "0"), 0);
    int64_t TemplateTime = 0;
    // Only a newer template counts: with 500 stored, a file time of 500 does nothing and 501
    // starts the run. A template whose time cannot be read is passed over.
    if (!GetFileWriteTime(AppDir() + "bry.new", TemplateTime) || TemplateTime <= Stored)
        return;
    // Suppresses the message that everything is up to date, which nobody asked for here. The
    // handler works to its end before it returns, so the flag is needed for just this call, and
    // the catch resets it when an exception passes.
    FSilentSynchro = true;
    try {
        mnuTSynchroClick();
    } catch (...) {
        FSilentSynchro = false;
        throw;
    }
    FSilentSynchro = false;
    // Stores the template's own time and not the current one, as that is what the next opening
    // compares with. An exception skips this line, and the next opening tries again.
    FDatabase.SetSetting("SynchroDatum", Int64ToText(TemplateTime));
}

// Also cleans up after a failed opening and before a new database is made, so it may be called
// with nothing open. The active window goes first, then the archiving runs on the still open
// database, and only then is it closed and the user logged out.
void TFrmMain::CloseDatabase(bool ForgetLastFile)
{
    TBrySettings &Settings = BrySettings();
    if (ForgetLastFile)
        Settings.SetLastFile("");
    CloseActiveEvid();
    AutoArchiveDatabase();
    FDatabase.Close();
    FLogin.Logout();
    Settings.SetLockedObdobie(0);
    // Index 3 exists only with four entries or more; a shorter list keeps its selection.
    if (cmbObdobie->count() > 3)
        cmbObdobie->setCurrentIndex(3);
    UpdateControls();
}

// Checks for itself whether there is anything to do, so the callers need not ask. They have to
// call it before they close or replace the database.
void TFrmMain::AutoArchiveDatabase()
{
    if (Commands.AutoArchive && FDatabase.Opened())
        Commands.AutoArchive();
}

void TFrmMain::CloseActiveEvid()
{
    // Deleted at once and not later from the event loop, because the callers go straight on to
    // close or replace the database.
    if (FActiveEvid)
        delete FActiveEvid.data();
    FActiveEvid.clear();
    UpdateStatusBar();
    UpdateControls();
}

// ---------------------------------------------------------------------------
// File commands

void TFrmMain::mnuFNewClick()
{
    TBrySettings &Settings = BrySettings();
    const std::string DataDir = Settings.DataDir();
    std::string Proposed = DataDir + kNewDatabaseName;
    // A free name is sought only when the plain one is taken. Its extension is cut off again, so
    // Proposed is a bare name in both cases.
    if (FileExists(Proposed + ".bry"))
        Proposed = RemoveExt(UniqueFileName(Proposed, "bry", ""));

    // Filter and Templates grow together: entry 1 is the empty database and entry 2 belongs to
    // Templates[0]. A file that cannot be opened or queried is left out of both, or the later
    // entries would point to the wrong template.
    std::string Filter = kEmptyDatabaseFilter;
    std::vector<std::string> Templates;
    {
        TWaitCursor Wait;
        const QFileInfoList Files = QDir(cp1250::ToQString(AppDir()))
                                        .entryInfoList({QStringLiteral("*.new")}, QDir::Files, QDir::Name);
        for (const QFileInfo &Info : Files) {
            const std::string File = cp1250::FromQString(Info.absoluteFilePath());
            TSqliteDatabase Probe;
            if (!Probe.Open(File, false, false))
                continue;
            auto Cursor = Probe.Query("SELECT [Poznamka] FROM [bry];");
            if (Cursor->Failed())
                continue;
            std::string Description = Cursor->Eof() ? std::string() : std::string(Cursor->AsText(0));
            // An entry needs some text to be told by, so a template without a note goes by its
            // file name.
            if (Description.empty())
                Description = ExtractNameOnly(File);
            Filter += "|" + Description + "|*.bry";
            Templates.push_back(File);
        }
    }

    TFileDialog Dialog(TFileDialog::fdSave, this);
    Dialog.setObjectName(QStringLiteral("SaveDatabase"));
    Dialog.SetTitle(kSaveDatabaseTitle);
    Dialog.SetFilter(Filter);
    // Selects the first template when there is one, otherwise the empty database.
    Dialog.SetFilterIndex(Templates.empty() ? 1 : 2);
    Dialog.SetInitialDir(DataDir);
    Dialog.SetFileName(ExtractName(Proposed));
    // An existing file is never overwritten by a name typed into the
    // dialog, with or without its extension.
    Dialog.OnCanClose = [](TFileDialog &Sender, const std::string &Name) {
        if (FileExists(Name) || (LowerExt(Name) != "bry" && FileExists(Name + ".bry"))) {
            MessageBox(&Sender, kFileExistsText, kFileExistsCaption, MB_OK | MB_ICONWARNING);
            return false;
        }
        return true;
    };
    if (!Dialog.Execute())
        return;
    repaint();
    const std::string Chosen = Dialog.FileName();
    const int Index = Dialog.FilterIndex();
    // Waits until the dialog is confirmed, so cancelling leaves the open database alone. It has to
    // come before CreateNewDatabase, which may replace the very file that was open.
    CloseDatabase(false);
    // Anything but .bry gets the extension added: "Firma.2020" becomes "Firma.2020.bry". This is
    // the name OnCanClose has tested as its second case.
    const std::string Target = LowerExt(Chosen) == "bry" ? Chosen : Chosen + ".bry";
    // Turns the filter's number into a template: 2 gives Templates[0] and 3 gives Templates[1].
    // With 1, or 0 for a filter not in the list, the name stays empty and an empty database is
    // made.
    const std::string Template =
        Index >= 2 && static_cast<size_t>(Index - 2) < Templates.size() ? Templates[Index - 2] : std::string();
    CreateNewDatabase(Target, Template);
}

void TFrmMain::CreateNewDatabase(const std::string &Target, const std::string &Template)
{
    // A template is copied in under a temporary name and renamed into place;
    // an existing file is replaced the same way, and never while another
    // program has it open.
    bool Ready = true;
    // With no template and no file at the target there is nothing to replace, and Ready stays
    // true.
    if (!Template.empty())
        Ready = ReplaceDatabaseFile(Target, Template);
    else if (FileExists(Target))
        Ready = ReplaceDatabaseFile(Target, std::string());
    // LoadDatabase is not reached, so the last file still names the earlier database.
    if (!Ready) {
        CloseDatabase(false);
        MessageBox(this, kNotReplacedText, kNewDatabaseCaption, MB_OK | MB_ICONERROR);
        return;
    }
    // Both kinds are initialised as new. CreateEmpty is set only without a template, since
    // otherwise the copied file is already in place.
    LoadDatabase(Target, true, Template.empty(), true);
}

void TFrmMain::mnuFOpenClick()
{
    TFileDialog Dialog(TFileDialog::fdOpen, this);
    Dialog.setObjectName(QStringLiteral("OpenDatabase"));
    Dialog.SetTitle(kOpenDatabaseTitle);
    Dialog.SetFilter(kDatabaseFilter);
    Dialog.SetInitialDir(BrySettings().DataDir());
    // Nothing has been closed up to here, so cancelling keeps the current database open.
    if (Dialog.Execute() && !Dialog.FileName().empty())
        LoadDatabase(Dialog.FileName(), false, false, true);
}

void TFrmMain::mnuFCloseClick(QObject *Sender)
{
    // Only the menu's own item makes the program forget the last file; for any other sender it
    // stays remembered for the next start.
    CloseDatabase(Sender == mnuFClose);
}

void TFrmMain::mnuFSynchroClick()
{
    if (!Commands.Synchronise || !FLogin.Rights().CheckRight(rights::RunSynchro))
        return;
    if (MessageBox(this, kSynchroIntroText, kSynchroCaption, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return;
    TFileDialog Dialog(TFileDialog::fdOpen, this);
    Dialog.setObjectName(QStringLiteral("SynchroDatabase"));
    Dialog.SetTitle(kSynchroDatabaseTitle);
    Dialog.SetFilter(kDatabaseFilter);
    Dialog.SetInitialDir(BrySettings().DataDir());
    if (!Dialog.Execute() || Dialog.FileName().empty())
        return;
    // OpenDatabase would not notice this case: it compares the name with the database it is to
    // open, here a fresh source, and not with FDatabase.
    if (FDatabase.IsSameFile(Dialog.FileName())) {
        MessageBox(this, kSynchroSameFileText, kSynchroCaption, MB_OK | MB_ICONERROR);
        return;
    }
    SynchroniseFrom(Dialog.FileName());
}

// Opens the source beside the window's database, through the same sequence with its own logon, and
// gives both to the Synchronise command: the source first, the database to be changed second. The
// caller must have made sure that the command exists, as the callback uses it without asking.
void TFrmMain::SynchroniseFrom(const std::string &FileName)
{
    TBryDatabase Source;
    // Declared after Source, to which it is bound, and therefore destroyed before it.
    TUserLogin SourceLogin(Source);
    Source.Assign(FDatabase);
    OpenDatabase(Source, FileName, false, false, true, [this](TBryDatabase *Database, bool, bool Failed) {
        if (Failed)
            return;
        switch (Commands.Synchronise(*Database, FDatabase)) {
        case TCommands::srNothingDiffers:
            if (!FSilentSynchro)
                MessageBox(this, kSynchroUpToDateText, kSynchroCaption, MB_OK | MB_ICONINFORMATION);
            break;
        case TCommands::srChanged:
            UpdateControls();
            break;
        case TCommands::srFailed:
        case TCommands::srCancelled:
            break;
        }
    });
    // OpenDatabase has called the callback before returning, so the comparison is over and the
    // source no longer needed.
    Source.Close();
}

void TFrmMain::mnuFSaveArchClick()
{
    if (Commands.SaveArchive)
        Commands.SaveArchive();
}

void TFrmMain::mnuFOpenArchClick()
{
    if (!Commands.RestoreArchive)
        return;
    TFileDialog Dialog(TFileDialog::fdOpen, this);
    Dialog.setObjectName(QStringLiteral("OpenArchive"));
    Dialog.SetTitle(kOpenArchiveTitle);
    Dialog.SetFilter(kArchiveFilter);
    Dialog.SetInitialDir(BrySettings().ArchDir());
    if (!Dialog.Execute() || Dialog.FileName().empty())
        return;
    // Lets the closed dialog disappear from the screen before the restoring begins.
    QCoreApplication::processEvents();
    Commands.RestoreArchive(Dialog.FileName());
}

void TFrmMain::mnuFAutoArchClick()
{
    TBrySettings &Settings = BrySettings();
    Settings.SetAutoArchive(!Settings.AutoArchive());
    // Qt has already flipped the mark of a checkable item when the click arrives. It is set again
    // from the settings, so that it shows what they really hold.
    mnuFAutoArch->setChecked(Settings.AutoArchive());
}

void TFrmMain::mnuFSettingsClick()
{
    if (Commands.Settings)
        Commands.Settings();
}

void TFrmMain::mnuPrintClick()
{
    if (Commands.Print)
        Commands.Print();
}

void TFrmMain::mnuToolClick()
{
    // Both captions keep k as their letter, so the accelerators AutoHotKeys has given out in this
    // menu stay free of clashes.
    mnuELockMesiac->setText(BrySettings().IsPeriodLocked() ? QStringLiteral("Odom&knúť obdobie")
                                                           : QStringLiteral("Zam&knúť obdobie"));
}

void TFrmMain::mnuTSynchroClick()
{
    // AutoSynchro calls this directly, without a click, so a disabled menu item is no protection
    // and the command has to be checked here.
    if (!Commands.Synchronise || !FLogin.Rights().CheckRight(rights::RunSynchro))
        return;
    SynchroniseFrom(AppDir() + "bry.new");
}

void TFrmMain::mnuELockMesiacClick()
{
    if (Commands.LockPeriod)
        Commands.LockPeriod();
}

void TFrmMain::mnuEWorkDateClick()
{
    if (Commands.WorkDate)
        Commands.WorkDate();
}

void TFrmMain::mnuHThemeClick()
{
    ShowHelp(this);
}

void TFrmMain::mnuHAboutClick()
{
    // The menu text is reused without its accelerator mark: "&O programe" becomes "O programe".
    const std::string Caption = cp1250::FromQString(QString(mnuHAbout->text()).remove(QLatin1Char('&')));
    TFrmAbout About(Caption + " Ketra Bry", this);
    About.exec();
}

void TFrmMain::TimerUpgradeTimer()
{
    // Runs once per start; the check itself comes with the update download.
    TimerUpgrade->stop();
}

void TFrmMain::TimerDateTimer()
{
    // Polled and not announced: a row count that has changed since is picked up here at the
    // latest.
    UpdateStatusBar();
}

void TFrmMain::SplitterMoved()
{
    // Written under the name CreateLayout reads, so the next start begins with this width.
    BrySettings().WriteSize("TreeWidth", pnlLeft->width());
    UpdateStatusBar();
}

void TFrmMain::stbMainDblClick(const QPoint &Point)
{
    // Edge is where the date panel begins, the three panels before it plus 3. With widths of 200,
    // 300 and 100 a click has to lie to the right of 603.
    const int Edge = stbMain->PanelWidth(0) + stbMain->PanelWidth(1) + stbMain->PanelWidth(2) + 3;
    // The menu item's state decides here too, so a double click cannot do what the menu refuses.
    if (Point.y() >= 4 && Point.x() > Edge && mnuEWorkDate->isEnabled())
        mnuEWorkDateClick();
}

void TFrmMain::AppEventsHint(const QString &Hint)
{
    // Hints share panel 1 with the status texts, so whichever comes last is seen.
    stbMain->SetPanelText(1, Hint);
}

// ---------------------------------------------------------------------------
// State shown

bool TFrmMain::SelectedNodeHasPeriod() const
{
    // The nodes of the menu tree carry the period option; an empty tree has none.
    return false;
}

// Works out the state of the menu afresh from the database and from Commands, so it has to be
// called after either changes. A command assigned after the constructor has run takes effect at
// the next call.
void TFrmMain::UpdateControls()
{
    const bool Open = FDatabase.Opened();
    const bool ReadOnly = Open && FDatabase.ReadOnly();
    mnuFOpen->setEnabled(true);
    mnuFOpenArch->setEnabled(static_cast<bool>(Commands.RestoreArchive));
    mnuHelp->menuAction()->setEnabled(true);
    mnuHTheme->setEnabled(true);
    mnuFClose->setEnabled(Open);
    mnuFSaveArch->setEnabled(Open && Commands.SaveArchive);
    mnuFAutoArch->setEnabled(static_cast<bool>(Commands.AutoArchive));
    mnuFSettings->setEnabled(Open && Commands.Settings);
    mnuPrint->setEnabled(Open && Commands.Print);
    mnuEWorkDate->setEnabled(Open && Commands.WorkDate);
    // Synchronising writes into the open database, so a read-only one rules it out.
    mnuFSynchro->setEnabled(Open && !ReadOnly && Commands.Synchronise);
    mnuTSynchro->setEnabled(Open && !ReadOnly && Commands.Synchronise);
    mnuFunc->menuAction()->setEnabled(Open && !mnuFunc->actions().isEmpty());
    // Does not ask for an open database itself: without one the whole menu that holds this item is
    // disabled above.
    mnuELockMesiac->setEnabled(!ReadOnly && Commands.LockPeriod);
    cmbObdobie->setEnabled(Open && SelectedNodeHasPeriod());
    Tree->setEnabled(Open);
    UpdateTitle(true);
    // Clears panel 1, so a status text that is to stay visible has to be set after this call.
    SetStatusText(std::string());
    cmbObdobie->update();
}

void TFrmMain::UpdateTitle(bool ShowYear)
{
    // The flag has to be set before Title is read below, as it governs whether the year is part of
    // it.
    FDatabase.SetShowTitleYear(ShowYear);
    const std::string Caption = FDatabase.Opened() ? FDatabase.Title() + " - " + AppTitle() : AppTitle();
    setWindowTitle(cp1250::ToQString(Caption));
}

// Lays out the four panels. Panel 0 follows the width of the left panel, 2 and 3 take what their
// texts need, and panel 1 gets the rest. It has to run again whenever the window, the splitter,
// the date or the row count changes.
void TFrmMain::UpdateStatusBar()
{
    const double Scale = DPI();
    const QString Date = cp1250::ToQString(DateToText(BrySettings().Date(), "."));
    std::string Count;
    if (FActiveEvid) {
        // The count is read as a Qt property by name, so the active window needs no particular
        // class. One without the property leaves the panel empty.
        const QVariant Rows = FActiveEvid->property("RowCount");
        if (Rows.isValid())
            Count = ExpandString(kRecordCountText, {IntToText(Rows.toInt())});
    }
    // The designed widths, unless this screen's font needs more.
    auto Fit = [this](int Designed, const QString &Text) {
        // At a scale of 1 a date 64 wide needs 74, more than the designed 50, and gets 74; one 30
        // wide stays at 50.
        return std::max(Designed, stbMain->fontMetrics().horizontalAdvance(Text) + 10);
    };
    const int DatePanel = Fit(static_cast<int>(std::lround(50 * Scale)), Date);
    const int CountPanel = Fit(static_cast<int>(std::lround(100 * Scale)), cp1250::ToQString(Count));
    const int LeftPanel = pnlLeft->width();
    stbMain->SetPanelWidth(3, DatePanel);
    stbMain->SetPanelText(3, Date);
    stbMain->SetPanelWidth(2, CountPanel);
    stbMain->SetPanelText(2, cp1250::ToQString(Count));
    stbMain->SetPanelWidth(0, LeftPanel);
    // At a scale of 1, a window of 870 with panels of 200, 74 and 100 leaves 870 - 200 - 74 - 100
    // - 30 = 466.
    stbMain->SetPanelWidth(1, width() - LeftPanel - DatePanel - CountPanel - static_cast<int>(std::lround(30 * Scale)));
    // The bar lies over panel 1 and does not move with it by itself.
    if (progress->isVisible())
        PlaceProgressBar();
}

void TFrmMain::SetStatusText(const std::string &Text)
{
    stbMain->SetPanelText(1, cp1250::ToQString(Text));
}

QObject *TFrmMain::ActiveEvidObject() const
{
    return FActiveEvid.data();
}

QString TFrmMain::StatusTextValue() const
{
    return stbMain->PanelText(1);
}

void TFrmMain::SetStatusTextValue(const QString &Text)
{
    stbMain->SetPanelText(1, Text);
}

// ---------------------------------------------------------------------------
// SQL log and errors

void TFrmMain::LuaPrint(const std::string &Text)
{
    if (FPrintRef < 0 || !BryLua || !BryLua->State)
        return;
    lua_State *L = BryLua->State;
    // This may be called in the middle of a script whose values are on the stack. Its height is
    // noted here and restored at the end, so the script finds them unchanged.
    const int Top = lua_gettop(L);
    if (BryLua->PushFunctionRef(FPrintRef)) {
        BryLua->PushString(Text);
        BryLua->Call(1, 0);
    }
    // Whatever the run left (its error message, or the call it refused).
    lua_settop(L, Top);
}

void TFrmMain::LogSql(TSqlDatabase *Database, const std::string &Sql)
{
    if (FPrintRef < 0)
        return;
    // A print that runs SQL of its own is not logged again.
    static bool Logging = false;
    if (Logging)
        return;
    Logging = true;
    // A database gets its number with its first logged statement and keeps it, so lines from
    // several open databases can be told apart. The first one is at position 0 and shows as "SQL1>
    // ", the next as "SQL2> ".
    auto It = std::find(FSqlLogDatabases.begin(), FSqlLogDatabases.end(), Database);
    if (It == FSqlLogDatabases.end())
        It = FSqlLogDatabases.insert(FSqlLogDatabases.end(), Database);
    const auto Number = static_cast<int32_t>(It - FSqlLogDatabases.begin()) + 1;
    LuaPrint("SQL" + IntToText(Number) + "> " + Sql);
    Logging = false;
}

void TFrmMain::ShowDatabaseError(TSqlDatabase *Database, const std::string &Message, const std::string &Sql)
{
    // Logged before the box comes up, which waits for the user.
    LogSql(Database, Message + ": " + Sql);
    MessageBox(this, Message, kErrorCaption, MB_OK | MB_ICONERROR);
}

void TFrmMain::AppEventsException(const std::string &Message)
{
    LuaPrint("ERROR> " + Message);
    MessageBox(nullptr, ExpandString(kUnexpectedErrorText, {Message}), kErrorCaption, MB_OK | MB_ICONERROR);
}

void TFrmMain::HandleUnexpectedException(const QByteArray &Message)
{
    AppEventsException(Message.toStdString());
}

// ---------------------------------------------------------------------------
// Progress display

void TFrmMain::PlaceProgressBar()
{
    // The bar is a child of the window and not of the status bar, so it is placed in the window's
    // coordinates. It begins 2 behind the left panel, whose width panel 0 shares, and qMax keeps a
    // narrow window from giving it a negative size.
    const QRect Bar = stbMain->geometry();
    progress->setGeometry(pnlLeft->width() + 2, Bar.top() + 2, qMax(0, stbMain->PanelWidth(1) - 2),
                          qMax(0, Bar.height() - 2));
    progress->raise();
}

void TFrmMain::ProgressStart(int Max)
{
    // A length of 0 or less means unknown. The range 0 to 0 below is what makes Qt show a moving
    // bar without a position.
    FMarquee = Max <= 0;
    if (FMarquee) {
        progress->setRange(0, 0);
        // A statement of unknown length steps the progress itself and stops
        // when the user has stopped the operation.
        FPreviousDatabaseProgress = FDatabase.OnProgress();
        // The database calls this while a statement runs. The step comes back to ProgressStep,
        // which is how the window repaints and an Esc is noticed in the middle of a single
        // statement.
        FDatabase.SetOnProgress([](TSqlDatabase *, bool &Abort) {
            if (!Progress.Step(1))
                Abort = true;
        });
    } else {
        progress->setRange(1, Max);
        progress->setValue(1);
    }
    PlaceProgressBar();
    // FCursorSet records that one cursor on the stack belongs to the progress display, so that
    // ProgressEnd or the destructor takes off exactly one.
    if (!FCursorSet) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        FCursorSet = true;
    }
    // Clears what an earlier operation may have left; an old Esc must not bring up the question in
    // this one.
    FCancelAsked = false;
    FInputBlocker->EscPressed = false;
    FInputBlocker->Paused = false;
    // Installed on the application, so it holds back input to all windows. ProgressEnd has to
    // remove it, or the program would no longer react to the user.
    qApp->installEventFilter(FInputBlocker.get());
}

// Shows the bar at the first step, lets waiting events through and then deals with an Esc. The
// events come first, because it is during them that the blocker notes the key. Stopping is left to
// the operation: this method only passes the user's wish to Progress.
void TFrmMain::ProgressStep(int Position)
{
    // A position outside the range is pulled to its edge: with a range of 1 to 50, 60 shows as 50.
    // A moving bar has no position to set.
    if (!FMarquee)
        progress->setValue(qBound(progress->minimum(), Position, progress->maximum()));
    const bool First = !progress->isVisible();
    if (First) {
        PlaceProgressBar();
        progress->show();
    }
    // Pumping costs more than a statement's step: not on every one.
    static uint32_t LastPump = 0;
    const uint32_t Now = TickCount();
    // The difference is unsigned and survives a wrap of the counter: from 4294967290 to 10 it is
    // 16, still under the interval of 20. The first step always pumps, so that the bar just shown
    // gets drawn.
    if (First || Now - LastPump >= kPumpInterval) {
        // Noted before the events are handled, so the time they take already counts towards the
        // next interval.
        LastPump = Now;
        QCoreApplication::processEvents();
    }

    // Asks something while the operation waits. The blocker has to be paused for the box to
    // receive keys and clicks, and is switched on again before the operation goes on.
    auto Tell = [this](auto &&Ask) {
        FInputBlocker->Paused = true;
        TArrowCursor Arrow;
        const int Answer = Ask();
        FInputBlocker->Paused = false;
        return Answer;
    };
    if (FCancelAsked) {
        // The user asked to stop, and the operation went on all the same.
        FCancelAsked = false;
        Tell([this] { return MessageBox(this, kNoAbortText, "", MB_OK | MB_ICONWARNING); });
        return;
    }
    if (!FInputBlocker->EscPressed)
        return;
    // Taken back before the question, so that one press leads to one box.
    FInputBlocker->EscPressed = false;
    if (Progress.AllowAbort) {
        const int Answer = Tell([this] {
            return MessageBox(this, kAbortQuestionText, kAbortQuestionCaption,
                              MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        });
        if (Answer == IDYES) {
            Progress.Abort();
            // Lets the next step see that the operation has carried on despite the request; the
            // user is then told so, once.
            FCancelAsked = true;
        }
    } else {
        Tell([this] { return MessageBox(this, kNoAbortText, "", MB_OK | MB_ICONWARNING); });
    }
}

void TFrmMain::ProgressEnd()
{
    // Only an operation of unknown length has exchanged the database's handler, so FMarquee must
    // keep its value until this point and is reset at the end.
    if (FMarquee) {
        FDatabase.SetOnProgress(FPreviousDatabaseProgress);
        FPreviousDatabaseProgress = nullptr;
    }
    qApp->removeEventFilter(FInputBlocker.get());
    if (FCursorSet) {
        QGuiApplication::restoreOverrideCursor();
        FCursorSet = false;
    }
    stbMain->SetPanelText(0, QString());
    progress->hide();
    // Also ends the moving display that the range 0 to 0 stands for.
    progress->setRange(0, 100);
    FMarquee = false;
}

void TFrmMain::ProgressText(const std::string &Text)
{
    stbMain->SetPanelText(0, cp1250::ToQString(Text));
    // Drawn at once, since during an operation the event loop runs only when a step pumps it.
    stbMain->repaint();
}

// ---------------------------------------------------------------------------
// Window events

bool TFrmMain::event(QEvent *Event)
{
    // Qt sends the status tips of menu items as events. They are taken here for the program's own
    // status bar and go no further.
    if (Event->type() == QEvent::StatusTip) {
        AppEventsHint(static_cast<QStatusTipEvent *>(Event)->tip());
        return true;
    }
    return TBaseForm::event(Event);
}

void TFrmMain::showEvent(QShowEvent *Event)
{
    TBaseForm::showEvent(Event);
    // The panel widths follow from the width of the window and its left panel, which are settled
    // by now.
    UpdateStatusBar();
}

void TFrmMain::resizeEvent(QResizeEvent *Event)
{
    TBaseForm::resizeEvent(Event);
    // A combo box in a panel folded to nothing cannot be seen, so Tab must not stop at it.
    cmbObdobie->setFocusPolicy(pnlLeft->width() > 0 ? Qt::StrongFocus : Qt::NoFocus);
    UpdateStatusBar();
}

void TFrmMain::closeEvent(QCloseEvent *Event)
{
    // Not while a database is being opened or an operation runs: they would
    // lose the window under their feet.
    if (FOpening || Progress.Active()) {
        Event->ignore();
        return;
    }
    // Only the active window is closed here; the database is archived and closed in the
    // destructor.
    CloseActiveEvid();
    TBaseForm::closeEvent(Event);
}

void TFrmMain::keyPressEvent(QKeyEvent *Event)
{
    // The main window is no dialog that Esc would close.
    if (Event->key() == Qt::Key_Escape) {
        Event->accept();
        return;
    }
    TBaseForm::keyPressEvent(Event);
}
