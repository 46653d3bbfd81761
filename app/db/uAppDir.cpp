#include "uAppDir.h"

#include "uCodec.h"
#include "uFileRoutines.h"

#include <cstdlib>

std::string AppDir()
{
    // /proc/self/exe already names the launcher with its links resolved.
    if (const char *Override = std::getenv("BRY_APPDIR"); Override && *Override)
        return IncludeBackslash(NormalizePath(cp1250::FromUtf8(Override)));
    return ProgramDir();
}
