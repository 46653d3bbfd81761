// The program's version as a packed 64-bit value (four 16-bit parts, the most
// significant first), taken from the build.
#pragma once

#include <cstdint>
#include <string>

// The build's own version.
uint64_t ProgramVersion();
// The file holding this code (the program or the shared library it is in).
std::string ModuleFile();
// True for the program's own executable and library (Name is Windows-1250);
// other files carry no version.
bool GetFileVersion(const std::string &Name, uint64_t &Version);
std::string VersionToText(uint64_t Version);
