// The main window on a private AppDir and settings directory: opening from
// the command line, damaged files, the first run, New, older databases,
// the hand-over of a second launch, the progress display with Esc, the SQL
// log and the unexpected-exception handler.

#include "AppDirFixture.h"

#include "uBryApplication.h"
#include "uBryDatabase.h"
#include "uBryLua.h"
#include "uBryStart.h"
#include "uCodec.h"
#include "uDefinitions.h"
#include "uFileDialog.h"
#include "uFrmAbout.h"
#include "uFrmMain.h"
#include "uInstanceMessage.h"
#include "uMainSettings.h"
#include "uMainStatusBar.h"
#include "uMessageBox.h"
#include "uOpenSequence.h"
#include "uProgress.h"
#include "uUserLogin.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDataStream>
#include <QLabel>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <lua5.1/lua.hpp>

#include <clocale>
#include <future>
#include <memory>

using appdir::Cp;
using appdir::TAppDirFixture;

namespace {

QString Q(const char *Utf8)
{
    return QString::fromUtf8(Utf8);
}

// Message boxes and database texts are held in code page 1250, while this source is UTF-8.
// Expected texts with accents have to be converted before they are compared.
std::string W1250(const char *Utf8)
{
    return cp1250::FromUtf8(Utf8);
}

// Copies the global Lua table LOG, which collects the lines the program logs. If LOG is not a
// table the result is empty.
std::vector<std::string> LuaLog()
{
    std::vector<std::string> Lines;
    lua_State *L = BryLua->State;
    lua_getfield(L, LUA_GLOBALSINDEX, "LOG");
    if (lua_istable(L, -1)) {
        // Lua arrays start at 1, so the loop runs from 1 up to and including the length.
        const int Count = static_cast<int>(lua_objlen(L, -1));
        for (int i = 1; i <= Count; ++i) {
            lua_rawgeti(L, -1, i);
            size_t Length = 0;
            // Gives null for a value that is neither a string nor a number; such an entry becomes
            // an empty line, so the count still matches the table. The explicit length keeps zero
            // bytes inside a line.
            const char *Text = lua_tolstring(L, -1, &Length);
            Lines.emplace_back(Text ? std::string(Text, Length) : std::string());
            lua_pop(L, 1);
        }
    }
    // Removes LOG itself, or whatever was found under that name, and leaves the stack as high as
    // it was.
    lua_pop(L, 1);
    return Lines;
}

// Looks for Part anywhere within a line, so callers may leave out whatever else the line contains.
bool LuaLogHas(const std::string &Part)
{
    for (const std::string &Line : LuaLog())
        if (Line.find(Part) != std::string::npos)
            return true;
    return false;
}

void RunLua(const char *Code)
{
    // The result is not looked at. If the code fails its message stays on the stack and is cleared
    // by the next line, so a failure shows only in what the script did not set.
    luaL_dostring(BryLua->State, Code);
    lua_settop(BryLua->State, 0);
}

// Follows Lua's idea of truth: nil and false give false, everything else gives true, even 0. A
// global that was never set therefore counts as false.
bool LuaGlobalIsTrue(const char *Name)
{
    lua_getfield(BryLua->State, LUA_GLOBALSINDEX, Name);
    const bool Result = lua_toboolean(BryLua->State, -1) != 0;
    lua_pop(BryLua->State, 1);
    return Result;
}

// The boxes shown whose text is Text.
int BoxesWith(const TMessageBoxSpy &Spy, const std::string &Text)
{
    int Count = 0;
    for (const TMessageBoxCall &Call : Spy.Calls)
        Count += Call.Text == Text;
    return Count;
}

// Answers every file dialog through Answer while it lives.
class TDialogHook
{
public:
    explicit TDialogHook(std::function<int(TFileDialog &)> Answer)
    {
        // The hook holds this, so the object must stay where it is while installed. Title and
        // filters are recorded before Answer runs, because Answer may change the dialog.
        FPrevious = TFileDialog::SetHook([this, Answer](TFileDialog &Dialog) {
            ++Count;
            Titles << Dialog.windowTitle();
            Filters << Dialog.nameFilters();
            return Answer(Dialog);
        });
    }
    // Puts back the hook found at construction. Nested hooks therefore have to end in the reverse
    // order of their creation, which scopes take care of.
    ~TDialogHook() { TFileDialog::SetHook(std::move(FPrevious)); }
    // A copy would restore the previous hook a second time, and the installed hook would still
    // point to the first object.
    TDialogHook(const TDialogHook &) = delete;
    TDialogHook &operator=(const TDialogHook &) = delete;

    int Count = 0;
    QStringList Titles;
    QList<QStringList> Filters;

private:
    TFileDialog::THook FPrevious;
};

// Does what a user does who types a name and confirms it. The dialog may turn the name down in
// accept(), so callers have to look at the returned result.
int Choose(TFileDialog &Dialog, const QString &File)
{
    Dialog.selectFile(File);
    Dialog.accept();
    return Dialog.result();
}

// Counts the key presses that reach a widget.
class TKeyCounter : public QObject
{
public:
    int Count = 0;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::KeyPress)
            ++Count;
        // The key is counted and passed on. Filters on the application object run before those on
        // a widget, so keys swallowed there are not counted.
        return QObject::eventFilter(Watched, Event);
    }
};

// Throws out of an event handler, for the test of the unexpected-exception handler. Other events
// are handled normally, so creating and destroying the object stays harmless.
class TThrower : public QObject
{
protected:
    bool event(QEvent *Event) override
    {
        if (Event->type() == QEvent::User)
            throw std::runtime_error("boom");
        return QObject::event(Event);
    }
};

} // namespace

// Qt Test runs the slots in the order they are declared, all on one object. They share the
// directories, the demo, the template and the program's global database, while init puts the
// settings back before each test. A test that changes global state such as Progress has to restore
// it itself.
class TMainWindowTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TAppDirFixture> Fx;
    QString Demo;
    QString Template;
    // Numbers the channel names, so that each test's window listens on a name of its own.
    int Channel = 0;

    // Returns a window whose start has finished: the file, if any, has been opened or refused.
    // Message and file dialog hooks must be in place before the call, since the start may already
    // need their answers.
    std::unique_ptr<TFrmMain> Start(const QString &File = QString())
    {
        auto Window = std::make_unique<TFrmMain>(File);
        Window->show();
        // The deferred start.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return Window;
    }

private slots:
    // The fixture comes first because the paths below are taken from it. The year 2024 is written
    // into the demo so that the window title can be compared with a fixed text.
    void initTestCase()
    {
        Fx = std::make_unique<TAppDirFixture>();
        QVERIFY(LoadBryLibrary());
        Demo = Fx->DataFile(Q("Ukážka.bry"));
        QVERIFY(TAppDirFixture::CreateDatabase(
            Demo, "UPDATE [bry] SET [Rok] = 2024, [Poznamka] = 'Ukážka';"
                  "INSERT INTO [partner]([Nazov]) VALUES ('Alfa'), ('Beta');"));
        // The description, the identity 7, the one partner and the two rows of byt are there to be
        // found again, or not, in a database made from this template.
        Template = Fx->App + QStringLiteral("/bry.new");
        QVERIFY(TAppDirFixture::CreateDatabase(
            Template, "UPDATE [bry] SET [Poznamka] = 'Vzorová databáza', [DataID] = 7;"
                      "INSERT INTO [partner]([Nazov]) VALUES ('Dodávateľ');"
                      "INSERT INTO [byt]([Cislo]) VALUES ('1'), ('2');"));
    }

    void cleanupTestCase()
    {
        UnloadBryLibrary();
    }

    void init()
    {
        TBrySettings &Settings = BrySettings();
        // A filled application directory means that the program has run before; the first-run
        // tests empty it again.
        Settings.SetAppDir(Cp(Fx->App) + "/");
        Settings.SetLastFile("");
        Settings.SetOpenLastFileOnStart(true);
        Settings.SetDataDir(Cp(Fx->Data));
        TFrmMain::InstanceChannel() = QDir(Fx->Root.path()).filePath(QStringLiteral("channel%1").arg(++Channel));
        // Starts an empty log, so that LuaLogHas cannot find lines of an earlier test.
        RunLua("LOG = {}");
    }

    void opensTheCommandLineFile()
    {
        TMessageBoxSpy Spy;
        auto Window = Start(Demo);
        QVERIFY(BryDatabase().Opened());
        QCOMPARE(BryDatabase().FileName(), Cp(Demo));
        QVERIFY(Spy.Calls.empty());
        QCOMPARE(Window->windowTitle(), Q("Ukážka (2024) - Ketra Bry 0.1"));

        // The panels: the tree's width, hints, the row count, the work date.
        TMainStatusBar *Bar = Window->stbMain;
        QCOMPARE(Bar->PanelCount(), 4);
        QCOMPARE(Bar->PanelWidth(0), Window->pnlLeft->width());
        // The designed widths, or what the date needs in this font.
        QCOMPARE(Bar->PanelWidth(2), 100);
        // At least 50 pixels, or the text plus 10. A date 62 pixels wide gives a panel of 72.
        const int DateWidth = qMax(50, Bar->fontMetrics().horizontalAdvance(Bar->PanelText(3)) + 10);
        QCOMPARE(Bar->PanelWidth(3), DateWidth);
        // The hint panel gets what is left. With a window of 800, a tree of 200 and a date panel
        // of 72 that is 800 - 200 - 100 - 72 - 30 = 398.
        QCOMPARE(Bar->PanelWidth(1), Window->width() - Window->pnlLeft->width() - 100 - DateWidth - 30);
        QCOMPARE(Bar->PanelText(3), QDate::currentDate().toString(QStringLiteral("d.M.yyyy")));
        QCOMPARE(Bar->PanelText(2), QString());

        QVERIFY(Window->mnuFNew->isEnabled());
        QVERIFY(Window->mnuFOpen->isEnabled());
        QVERIFY(Window->mnuFClose->isEnabled());
        QVERIFY(Window->mnuFunc->menuAction()->isEnabled());
        QVERIFY(Window->mnuHAbout->isEnabled());
        QVERIFY(Window->Tree->isEnabled());
        // Their parts are not there yet.
        QVERIFY(!Window->mnuFSettings->isEnabled());
        QVERIFY(!Window->mnuPrint->isEnabled());
        QVERIFY(!Window->mnuFSynchro->isEnabled());
        QVERIFY(!Window->mnuFOpenArch->isEnabled());
        QVERIFY(!Window->mnuFSaveArch->isEnabled());
        QVERIFY(!Window->cmbObdobie->isEnabled());

        TBrySettings &Settings = BrySettings();
        QCOMPARE(Settings.LastFile(), Cp(Demo));
        // init sets the directory without the closing slash, it is read back with one.
        QCOMPARE(Settings.DataDir(), Cp(Fx->Data) + "/");
        // The year comes from the column Rok of the opened file.
        QCOMPARE(Settings.Year(), 2024);
        QVERIFY(LuaLogHas("SQL1> SELECT [Verzia] FROM [bry];"));

        // Opening the open file again does nothing at all.
        const size_t Logged = LuaLog().size();
        Window->LoadDatabase(Cp(Demo), false, false, true);
        QCOMPARE(LuaLog().size(), Logged);

        // Close forgets the last file.
        Window->mnuFClose->trigger();
        QVERIFY(!BryDatabase().Opened());
        QCOMPARE(Settings.LastFile(), std::string());
        QCOMPARE(Window->windowTitle(), Q("Ketra Bry 0.1"));
        QVERIFY(!Window->mnuFClose->isEnabled());
        QVERIFY(!Window->Tree->isEnabled());
        QVERIFY(!Window->mnuFunc->menuAction()->isEnabled());
    }

    void menuCaptionsHotKeysAndHints()
    {
        auto Window = Start();
        QCOMPARE(Window->mnuFile->title(), Q("&Bry"));
        QCOMPARE(Window->mnuFOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(Window->mnuFSaveArch->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        QCOMPARE(Window->mnuFNew->statusTip(), Q("Vytvorí novú databázu účtovníctva BRY"));
        QCOMPARE(Window->mnuFOpenArch->text(), Q("Obnoviť z a&rchívu"));
        QVERIFY(Window->mnuFAutoArch->isCheckable());
        QCOMPARE(Window->mnuFSettings->text(), Q("N&astavenie"));
        QCOMPARE(Window->mnuPrint->text(), Q("&Tlač"));
        QCOMPARE(Window->mnuHelp->title(), Q("Po&moc"));
        // The tools menu gives its items hot keys of their own.
        QCOMPARE(Window->mnuTSynchro->text(), Q("&Synchronizácia"));
        QCOMPARE(Window->mnuEWorkDate->text(), Q("Pracovný &dátum"));
        const QList<QAction *> Top = Window->Menu->actions();
        QCOMPARE(Top.size(), 4);
        QCOMPARE(Top[2]->text(), Q("&Nástroje"));

        // A hint shown while the pointer is on an item goes to panel 1.
        QStatusTipEvent Tip(Window->mnuFSynchro->statusTip());
        // The event Qt sends for a hovered menu item is delivered directly, so the test does not
        // depend on a real pointer.
        QCoreApplication::sendEvent(Window.get(), &Tip);
        QCOMPARE(Window->stbMain->PanelText(1),
                 Q("Zosynchronizuje zoznamy databázy so zoznamami inej užívateľskej databázy"));
        // Esc does not close the main window.
        QTest::keyClick(Window.get(), Qt::Key_Escape);
        QVERIFY(Window->isVisible());
    }

    void damagedFileIsClosedAndKept()
    {
        const QString Damaged = Fx->DataFile(Q("Poškodená.bry"));
        // A SQLite file starts with a fixed header. This content has none, so the engine refuses
        // it as no database.
        const std::string Garbage(4096, 'x');
        QVERIFY(appdir::WriteBytes(Damaged, Garbage));
        TMessageBoxSpy Spy;
        auto Window = Start(Damaged);
        // Further boxes may accompany the failure, so only this text is counted; the loop then
        // checks the caption of all of them.
        QCOMPARE(BoxesWith(Spy, kOpenFailedText), 1);
        for (const TMessageBoxCall &Call : Spy.Calls)
            QCOMPARE(Call.Caption, std::string("Chyba"));
        QVERIFY(!BryDatabase().Opened());
        // A failed open does not forget the file.
        QCOMPARE(BrySettings().LastFile(), Cp(Damaged));
        QCOMPARE(Window->windowTitle(), Q("Ketra Bry 0.1"));
        QVERIFY(!Window->mnuFClose->isEnabled());
        QVERIFY(Window->mnuFOpen->isEnabled());
        QFile File(Damaged);
        QVERIFY(File.open(QIODevice::ReadOnly));
        // The damaged file must remain byte for byte as it was, as somebody may still want to
        // rescue data from it.
        QCOMPARE(File.readAll().toStdString(), Garbage);
    }

    void firstRunShowsTheOpenDialog()
    {
        TBrySettings &Settings = BrySettings();
        // An empty application directory is what marks the first run. The last file is set as
        // well, to show that it is not opened in that case.
        Settings.SetAppDir("");
        Settings.SetLastFile(Cp(Demo));
        QString Directory;
        // The directory is read while the dialog exists. Rejecting it leaves the program without a
        // database.
        TDialogHook Dialogs([&](TFileDialog &Dialog) {
            Directory = Dialog.directory().absolutePath();
            return int(QDialog::Rejected);
        });
        auto Window = Start();
        QCOMPARE(Dialogs.Count, 1);
        QCOMPARE(Dialogs.Titles.first(), Q("Vyberte účtovníctvo na otvorenie"));
        QCOMPARE(Dialogs.Filters.first(), QStringList{Q("Účtovníctvo BRY (*.bry)")});
        QCOMPARE(Directory, Fx->Data);
        QVERIFY(!BryDatabase().Opened());
        QVERIFY(!Window->FirstRun());
        // The start has filled in the directory, so the next launch is no longer a first run.
        QCOMPARE(Settings.AppDir(), Cp(Fx->App) + "/");
    }

    // A file given on the command line takes the place of the first-run dialog: none is shown and
    // the first run still counts as done.
    void firstRunOpensAFileNamedOnTheCommandLine()
    {
        BrySettings().SetAppDir("");
        TDialogHook Dialogs([](TFileDialog &) { return int(QDialog::Rejected); });
        auto Window = Start(Demo);
        QCOMPARE(Dialogs.Count, 0);
        QVERIFY(BryDatabase().Opened());
        QVERIFY(!Window->FirstRun());
    }

    // The columns are the remembered file, the setting to open it at start, the expected number of
    // dialogs and whether a database is open at the end. Only a remembered file that has vanished
    // brings up the dialog, which the test answers with the demo.
    void lastFileAtStart_data()
    {
        QTest::addColumn<QString>("LastFile");
        QTest::addColumn<bool>("OnStart");
        QTest::addColumn<int>("Dialogs");
        QTest::addColumn<bool>("Opened");
        QTest::newRow("gone") << Q("Zmazaná.bry") << true << 1 << true;
        QTest::newRow("none") << QString() << true << 0 << false;
        QTest::newRow("present") << Q("Ukážka.bry") << true << 0 << true;
        QTest::newRow("present, not on start") << Q("Ukážka.bry") << false << 0 << false;
    }

    void lastFileAtStart()
    {
        QFETCH(QString, LastFile);
        QFETCH(bool, OnStart);
        QFETCH(int, Dialogs);
        QFETCH(bool, Opened);
        TBrySettings &Settings = BrySettings();
        // An empty name must stay empty. Passed through DataFile it would become a path and no
        // longer mean that there is no last file.
        Settings.SetLastFile(LastFile.isEmpty() ? std::string() : Cp(Fx->DataFile(LastFile)));
        Settings.SetOpenLastFileOnStart(OnStart);
        // The Open dialog is answered with the demo.
        TDialogHook Hook([&](TFileDialog &Dialog) { return Choose(Dialog, Demo); });
        auto Window = Start();
        QCOMPARE(Hook.Count, Dialogs);
        QCOMPARE(BryDatabase().Opened(), Opened);
        if (Opened)
            QCOMPARE(BryDatabase().FileName(), Cp(Demo));
    }

    void newFromTheTemplate()
    {
        TMessageBoxSpy Spy;
        auto Window = Start();
        const QString Target = Fx->DataFile(Q("Nové A"));
        QString Proposed;
        int Index = 0;
        bool Refused = false;
        // One dialog gets two answers. The first, Ukážka, becomes an existing file once the
        // extension is added, so it is refused with a box and the dialog stays open; the second is
        // a free name.
        TDialogHook Hook([&](TFileDialog &Dialog) {
            Proposed = Dialog.selectedFiles().value(0);
            Index = Dialog.FilterIndex();
            // The demo's name without its extension is refused.
            Refused = Choose(Dialog, Fx->DataFile(Q("Ukážka"))) != QDialog::Accepted;
            return Choose(Dialog, Target);
        });
        Window->mnuFNew->trigger();
        QCOMPARE(Hook.Count, 1);
        QCOMPARE(Hook.Titles.first(), Q("Zadajte meno a umiestnenie nového účtovníctva"));
        QCOMPARE(Hook.Filters.first(), (QStringList{Q("Prázdna databáza (*.bry)"), Q("Vzorová databáza (*.bry)")}));
        // Filter indexes start at 1, so 2 is the template entry, which is preselected when a
        // template exists.
        QCOMPARE(Index, 2);
        QCOMPARE(QFileInfo(Proposed).fileName(), Q("Nové účtovníctvo"));
        QVERIFY(Refused);
        QCOMPARE(BoxesWith(Spy, kFileExistsText), 1);
        QCOMPARE(Spy.Calls.front().Caption, std::string(kFileExistsCaption));

        // The chosen name had no extension, the program adds it.
        const QString File = Target + QStringLiteral(".bry");
        QVERIFY(BryDatabase().Opened());
        QCOMPARE(BryDatabase().FileName(), Cp(File));
        QVERIFY(BryLogin().LoggedIn());
        QCOMPARE(Spy.Calls.size(), size_t(1));
        // The copy is reset: its own identity, no description, this year, no records.
        QCOMPARE(BryDatabase().QueryText("SELECT [Poznamka] FROM [bry];"), std::string());
        // Only the difference from the template's 7 is checked, as the new identity cannot be
        // predicted.
        QVERIFY(BryDatabase().DatabaseID() != 7);
        QCOMPARE(BryDatabase().QueryInt64("SELECT [Rok] FROM [bry];"), int64_t(QDate::currentDate().year()));
        // The two rows of byt are gone while the partner below is kept: the reset clears some
        // tables and leaves others.
        QCOMPARE(BryDatabase().QueryInt64("SELECT COUNT(*) FROM [byt];"), int64_t(0));
        QCOMPARE(BryDatabase().QueryText("SELECT [Nazov] FROM [partner];"), W1250("Dodávateľ"));
        // The template itself is untouched; no temporary file is left.
        QCOMPARE(TAppDirFixture::Value(Template, "SELECT COUNT(*) FROM byt;"), std::string("2"));
        QVERIFY(!QFile::exists(File + QStringLiteral("001")));
        Window->mnuFClose->trigger();
    }

    void newEmpty()
    {
        // The proposal moves past an existing name.
        const QString Taken = Fx->DataFile(Q("Nové účtovníctvo.bry"));
        // An empty file is enough to occupy the name, so the proposal has to become the same name
        // with 1 at the end.
        QVERIFY(appdir::WriteBytes(Taken, std::string()));
        TMessageBoxSpy Spy;
        auto Window = Start();
        QString Proposed;
        TDialogHook Hook([&](TFileDialog &Dialog) {
            Proposed = Dialog.selectedFiles().value(0);
            // Entry 1 is the empty database. Without this line the preselected template would be
            // used.
            Dialog.SetFilterIndex(1);
            return Choose(Dialog, Fx->DataFile(Q("Prázdna.bry")));
        });
        Window->mnuFNew->trigger();
        // Removed before the checks: a failing check leaves the function at once and would leave
        // the name taken for other tests.
        QFile::remove(Taken);
        QCOMPARE(QFileInfo(Proposed).fileName(), Q("Nové účtovníctvo1"));
        QVERIFY(Spy.Calls.empty());
        QVERIFY(BryDatabase().Opened());
        QCOMPARE(BryDatabase().FileName(), Cp(Fx->DataFile(Q("Prázdna.bry"))));
        QCOMPARE(BryDatabase().DatabaseVersion(), int64_t(ProgramSchemaVersion()));
        QCOMPARE(BryDatabase().QueryText("SELECT [Name] FROM [user];"), std::string("admin"));
        // The template has a partner, so no rows here shows that the database was built from the
        // definition.
        QCOMPARE(BryDatabase().QueryInt64("SELECT COUNT(*) FROM [partner];"), int64_t(0));
        QVERIFY(Window->mnuFClose->isEnabled());
        Window->mnuFClose->trigger();
    }

    void olderDatabase_data()
    {
        QTest::addColumn<int>("Answer");
        QTest::newRow("declined") << IDNO;
        QTest::newRow("accepted") << IDYES;
    }

    void olderDatabase()
    {
        QFETCH(int, Answer);
        const QString Old = Fx->DataFile(Q("Stará.bry"));
        // Both data rows use the same file names. The file and its backup are removed so that the
        // second round does not see the results of the first.
        QFile::remove(Old);
        QVERIFY(TAppDirFixture::CreateDatabase(Old, "INSERT INTO [partner]([Nazov]) VALUES ('Starý');"));
        // The definition of this fixture is version 100, as the accepted case shows below, so 99
        // is one step behind.
        QVERIFY(TAppDirFixture::Exec(Old, "UPDATE bry SET Verzia = 99;"));
        const QString Backup = Fx->DataFile(Q("Archív/Záloha (staršia verzia) - Stará.bry"));
        QFile::remove(Backup);

        TMessageBoxSpy Spy(Answer);
        auto Window = Start(Old);
        QCOMPARE(Spy.Calls.size(), size_t(1));
        QCOMPARE(Spy.Calls[0].Text, W1250("Databázu 'Stará' je potrebné previesť do aktuálnej verzie. Povoliť prevod?"));
        QCOMPARE(Spy.Calls[0].Caption, W1250("Prevod staršej verzie"));
        // The second button of a yes/no box is No, so pressing Enter without reading does not
        // start the conversion.
        QCOMPARE(Spy.Calls[0].Type, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        // Declining must leave no trace: nothing is open, the version is still 99 and no backup
        // was made.
        if (Answer == IDNO) {
            QVERIFY(!BryDatabase().Opened());
            QCOMPARE(TAppDirFixture::Value(Old, "SELECT Verzia FROM bry;"), std::string("99"));
            QVERIFY(!QFile::exists(Backup));
            return;
        }
        QVERIFY(BryDatabase().Opened());
        QCOMPARE(BryDatabase().DatabaseVersion(), int64_t(100));
        QCOMPARE(BryDatabase().QueryText("SELECT [Nazov] FROM [partner];"), W1250("Starý"));
        // The backup holds the file as it was.
        QVERIFY(QFile::exists(Backup));
        // The version 99 in the backup proves that it was taken before the conversion and not
        // after it.
        QCOMPARE(TAppDirFixture::Value(Backup, "SELECT Verzia FROM bry;"), std::string("99"));
        QCOMPARE(TAppDirFixture::Value(Backup, "SELECT Nazov FROM partner;"), W1250("Starý"));
        Window->mnuFClose->trigger();
    }

    void databaseFromBeforeTheUserTable_data()
    {
        QTest::addColumn<QString>("Password");
        QTest::newRow("no password") << QString();
        QTest::newRow("password") << Q("tajné");
    }

    void databaseFromBeforeTheUserTable()
    {
        // Up to version 48 a file had one password in the setting "Heslo" and
        // no user table; it logs in with it, is upgraded, and the password
        // stays the default account's.
        QFETCH(QString, Password);
        const std::string Typed = cp1250::FromQString(Password);
        // A file without a password holds an empty string here, not the digest of an empty
        // password. After the upgrade the account does have a digest in both cases, that of the
        // empty text in the first.
        const std::string Stored = Typed.empty() ? std::string() : TBryDatabase::PasswordDigest(Typed);
        const QString Old = Fx->DataFile(Q("Pôvodná.bry"));
        QFile::remove(Old);
        QVERIFY(TAppDirFixture::CreateDatabase(Old));
        // The fixture creates a file of the current shape, so the version, the missing user table
        // and the old setting are put in by hand.
        QVERIFY(TAppDirFixture::Exec(Old, "UPDATE bry SET Verzia = 40; DROP TABLE user;"
                                          "INSERT INTO _nastavenie(Nazov, Hodnota) VALUES ('Heslo', '"
                                              + Stored + "');"));
        TMessageBoxSpy Spy(IDYES);
        // The opening sequence runs without a window here, and the Logon callback stands in for
        // the login dialog with a fixed name and password.
        TOpenSequence Sequence;
        Sequence.Logon = [&](TUserLogin &Login) { return Login.Login("admin", Typed); };
        QCOMPARE(Sequence.Run(BryDatabase(), Cp(Old), false, false, false), TOpenSequence::osOpened);
        QCOMPARE(BryDatabase().DatabaseVersion(), int64_t(100));
        QCOMPARE(BryDatabase().QueryText("SELECT [Name] || ':' || [Password] FROM [user];"),
                 "admin:" + TBryDatabase::PasswordDigest(Typed));
        BryDatabase().Close();
    }

    void versionRefusals_data()
    {
        QTest::addColumn<int>("Version");
        QTest::addColumn<QString>("Forbidden");
        QTest::addColumn<QString>("Text");
        QTest::addColumn<QString>("Caption");
        // Version 101 is above the program's 100 and is refused outright. The second row is an
        // older file whose user is denied the right to upgrade.
        QTest::newRow("newer") << 101 << QString()
                               << Q("Databázu nie je možné otvoriť, pretože bola vytvorená v novšej verzii programu.")
                               << Q("Príliš starý program");
        QTest::newRow("no right") << 99 << QStringLiteral(".upgrade_database")
                                  << Q("Databázu sa nepodarilo previesť do aktuálnej verzie. Na túto akciu nemáte "
                                       "oprávnenie.")
                                  << Q("Chyba");
    }

    void versionRefusals()
    {
        QFETCH(int, Version);
        QFETCH(QString, Forbidden);
        QFETCH(QString, Text);
        QFETCH(QString, Caption);
        const QString File = Fx->DataFile(QStringLiteral("Verzia%1.bry").arg(Version));
        QFile::remove(File);
        QVERIFY(TAppDirFixture::CreateDatabase(File));
        QVERIFY(TAppDirFixture::Exec(File, "UPDATE bry SET Verzia = " + std::to_string(Version) + ";"
                                           "UPDATE user SET Forbidden = '" + Forbidden.toStdString() + "';"));
        // The spy would answer yes to a question, so the failure cannot come from a declined
        // conversion.
        TMessageBoxSpy Spy(IDYES);
        TOpenSequence Sequence;
        QCOMPARE(Sequence.Run(BryDatabase(), Cp(File), false, false, true), TOpenSequence::osFailed);
        // Exactly one box: the refusal comes without first asking whether to convert.
        QCOMPARE(Spy.Calls.size(), size_t(1));
        QCOMPARE(Spy.Calls[0].Text, cp1250::FromQString(Text));
        QCOMPARE(Spy.Calls[0].Caption, cp1250::FromQString(Caption));
        QVERIFY(!BryDatabase().Opened());
        QCOMPARE(TAppDirFixture::Value(File, "SELECT Verzia FROM bry;"), std::to_string(Version));
    }

    void secondLaunchHandsTheFileOver()
    {
        const QString Other = Fx->DataFile(Q("Druhá.bry"));
        QFile::remove(Other);
        QVERIFY(TAppDirFixture::CreateDatabase(Other));
        TMessageBoxSpy Spy;
        auto Window = Start(Demo);
        QVERIFY(Window->InstanceServer());
        const QString ChannelName = TFrmMain::InstanceChannel();
        // The sender waits for an answer from the window's server, which lives in this thread. It
        // therefore runs in a second thread while events are processed here; called directly it
        // would wait for an answer nobody could give.
        auto HandOver = [&](const QString &File) {
            auto Done = std::async(std::launch::async, [=] { return HandOverToRunningInstance(File, ChannelName); });
            while (Done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
                QCoreApplication::processEvents();
            return Done.get();
        };
        QVERIFY(HandOver(Other));
        // The file may be opened only after the sender has got its answer, so the check is
        // repeated until it holds or times out.
        QTRY_COMPARE(BryDatabase().FileName(), Cp(Other));
        QVERIFY(Spy.Calls.empty());

        // While a modal dialog is open nothing is opened; the user is told.
        QDialog Modal(Window.get());
        Modal.setWindowModality(Qt::ApplicationModal);
        Modal.show();
        QTRY_VERIFY(QApplication::activeModalWidget() == &Modal);
        // The hand-over itself still succeeds, so the second program can end, although the file is
        // not opened.
        QVERIFY(HandOver(Demo));
        QTRY_COMPARE(Spy.Calls.size(), size_t(1));
        QCOMPARE(Spy.Calls[0].Text, std::string(kCloseOtherWindowsText));
        QCOMPARE(Spy.Calls[0].Caption, std::string("Upozornenie"));
        QCOMPARE(BryDatabase().FileName(), Cp(Other));
        Modal.close();

        // A request with another tag is ignored.
        QLocalSocket Stranger;
        Stranger.connectToServer(ChannelName);
        QVERIFY(Stranger.waitForConnected(1000));
        QByteArray Bytes;
        QDataStream Out(&Bytes, QIODevice::WriteOnly);
        // Both ends of a QDataStream have to use the same format version, otherwise the request
        // would be dropped as unreadable instead of for its tag.
        Out.setVersion(QDataStream::Qt_6_0);
        Out << QStringLiteral("someone") << Demo;
        Stranger.write(Bytes);
        Stranger.flush();
        QTRY_VERIFY(Stranger.state() == QLocalSocket::UnconnectedState);
        // Leaves time for a wrongly accepted request to take effect, as the check below would
        // otherwise pass too early.
        QTest::qWait(20);
        QCOMPARE(BryDatabase().FileName(), Cp(Other));
    }

    void staleChannelIsTakenOver()
    {
        // A socket file left by a program that crashed.
        const QString ChannelName = QDir(Fx->Root.path()).filePath(QStringLiteral("stale"));
        // A plain empty file stands in for the socket file; what matters is that the name is taken
        // and nobody answers on it.
        QVERIFY(appdir::WriteBytes(ChannelName, std::string()));
        TInstanceServer Server(ChannelName);
        QVERIFY(Server.Listening());
        // A live one is not.
        TInstanceServer Second(ChannelName);
        // The second server must fail without harming the first, so the first is checked once more
        // afterwards.
        QVERIFY(!Second.Listening());
        QVERIFY(Server.Listening());
    }

    void laterCommandsPlugIn()
    {
        auto Window = Start(Demo);
        QVERIFY(!Window->mnuPrint->isEnabled());
        QVERIFY(!Window->mnuEWorkDate->isEnabled());
        QStringList Ran;
        // A menu item whose callback is empty stays disabled. Assigning one changes nothing on
        // screen until UpdateControls is called.
        Window->Commands.Print = [&] { Ran << QStringLiteral("print"); };
        Window->Commands.Settings = [&] { Ran << QStringLiteral("settings"); };
        Window->Commands.WorkDate = [&] { Ran << QStringLiteral("date"); };
        Window->UpdateControls();
        QVERIFY(Window->mnuPrint->isEnabled());
        QVERIFY(Window->mnuFSettings->isEnabled());
        Window->mnuPrint->trigger();
        Window->mnuFSettings->trigger();
        // A double click on the work date's panel sets the work date; elsewhere nothing.
        TMainStatusBar *Bar = Window->stbMain;
        // The hint panel is clicked first. A reaction there would put a second date in the list
        // and fail the comparison.
        QTest::mouseDClick(Bar, Qt::LeftButton, {}, Bar->PanelRect(1).center());
        QTest::mouseDClick(Bar, Qt::LeftButton, {}, Bar->PanelRect(3).center());
        QCOMPARE(Ran, (QStringList{QStringLiteral("print"), QStringLiteral("settings"), QStringLiteral("date")}));
        Window->mnuFClose->trigger();
        // The callback is still set, but without an open database the command is not available.
        QVERIFY(!Window->mnuPrint->isEnabled());
    }

    void synchronisationCommands()
    {
        auto Window = Start();
        QVERIFY(!Window->mnuFSynchro->isEnabled());
        std::vector<std::string> Sources;
        // Records which file served as the source. It reports success only if the target is the
        // program's own database and the source is open, so a wrong pairing shows as a failure.
        Window->Commands.Synchronise = [&](TBryDatabase &Source, TBryDatabase &Target) {
            Sources.push_back(Source.FileName());
            return &Target == &BryDatabase() && Source.Opened() ? TFrmMain::TCommands::srNothingDiffers
                                                                : TFrmMain::TCommands::srFailed;
        };
        TMessageBoxSpy Spy(IDOK);
        // Opening brings in the template's changes once, silently.
        Window->LoadDatabase(Cp(Demo), false, false, true);
        QVERIFY(BryDatabase().Opened());
        QCOMPARE(Sources, std::vector<std::string>{Cp(Template)});
        QVERIFY(Spy.Calls.empty());
        // The stored date is what marks the template's changes as brought in, so that the next
        // opening can leave them out.
        QVERIFY(BryDatabase().GetSetting("SynchroDatum", "") != "");
        QVERIFY(Window->mnuFSynchro->isEnabled());
        QVERIFY(Window->mnuTSynchro->isEnabled());

        const QString Other = Fx->DataFile(Q("Zdroj.bry"));
        QFile::remove(Other);
        QVERIFY(TAppDirFixture::CreateDatabase(Other));
        // The hook refers to this variable, so changing it later changes the answer of the same
        // hook.
        QString Chosen = Other;
        TDialogHook Hook([&](TFileDialog &Dialog) { return Choose(Dialog, Chosen); });
        Window->mnuFSynchro->trigger();
        QCOMPARE(Hook.Titles.value(0), Q("Vyberte databázu, podľa ktorej sa bude synchronizovať"));
        QCOMPARE(Sources.size(), size_t(2));
        QCOMPARE(Sources[1], Cp(Other));
        QCOMPARE(Spy.Calls.size(), size_t(2));
        QCOMPARE(Spy.Calls[0].Text, std::string(kSynchroIntroText));
        QCOMPARE(Spy.Calls[1].Text, std::string(kSynchroUpToDateText));
        // The current database is still the one open.
        QCOMPARE(BryDatabase().FileName(), Cp(Demo));

        // Not from the open database itself.
        Chosen = Demo;
        Window->mnuFSynchro->trigger();
        // The count stays at 2: the same file is recognised before the command is called.
        QCOMPARE(Sources.size(), size_t(2));
        QCOMPARE(Spy.Calls.back().Text, std::string(kSynchroSameFileText));
        Window->mnuFClose->trigger();
    }

    void escDuringAnOperationThatMayStop()
    {
        TMessageBoxSpy Spy(IDYES);
        auto Window = Start();
        // Without a delay the bar appears on the first step. Progress is global, so the end of the
        // test puts back 300.
        Progress.Delay = 0;
        Progress.AllowAbort = true;
        TKeyCounter Keys;
        // Counts the keys that get through to the tree, which shows whether input is held back
        // during the operation.
        Window->Tree->installEventFilter(&Keys);
        TDialogHook Dialogs([](TFileDialog &) { return int(QDialog::Rejected); });

        Progress.BeginProgress(10, W1250("Práca"));
        QCOMPARE(Window->stbMain->PanelText(0), Q("Práca"));
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QVERIFY(Progress.Step());
        QVERIFY(Window->progress->isVisible());
        // The bar lies over the hint panel, just to the right of the part below the tree.
        QCOMPARE(Window->progress->geometry().left(), Window->pnlLeft->width() + 2);
        QVERIFY(Window->progress->geometry().top() > Window->stbMain->geometry().top());

        // Input is held back meanwhile; Esc is noticed on the next step.
        QTest::keyClick(Window->Tree, Qt::Key_Down);
        QTest::keyClick(Window->Tree, Qt::Key_Escape);
        QCOMPARE(Keys.Count, 0);
        // Pressing Esc only leaves a note. The question comes with the next Step, which returns
        // false because the spy answers yes.
        QVERIFY(Spy.Calls.empty());
        QVERIFY(!Progress.Step());
        QCOMPARE(Spy.Calls.size(), size_t(1));
        QCOMPARE(Spy.Calls[0].Text, std::string(kAbortQuestionText));
        QCOMPARE(Spy.Calls[0].Caption, std::string(kAbortQuestionCaption));
        QCOMPARE(Spy.Calls[0].Type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        // The operation goes on all the same: the user is told it cannot stop.
        Progress.Step();
        QCOMPARE(Spy.Calls.size(), size_t(2));
        QCOMPARE(Spy.Calls[1].Text, std::string(kNoAbortText));
        Progress.EndProgress();

        QVERIFY(!Window->progress->isVisible());
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(Window->stbMain->PanelText(0), QString());
        // The same key as before now reaches the tree, so the count goes from 0 to 1.
        QTest::keyClick(Window->Tree, Qt::Key_Down);
        QCOMPARE(Keys.Count, 1);
        QCOMPARE(Dialogs.Count, 0);
        Progress.Delay = 300;
    }

    void escDuringAnOperationThatMayNotStop()
    {
        TMessageBoxSpy Spy(IDYES);
        auto Window = Start();
        Progress.Delay = 0;
        Progress.AllowAbort = false;
        Progress.BeginProgress(0, W1250("Bez prerušenia"));
        QCOMPARE(Window->progress->maximum(), 0); // running without a known end
        QVERIFY(Progress.Step());
        QTest::keyClick(Window->Tree, Qt::Key_Escape);
        // Step goes on returning true: Esc brings a warning but does not stop an operation that
        // forbids it.
        QVERIFY(Progress.Step());
        QCOMPARE(Spy.Calls.size(), size_t(1));
        QCOMPARE(Spy.Calls[0].Text, std::string(kNoAbortText));
        QCOMPARE(Spy.Calls[0].Caption, std::string());
        QCOMPARE(Spy.Calls[0].Type, MB_OK | MB_ICONWARNING);
        QVERIFY(Progress.Step());
        // One key press gives one warning, the next step does not repeat it.
        QCOMPARE(Spy.Calls.size(), size_t(1));
        Progress.EndProgress();
        Progress.AllowAbort = true;
        Progress.Delay = 300;
        QVERIFY(!Window->progress->isVisible());
    }

    void databaseErrorsAreShownAndLogged()
    {
        auto Window = Start(Demo);
        QVERIFY(BryDatabase().Opened());
        TMessageBoxSpy Spy;
        QVERIFY(!BryDatabase().Execute("SELECT * FROM [nikde];"));
        QCOMPARE(Spy.Calls.size(), size_t(1));
        QCOMPARE(Spy.Calls[0].Caption, std::string("Chyba"));
        QVERIFY(Spy.Calls[0].Text.find("nikde") != std::string::npos);
        // The logged line is made of the prefix, the message shown in the box and the statement
        // that failed.
        QVERIFY(LuaLogHas("SQL1> " + Spy.Calls[0].Text + ": SELECT * FROM [nikde];"));
        Window->LuaPrint("riadok");
        QCOMPARE(LuaLog().back(), std::string("riadok"));
        // Scripts reach the window as FrmMain.
        RunLua("FrmMain.StatusText = 'zo skriptu'; NO_BROWSER = FrmMain.ActiveEvid == nil");
        QCOMPARE(Window->stbMain->PanelText(1), QStringLiteral("zo skriptu"));
        QVERIFY(LuaGlobalIsTrue("NO_BROWSER"));
    }

    void unexpectedExceptionsKeepTheProgramRunning()
    {
        TMessageBoxSpy Spy;
        auto Window = Start();
        TThrower Thrower;
        // The event queue takes ownership of the event. It is delivered by processEvents, so the
        // exception has to be caught within the application's event delivery, or it would end the
        // test here.
        QCoreApplication::postEvent(&Thrower, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QCOMPARE(Spy.Calls.size(), size_t(1));
        // The box shows the exception's text with a full stop added, the log line below has it
        // without.
        QCOMPARE(Spy.Calls[0].Text, W1250("Počas behu programu sa vyskytla neočakávaná chyba: \"boom.\"\nZa vzniknutú "
                                          "situáciu sa ospravedlňujeme."));
        QCOMPARE(Spy.Calls[0].Caption, std::string("Chyba"));
        QVERIFY(LuaLogHas("ERROR> boom"));
        QVERIFY(Window->isVisible());
    }

    void repairScriptFromTheCommandLine()
    {
        const QString Patch = Fx->DataFile(QStringLiteral("oprava.brypatch"));
        // The script sets PATCHED to true only if it finds db, so one flag tells both that it ran
        // and that a database was at hand.
        QVERIFY(appdir::WriteBytes(Patch, appdir::SignedScript("PATCHED = db ~= nil\n")));
        const QString Unsigned = Fx->DataFile(QStringLiteral("cudzia.brypatch"));
        QVERIFY(appdir::WriteBytes(Unsigned, "PATCHED = true\n"));
        // The patch takes the place of a file on the command line, so the database it works on is
        // the remembered last file.
        BrySettings().SetLastFile(Cp(Demo));
        RunLua("PATCHED = false");
        {
            TMessageBoxSpy Spy(IDYES);
            auto Window = Start(Patch);
            QVERIFY(BryDatabase().Opened());
            QCOMPARE(Spy.Calls.size(), size_t(1));
            QCOMPARE(Spy.Calls[0].Text, std::string(kPatchQuestionText));
            QCOMPARE(Spy.Calls[0].Type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
            QVERIFY(LuaGlobalIsTrue("PATCHED"));
        }
        RunLua("PATCHED = false");
        {
            TMessageBoxSpy Spy(IDYES);
            auto Window = Start(Unsigned);
            // The question comes first as before. Only then does the script without a signature
            // fail to load, and the second box names it without its extension.
            QCOMPARE(Spy.Calls.size(), size_t(2));
            QCOMPARE(Spy.Calls[1].Text, std::string(kBryLuaInitFailed) + "cudzia");
            QVERIFY(!LuaGlobalIsTrue("PATCHED"));
        }
        // Without a database nobody holds the right.
        BrySettings().SetLastFile("");
        {
            TMessageBoxSpy Spy(IDYES);
            auto Window = Start(Patch);
            QVERIFY(!BryDatabase().Opened());
            // The only box is the error: without a database the question is not even asked.
            QCOMPARE(Spy.Calls.size(), size_t(1));
            QCOMPARE(Spy.Calls[0].Caption, std::string("Chyba"));
            // Still false from the reset before the previous block, since neither script run after
            // it may set it.
            QVERIFY(!LuaGlobalIsTrue("PATCHED"));
        }
    }

    void archivesAreNotThereYet()
    {
        const QString Archive = Fx->DataFile(QStringLiteral("záloha.bryarch"));
        // The content is just a short header, enough because the program answers with a message
        // instead of reading the archive.
        QVERIFY(appdir::WriteBytes(Archive, "bry.arch.v02"));
        TMessageBoxSpy Spy;
        auto Window = Start(Archive);
        QCOMPARE(Spy.Calls.size(), size_t(1));
        QCOMPARE(Spy.Calls[0].Text, std::string(kArchivesNotYetText));
        QVERIFY(!BryDatabase().Opened());
        QVERIFY(!Window->mnuFOpenArch->isEnabled());
        QVERIFY(!Window->mnuFAutoArch->isEnabled());
    }

    void aboutBox()
    {
        auto Window = Start(Demo);
        QString Caption;
        // trigger() does not return until the modal dialog is closed. The timer fires inside the
        // dialog's own event loop, where it can read the caption and close the dialog; without it
        // the test would hang.
        QTimer::singleShot(0, [&] {
            if (QWidget *Modal = QApplication::activeModalWidget()) {
                Caption = Modal->windowTitle();
                Modal->close();
            }
        });
        Window->mnuHAbout->trigger();
        QCOMPARE(Caption, Q("O programe Ketra Bry"));

        TFrmAbout About("O programe Ketra Bry"_cp);
        QCOMPARE(About.txtVersion->text(), QStringLiteral("jadro: 0.1.0.0; modul: 0.1.0.0"));
        QCOMPARE(About.lblData->buddy(), About.txtData);
        QStringList Shown;
        // Replaces the opening of files by a list, so no file manager is started.
        const TShowFileHook Previous = SetShowFileHook([&](const QString &File) { Shown << File; });
        // The section between the first two quotation marks is the link's target: for a text such
        // as a href="X" it gives X. The signal is sent by hand in place of a click.
        emit About.txtData->linkActivated(About.txtData->text().section(QLatin1Char('"'), 1, 1));
        emit About.txtProgram->linkActivated(About.txtProgram->text().section(QLatin1Char('"'), 1, 1));
        // The hook refers to the local list Shown and has to go before the list does.
        SetShowFileHook(Previous);
        QCOMPARE(Shown.value(0), Demo);
        QCOMPARE(Shown.value(1), QCoreApplication::applicationFilePath());
        // The label holds HTML, so the path is escaped before it is searched for; a directory with
        // an ampersand would not be found otherwise.
        QVERIFY(About.txtData->text().contains(Fx->Data.toHtmlEscaped()));
    }

    void screenshot()
    {
        auto Window = Start(Demo);
        Window->SetStatusText("Pripravený"_cp);
        QVERIFY(Window->grab().save(QStringLiteral("/tmp/h10-main.png")));
    }
};

int main(int Argc, char **Argv)
{
    // Both environment variables are read while the application starts, so they have to be changed
    // before it is created.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing of the user's desktop: no file manager over D-Bus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir Settings;
    // Sends the program's settings to a temporary directory that lives until main returns, so the
    // tests cannot change those of the user.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Settings.path());
    TBryApplication App(Argc, Argv);
    // Set after the application object, which takes the locale from the environment; numbers are
    // to be read and written with a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    TMainWindowTest Test;
    return QTest::qExec(&Test, Argc, Argv);
}

#include "mainwindow_qtest.moc"
