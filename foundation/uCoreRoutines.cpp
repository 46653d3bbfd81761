/*
 * Text helpers that work on raw bytes, plus rounding, edit distance, pair sorting and a
 * millisecond clock. Each routine is a free function without shared state, so calls may come in
 * any order. The Ansi functions map each byte through the Windows-1250 code page, while the Ascii
 * ones touch only the 26 letters and leave bytes above 0x7F alone. Conversion from UTF-8 first
 * runs a strict validity check and hands back the input untouched when that fails.
 */
#include "uCoreRoutines.h"

#include "uCodec.h"

#include <algorithm>
#include <chrono>
#include <cmath>

std::string AnsiLowerCase(std::string_view Text)
{
    std::string out(Text);
    for (char &c : out)
        c = cp1250::ToLower(c);
    return out;
}

std::string AnsiUpperCase(std::string_view Text)
{
    std::string out(Text);
    for (char &c : out)
        c = cp1250::ToUpper(c);
    return out;
}

std::string AsciiLowerCase(std::string_view Text)
{
    std::string out(Text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

std::string AsciiUpperCase(std::string_view Text)
{
    std::string out(Text);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - ('a' - 'A'));
    }
    return out;
}

namespace {

// Folds both sides on the fly, without building copies. Bytes outside A-Z must match exactly, so
// accented letters differing in case count as different.
bool AsciiSameText(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        char a = A[i], b = B[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a + ('a' - 'A'));
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b + ('a' - 'A'));
        if (a != b)
            return false;
    }
    return true;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view Text)
{
    std::size_t i = 0;
    const std::size_t n = Text.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(Text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // extra is the number of continuation bytes, min the smallest code point that needs this
        // length. C0 80 decodes to 0, below 0x80, and is thus rejected as overlong.
        int extra;
        char32_t cp;
        char32_t min;
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
        else return false;
        // The lead byte and its continuations must all fit: with two bytes left and extra = 2, the
        // sequence is cut off.
        if (n - i <= static_cast<std::size_t>(extra))
            return false;
        for (int k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(Text[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

} // namespace

int IndexOfText(std::string_view Text, const std::vector<std::string> &List, int High)
{
    // A negative High or an empty list makes last negative, so the loop is skipped. A High past
    // the end is clamped to the list.
    const int last = std::min(High, static_cast<int>(List.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        if (AsciiSameText(Text, List[static_cast<std::size_t>(i)]))
            return i;
    }
    return 0;
}

int Levenshtein(std::string_view A, std::string_view B)
{
    if (A.empty())
        return static_cast<int>(B.size());
    if (B.empty())
        return static_cast<int>(A.size());
    if (A.size() < B.size())
        std::swap(A, B);
    // One row over the shorter text.
    std::vector<int> row(B.size() + 1);
    for (std::size_t j = 0; j <= B.size(); ++j)
        row[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= A.size(); ++i) {
        // row still holds the previous line's values to the right of j. diagonal saves the
        // previous value at j - 1, which has already been overwritten. For "cat" against "at" the
        // row goes 0 1 2, 1 1 2, 2 1 2, 3 2 1, giving distance 1.
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= B.size(); ++j) {
            const int above = row[j];
            const int cost = A[i - 1] == B[j - 1] ? 0 : 1;
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[B.size()];
}

double RoundTo(double Value, int Exponent, int Direction)
{
    if (Exponent == 99)
        return Value;
    static constexpr double kPowers[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    // Compared before negating: -INT_MIN does not exist.
    const int magnitude = Exponent < -9 || Exponent > 9 ? 10 : Exponent < 0 ? -Exponent : Exponent;
    // Exponents beyond 9 either way use 1e10. RoundTo(1234, -2, 0) divides by 100, rounds 12.34 to
    // 12 and multiplies back to 1200.
    const double factor = kPowers[magnitude];
    double scaled = Exponent > 0 ? Value * factor : Exponent < 0 ? Value / factor : Value;
    // nearbyint follows the default rounding mode: half to even.
    scaled = Direction == 0 ? std::nearbyint(scaled) : Direction < 0 ? std::floor(scaled) : std::ceil(scaled);
    return Exponent > 0 ? scaled / factor : Exponent < 0 ? scaled * factor : scaled;
}

std::string AnsiToUtf8(std::string_view Text)
{
    // Every Windows-1250 byte has a character, so this cannot fail.
    return cp1250::ToUtf8(Text);
}

std::string Utf8ToAnsi(std::string_view Text)
{
    if (!IsValidUtf8(Text))
        return std::string(Text);
    // Characters the code page lacks become "?", as the system converter does.
    return cp1250::FromUtf8(Text);
}

void SortPairs(std::vector<std::pair<int32_t, int32_t>> &Pairs)
{
    if (Pairs.size() < 2)
        return;
    // Quicksort with the middle element as pivot; the smaller side recursively,
    // the larger one by looping, so the depth stays logarithmic.
    auto sort = [&Pairs](auto &self, std::ptrdiff_t lo, std::ptrdiff_t hi) -> void {
        while (lo < hi) {
            // Taken by value, because the swaps below may move the pivot element.
            const int32_t pivot = Pairs[static_cast<std::size_t>(lo + (hi - lo) / 2)].first;
            std::ptrdiff_t i = lo, j = hi;
            while (i <= j) {
                // Both scans stop at keys equal to the pivot, which keeps them inside the range
                // without an index check.
                while (Pairs[static_cast<std::size_t>(i)].first < pivot)
                    ++i;
                while (Pairs[static_cast<std::size_t>(j)].first > pivot)
                    --j;
                if (i <= j) {
                    std::swap(Pairs[static_cast<std::size_t>(i)], Pairs[static_cast<std::size_t>(j)]);
                    ++i;
                    --j;
                }
            }
            if (j - lo < hi - i) {
                self(self, lo, j);
                lo = i;
            } else {
                self(self, i, hi);
                hi = j;
            }
        }
    };
    sort(sort, 0, static_cast<std::ptrdiff_t>(Pairs.size()) - 1);
}

uint32_t TickCount()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days. An unsigned
    // difference of two readings stays right across one wrap.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
