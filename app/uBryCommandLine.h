// The program's command line, read by the launcher (before any window or
// application object exists) and by the library once it runs.
//
//   bry [FILE]                      the window; FILE (the last word) is a
//                                   database, an archive or a repair script
//   bry --batch SCRIPT.lua DATABASE.bry [--user NAME --password-file FILE]
//                                   runs SCRIPT on DATABASE without a window
//   bry --help                      the usage text
//
// Only Qt Core is used here, so the launcher can build this unit into itself.
#pragma once

#include <QString>
#include <QStringList>

struct TBryCommandLine
{
    enum TMode { cmWindow, cmBatch, cmHelp, cmError };

    TMode Mode = cmWindow;
    // cmWindow: the file to open, empty when none was named.
    QString File;
    // cmBatch.
    QString Script;
    QString Database;
    QString User;          // empty: the default account
    QString PasswordFile;  // empty: no password
    // cmError: what is wrong, for standard error.
    QString Error;
};

// Arguments: the words after the program's name.
TBryCommandLine ParseBryCommandLine(const QStringList &Arguments);

// The text of `bry --help` (UTF-8 plain text).
QString BryUsageText();

// Exit codes of the batch mode.
inline constexpr int kBatchOk = 0;
inline constexpr int kBatchScriptFailed = 1;
inline constexpr int kBatchDatabaseFailed = 2;
inline constexpr int kBatchStartFailed = 3;
inline constexpr int kBatchUsage = 64;
