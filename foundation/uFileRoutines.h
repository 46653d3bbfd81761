// File names and files.
//
// Names are Windows-1250 text, converted to the file system's UTF-8 only
// when they reach the system. The delimiter is "/"; a "\" arriving in a name
// (from scripts, report files, stored settings) is taken as "/".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Every "\" turned into "/".
std::string NormalizePath(std::string_view Name);

std::string ProgramFile();
std::string ProgramDir();   // with a trailing "/"
std::string TempDir();      // with a trailing "/"

std::string ExtractDir(std::string_view Name);       // up to and including the last "/"
std::string ExtractName(std::string_view Name);      // after the last "/"
std::string ExtractNameOnly(std::string_view Name);  // ExtractName without its extension
std::string ExtractExt(std::string_view Name);       // after the last "." of the name, no dot
std::string RemoveExt(std::string_view Name);
std::string ChangeExt(std::string_view Name, std::string_view Ext);
std::string ForceExt(std::string_view Name, std::string_view Ext);
std::string IncludeBackslash(std::string_view Dir);  // one trailing "/"
std::string ExcludeBackslashes(std::string_view Dir);

bool FileExists(const std::string &Name);
bool DirExists(const std::string &Name);
bool ForceDeleteFile(const std::string &Name);
// Never replaces an existing New.
bool RenameFile(const std::string &Old, const std::string &New);
bool SetReadOnly(const std::string &Name, bool ReadOnly);
// A 64-bit file time: 100-ns intervals since 1 January 1601 UTC.
bool GetFileWriteTime(const std::string &Name, int64_t &Time);
// Asks the system (no descriptor is opened: the file may be an open database).
bool IsFileWritable(const std::string &Name);
// Name itself when it exists; else the existing name that differs from it
// only in letter case (Windows-1250 rules), component by component, as names
// typed on a case-blind system expect; Name unchanged when there is none.
std::string ResolveFileName(const std::string &Name);
// Prefix + 1, 2, ... (left-padded from Pad up to its length) + "." + Ext,
// the first naming nothing that exists.
std::string UniqueFileName(std::string_view Prefix, std::string_view Ext, std::string_view Pad);
