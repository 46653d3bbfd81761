/*
 * Holds the one definition tree of the process and answers questions about it. LoadDefinitions
 * fills the tree and the schema version together, and has to run before the look-ups can find
 * anything. The Find functions build on each other, from database to tables to table to columns to
 * items, and a null from one step passes through the rest. On top of them sit the helpers that
 * turn elements into captions, column lists and SQL fragments, with ExpandTables numbering the
 * table aliases for GetDisplaySettings. Nothing here locks the shared tree.
 */
#include "uDefinitions.h"

#include "uCheckValue.h"
#include "uCodec.h"
#include "uParsingMisc.h"

#include <algorithm>
#include <limits>

namespace {

TXmlParser &Tree()
{
    // Built on first use, so code that asks for the tree during static initialisation still gets a
    // constructed parser.
    static TXmlParser parser;
    return parser;
}

int32_t g_programSchemaVersion = 0;

TXmlElement *RootElement()
{
    return Tree().Root.get();
}

} // namespace

TXmlParser &Definitions()
{
    return Tree();
}

int32_t ProgramSchemaVersion()
{
    return g_programSchemaVersion;
}

// Everything not listed as false counts as true, including "no" and "00". Only text of exactly
// five characters can be the word FALSE, so other lengths skip the copy and the case folding.
bool DefIsTrue(std::string_view Text)
{
    if (Text.empty() || Text == "0")
        return false;
    if (Text.size() == 5) {
        std::string upper(Text);
        for (char &c : upper)
            c = cp1250::ToUpper(c);
        if (upper == "FALSE")
            return false;
    }
    return true;
}

// Value is written only on success, so a caller's earlier value survives bad text. An empty
// string, a lone sign, blanks and a decimal point are all refused.
bool DefWholeNumber(std::string_view Text, int32_t &Value)
{
    size_t i = 0;
    bool negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) {
        negative = Text[i] == '-';
        ++i;
    }
    if (i == Text.size())
        return false;
    // The negative range reaches one further than the positive: "-2147483648" is accepted while
    // "2147483648" is not. The limit is held as a positive 64-bit number because the digits are
    // summed without their sign.
    const int64_t limit = negative ? -int64_t(std::numeric_limits<int32_t>::min())
                                   : int64_t(std::numeric_limits<int32_t>::max());
    int64_t value = 0;
    for (; i < Text.size(); ++i) {
        if (Text[i] < '0' || Text[i] > '9')
            return false;
        value = value * 10 + (Text[i] - '0');
        // Tested after each digit, so value never gets far past the limit and a very long digit
        // string cannot overflow the 64-bit sum.
        if (value > limit)
            return false;
    }
    Value = static_cast<int32_t>(negative ? -value : value);
    return true;
}

// Replaces the tree, so elements handed out by earlier look-ups must not be used after a second
// call. The version is published only once the text has passed the check value and the parser.
bool LoadDefinitions(const std::string &FileName)
{
    TXmlParser &parser = Tree();
    // Tree and version are reset before anything can fail, so the early returns below leave an
    // empty tree and version 0 instead of the previous contents.
    parser.Root = std::make_unique<TXmlElement>();
    g_programSchemaVersion = 0;

    std::string signedText;
    if (!ReadFileText(FileName, signedText))
        return false;
    std::string text;
    if (!VerifyCheckValue(signedText, text))
        return false;
    // Parse reports success as -1; any other result is treated as a failure.
    if (parser.Parse(text) != -1) {
        // Never leave half a tree behind for look-ups to find.
        parser.Root = std::make_unique<TXmlElement>();
        return false;
    }

    TXmlElement *main = FindDatabaseDef(kMainDatabase);
    // A file without a main database still loads: the version stays 0 and no creation-date columns
    // are added.
    if (!main)
        return true;
    int32_t version = 0;
    const bool versionOk = DefWholeNumber(AttributeValue(main->Attributes, "version"), version);
    if (versionOk)
        g_programSchemaVersion = version;

    // The column is added to the tree itself, so whatever walks the columns afterwards, such as
    // CreateSchemaStatements and ColumnList, meets it as the last column of the table. Doing this
    // a second time on the same tree would double it. Tables without a columns element are left
    // alone.
    if (TXmlElement *tables = Child(main, "tables")) {
        for (auto &table : tables->Elements) {
            TXmlElement *columns = Child(&table, "columns");
            if (!columns)
                continue;
            TXmlElement &creDat = columns->Elements.Add();
            creDat.Name = kCreDatColumn;
            creDat.Attributes.Add("Type", "VARCHAR DEFAULT CURRENT_DATE");
            creDat.Attributes.Add("Caption", "Dátum vytvorenia"_cp);
        }
    }
    // The variables main and tables point into the tree dropped here and must not be used below
    // this point.
    if (!versionOk)
        parser.Root = std::make_unique<TXmlElement>();
    return versionOk;
}

TXmlElement *FindDatabaseDef(std::string_view Database)
{
    return Path(RootElement(), {"databases", Database});
}

TXmlElement *FindTablesDef(std::string_view Database)
{
    return Child(FindDatabaseDef(Database), "tables");
}

TXmlElement *FindTableDef(std::string_view Table, std::string_view Database)
{
    return Child(FindTablesDef(Database), Table);
}

TXmlElement *FindColumnsDef(std::string_view Table, std::string_view Database)
{
    return Child(FindTableDef(Table, Database), "columns");
}

TXmlElement *FindItemsDef(std::string_view Table, std::string_view Column, std::string_view Database)
{
    // Relies on Child answering null for a null parent, so no step needs a test of its own.
    return Child(Child(FindColumnsDef(Table, Database), Column), "items");
}

TXmlElement *FindTableDefAnywhere(std::string_view Table, std::string *Database)
{
    TXmlElement *found = nullptr;
    std::string foundIn;
    if (TXmlElement *databases = Child(RootElement(), "databases")) {
        for (auto &database : databases->Elements) {
            // The loop goes on after a hit, which is what lets a later database override an
            // earlier one; found and foundIn change together so that they describe the same table.
            if (TXmlElement *table = Child(Child(&database, "tables"), Table)) {
                found = table;
                foundIn = database.Name;
            }
        }
    }
    if (Database)
        *Database = foundIn;
    return found;
}

std::string DefCaption(const TXmlElement *Element, bool PreferPart)
{
    if (!Element)
        return {};
    std::string caption;
    if (const TXmlElement *settings = Child(Element, "settings")) {
        if (PreferPart)
            caption = AttributeValue(settings->Attributes, "CaptionPart");
        // An empty CaptionPart counts as absent and falls through to Caption, just as an empty
        // Caption falls through to the element's name.
        if (caption.empty())
            caption = AttributeValue(settings->Attributes, "Caption");
    }
    if (caption.empty())
        caption = Element->Name;
    return caption;
}

std::string StripAmpersands(std::string_view Text)
{
    std::string result;
    result.reserve(Text.size());
    for (char c : Text) {
        if (c != '&')
            result.push_back(c);
    }
    return result;
}

// Keeps the order of the definition and compares names in Except exactly, including case. The
// result is empty both for an unknown table and when Except covers every column, so a caller that
// builds SQL from it has to expect that.
std::string ColumnList(std::string_view Table, std::span<const std::string_view> Except)
{
    std::string list;
    const TXmlElement *columns = FindColumnsDef(Table);
    if (!columns)
        return list;
    for (const auto &column : columns->Elements) {
        if (std::find(Except.begin(), Except.end(), column.Name) != Except.end())
            continue;
        if (!list.empty())
            list += ", ";
        list += '[';
        list += column.Name;
        list += ']';
    }
    return list;
}

std::string ColumnList(std::string_view Table, std::initializer_list<std::string_view> Except)
{
    // The span only borrows the list's array, which lives until the caller's full expression ends;
    // the result is a finished string that no longer refers to it.
    return ColumnList(Table, std::span<const std::string_view>(Except.begin(), Except.size()));
}

std::string ColumnListNoCreDat(std::string_view Table)
{
    return ColumnList(Table, {kCreDatColumn});
}

std::string GetLinkTable(std::string_view Table, std::string_view Column)
{
    const TXmlElement *column = Child(FindColumnsDef(Table), Column);
    return column ? AttributeValue(column->Attributes, "LinkTable") : std::string();
}

// Copies Text and replaces each percent sign that is followed by digits, taking all the digits as
// one number. With Base 10 and Name "x", "%1.A = %2.B" becomes "x.A = t12.B" and Max rises to 12.
// A percent sign without a digit after it is copied unchanged.
std::string ExpandTables(std::string_view Text, TExpandTablesData &Data)
{
    std::string result;
    result.reserve(Text.size() + 8);
    size_t i = 0;
    while (i < Text.size()) {
        const char c = Text[i];
        if (c != '%' || i + 1 >= Text.size() || Text[i + 1] < '0' || Text[i + 1] > '9') {
            result.push_back(c);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int64_t n = 0;
        while (j < Text.size() && Text[j] >= '0' && Text[j] <= '9') {
            // Past any sensible alias number; keeps the sums below in range.
            if (n < 1000000000)
                n = n * 10 + (Text[j] - '0');
            ++j;
        }
        // Numbers start at 1, so "%0" is no placeholder and stays in the text as written.
        if (n == 0) {
            result.append(Text.substr(i, j - i));
            i = j;
            continue;
        }
        const int64_t alias = n + Data.Base;
        // The sum is kept in 64 bits and cut only for Max. "%1" counts here too, although its
        // output is Name and not a numbered alias.
        const int64_t clamped = std::min<int64_t>(alias, std::numeric_limits<int32_t>::max());
        if (clamped > Data.Max)
            Data.Max = static_cast<int32_t>(clamped);
        if (n == 1) {
            result += Data.Name;
        } else {
            result += 't';
            result += Int64ToText(alias);
        }
        i = j;
    }
    return result;
}

bool GetDisplaySettings(std::string_view Table, std::string_view Alias, bool ForGrid, int32_t &Counter,
                        std::string &Select, std::string &From)
{
    Select.clear();
    From.clear();
    const TXmlElement *settings = Child(FindTableDefAnywhere(Table), "settings");
    if (!settings)
        return false;
    const std::string &select = AttributeValue(settings->Attributes, "DisplaySelect");
    const std::string &from = AttributeValue(settings->Attributes, ForGrid ? "GridFrom" : "DisplayFrom");
    if (select.empty() || from.empty())
        return false;

    // Both expansions start from the same Base, so "%2" names the same alias in Select and in
    // From: with Counter 5 it is t7 in both.
    TExpandTablesData selectData{Counter, Counter, std::string(Alias)};
    TExpandTablesData fromData = selectData;
    Select = ExpandTables(select, selectData);
    From = ExpandTables(from, fromData);
    // If From goes up to "%3" with Counter 5, Counter becomes 8 and the next call's "%2" is t10,
    // clear of t7 and t8. A caller that passes 0 gets the same aliases on each call.
    if (Counter > 0)
        Counter = fromData.Max;
    return true;
}
