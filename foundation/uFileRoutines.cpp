/*
 * Splits and rebuilds file names, and queries or changes the files they name. The name functions
 * work on text alone: they turn the delimiter into "/", then cut at the last slash or at the dot
 * that ExtDot accepts. Names passed in by callers are converted to UTF-8 just before a system
 * call, and failure shows in the result. Two existence tests are used: StatOf follows links, while
 * AnythingNamed also counts a link whose target is gone.
 */
#include "uFileRoutines.h"

#include "uCodec.h"
#include "uCoreRoutines.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name as the file system spells it.
std::string SystemName(const std::string &Name)
{
    return cp1250::ToUtf8(NormalizePath(Name));
}

std::size_t NameStart(std::string_view Name)
{
    const std::size_t slash = Name.find_last_of('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Position of the extension's dot inside the last name part, or npos.
std::size_t ExtDot(std::string_view Name)
{
    const std::size_t dot = Name.find_last_of('.');
    // A dot in a directory part is no extension: in "v1.2/data" the dot at 2 lies before the
    // name's start at 5.
    if (dot == std::string_view::npos || dot < NameStart(Name))
        return std::string_view::npos;
    return dot;
}

bool StatOf(const std::string &Name, struct stat &st)
{
    return !Name.empty() && ::stat(SystemName(Name).c_str(), &st) == 0;
}

bool AnythingNamed(const std::string &Name)
{
    struct stat st;
    return ::lstat(SystemName(Name).c_str(), &st) == 0;
}

} // namespace

std::string NormalizePath(std::string_view Name)
{
    std::string out(Name);
    for (char &c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

std::string ProgramFile()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return cp1250::FromUtf8(std::string_view(buf, static_cast<std::size_t>(n)));
}

std::string ProgramDir()
{
    return ExtractDir(ProgramFile());
}

std::string TempDir()
{
    const char *env = std::getenv("TMPDIR");
    std::string dir = env && *env ? std::string(env) : std::string("/tmp");
    struct stat st;
    // The variable holds the system's own bytes, so it is tested unconverted; a path that is too
    // long, missing or not a directory falls back to the program's directory.
    if (dir.size() > 1024 || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ProgramDir();
    return IncludeBackslash(cp1250::FromUtf8(dir));
}

std::string ExtractDir(std::string_view Name)
{
    const std::string name = NormalizePath(Name);
    return name.substr(0, NameStart(name));
}

std::string ExtractName(std::string_view Name)
{
    const std::string name = NormalizePath(Name);
    return name.substr(NameStart(name));
}

std::string ExtractNameOnly(std::string_view Name)
{
    return RemoveExt(ExtractName(Name));
}

std::string ExtractExt(std::string_view Name)
{
    const std::string name = NormalizePath(Name);
    const std::size_t dot = ExtDot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string RemoveExt(std::string_view Name)
{
    const std::string name = NormalizePath(Name);
    const std::size_t dot = ExtDot(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ChangeExt(std::string_view Name, std::string_view Ext)
{
    std::string out = RemoveExt(Name);
    if (!Ext.empty()) {
        out.push_back('.');
        out.append(Ext);
    }
    return out;
}

std::string ForceExt(std::string_view Name, std::string_view Ext)
{
    const std::string name = NormalizePath(Name);
    // Adds rather than replaces: with Ext "db", "a.txt" becomes "a.txt.db", while "A.DB" is kept
    // as it is.
    if (AsciiLowerCase(ExtractExt(name)) == AsciiLowerCase(Ext))
        return name;
    return name + "." + std::string(Ext);
}

std::string IncludeBackslash(std::string_view Dir)
{
    std::string dir = NormalizePath(Dir);
    // An empty Dir becomes "/", the root, not the current directory.
    if (dir.empty() || dir.back() != '/')
        dir.push_back('/');
    return dir;
}

std::string ExcludeBackslashes(std::string_view Dir)
{
    std::string dir = NormalizePath(Dir);
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    return dir;
}

bool FileExists(const std::string &Name)
{
    struct stat st;
    return StatOf(Name, st) && !S_ISDIR(st.st_mode);
}

bool DirExists(const std::string &Name)
{
    struct stat st;
    return StatOf(Name, st) && S_ISDIR(st.st_mode);
}

bool ForceDeleteFile(const std::string &Name)
{
    // A link goes by itself: its target's permissions are not its own to change.
    struct stat st;
    const bool link = !Name.empty() && ::lstat(SystemName(Name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (!link && !SetReadOnly(Name, false))
        return false;
    return ::unlink(SystemName(Name).c_str()) == 0;
}

bool RenameFile(const std::string &Old, const std::string &New)
{
    if (Old.empty() || New.empty())
        return false;
    const std::string from = SystemName(Old), to = SystemName(New);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these errors lead to the fallback; others, such as EEXIST for a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing
    // target just as atomically.
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0)
            return false;
        // The file now has both names; if the old one cannot be removed, the new one is taken back
        // so that the file keeps its old name.
        if (::unlink(from.c_str()) != 0) {
            ::unlink(to.c_str());
            return false;
        }
        return true;
    }
    // Directories cannot be hard-linked, and rename would replace an empty one, so the new name is
    // checked first.
    if (AnythingNamed(New))
        return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool SetReadOnly(const std::string &Name, bool ReadOnly)
{
    struct stat st;
    if (!StatOf(Name, st))
        return false;
    // Setting clears all three write bits, while clearing gives back only the owner's: 0664
    // becomes 0444, then 0644. The mask in the chmod call drops the file type bits.
    const mode_t mode = ReadOnly ? (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
    return ::chmod(SystemName(Name).c_str(), mode & 07777) == 0;
}

bool GetFileWriteTime(const std::string &Name, int64_t &Time)
{
    struct stat st;
    if (!StatOf(Name, st))
        return false;
    // Seconds between 1601-01-01 and 1970-01-01: stored values stay comparable
    // with those written on other systems.
    constexpr int64_t kEpochShift = 11644473600LL;
    // The shift is added in seconds before scaling to 100-ns units, so 1970-01-01 gives
    // 116444736000000000; the nanoseconds are cut to whole units.
    Time = (static_cast<int64_t>(st.st_mtim.tv_sec) + kEpochShift) * 10000000LL + st.st_mtim.tv_nsec / 100;
    return true;
}

bool IsFileWritable(const std::string &Name)
{
    struct stat st;
    if (!StatOf(Name, st) || S_ISDIR(st.st_mode))
        return false;
    return ::access(SystemName(Name).c_str(), W_OK) == 0;
}

std::string ResolveFileName(const std::string &Name)
{
    const std::string name = NormalizePath(Name);
    if (name.empty() || AnythingNamed(name))
        return name;
    std::string resolved = name.front() == '/' ? "/" : "";
    std::size_t pos = name.front() == '/' ? 1 : 0;
    while (pos <= name.size()) {
        std::size_t end = name.find('/', pos);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(pos, end - pos);
        std::string next = part;
        // Empty parts, "." and ".." are copied as they stand, and a part that exists exactly as
        // typed wins over spellings in other case.
        if (!part.empty() && part != "." && part != ".." && !AnythingNamed(resolved + part)) {
            const std::string wanted = AnsiLowerCase(part);
            DIR *dir = ::opendir(resolved.empty() ? "." : cp1250::ToUtf8(resolved).c_str());
            if (!dir)
                return name;
            while (const dirent *entry = ::readdir(dir)) {
                const std::string candidate = cp1250::FromUtf8(entry->d_name);
                if (AnsiLowerCase(candidate) == wanted) {
                    next = candidate;
                    break;
                }
            }
            ::closedir(dir);
            // An exact name would have been found above, so an unchanged part means no match; the
            // whole original name is returned, not a half-resolved one.
            if (next == part)
                return name;
        }
        // The spelling found on disk is carried on, so the next part is looked up in the real
        // directory.
        resolved += next;
        if (end < name.size())
            resolved.push_back('/');
        pos = end + 1;
    }
    return resolved;
}

std::string UniqueFileName(std::string_view Prefix, std::string_view Ext, std::string_view Pad)
{
    std::string suffix;
    if (!Ext.empty()) {
        if (Ext.front() != '.')
            suffix.push_back('.');
        suffix.append(Ext);
    }
    const std::string prefix(Prefix);
    for (unsigned number = 1;; ++number) {
        std::string digits = std::to_string(number);
        // Pad supplies the missing leading characters from its left: with "000", 7 gives "007" and
        // 12 gives "012"; 1000 is kept whole.
        if (digits.size() < Pad.size())
            digits.insert(0, Pad.substr(0, Pad.size() - digits.size()));
        std::string name = prefix + digits + suffix;
        // The last number is returned even when its name is taken, which ends the loop before the
        // counter wraps to 0.
        if (!AnythingNamed(name) || number == 0xFFFFFFFFu)
            return name;
    }
}
