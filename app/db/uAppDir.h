// Where the program's outside files lie (bry.ini, bry.lua, bry.cis, bry.new,
// Report/): the directory of the running launcher, or the directory named by
// the environment variable BRY_APPDIR, which tests and the build tree use.
#pragma once

#include <string>

// Windows-1250, with a trailing "/".
std::string AppDir();
