// The one function libbry.so exports.
//
// RunBry runs the whole program on the application object the caller has
// created (with the command line the caller received) and returns when the
// user has closed the main window: 0. With the batch command line it runs
// the script without a window and returns the batch mode's exit code.
#pragma once

#if defined(BRY_BUILDING_LIBRARY)
#define BRY_EXPORT __attribute__((visibility("default")))
#else
#define BRY_EXPORT
#endif

extern "C" BRY_EXPORT int RunBry();
