/*
 * Takes a database object from a file name to a logged-in state at the program's schema version,
 * or leaves it closed. Once the file is open, Run records trouble in one local flag: a set flag
 * makes the later steps fall through to the closing block, which closes the database and logs the
 * user out. Logging in and backing up go through the callbacks when they are set and through the
 * free functions otherwise. The default backup copies the live database into a temporary file,
 * flushes it and only then renames it to its final name.
 */
#include "uOpenSequence.h"

#include "uBryDatabase.h"
#include "uBryUserRights.h"
#include "uCodec.h"
#include "uDefinitions.h"
#include "uFileRoutines.h"
#include "uFrmLogin.h"
#include "uMainSettings.h"
#include "uMessageBox.h"
#include "uParsingMisc.h"
#include "uReplaceFile.h"
#include "uUserLogin.h"

#include <sqlite3.h>

#include <system_error>

const char *const kOpenFailedText = "Nepodarilo sa otvoriť databázu."_cp;
const char *const kInitializeFailedText = "Nepodarilo sa inicializovať databázu."_cp;
const char *const kReadOnlyUpgradeText =
    "Databázu '%1' nie je možné previesť do novej verzie, pretože je iba na čítanie."_cp;
const char *const kUpgradeQuestionText = "Databázu '%1' je potrebné previesť do aktuálnej verzie. Povoliť prevod?"_cp;
const char *const kUpgradeQuestionCaption = "Prevod staršej verzie"_cp;
const char *const kUpgradeFailedText = "Databázu sa nepodarilo previesť do aktuálnej verzie."_cp;
const char *const kNoUpgradeRightText =
    "Databázu sa nepodarilo previesť do aktuálnej verzie. Na túto akciu nemáte oprávnenie."_cp;
const char *const kNewerDatabaseText =
    "Databázu nie je možné otvoriť, pretože bola vytvorená v novšej verzii programu."_cp;
const char *const kNewerDatabaseCaption = "Príliš starý program"_cp;
const char *const kBackupFailedText = "Databázu sa nepodarilo archivovať."_cp;
const char *const kUpgradeBackupMask = "Záloha (staršia verzia) - %1"_cp;

namespace {

constexpr const char *kErrorCaption = "Chyba";

void ShowError(QWidget *Owner, const std::string &Text, const char *Caption = kErrorCaption)
{
    MessageBox(Owner, Text, Caption, MB_OK | MB_ICONERROR);
}

} // namespace

TOpenSequence::TResult TOpenSequence::Run(TBryDatabase &Database, const std::string &FileName, bool Initialize,
                                          bool CreateEmpty, bool BackupBeforeUpgrade)
{
    // The shortcut is skipped when initialising, because then the content has to be reset even if
    // this very file is open.
    if (!Initialize && Database.Opened() && Database.IsSameFile(FileName))
        return osAlreadyOpen;

    // A null login stops the condition below before Open is tried. That path returns by itself,
    // since the closing block at the end dereferences Login.
    TUserLogin *Login = TUserLogin::Of(&Database);
    // The engine has told its own reason through OnError already.
    if (!Login || !Database.Open(FileName, true, CreateEmpty)) {
        ShowError(Owner, kOpenFailedText);
        Database.Close();
        return osFailed;
    }

    bool Failed = false;
    // The argument is true for a file that already has content, such as a copied template, and
    // false for one just created empty.
    if (Initialize && !Database.InitializeDatabase(!CreateEmpty)) {
        ShowError(Owner, kInitializeFailedText);
        Failed = true;
    }

    // A new empty database is at the program's version and has only the
    // default account, so it needs neither.
    if (!CreateEmpty) {
        if (!Failed) {
            // The login object keeps the user on the database itself.
            Failed = !(Logon ? Logon(*Login) : ::Logon(*Login, Owner));
        }
        if (!Failed) {
            const int64_t Stored = Database.DatabaseVersion();
            const int32_t Program = ProgramSchemaVersion();
            const std::string Name = Database.Name();
            if (Stored < Program) {
                // Asked first, so that nobody is questioned about an upgrade the file could not
                // take. Initialising skips both this test and the question.
                if (!Initialize && Database.ReadOnly()) {
                    ShowError(Owner, ExpandString(kReadOnlyUpgradeText, {Name}));
                    Failed = true;
                } else if (Login->Rights().Has(rights::UpgradeDatabase, -1)) {
                    if (!Initialize
                        && MessageBox(Owner, ExpandString(kUpgradeQuestionText, {Name}), kUpgradeQuestionCaption,
                                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
                               != IDYES) {
                        // Any answer but Yes ends as a failure without a further message, and No
                        // is the default button. The :: in the next condition is needed because
                        // the parameter BackupBeforeUpgrade hides the function of that name.
                        Failed = true;
                    } else if (BackupBeforeUpgrade && !(Backup ? Backup(Database) : ::BackupBeforeUpgrade(Database))) {
                        // Without its backup an upgrade is not worth the risk.
                        ShowError(Owner, kBackupFailedText);
                        Failed = true;
                    } else if (!Database.Upgrade(static_cast<int32_t>(Stored))) {
                        ShowError(Owner, kUpgradeFailedText);
                        Failed = true;
                    }
                } else {
                    ShowError(Owner, kNoUpgradeRightText);
                    Failed = true;
                }
            } else if (Stored > Program) {
                ShowError(Owner, kNewerDatabaseText, kNewerDatabaseCaption);
                Failed = true;
            }
        }
    }

    if (Failed) {
        Database.Close();
        Login->Logout();
        return osFailed;
    }
    return osOpened;
}

std::string UpgradeBackupFileName(const TBryDatabase &Database)
{
    // ArchDir is joined without adding a separator, so it has to end with one. A database named
    // "dom" gives "Záloha (staršia verzia) - dom.bry"; the name is the same each time, so a later
    // backup replaces the earlier one.
    return BrySettings().ArchDir() + ExpandString(kUpgradeBackupMask, {Database.Name()}) + ".bry";
}

bool BackupBeforeUpgrade(TBryDatabase &Database)
{
    sqlite3 *Source = Database.Handle();
    if (!Source)
        return false;
    std::string Target;
    try {
        Target = UpgradeBackupFileName(Database);
    } catch (const std::system_error &) {
        return false; // no archive directory
    }
    const std::string Temporary = TemporaryNameBeside(Target);
    sqlite3 *Copy = nullptr;
    // SQLite usually hands back a connection even when opening fails, so Copy is closed below on
    // both paths; closing a null one does nothing.
    bool Result = sqlite3_open_v2(cp1250::ToUtf8(Temporary).c_str(), &Copy,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
                  == SQLITE_OK;
    if (Result) {
        sqlite3_backup *Backup = sqlite3_backup_init(Copy, "main", Source, "main");
        // -1 copies all remaining pages in one call. Anything but SQLITE_DONE, a busy source
        // included, counts as failure. The null test matters because finishing a null backup
        // reports SQLITE_OK.
        Result = Backup && sqlite3_backup_step(Backup, -1) == SQLITE_DONE;
        // The call stands left of && so that the backup is finished even after a failed step; the
        // close below is written that way for the same reason.
        Result = sqlite3_backup_finish(Backup) == SQLITE_OK && Result;
    }
    Result = sqlite3_close(Copy) == SQLITE_OK && Result;
    Result = Result && SyncFile(Temporary) && MoveIntoPlace(Temporary, Target);
    if (!Result)
        ForceDeleteFile(Temporary);
    return Result;
}
