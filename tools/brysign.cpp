// brysign: prepares the application script, repair scripts and the definition
// file for the program, and checks prepared files.
//
//   brysign sign [--lua|--xml] SOURCE TARGET
//       Converts the UTF-8 SOURCE to Windows-1250 and writes it to TARGET with
//       its check value on a first line of its own: "--<value>" for Lua,
//       "<!--<value>-->" for XML. A first line of that shape already in SOURCE
//       (an earlier signature) is replaced. The format follows the extension
//       (.lua, .brypatch: Lua; .ini, .xml: XML) unless given.
//   brysign verify FILE...
//       Checks that every FILE carries a check value matching its content.
//
// Exit codes: 0 done / valid, 1 a file is not validly signed, 2 usage error,
// 3 a file cannot be read or written, 4 SOURCE is not convertible (broken UTF-8
// or a character Windows-1250 cannot hold).

#include "uCheckValue.h"
#include "uCodec.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

enum ExitCode { Done = 0, NotSigned = 1, Usage = 2, FileError = 3, NotConvertible = 4 };

enum class Format { Lua, Xml };

struct Marker {
    std::string_view open;  // before the check value
    std::string_view close; // after it, up to the line end
};

Marker MarkerOf(Format format)
{
    return format == Format::Lua ? Marker {"--", ""} : Marker {"<!--", "-->"};
}

void PrintUsage()
{
    std::cerr << "usage: brysign sign [--lua|--xml] SOURCE TARGET\n"
                 "       brysign verify FILE...\n";
}

std::optional<Format> FormatFromName(const std::string &name)
{
    std::string ext = std::filesystem::path(name).extension().string();
    for (char &c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    if (ext == ".lua" || ext == ".brypatch")
        return Format::Lua;
    if (ext == ".ini" || ext == ".xml")
        return Format::Xml;
    return std::nullopt;
}

bool ReadAll(const std::string &name, std::string &bytes)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes beside the target and renames over it, so a failed run never leaves
// a half-written file under the target's name.
bool WriteAll(const std::string &name, const std::string &bytes)
{
    const std::string temp = name + ".brysign-tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, name, ec);
    if (ec) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// The text's first line (without its line break) and the line break used.
std::string_view FirstLine(std::string_view text, std::string_view &lineBreak)
{
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
        lineBreak = "\n";
        return text;
    }
    const bool crlf = lf > 0 && text[lf - 1] == '\r';
    lineBreak = crlf ? "\r\n" : "\n";
    return text.substr(0, crlf ? lf - 1 : lf);
}

bool IsSignatureLine(std::string_view line, const Marker &marker)
{
    if (line.size() != marker.open.size() + CheckValueLength + marker.close.size()
        || !line.starts_with(marker.open) || !line.ends_with(marker.close))
        return false;
    const std::string_view value = line.substr(marker.open.size(), line.size() - marker.open.size() - marker.close.size());
    for (char c : value) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Converts line by line so that the message can name the offending line.
bool ConvertSource(std::string_view utf8, std::string &text, int &badLine)
{
    text.clear();
    text.reserve(utf8.size());
    int line = 1;
    std::size_t start = 0;
    while (start < utf8.size()) {
        std::size_t end = utf8.find('\n', start);
        end = end == std::string_view::npos ? utf8.size() : end + 1;
        bool ok = true;
        text += cp1250::FromUtf8(utf8.substr(start, end - start), &ok);
        if (!ok) {
            badLine = line;
            return false;
        }
        start = end;
        ++line;
    }
    return true;
}

int Sign(const std::vector<std::string> &args)
{
    std::optional<Format> format;
    std::vector<std::string> names;
    for (const std::string &arg : args) {
        if (arg == "--lua")
            format = Format::Lua;
        else if (arg == "--xml")
            format = Format::Xml;
        else if (arg.starts_with("--")) {
            std::cerr << "brysign: unknown option " << arg << "\n";
            return Usage;
        } else
            names.push_back(arg);
    }
    if (names.size() != 2) {
        PrintUsage();
        return Usage;
    }
    const std::string &source = names[0];
    const std::string &target = names[1];
    if (!format)
        format = FormatFromName(source);
    if (!format) {
        std::cerr << "brysign: cannot tell the format of " << source << " from its extension; give --lua or --xml\n";
        return Usage;
    }

    std::string utf8;
    if (!ReadAll(source, utf8)) {
        std::cerr << "brysign: cannot read " << source << "\n";
        return FileError;
    }
    std::string_view body = utf8;
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);

    std::string text;
    int badLine = 0;
    if (!ConvertSource(body, text, badLine)) {
        std::cerr << source << ":" << badLine
                  << ": brysign: broken UTF-8 or a character that Windows-1250 cannot hold\n";
        return NotConvertible;
    }

    const Marker marker = MarkerOf(*format);
    std::string_view lineBreak;
    const std::string_view first = FirstLine(text, lineBreak);
    if (IsSignatureLine(first, marker)) {
        const std::size_t skip = std::min(text.size(), first.size() + lineBreak.size());
        text.erase(0, skip);
    }
    std::string prepared;
    prepared.reserve(text.size() + 32);
    prepared.append(marker.open).append(marker.close).append(lineBreak).append(text);
    if (!InsertCheckValue(prepared, marker.open.size())) {
        // Cannot happen with the markers above; kept as a guard against a marker change.
        std::cerr << "brysign: internal error: the check value cannot be placed\n";
        return NotConvertible;
    }
    if (!WriteAll(target, prepared)) {
        std::cerr << "brysign: cannot write " << target << "\n";
        return FileError;
    }
    return Done;
}

int Verify(const std::vector<std::string> &names)
{
    if (names.empty()) {
        PrintUsage();
        return Usage;
    }
    int result = Done;
    for (const std::string &name : names) {
        std::string bytes;
        if (!ReadAll(name, bytes)) {
            std::cerr << "brysign: cannot read " << name << "\n";
            result = std::max<int>(result, FileError);
            continue;
        }
        std::string text;
        std::size_t position = 0;
        std::size_t length = 0;
        if (VerifyCheckValue(bytes, text)) {
            std::cout << name << ": check value valid\n";
        } else if (!FindCheckValue(bytes, position, length) || length != CheckValueLength) {
            std::cerr << name << ": no check value found (the file is not signed)\n";
            result = std::max<int>(result, NotSigned);
        } else {
            std::cerr << name << ": check value does not match the content (the file was changed after signing)\n";
            result = std::max<int>(result, NotSigned);
        }
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        PrintUsage();
        return args.empty() ? Usage : Done;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "sign")
        return Sign(args);
    if (command == "verify")
        return Verify(args);
    std::cerr << "brysign: unknown command " << command << "\n";
    PrintUsage();
    return Usage;
}
