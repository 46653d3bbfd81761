/*
 * Does calendar arithmetic on dates and accounting periods kept as plain decimal numbers: 7 March
 * 2024 is 20240307 and the period March 2024 is 202403. Adding and measuring go through linear
 * counts, month indexes (year * 12 + month - 1) and day numbers, and the result is packed again.
 * Encoding and parsing accept numbers that are no real date, so callers test them with IsValidDate
 * or IsValidObdobie. The one piece of shared state is CurrentYearHook, read when typed text leaves
 * the year out.
 */
#include "uDateTime.h"

#include "uCodec.h"
#include "uParsingMisc.h"

#include <algorithm>

#include <ctime>

// While this is unset, text without a year is refused rather than completed.
std::function<int()> CurrentYearHook;

namespace {

// The first index is 1 for a leap year, the second is month - 1.
constexpr int kMonthLengths[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Rounds towards minus infinity, where plain division rounds towards zero. Month index -1 thus
// gives year -1 with remainder 11, so the remainder stays within 0 to 11 and still names a month.
// The divisor must not be 0.
int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool HookYear(int &year)
{
    if (!CurrentYearHook)
        return false;
    year = CurrentYearHook();
    return true;
}

// A run of decimal digits between optional blanks, as typed into date edits.
class TNumberReader
{
public:
    explicit TNumberReader(std::string_view text) : Text(text) {}

    bool ReadNumber(int &value)
    {
        SkipBlanks();
        const std::size_t start = Pos;
        int64_t v = 0;
        while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') {
            v = v * 10 + (Text[Pos] - '0');
            // Checked after each digit, so v cannot overflow however long the run is, and the cast
            // to int below loses nothing.
            if (v > 99999999)
                return false;
            ++Pos;
        }
        if (Pos == start)
            return false;
        // Blanks after the number go too, because Skip looks for its character at the exact
        // position; this is what lets "7 . 3" parse.
        SkipBlanks();
        value = static_cast<int>(v);
        return true;
    }
    bool Skip(char c)
    {
        if (Pos < Text.size() && Text[Pos] == c) {
            ++Pos;
            return true;
        }
        return false;
    }
    void SkipBlanks()
    {
        while (Pos < Text.size() && IsBlank(Text[Pos]))
            ++Pos;
    }
    bool AtEnd() const { return Pos >= Text.size(); }
    // The year that ends a date or period, after an optional Separator; text
    // that ends before it leaves the year to CurrentYearHook.
    bool ReadYear(char Separator, int &year)
    {
        // The result is ignored on purpose of the optional separator: "3 2024" reads like
        // "3/2024", and "3/" still counts as text without a year.
        Skip(Separator);
        SkipBlanks();
        if (AtEnd())
            return HookYear(year);
        return ReadNumber(year) && AtEnd();
    }

private:
    std::string_view Text;
    std::size_t Pos = 0;
};

// Calendar numbers are 32-bit unsigned. Encoding keeps the low 32 bits of
// the formula; arithmetic whose result cannot be stored gives 0, no date or
// period at all, rather than an alias that may look valid.
uint32_t Wrapped(int64_t Value)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(Value));
}

uint32_t Fitting(int64_t Value)
{
    return Value < 0 || Value > int64_t(UINT32_MAX) ? 0 : static_cast<uint32_t>(Value);
}

bool IsLeap(int64_t Year)
{
    return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int LengthOf(int64_t Year, int Month)
{
    // The range test keeps the table index in bounds. A month outside 1 to 12 has length 0.
    return Month >= 1 && Month <= 12 ? kMonthLengths[IsLeap(Year) ? 1 : 0][Month - 1] : 0;
}

// A day past the end of the month becomes its last day, so day 31 in February 2023 gives 20230228.
TDate WithDay(int64_t year, int month, int day)
{
    const int length = LengthOf(year, month);
    if (day > length)
        day = length;
    return Fitting(year * 10000 + month * 100 + day);
}

TObdobie IndexToObdobie(int64_t I)
{
    const int64_t year = FloorDiv(I, 12);
    return Fitting(year * 100 + (I - year * 12) + 1);
}

std::string Number(int64_t v)
{
    return std::to_string(v);
}

// The distance between two month indexes or day numbers; one below 1 stands
// for no period or date, and N is then left alone.
bool CountBetween(int32_t From, int32_t To, int32_t &N)
{
    if (From <= 0 || To <= 0)
        return false;
    N = To - From;
    return true;
}

} // namespace

// Periods

TObdobie EncodeObdobie(int Year, int Month)
{
    return Wrapped(int64_t(Year) * 100 + Month);
}

int ObdobieYear(TObdobie P)
{
    return static_cast<int>(P / 100);
}

int ObdobieMonth(TObdobie P)
{
    return static_cast<int>(P % 100);
}

// Month 0 is valid in a period, though not in a date; MonthName has a name for it.
bool IsValidObdobie(TObdobie P)
{
    const int year = ObdobieYear(P), month = ObdobieMonth(P);
    return year >= 2 && year <= 9998 && month >= 0 && month <= 12;
}

std::string ObdobieToText(TObdobie P, std::string_view Separator)
{
    if (!IsValidObdobie(P))
        return {};
    return Number(ObdobieMonth(P)) + std::string(Separator) + Number(ObdobieYear(P));
}

// P is written only on success, unlike the result of TextToDate. Success speaks for the form of
// the text alone: "13/2024" gives 202413, which IsValidObdobie refuses.
bool TextToObdobie(std::string_view Text, TObdobie &P)
{
    TNumberReader reader(Text);
    int month = 0, year = 0;
    if (!reader.ReadNumber(month) || !reader.ReadYear('/', year))
        return false;
    P = EncodeObdobie(year, month);
    return true;
}

// Month 0 shares its index with December of the year before, so 202400 and 202312 both give 24287.
int32_t ObdobieMonthIndex(TObdobie P)
{
    return ObdobieYear(P) * 12 + ObdobieMonth(P) - 1;
}

TObdobie MonthIndexToObdobie(int32_t I)
{
    return IndexToObdobie(I);
}

// Months carry over into years through the index: 202411 plus 3 "m" is 24298 + 3 = 24301, which is
// 202502. Years leave the month as it is, 0 included. An unknown unit gives 0.
TObdobie ObdobieAdd(TObdobie P, int32_t N, std::string_view Unit)
{
    if (Unit == "m")
        return IndexToObdobie(int64_t(ObdobieMonthIndex(P)) + N);
    if (Unit == "y")
        return Fitting((int64_t(ObdobieYear(P)) + N) * 100 + ObdobieMonth(P));
    return 0;
}

bool MonthsBetween(TObdobie P1, TObdobie P2, int32_t &N)
{
    return CountBetween(ObdobieMonthIndex(P1), ObdobieMonthIndex(P2), N);
}

int DaysInMonth(TObdobie P)
{
    return MonthLength(ObdobieYear(P), ObdobieMonth(P));
}

std::string MonthName(int Month)
{
    static const char *const kNames[13] = {
        "Počiatočný stav"_cp, "Január"_cp, "Február"_cp, "Marec"_cp, "Apríl"_cp, "Máj"_cp, "Jún"_cp,
        "Júl"_cp, "August"_cp, "September"_cp, "Október"_cp, "November"_cp, "December"_cp,
    };
    if (Month < 0 || Month > 12)
        return {};
    return kNames[Month];
}

// Dates

TDate EncodeDate(int Year, int Month, int Day)
{
    return Wrapped(int64_t(Year) * 10000 + int64_t(Month) * 100 + Day);
}

int DateYear(TDate D)
{
    return static_cast<int>(D / 10000);
}

int DateMonth(TDate D)
{
    return static_cast<int>(D / 100 % 100);
}

int DateDay(TDate D)
{
    return static_cast<int>(D % 100);
}

void DecodeDate(TDate D, int &Year, int &Month, int &Day)
{
    Year = DateYear(D);
    Month = DateMonth(D);
    Day = DateDay(D);
}

bool IsLeapYear(int Year)
{
    return IsLeap(Year);
}

int MonthLength(int Year, int Month)
{
    return LengthOf(Year, Month);
}

bool IsValidDate(TDate D)
{
    int year, month, day;
    DecodeDate(D, year, month, day);
    return year >= 2 && year <= 9998 && month >= 1 && month <= 12 && day >= 1 && day <= MonthLength(year, month);
}

TDate Today()
{
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local record, so no static buffer is shared between threads. Its year
    // counts from 1900 and its month from 0, hence the offsets below.
    std::tm local {};
    if (!localtime_r(&now, &local))
        return 0;
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string DateToText(TDate D, std::string_view Separator)
{
    if (!IsValidDate(D))
        return {};
    const std::string sep(Separator);
    return Number(DateDay(D)) + sep + Number(DateMonth(D)) + sep + Number(DateYear(D));
}

// Each pass works on the text the previous one produced. The inserted values are digits only, so
// they bring in no further d, m or y. Unlike DateToText, D is not validated here.
std::string FormatDate(TDate D, std::string_view Template)
{
    std::string text = FillTemplate(Template, Number(DateDay(D)), 'd', '0');
    text = FillTemplate(text, Number(DateMonth(D)), 'm', '0');
    return FillTemplate(text, Number(DateYear(D)), 'y', '0');
}

bool TextToDate(std::string_view Text, TDate &D)
{
    // Cleared first, so a failed parse leaves 0 and not the caller's old date.
    D = 0;
    if (Text.empty())
        return false;
    TNumberReader reader(Text);
    int day = 0, month = 0, year = 0;
    // The dot after the day is required, the one before the year is not.
    if (!reader.ReadNumber(day) || !reader.Skip('.') || !reader.ReadNumber(month) || !reader.ReadYear('.', year))
        return false;
    D = EncodeDate(year, month, day);
    return true;
}

// Counts days from 1 January of year 1, which would be day 1. For 20240301 the 2023 full years
// give 738885 days, January and February add 31 + 29, and the day itself makes 738946. An invalid
// date gives -1, which CountBetween refuses.
int32_t DayNumber(TDate D)
{
    if (!IsValidDate(D))
        return -1;
    int year, month, day;
    DecodeDate(D, year, month, day);
    const int y = year - 1;
    int32_t n = y * 365 + y / 4 - y / 100 + y / 400;
    const int leap = IsLeapYear(year) ? 1 : 0;
    for (int m = 1; m < month; ++m)
        n += kMonthLengths[leap][m - 1];
    return n + day;
}

TDate DayNumberToDate(int32_t N)
{
    if (N <= 0)
        return 0;
    // Counting from 0 makes the divisions by whole cycles exact: 146097 days in 400 years, 36524
    // in 100, 1461 in 4.
    int32_t n = N - 1;
    const int32_t cycles400 = n / 146097;
    n %= 146097;
    int32_t cycles100 = n / 36524;
    // Day number 146097 leaves n = 146096, and 146096 / 36524 is 4. Capped at 3, it ends as 31
    // December 400 instead of running into year 401.
    if (cycles100 == 4) // the last day of a 400-year cycle
        cycles100 = 3;
    n -= cycles100 * 36524;
    const int32_t cycles4 = n / 1461;
    n %= 1461;
    int32_t years = n / 365;
    if (years == 4) // the last day of a leap year
        years = 3;
    n -= years * 365;
    const int year = cycles400 * 400 + cycles100 * 100 + cycles4 * 4 + years + 1;
    const int leap = IsLeapYear(year) ? 1 : 0;
    int month = 1;
    // Stops by December at the latest, since n is below the length of the year; it reaches 365
    // only in a leap year.
    while (n >= kMonthLengths[leap][month - 1]) {
        n -= kMonthLengths[leap][month - 1];
        ++month;
    }
    return EncodeDate(year, month, n + 1);
}

TDate DateAdd(TDate D, int32_t N, std::string_view Unit)
{
    if (Unit == "d") {
        // Past the last day number there is no date, as before the first.
        const int64_t n = int64_t(DayNumber(D)) + N;
        return n > INT32_MAX ? 0 : DayNumberToDate(static_cast<int32_t>(n));
    }
    if (Unit == "m") {
        // 20240131 plus 1 gives index 24289, which is February 2024, and WithDay lowers the day to
        // 29. The lost days do not return: going back one month gives 20240129.
        const int64_t index = int64_t(DateYear(D)) * 12 + DateMonth(D) - 1 + N;
        const int64_t year = FloorDiv(index, 12);
        return WithDay(year, static_cast<int>(index - year * 12 + 1), DateDay(D));
    }
    if (Unit == "y")
        return WithDay(int64_t(DateYear(D)) + N, DateMonth(D), DateDay(D));
    return 0;
}

// N is D2 - D1, negative when D2 is the earlier date.
bool DaysBetween(TDate D1, TDate D2, int32_t &N)
{
    return CountBetween(DayNumber(D1), DayNumber(D2), N);
}

TDate ClampDate(TDate D)
{
    int year, month, day;
    DecodeDate(D, year, month, day);
    // Lowering comes before raising, because a month outside 1 to 12 has length 0 and would
    // otherwise leave day 0. Such a month is itself kept, so 20241345 becomes 20241301, still no
    // valid date.
    day = std::min(day, MonthLength(year, month));
    if (day < 1)
        day = 1;
    return EncodeDate(year, month, day);
}

TDate LastDayOfMonth(TDate D)
{
    return EncodeDate(DateYear(D), DateMonth(D), MonthLength(DateYear(D), DateMonth(D)));
}

// Same numbering as ObdobieMonthIndex, so a date and a period can be compared: 20240315 and 202403
// both give 24290.
int32_t DateMonthIndex(TDate D)
{
    return DateYear(D) * 12 + DateMonth(D) - 1;
}
