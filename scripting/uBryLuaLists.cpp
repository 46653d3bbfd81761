/*
 * Stores texts with attached values in order, and copies or converts them for other list code.
 * String and Object read through At, which checks the index, while AssignStrings uses just the
 * interface and so can copy between different list classes.
 */
#include "uBryLuaLists.h"

#include "uParsingMisc.h"

#include <stdexcept>

std::string ListIndexError(int32_t Index)
{
    return "List index out of bounds (" + IntToText(Index) + ")";
}

std::string StringListValueText(const IStringList::TValue &Value)
{
    if (const double *number = std::get_if<double>(&Value))
        return FloatToText(*number);
    if (const std::string *text = std::get_if<std::string>(&Value))
        return *text;
    return {};
}

void IStringList::AssignStrings(const IStringList &Source)
{
    // Clearing a list that is its own source would lose the entries before they are copied.
    if (&Source == this)
        return;
    ClearStrings();
    const int32_t count = Source.StringCount();
    for (int32_t i = 0; i < count; ++i)
        AddString(Source.String(i), Source.Object(i));
}

TStringList::TStringList(QObject *Parent)
    : QObject(Parent)
{
}

int32_t TStringList::StringCount() const
{
    return static_cast<int32_t>(FEntries.size());
}

const TStringList::TEntry &TStringList::At(int32_t Index) const
{
    // Valid indices run from 0 to count - 1: with three entries, 3 and -1 both throw. Negatives
    // must be caught before the cast to size_t makes them huge.
    if (Index < 0 || Index >= StringCount())
        throw std::out_of_range(ListIndexError(Index));
    return FEntries[static_cast<std::size_t>(Index)];
}

std::string TStringList::String(int32_t Index) const
{
    return At(Index).Text;
}

IStringList::TValue TStringList::Object(int32_t Index) const
{
    return At(Index).Value;
}

int32_t TStringList::AddString(const std::string &Text, const TValue &Value)
{
    FEntries.push_back({Text, Value});
    return StringCount() - 1;
}

void TStringList::Clear()
{
    FEntries.clear();
}
