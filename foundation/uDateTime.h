// Periods (year x 100 + month) and dates (year x 10000 + month x 100 + day),
// the two calendar types every stored table and every form uses.
//
// Arithmetic does not validate: callers check IsValidObdobie/IsValidDate first;
// invalid input gives harmless, meaningless numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

using TObdobie = uint32_t;
using TDate = uint32_t;

// The year used when typed text leaves it out; empty means such text fails.
extern std::function<int()> CurrentYearHook;

// Periods.
TObdobie EncodeObdobie(int Year, int Month);
int ObdobieYear(TObdobie P);
int ObdobieMonth(TObdobie P);
bool IsValidObdobie(TObdobie P);
std::string ObdobieToText(TObdobie P, std::string_view Separator);
bool TextToObdobie(std::string_view Text, TObdobie &P);
int32_t ObdobieMonthIndex(TObdobie P);
TObdobie MonthIndexToObdobie(int32_t I);
// Unit "m" or "y"; any other unit gives 0.
TObdobie ObdobieAdd(TObdobie P, int32_t N, std::string_view Unit);
bool MonthsBetween(TObdobie P1, TObdobie P2, int32_t &N);
int DaysInMonth(TObdobie P);
// Windows-1250 text; month 0 is the opening state of the year.
std::string MonthName(int Month);

// Dates.
TDate EncodeDate(int Year, int Month, int Day);
int DateYear(TDate D);
int DateMonth(TDate D);
int DateDay(TDate D);
void DecodeDate(TDate D, int &Year, int &Month, int &Day);
bool IsLeapYear(int Year);
int MonthLength(int Year, int Month); // 0 when Month is not 1 to 12
bool IsValidDate(TDate D);
TDate Today();
std::string DateToText(TDate D, std::string_view Separator);
std::string FormatDate(TDate D, std::string_view Template);
bool TextToDate(std::string_view Text, TDate &D);
int32_t DayNumber(TDate D);            // -1 for an invalid date
TDate DayNumberToDate(int32_t N);      // 0 when N <= 0
// Unit "d", "m" or "y"; any other unit gives 0.
TDate DateAdd(TDate D, int32_t N, std::string_view Unit);
bool DaysBetween(TDate D1, TDate D2, int32_t &N);
TDate ClampDate(TDate D);
TDate LastDayOfMonth(TDate D);
int32_t DateMonthIndex(TDate D);
