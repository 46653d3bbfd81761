// The open sequence: everything between naming a database file and working
// in it, for any application database object (the current one of the main
// window, a second one to synchronise from, the batch mode's):
//   1. open the file with the program's configuration (nothing happens at
//      all when the object has this very file open already and the file is
//      not being initialised);
//   2. initialise a new empty database or reset a copied template;
//   3. log in (not for a new empty database);
//   4. compare the stored schema version with the program's: an older file
//      is upgraded, after asking and after a backup, when the user may; a
//      newer one is refused.
// Every failure is told in a message box; the caller learns only whether it
// failed. How the user logs in and how the backup is made are the caller's.
#pragma once

#include <functional>
#include <string>

class QWidget;
class TBryDatabase;
class TUserLogin;

// Texts of the open sequence (Windows-1250).
extern const char *const kOpenFailedText;        // "Nepodarilo sa otvoriť databázu."
extern const char *const kInitializeFailedText;  // "Nepodarilo sa inicializovať databázu."
extern const char *const kReadOnlyUpgradeText;   // "Databázu '%1' nie je možné previesť ... iba na čítanie."
extern const char *const kUpgradeQuestionText;   // "Databázu '%1' je potrebné previesť do aktuálnej verzie. Povoliť prevod?"
extern const char *const kUpgradeQuestionCaption; // "Prevod staršej verzie"
extern const char *const kUpgradeFailedText;     // "Databázu sa nepodarilo previesť do aktuálnej verzie."
extern const char *const kNoUpgradeRightText;    // kUpgradeFailedText + " Na túto akciu nemáte oprávnenie."
extern const char *const kNewerDatabaseText;     // "Databázu nie je možné otvoriť, pretože bola vytvorená v novšej verzii programu."
extern const char *const kNewerDatabaseCaption;  // "Príliš starý program"
extern const char *const kBackupFailedText;      // "Databázu sa nepodarilo archivovať."
extern const char *const kUpgradeBackupMask;     // "Záloha (staršia verzia) - %1"

class TOpenSequence
{
public:
    enum TResult {
        osAlreadyOpen, // the object had the file open already: nothing was done
        osOpened,      // open, logged in, at the program's schema version
        osFailed,      // closed again or never opened; the user has been told
    };

    // Logs the user in to the database the login belongs to; false when
    // refused or cancelled. Unset: the login dialog (uFrmLogin's Logon).
    std::function<bool(TUserLogin &Login)> Logon;
    // Copies the database before it is upgraded; false when it could not.
    // Unset: BackupBeforeUpgrade below.
    std::function<bool(TBryDatabase &Database)> Backup;
    // Owner of the message boxes and the login dialog.
    QWidget *Owner = nullptr;

    // Runs the sequence. When it ends in osFailed the open part is closed
    // again, except for what the caller's OnDone decides (the main window
    // closes its database itself). Database must have a login object
    // (TUserLogin); without one the sequence fails.
    TResult Run(TBryDatabase &Database, const std::string &FileName, bool Initialize, bool CreateEmpty,
                bool BackupBeforeUpgrade);
};

// The backup before an upgrade, until archives are written: a consistent
// copy of the open database (SQLite's online backup) in the settings'
// ArchDir named "Záloha (staršia verzia) - <name>.bry", written to a
// temporary name and renamed into place. False when it could not be made.
bool BackupBeforeUpgrade(TBryDatabase &Database);
// Where that backup goes.
std::string UpgradeBackupFileName(const TBryDatabase &Database);
