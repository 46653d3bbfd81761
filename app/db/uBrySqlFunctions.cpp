/*
 * Makes the program's date arithmetic callable from SQL. RegisterBrySqlFunctions gives a
 * connection a table of names and handlers, and the connection then calls a handler wherever its
 * name is used in a statement. Handlers read their arguments through ArgCalendar or ArgCount32,
 * which fit SQL's 64-bit integers into 32 bits, and leave the answer in the call's context; they
 * keep no state between calls. DueDate is separate from SQL and is called directly from C++.
 */
#include "uBrySqlFunctions.h"

#include "uDatabase.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

// A stored integer as a date or period; numbers outside 32 bits are no date.
uint32_t ArgCalendar(TSqlDatabase *Database, TSqlFunctionContext *Context, int32_t Index)
{
    const int64_t Value = Database->ValueInt64(Context, Index);
    // Without this test the cast would wrap: 4294967297 would pass as 1, and -1 as 4294967295.
    if (Value < 0 || Value > std::numeric_limits<uint32_t>::max())
        return 0;
    return static_cast<uint32_t>(Value);
}

// Cuts a count at the ends of the 32-bit range instead of letting it wrap: 5000000000 becomes
// 2147483647, not 705032704.
int32_t ArgCount32(TSqlDatabase *Database, TSqlFunctionContext *Context, int32_t Index)
{
    const int64_t Value = Database->ValueInt64(Context, Index);
    return static_cast<int32_t>(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

void ObdobieToStr(TSqlFunctionContext *Context, TSqlDatabase *Database, int32_t, int32_t)
{
    Database->ResultText(Context, ObdobieToText(ArgCalendar(Database, Context, 0), "/"));
}

void DateToStr(TSqlFunctionContext *Context, TSqlDatabase *Database, int32_t, int32_t)
{
    Database->ResultText(Context, DateToText(ArgCalendar(Database, Context, 0), "."));
}

void DateDiff(TSqlFunctionContext *Context, TSqlDatabase *Database, int32_t, int32_t)
{
    const TDate D1 = ArgCalendar(Database, Context, 0), D2 = ArgCalendar(Database, Context, 1);
    int32_t Days = 0;
    // Two equal dates give 0, so a failure has to be NULL to stay distinguishable from a real
    // difference.
    if (IsValidDate(D1) && IsValidDate(D2) && DaysBetween(D1, D2, Days))
        Database->ResultInt64(Context, Days);
    else
        Database->ResultNull(Context);
}

void DateOffset(TSqlFunctionContext *Context, TSqlDatabase *Database, int32_t, int32_t)
{
    const TDate D = ArgCalendar(Database, Context, 0);
    const int32_t N = ArgCount32(Database, Context, 1);
    const char *Unit = Database->ValueText(Context, 2);
    TDate Result = 0;
    if (*Unit)
        Result = DateAdd(D, N, std::string(1, *Unit));
    Database->ResultInt64(Context, Result);
}

void DateValid(TSqlFunctionContext *Context, TSqlDatabase *Database, int32_t, int32_t)
{
    Database->ResultInt64(Context, IsValidDate(ArgCalendar(Database, Context, 0)) ? 1 : 0);
}

void DateNow(TSqlFunctionContext *Context, TSqlDatabase *Database, int32_t, int32_t)
{
    Database->ResultInt64(Context, Today());
}

// Day Day of the month of D.
TDate DayOfMonth(TDate D, int32_t Day)
{
    const int Year = DateYear(D), Month = DateMonth(D);
    // The inner max keeps the upper bound at 1 or more, because std::clamp is undefined when its
    // bounds cross. Day 31 in April gives 30, and Day 0 gives 1.
    return EncodeDate(Year, Month, std::clamp(Day, 1, std::max(1, MonthLength(Year, Month))));
}

} // namespace

bool RegisterBrySqlFunctions(TSqlDatabase &Database)
{
    struct TFunction {
        const char *Name;
        int32_t ArgCount;
        void (*Handler)(TSqlFunctionContext *, TSqlDatabase *, int32_t, int32_t);
    };
    static const TFunction Functions[] = {
        {"obdobietostr", 1, ObdobieToStr}, {"datetostr", 1, DateToStr}, {"datediff", 2, DateDiff},
        {"dateoffset", 3, DateOffset},     {"datevalid", 1, DateValid}, {"datenow", 0, DateNow},
    };
    bool Result = true;
    for (const TFunction &F : Functions)
        Result = Database.CreateFunction(F.Name, F.ArgCount, F.Handler, 0, {}, 0) && Result;
    return Result;
}

TDate DueDate(TDate Date, int32_t Kind, int32_t Day)
{
    switch (Kind) {
    case 0:
        return DateAdd(Date, Day, "d");
    case 1: {
        const TDate Same = DayOfMonth(Date, Day);
        // The comparison uses the already cut day. For 20 March, Day 15 has passed and gives 15
        // April; for 30 April, Day 31 is cut to 30 April and stays in that month.
        return Same >= Date ? Same : DayOfMonth(DateAdd(Date, 1, "m"), Day);
    }
    case 2:
        return DayOfMonth(DateAdd(Date, -1, "m"), Day);
    case 3:
        return DayOfMonth(DateAdd(Date, 1, "m"), Day);
    default:
        return 0;
    }
}
