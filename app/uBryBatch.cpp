/*
 * Runs one Lua script against one database without a window. RunBatch prepares the settings and
 * the Lua objects, opens the database through TOpenSequence with a logon that asks nobody, checks
 * the user's right to run scripts, then runs the script and closes up. Its result code tells a
 * failed start, a failed database and a failed script apart. The script's print goes to standard
 * output, while Tell sends the program's own messages to standard error, so the output can be
 * piped. TBatchMessages answers message boxes in place of a user.
 */
#include "uBryBatch.h"

#include "uBryCommandLine.h"
#include "uBryDatabase.h"
#include "uBryLua.h"
#include "uBryStart.h"
#include "uBryUserRights.h"
#include "uCheckValue.h"
#include "uCodec.h"
#include "uDateTime.h"
#include "uFileRoutines.h"
#include "uMainSettings.h"
#include "uMessageBox.h"
#include "uOpenSequence.h"
#include "uParsingMisc.h"
#include "uUserLogin.h"

#include <QFile>
#include <QFileInfo>

#include <lua5.1/lua.hpp>

#include <cstdio>
#include <vector>

namespace {

void Tell(const std::string &Text)
{
    std::fprintf(stderr, "bry: %s\n", cp1250::ToUtf8(Text).c_str());
    std::fflush(stderr);
}

// Picks the answer that declines, so that no question is agreed to unattended. The mask removes
// the icon and default-button flags, which share the same number with the button type.
int SafeAnswer(unsigned Type)
{
    switch (Type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDNO;
    default:
        return IDOK;
    }
}

// The script's print: to standard output as UTF-8, one line per call, the
// values separated by tabs.
const char *const kStdoutPrint = R"lua(
local write, utf8, tostring, select, concat = io.write, string.utf8, tostring, select, table.concat
print = function(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    write(utf8(concat(parts, "\t")), "\n")
end
)lua";

// Only the first line counts. Line ends are removed but blanks are kept as part of the password,
// and an empty file gives an empty password. Text that Windows-1250 cannot hold is a failure, not
// a changed password.
bool ReadPassword(const QString &FileName, std::string &Password)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return false;
    QByteArray Line = File.readLine();
    while (Line.endsWith('\n') || Line.endsWith('\r'))
        Line.chop(1);
    bool Ok = true;
    Password = cp1250::FromUtf8(Line.toStdString(), &Ok);
    return Ok;
}

// The SQL log goes where the application script's print sends it, as in
// the window.
class TBatchSqlLog
{
public:
    TBatchSqlLog(TBryDatabase &Database, int32_t PrintRef)
        : FDatabase(Database),
          FPrintRef(PrintRef)
    {
        // Both callbacks hold this object's address, which is why it cannot be copied and why the
        // destructor has to remove them.
        Database.OnTrace = [this](TSqlDatabase *, const std::string &Sql) { Log(Sql); };
        Database.OnError = [this](TSqlDatabase *, const std::string &Message, const std::string &Sql) {
            Log(Message + ": " + Sql);
            Tell(Message);
        };
    }
    ~TBatchSqlLog()
    {
        FDatabase.OnTrace = nullptr;
        FDatabase.OnError = nullptr;
    }
    TBatchSqlLog(const TBatchSqlLog &) = delete;
    TBatchSqlLog &operator=(const TBatchSqlLog &) = delete;

private:
    void Log(const std::string &Line)
    {
        // FLogging stops a loop: if the script's print runs SQL itself, that statement is traced
        // and would end up here again.
        if (FPrintRef < 0 || !BryLua || !BryLua->State || FLogging)
            return;
        FLogging = true;
        lua_State *L = BryLua->State;
        const int Top = lua_gettop(L);
        if (BryLua->PushFunctionRef(FPrintRef)) {
            BryLua->PushString("SQL1> " + Line);
            BryLua->Call(1, 0);
        }
        // Puts the Lua stack back to its earlier height whatever the call left on it, because
        // tracing can happen in the middle of a running script.
        lua_settop(L, Top);
        FLogging = false;
    }

    TBryDatabase &FDatabase;
    int32_t FPrintRef;
    bool FLogging = false;
};

void ReadPeriodState(TBryDatabase &Database)
{
    auto Cursor = Database.Query("SELECT [Rok], [MesUzavierka] FROM [bry];");
    // Without a row the settings keep the year and locked period they had.
    if (Cursor->Failed() || Cursor->Eof())
        return;
    BrySettings().SetYear(static_cast<int>(Cursor->AsInt64(0)));
    BrySettings().SetLockedObdobie(static_cast<TObdobie>(Cursor->AsInt64(1)));
}

} // namespace

TBatchMessages::TBatchMessages()
{
    // The hook replaced here is kept and put back by the destructor, so nested guards have to end
    // in reverse order. RunBatch creates no guard itself; boxes are answered this way only while
    // its caller holds one.
    FPrevious = SetMessageBoxHook([](const TMessageBoxCall &Call) {
        const int Answer = SafeAnswer(Call.Type);
        std::string Line = Call.Caption.empty() ? Call.Text : Call.Caption + ": " + Call.Text;
        if ((Call.Type & MB_TYPEMASK) != MB_OK)
            Line += Answer == IDNO ? " (answered No)" : " (answered Cancel)";
        Tell(Line);
        return Answer;
    });
}

TBatchMessages::~TBatchMessages()
{
    SetMessageBoxHook(std::move(FPrevious));
}

bool ReadBatchScript(const std::string &FileName, std::string &Script, std::string &Error)
{
    std::string Text;
    if (!ReadFileText(FileName, Text)) {
        Error = "the script cannot be read: " + FileName;
        return false;
    }
    // A script with a valid check value is taken as it stands, already in Windows-1250. Any other
    // text is treated as UTF-8 and converted, which overwrites whatever the check left in Script.
    if (VerifyCheckValue(Text, Script))
        return true;
    bool Ok = true;
    Script = cp1250::FromUtf8(Text, &Ok);
    if (!Ok) {
        Error = "the script is not UTF-8 text that Windows-1250 can hold: " + FileName;
        return false;
    }
    return true;
}

int RunBatch(const TBryCommandLine &CommandLine)
{
    if (!BryLua || !BryLua->State)
        return kBatchStartFailed;
    TBryDatabase &Database = BryDatabase();
    TBrySettings &Settings = BrySettings();
    Settings.SetDate(Today());
    Settings.IsDatabaseReadOnly = [&Database] { return Database.Opened() && Database.ReadOnly(); };
    // Removes the callback on each way out of the function. The settings object is shared and
    // outlives this call.
    struct TUnhook {
        TBrySettings &Settings;
        ~TUnhook() { Settings.IsDatabaseReadOnly = nullptr; }
    } Unhook{Settings};

    // The log keeps the application script's print; the batch script's own
    // print writes to standard output.
    int32_t PrintRef = -1;
    // Has to happen before kStdoutPrint replaces the global print, or the SQL log would end up in
    // the script's output. If there is no such function, PrintRef stays -1 and Log writes nothing.
    if (BryLua->PushGlobalFunction("print"))
        PrintRef = BryLua->RefFunction();
    TBatchSqlLog Log(Database, PrintRef);
    BryLua->RegisterMainObjects(&Settings, nullptr);
    BryLua->InstallRunHooks();

    const std::string FileName = cp1250::FromQString(QFileInfo(CommandLine.Database).absoluteFilePath());
    if (!FileExists(FileName)) {
        Tell("the database does not exist: " + FileName);
        return kBatchDatabaseFailed;
    }
    const std::string User = cp1250::FromQString(CommandLine.User);
    std::string Password;
    if (!CommandLine.PasswordFile.isEmpty() && !ReadPassword(CommandLine.PasswordFile, Password)) {
        Tell("the password file cannot be read: " + cp1250::FromQString(CommandLine.PasswordFile));
        return kBatchDatabaseFailed;
    }

    TOpenSequence Sequence;
    // Takes the place of the logon dialog and makes one attempt. Without a user name it succeeds
    // only when the default account is the sole one and has an empty password; a password file
    // given without a user is read but not used.
    Sequence.Logon = [&](TUserLogin &Login) {
        if (User.empty()) {
            if (Login.HasDefaultAccountOnly() && Login.Login(kDefaultUser, ""))
                return true;
            Tell("the database has its own users: give --user and --password-file");
            return false;
        }
        if (Login.Login(User, Password))
            return true;
        Tell("wrong user name or password");
        return false;
    };
    // Any result other than osOpened ends the run here, before the script is even read.
    if (Sequence.Run(Database, FileName, false, false, true) != TOpenSequence::osOpened)
        return kBatchDatabaseFailed;
    ReadPeriodState(Database);

    TUserLogin &Login = BryLogin();
    // From here on failures are recorded in Result instead of returning, so that the database is
    // closed and the user logged out in each case.
    int Result = kBatchOk;
    std::string Script;
    std::string Error;
    if (!Login.Rights().Has(rights::LuaModules, -1)) {
        Tell(kNoRightText);
        Result = kBatchScriptFailed;
    } else if (!ReadBatchScript(cp1250::FromQString(CommandLine.Script), Script, Error)) {
        Tell(Error);
        Result = kBatchScriptFailed;
    } else {
        lua_State *L = BryLua->State;
        // With this off, the script's error is taken from LastError and told on standard error
        // below.
        BryLua->ShowErrors = false;
        if (!BryLua->DoString(kStdoutPrint, "batch", 0))
            Result = kBatchScriptFailed;
        // Clears what the chunk left on the stack, so the script starts with an empty one.
        lua_settop(L, 0);
        if (Result == kBatchOk
            && !BryLua->DoString(Script, ExtractNameOnly(cp1250::FromQString(CommandLine.Script)), 0)) {
            Tell(BryLua->LastError);
            Result = kBatchScriptFailed;
        }
        lua_settop(L, 0);
        BryLua->ShowErrors = true;
        // The script writes through C's buffered stdout; flushing here puts its output out before
        // the database is closed.
        std::fflush(stdout);
    }
    // Log is still alive at this point, so statements run while closing are traced as well.
    Database.Close();
    Login.Logout();
    return Result;
}
