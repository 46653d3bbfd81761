// Windows-1250 text: the one place where program text meets Unicode.
//
// Every text inside the program is Windows-1250 bytes in std::string. QString
// exists only at the edges (widgets, file names, settings storage); this unit
// converts between the two. The five bytes Windows-1250 leaves undefined
// (0x81, 0x83, 0x88, 0x90, 0x98) map to the C1 controls of the same number so
// that every byte survives a round trip.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class QString;

namespace cp1250 {

// Byte -> Unicode code point.
inline constexpr char16_t kToUnicode[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Case tables by the Windows ANSI rules for this code page.
extern const unsigned char kLower[256];
extern const unsigned char kUpper[256];

// Unicode code point -> byte; false when the code page has no such character.
constexpr bool FromUnicode(char32_t ch, unsigned char &out)
{
    if (ch < 0x80) {
        out = static_cast<unsigned char>(ch);
        return true;
    }
    for (int b = 0x80; b < 256; ++b) {
        if (kToUnicode[b] == ch) {
            out = static_cast<unsigned char>(b);
            return true;
        }
    }
    return false;
}

inline char ToLower(char c) { return static_cast<char>(kLower[static_cast<unsigned char>(c)]); }
inline char ToUpper(char c) { return static_cast<char>(kUpper[static_cast<unsigned char>(c)]); }

// Conversions. Characters the code page cannot hold become '?' and clear *ok.
QString ToQString(std::string_view text);
std::string FromQString(const QString &text, bool *ok = nullptr);
std::string ToUtf8(std::string_view text);
// Invalid UTF-8 sequences and unmappable characters become '?' and clear *ok.
std::string FromUtf8(std::string_view text, bool *ok = nullptr);

namespace detail {

template <std::size_t N>
struct Utf8Literal {
    char bytes[N] {};
    consteval Utf8Literal(const char (&s)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            bytes[i] = s[i];
    }
};

// Decodes the literal's UTF-8 at compile time; a character outside the code
// page (or broken UTF-8) is a throw, which makes the literal fail to compile.
template <std::size_t N>
consteval auto Encode(const Utf8Literal<N> &lit)
{
    struct Result {
        char bytes[N] {};
    } r;
    std::size_t o = 0;
    for (std::size_t i = 0; i + 1 < N;) {
        auto c = static_cast<unsigned char>(lit.bytes[i]);
        char32_t cp = 0;
        int extra = 0;
        if (c < 0x80) { cp = c; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else throw "invalid UTF-8 in _cp literal";
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
            if (i + 1 >= N || (static_cast<unsigned char>(lit.bytes[i]) & 0xC0) != 0x80)
                throw "invalid UTF-8 in _cp literal";
            cp = (cp << 6) | (static_cast<unsigned char>(lit.bytes[i]) & 0x3F);
        }
        unsigned char b = 0;
        if (!FromUnicode(cp, b))
            throw "character not in Windows-1250";
        r.bytes[o++] = static_cast<char>(b);
    }
    return r;
}

template <Utf8Literal S>
inline constexpr auto kEncoded = Encode(S);

} // namespace detail
} // namespace cp1250

// "Účet"_cp: a UTF-8 source literal as zero-terminated Windows-1250 bytes,
// converted while compiling.
template <cp1250::detail::Utf8Literal S>
consteval const char *operator""_cp()
{
    return cp1250::detail::kEncoded<S>.bytes;
}
