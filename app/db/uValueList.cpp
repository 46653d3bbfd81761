/*
 * Builds the choices offered for a column from its items element. FillValueList picks one of three
 * sources, the first that applies: the column's own values, another table, or the listed item
 * children. Both query sources go through AddQueryRows, which turns rows into entries. The
 * overload without Items finds the element in the main database's definition and passes it on.
 */
#include "uValueList.h"

#include "uDatabase.h"
#include "uDefinitions.h"

namespace {

// Runs Sql and appends one entry per row: column 0 as value and column 1 as
// caption when WithValue, else column 0 as a plain entry.
bool AddQueryRows(TSqlDatabase &Database, const std::string &Sql, bool WithValue, TValueList &List)
{
    auto cursor = Database.Query(Sql, true);
    // A failure can also come from Next in the middle of the rows, so it is tested on each turn
    // and once more at the end; the rows read before it stay in List.
    while (!cursor->Failed() && !cursor->Eof()) {
        TValueListEntry entry;
        if (WithValue) {
            entry.Value = cursor->AsText(0);
            // A query that returns a single column shows the value as its own caption.
            entry.Caption = cursor->ColumnCount() > 1 ? cursor->AsText(1) : entry.Value;
            entry.HasValue = true;
        } else {
            entry.Caption = cursor->AsText(0);
        }
        List.push_back(std::move(entry));
        cursor->Next();
    }
    return !cursor->Failed();
}

} // namespace

bool FillValueList(TSqlDatabase &Database, const TXmlElement *Items, std::string_view Table,
                   std::string_view Column, TValueList &List)
{
    // Cleared before the test of Items, so a column without a list does not keep the entries of
    // the previous one.
    List.clear();
    if (!Items)
        return false;
    const TXmlAttributes &attributes = Items->Attributes;

    if (DefIsTrue(AttributeValue(attributes, "ThisValue"))) {
        const std::string column = "[" + std::string(Column) + "]";
        // The comparison also drops NULL, since NULL <> '' is not true in SQL.
        return AddQueryRows(Database,
                            "SELECT DISTINCT " + column + " FROM [" + std::string(Table) + "] WHERE " + column
                                + " <> '';",
                            false, List);
    }

    const std::string &valueTable = AttributeValue(attributes, "Table");
    if (!valueTable.empty()) {
        // The three attributes go into the statement exactly as written, without brackets, so the
        // definition has to supply any quoting its names need.
        return AddQueryRows(Database,
                            "SELECT " + AttributeValue(attributes, "TableValue") + ", "
                                + AttributeValue(attributes, "TableCaption") + " FROM " + valueTable + ";",
                            true, List);
    }

    for (const auto &item : Items->Elements) {
        // Children with other names are skipped, not treated as errors.
        if (item.Name != "item")
            continue;
        TValueListEntry entry;
        entry.Value = AttributeValue(item.Attributes, "Value");
        // Only a missing caption defaults to the value; an empty one stays.
        entry.Caption = HasAttribute(item.Attributes, "Caption") ? AttributeValue(item.Attributes, "Caption")
                                                                 : entry.Value;
        entry.HasValue = true;
        List.push_back(std::move(entry));
    }
    return true;
}

bool FillValueList(TSqlDatabase &Database, std::string_view Table, std::string_view Column, TValueList &List)
{
    return FillValueList(Database, FindItemsDef(Table, Column), Table, Column, List);
}
