/*
 * Converts numbers to and from text, expands %n placeholders, fills digit masks, and does small
 * quoting, trimming and file-reading jobs, keeping no state between calls. The integer readers
 * share one template that reports failure, which their wrappers turn into the caller's default.
 * The floating-point writers end in AppendFormatNumber, which lets std::to_chars write the
 * magnitude and then assembles sign, padding, separators and decimals itself. SplitMask produces a
 * text and mask pair in the form FillTemplate takes.
 */
#include "uParsingMisc.h"

#include "uFileRoutines.h"
#include "uCodec.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

std::string IntToText(int32_t V)
{
    // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room and
    // its error code needs no check.
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, V);
    return std::string(buf, res.ptr);
}

std::string Int64ToText(int64_t V)
{
    // The longest value, -9223372036854775808, takes 20 characters.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, V);
    return std::string(buf, res.ptr);
}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Out is written just before a true return, so a failed parse leaves it as it was. The value is
// gathered in the unsigned twin of Int, where the lowest negative number and full-width
// hexadecimal fit without signed overflow.
template <typename Int>
bool ParseInteger(std::string_view Text, Int &Out)
{
    using UInt = std::make_unsigned_t<Int>;
    std::size_t i = 0;
    const std::size_t n = Text.size();
    while (i < n && (Text[i] == ' ' || Text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < n && (Text[i] == '+' || Text[i] == '-')) {
        negative = Text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && (Text[i] == '$' || Text[i] == 'x' || Text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // No digits followed the blanks, sign or prefix: "", "-" and "0x" are refused here, before
    // either loop could accept them as zero.
    if (i >= n)
        return false;
    UInt value = 0;
    if (hex) {
        // Hexadecimal text may fill every bit of the type.
        for (; i < n; ++i) {
            const int d = HexDigit(Text[i]);
            // One more digit shifts the value by four bits, so the top four must still be clear.
            // For 32 bits, 0x0FFFFFFF may take another digit and 0x10000000 may not.
            if (d < 0 || value > (std::numeric_limits<UInt>::max() >> 4))
                return false;
            value = static_cast<UInt>((value << 4) | static_cast<UInt>(d));
        }
        // The minus is applied modulo the type's width: "-$1" becomes 0xFFFFFFFF, which reads back
        // as -1.
        Out = static_cast<Int>(negative ? static_cast<UInt>(0u - value) : value);
        return true;
    }
    // The negative side reaches one further: 2147483648 is allowed after a minus sign and refused
    // without one.
    const UInt limit = negative ? static_cast<UInt>(std::numeric_limits<Int>::max()) + 1u
                                : static_cast<UInt>(std::numeric_limits<Int>::max());
    for (; i < n; ++i) {
        if (Text[i] < '0' || Text[i] > '9')
            return false;
        const auto d = static_cast<UInt>(Text[i] - '0');
        // Tests value * 10 + d <= limit without computing it. With limit 2147483647 and value
        // 214748364, a 7 gives 214748364 and passes, an 8 gives 214748363 and fails.
        if (value > (limit - d) / 10u)
            return false;
        value = static_cast<UInt>(value * 10u + d);
    }
    Out = negative ? static_cast<Int>(0u - value) : static_cast<Int>(value);
    return true;
}

} // namespace

int32_t StrToIntDef(std::string_view Text, int32_t Default)
{
    // Left uninitialised on purpose: it is read only when ParseInteger reports success.
    int32_t v;
    return ParseInteger(Text, v) ? v : Default;
}

int64_t StrToInt64Def(std::string_view Text, int64_t Default)
{
    int64_t v;
    return ParseInteger(Text, v) ? v : Default;
}

void AppendFormatNumber(std::string &Out, double Value, int Decimals, int MinDigits, std::string_view DecimalSep,
                        std::string_view NegSign, std::string_view ThousandSep)
{
    if (std::isnan(Value)) {
        Out.append("NAN");
        return;
    }
    const bool negative = std::signbit(Value);
    if (std::isinf(Value)) {
        if (negative)
            Out.append(NegSign);
        Out.append("INF");
        return;
    }
    const double magnitude = std::fabs(Value);

    // Beyond 1100 decimals every double is written exactly, so more change nothing.
    const int precision = Decimals > 0 ? std::min(Decimals, 1100) : 6;
    char small[64];
    std::string large;
    char *first = small;
    char *last = small + sizeof small;
    // Below 1e40 there are at most 40 integer digits, so with the point and 20 decimals 61
    // characters fit the stack buffer. The largest double has 309 integer digits, which the 340 of
    // the heap buffer covers.
    if (magnitude >= 1e40 || precision > 20) {
        large.resize(340 + static_cast<std::size_t>(precision));
        first = large.data();
        last = first + large.size();
    }
    const auto res = std::to_chars(first, last, magnitude, std::chars_format::fixed, precision);
    std::string_view text(first, static_cast<std::size_t>(res.ptr - first));

    const std::size_t point = text.find('.');
    std::string_view integer = text.substr(0, point);
    std::string_view fraction;
    if (point != std::string_view::npos) {
        fraction = text.substr(point + 1);
        // Trailing zeros go, and if nothing is left the separator is dropped too: 2.500000 becomes
        // 2.5 and 5.000000 becomes 5.
        if (Decimals < 0) {
            while (!fraction.empty() && fraction.back() == '0')
                fraction.remove_suffix(1);
        } else {
            fraction = fraction.substr(0, static_cast<std::size_t>(std::min(Decimals, 6)));
        }
    }

    // The sign depends on the digits that are kept, not on Value, so -0.0000001 with automatic
    // decimals prints as 0 and not -0.
    const bool nonZero = integer.find_first_of("123456789") != std::string_view::npos
                         || fraction.find_first_of("123456789") != std::string_view::npos;
    if (negative && nonZero)
        Out.append(NegSign);
    const std::size_t digits = std::max(integer.size(), MinDigits > 0 ? static_cast<std::size_t>(MinDigits) : 0);
    const std::size_t padding = digits - integer.size();
    for (std::size_t i = 0; i < digits; ++i) {
        // Counts the digits still to come, so groups line up from the right: 1234567 gets
        // separators before the 2 and the 5. Padding zeros are grouped as well: 5 with MinDigits 4
        // gives 0,005.
        if (i > 0 && !ThousandSep.empty() && (digits - i) % 3 == 0)
            Out.append(ThousandSep);
        Out.push_back(i < padding ? '0' : integer[i - padding]);
    }
    if (!fraction.empty()) {
        Out.append(DecimalSep);
        Out.append(fraction);
    }
}

std::string FormatNumber(double Value, int Decimals, int MinDigits, std::string_view DecimalSep,
                         std::string_view NegSign, std::string_view ThousandSep)
{
    std::string out;
    AppendFormatNumber(out, Value, Decimals, MinDigits, DecimalSep, NegSign, ThousandSep);
    return out;
}

std::string FloatToText(double Value)
{
    return FormatNumber(Value, -1, 0, ".", "-", {});
}

std::string FloatToTextDec(double Value, int Decimals)
{
    return FormatNumber(Value, Decimals, 0, ".", "-", {});
}

std::string QuoteString(std::string_view Text, char Quote, bool Enclose)
{
    std::string out;
    out.reserve(Text.size() + 2);
    if (Enclose)
        out.push_back(Quote);
    for (char c : Text) {
        out.push_back(c);
        // Inner quotes are doubled even when Enclose is false, so the result can be placed between
        // quotes added elsewhere: it's becomes it''s.
        if (c == Quote)
            out.push_back(Quote);
    }
    if (Enclose)
        out.push_back(Quote);
    return out;
}

std::string ExpandString(std::string_view Template, const std::vector<std::string> &Values, int Only)
{
    std::string out;
    out.reserve(Template.size());
    std::size_t i = 0;
    const std::size_t n = Template.size();
    while (i < n) {
        const char c = Template[i];
        // A percent sign without a digit after it is plain text, so "100%" passes through
        // unchanged.
        if (c != '%' || i + 1 >= n || Template[i + 1] < '0' || Template[i + 1] > '9') {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int64_t number = 0;
        while (j < n && Template[j] >= '0' && Template[j] <= '9') {
            // Further digits are consumed but no longer counted, which keeps the number below ten
            // billion and free of overflow however long the digit run is.
            if (number < 1000000000)
                number = number * 10 + (Template[j] - '0');
            ++j;
        }
        const std::string *value = nullptr;
        // With Only set, other placeholders stay in the text for a later pass: with Only 2,
        // "%1-%2" keeps %1 and replaces %2 by Values[0].
        if (Only <= 0) {
            if (number >= 1 && number <= static_cast<int64_t>(Values.size()))
                value = &Values[static_cast<std::size_t>(number - 1)];
        } else if (number == Only && !Values.empty()) {
            value = &Values[0];
        }
        if (value) {
            // The inserted value is not scanned again, so a "%1" inside it stays literal.
            out.append(*value);
            i = j;
        } else {
            // Just the percent sign is copied; the digits follow as ordinary characters in the
            // next rounds, so an unserved placeholder survives intact.
            out.push_back('%');
            ++i;
        }
    }
    return out;
}

std::string ExpandString(std::string_view Template, const TExpandStringData &Data)
{
    return ExpandString(Template, Data.Values, Data.Only);
}

std::string FillTemplate(std::string_view Text, std::string_view Digits, char Letter, char Pad, std::string_view Mask)
{
    std::string out(Text);
    const auto n = static_cast<std::ptrdiff_t>(Text.size());
    // Aligns Mask with Text at their right ends. With equal lengths the shift is 0.
    const auto maskShift = static_cast<std::ptrdiff_t>(Mask.size()) - n;
    bool inRun = false;
    std::ptrdiff_t cursor = -1;
    for (std::ptrdiff_t i = n - 1; i >= 0; --i) {
        // A protected position is stepped over without ending the run, so digits continue on its
        // other side.
        if (!Mask.empty()) {
            const std::ptrdiff_t m = i + maskShift;
            if (m >= 0 && Mask[static_cast<std::size_t>(m)] == ' ')
                continue;
        }
        if (Text[static_cast<std::size_t>(i)] != Letter) {
            inRun = false;
            continue;
        }
        // Each run starts again from the last digit: "##-##" with digits 123 gives 23-23. Digits
        // that do not fit on the left are dropped, and "####" with 12 and Pad 0 gives 0012.
        if (!inRun) {
            inRun = true;
            cursor = static_cast<std::ptrdiff_t>(Digits.size()) - 1;
        }
        out[static_cast<std::size_t>(i)] = cursor >= 0 ? Digits[static_cast<std::size_t>(cursor--)] : Pad;
    }
    return out;
}

void SplitMask(std::string_view Text, char Escape, std::string &Chars, std::string &Mask)
{
    Chars.clear();
    Mask.clear();
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == Escape) {
            // An Escape at the very end has nothing to protect and is dropped. With a backslash as
            // Escape, \## gives the characters ## and the mask " x".
            if (++i >= Text.size())
                break;
            Chars.push_back(Text[i]);
            Mask.push_back(' ');
        } else {
            Chars.push_back(Text[i]);
            Mask.push_back('x');
        }
    }
}

std::string TrimText(std::string_view Text, bool Left, bool Right)
{
    std::size_t first = 0, last = Text.size();
    if (Left) {
        // Byte 0 stops the left trim but not the right one. The signed test and the unsigned one
        // together keep bytes from 128 up, whichever way char is signed.
        while (first < last && Text[first] >= 1 && static_cast<unsigned char>(Text[first]) <= 32)
            ++first;
    }
    if (Right) {
        while (last > first && static_cast<unsigned char>(Text[last - 1]) <= 32)
            --last;
    }
    return std::string(Text.substr(first, last - first));
}

void ReplaceChar(std::string &Text, char From, char To)
{
    for (char &c : Text) {
        if (c == From)
            c = To;
    }
}

// Cursor must point into zero-terminated text; the terminator is not a blank, so the loop stops
// there.
const char *SkipBlanks(const char *Cursor)
{
    while (*Cursor == ' ' || *Cursor == '\t' || *Cursor == '\n' || *Cursor == '\r')
        ++Cursor;
    return Cursor;
}

bool ReadFileText(const std::string &FileName, std::string &Text)
{
    Text.clear();
    const int fd = ::open(cp1250::ToUtf8(NormalizePath(FileName)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        // A signal may interrupt read before any data arrives, and that is retried. Any other
        // error returns false, with the bytes read so far left in Text.
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        Text.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
}
