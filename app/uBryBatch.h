// The batch mode: runs a Lua file on a database without any window, for jobs
// started from cron or from tests.
//
// The database is opened through the open sequence with nobody to ask: the
// login uses the default account or the given user, and every question a
// message box would ask (an upgrade, a network lock) is answered No, with
// its text on standard error. The script runs in the application's engine
// (db, Settings, the libraries and bry.lua's functions); its print goes to
// standard output as UTF-8. Running a script needs the right lua_modules,
// as running a repair script does.
#pragma once

#include "uMessageBox.h"

#include <string>

struct TBryCommandLine;

// While it lives every message box goes to standard error instead of the
// screen and is answered with its safe answer: OK for a message, No, Cancel
// or Abort for a question.
class TBatchMessages
{
public:
    TBatchMessages();
    ~TBatchMessages();
    TBatchMessages(const TBatchMessages &) = delete;
    TBatchMessages &operator=(const TBatchMessages &) = delete;

private:
    TMessageBoxHook FPrevious;
};

// The script text as the engine runs it: a file signed by brysign gives its
// Windows-1250 text without the check value; any other file is UTF-8 source
// and is converted. False (with Error) when it cannot be read or holds
// characters Windows-1250 has not.
bool ReadBatchScript(const std::string &FileName, std::string &Script, std::string &Error);

// Runs the batch command line on the loaded library state (LoadBryLibrary)
// and returns the exit code (kBatchOk ... in uBryCommandLine.h).
int RunBatch(const TBryCommandLine &CommandLine);
