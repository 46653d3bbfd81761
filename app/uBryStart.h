// Start-up of the program: the objects that live for the whole run and the
// steps that make them, in their order:
//   1. AppDir (the launcher's directory, or BRY_APPDIR);
//   2. the definition file AppDir + "bry.ini" (a failure stops everything);
//   3. the application database object and its login;
//   4. the script engine with AppDir + "bry.lua" (a failure stops everything);
//   5. AppTitle from the version of the program's own file.
// On Windows these ran while the library was being loaded; here the library
// is mapped before the launcher has made its application object, so RunBry
// runs them first (message boxes need the application object).
#pragma once

#include <QStringList>

#include <string>

class TBryDatabase;
class TUserLogin;

// A start-up step failed; RunBry does nothing more.
extern bool StartupFailed;

// Runs the steps once; true when all of them worked. Safe to call again
// after UnloadBryLibrary (tests do, with another AppDir).
bool LoadBryLibrary();
// Frees what LoadBryLibrary made (the database is closed first).
void UnloadBryLibrary();

// "Ketra Bry" + " " + major.minor of the program's version; "Ketra Bry"
// when the version cannot be read. Windows-1250.
const std::string &AppTitle();
// The one application database the main window opens and closes, and the
// login that goes with it. Valid between LoadBryLibrary and UnloadBryLibrary.
TBryDatabase &BryDatabase();
TUserLogin &BryLogin();

// The body of RunBry: loads the library state, then runs the batch mode or
// the main window until the user closes it. Arguments: the words after the
// program's name.
int RunBryMain(const QStringList &Arguments);
