// The value list of a column (the items element of its definition), as the
// combo boxes of editors and the grids show it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TSqlDatabase;
class TXmlElement;

struct TValueListEntry {
    std::string Caption;
    std::string Value;        // the stored value the caption stands for
    bool HasValue = false;    // false for plain entries: the caption is the value
};

using TValueList = std::vector<TValueListEntry>;

// Fills List from Items, the items element of Column of Table: the column's
// own distinct non-empty values (ThisValue), the rows of another table
// (Table, TableValue, TableCaption), or the item children. Query failures
// are reported by Database and leave the entries read so far. False when
// Items is null or a query failed.
bool FillValueList(TSqlDatabase &Database, const TXmlElement *Items, std::string_view Table,
                   std::string_view Column, TValueList &List);
// The same for the definition of Column of Table in main.
bool FillValueList(TSqlDatabase &Database, std::string_view Table, std::string_view Column, TValueList &List);
