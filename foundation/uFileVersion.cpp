/*
 * Packs the build's version into one number and tells which files carry it. A file qualifies when
 * its canonical path equals that of the running program or of the module holding this code.
 */
#include "uFileVersion.h"

#include "uCodec.h"
#include "uFileRoutines.h"

#include "bry_version.h"

#include <cstdlib>
#include <memory>

#include <dlfcn.h>

namespace {

std::string CanonicalName(const std::string &SystemName)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(SystemName.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string ModuleSystemName()
{
    // The address of this very function leads the loader to the file it was loaded from, be it the
    // program or a shared library.
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void *>(&ModuleSystemName), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

} // namespace

uint64_t ProgramVersion()
{
    return (uint64_t(BRY_VERSION_MAJOR) << 48) | (uint64_t(BRY_VERSION_MINOR) << 32)
           | (uint64_t(BRY_VERSION_PATCH) << 16) | uint64_t(BRY_VERSION_BUILD);
}

std::string ModuleFile()
{
    const std::string name = CanonicalName(ModuleSystemName());
    return name.empty() ? ProgramFile() : cp1250::FromUtf8(name);
}

bool GetFileVersion(const std::string &Name, uint64_t &Version)
{
    if (Name.empty())
        return false;
    // Only this program's own files carry the build's version; nothing else
    // on Linux has a version resource to read.
    const std::string target = CanonicalName(cp1250::ToUtf8(NormalizePath(Name)));
    // An unresolved name must stop here: an empty one would equal a failed lookup below.
    if (target.empty())
        return false;
    if (target != CanonicalName("/proc/self/exe") && target != CanonicalName(ModuleSystemName()))
        return false;
    Version = ProgramVersion();
    return true;
}

std::string VersionToText(uint64_t Version)
{
    std::string text;
    for (int shift = 48; shift >= 0; shift -= 16) {
        text += std::to_string((Version >> shift) & 0xFFFF);
        if (shift > 0)
            text.push_back('.');
    }
    return text;
}
