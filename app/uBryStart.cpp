/*
 * Creates, hands out and frees the one set of objects the program runs on, all held in the static
 * behind State(). RunBryMain drives it: it parses the arguments, answers help and errors without
 * loading anything, and otherwise loads, runs the batch or the main window, and unloads. The
 * accessors read the same state, so BryDatabase and BryLogin need a load that got past bry.ini.
 */
#include "uBryStart.h"

#include "uAppDir.h"
#include "uAppIcons.h"
#include "uBryBatch.h"
#include "uBryCommandLine.h"
#include "uBryDatabase.h"
#include "uBryLua.h"
#include "uCodec.h"
#include "uDateTime.h"
#include "uDefinitions.h"
#include "uFileVersion.h"
#include "uFrmMain.h"
#include "uMainSettings.h"
#include "uMessageBox.h"
#include "uSettingsLua.h"
#include "uUserLogin.h"
#include "uUserRightsLua.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

// Remembers the outcome of the first load, which later calls to LoadBryLibrary return.
bool StartupFailed = false;

namespace {

struct TLibraryState
{
    bool Loaded = false;
    std::unique_ptr<TBryDatabase> Database;
    std::unique_ptr<TUserLogin> Login;
    std::unique_ptr<TBryLua> Lua;
    std::string Title;
};

TLibraryState &State()
{
    static TLibraryState state;
    return state;
}

std::string MakeAppTitle()
{
    std::string Title = "Ketra Bry";
    uint64_t Version = 0;
    // The major number is in bits 48 to 63 and the minor in bits 32 to 47: 0x0002000500000000 adds
    // " 2.5".
    if (GetFileVersion(ModuleFile(), Version))
        Title += " " + std::to_string((Version >> 48) & 0xFFFF) + "." + std::to_string((Version >> 32) & 0xFFFF);
    return Title;
}

// The business functions the application database carries out.
void InstallBusinessServices(TBryLua &Lua, TBryDatabase &Database)
{
    TBusinessServices &Business = Lua.Business;
    Business.DatumSplatnosti = [](uint32_t Date, int32_t Kind, int32_t Day) {
        return TBryDatabase::DueDate(Date, Kind, Day);
    };
    // Holds a reference to the database, so the engine must not outlive it.
    Business.Legislativa = [&Database](const std::string &Code, uint32_t Date) {
        return Database.LegislativaQuery(Code, Date);
    };
    Business.TableCols = [](const std::string &Table) { return ColumnListNoCreDat(Table); };
    Business.DisplayValueSettings = [](const std::string &Table, const std::string &Alias, int32_t &Counter,
                                       std::string &Select, std::string &From) {
        return GetDisplaySettings(Table, Alias, true, Counter, Select, From);
    };
    Business.NovaDatabaza = [](QObject *Object, bool ResetTemplate) {
        // The cast gives null for a null object or one of another class, and the answer is then
        // false.
        auto *Target = qobject_cast<TBryDatabase *>(Object);
        return Target && Target->InitializeDatabase(ResetTemplate);
    };
}

} // namespace

bool LoadBryLibrary()
{
    TLibraryState &S = State();
    if (S.Loaded)
        return !StartupFailed;
    // Set before the steps run, so a failed load is not tried again until UnloadBryLibrary clears
    // it.
    S.Loaded = true;
    StartupFailed = false;

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    BrySettings();
    const std::string Dir = AppDir();

    if (!LoadDefinitions(Dir + "bry.ini")) {
        MessageBox(nullptr, kDefinitionsFailedText, "Chyba", MB_OK | MB_ICONERROR);
        StartupFailed = true;
        return false;
    }

    S.Database = std::make_unique<TBryDatabase>();
    S.Login = std::make_unique<TUserLogin>(*S.Database);

    S.Lua = std::make_unique<TBryLua>();
    BryLua = S.Lua.get();
    InstallBusinessServices(*S.Lua, *S.Database);
    RegisterUserRightFunctions(*S.Lua);
    RegisterSettingsFunctions(*S.Lua);
    S.Lua->Init(S.Database.get());
    // On failure the objects made so far stay in State(), and the caller has to call
    // UnloadBryLibrary.
    if (!S.Lua->LoadScript(Dir + "bry.lua", "main")) {
        StartupFailed = true;
        return false;
    }

    S.Title = MakeAppTitle();
    return true;
}

// Frees in the reverse order of creation, because the login and the engine both refer to the
// database. Also works after a load that failed early, when some pointers are still null.
void UnloadBryLibrary()
{
    TLibraryState &S = State();
    if (S.Database)
        S.Database->Close();
    if (BryLua == S.Lua.get())
        BryLua = nullptr;
    S.Lua.reset();
    S.Login.reset();
    S.Database.reset();
    S.Title.clear();
    S.Loaded = false;
    StartupFailed = false;
}

const std::string &AppTitle()
{
    TLibraryState &S = State();
    // Made on demand, so the title is available before a load has reached its last step.
    if (S.Title.empty())
        S.Title = MakeAppTitle();
    return S.Title;
}

TBryDatabase &BryDatabase()
{
    return *State().Database;
}

TUserLogin &BryLogin()
{
    return *State().Login;
}

int RunBryMain(const QStringList &Arguments)
{
    const TBryCommandLine CommandLine = ParseBryCommandLine(Arguments);
    switch (CommandLine.Mode) {
    case TBryCommandLine::cmHelp:
        std::fputs(BryUsageText().toUtf8().constData(), stdout);
        return kBatchOk;
    case TBryCommandLine::cmError:
        std::fprintf(stderr, "bry: %s\n", CommandLine.Error.toUtf8().constData());
        return kBatchUsage;
    case TBryCommandLine::cmBatch: {
        // Declared before the load and destroyed after the unload, so a message about bry.ini also
        // goes to standard error.
        TBatchMessages Messages;
        int Result = kBatchStartFailed;
        if (LoadBryLibrary())
            Result = RunBatch(CommandLine);
        UnloadBryLibrary();
        return Result;
    }
    case TBryCommandLine::cmWindow:
        break;
    }

    if (!LoadBryLibrary()) {
        UnloadBryLibrary();
        return 0;
    }
    const int Month = DateMonth(Today());
    QApplication::setWindowIcon(MainIcon(Month == 1 || Month == 12));
    {
        // The inner block destroys the window before UnloadBryLibrary frees the database and the
        // engine.
        TFrmMain Main(CommandLine.File);
        Main.show();
        QApplication::exec();
    }
    UnloadBryLibrary();
    return 0;
}
