// The query a table browser runs for a grid of a table of the definition:
// every column that can be shown (its Select, the display rule of its
// LinkTable, or the captions of its value list), their FROM items, and the
// expressions the grid sorts by. Built here from the same definition the
// browser reads, so that every expression the definition gives is run once.
#pragma once

#include "DefaultsFixture.h"

#include "uParsingMisc.h"
#include "uValueList.h"

#include <algorithm>
#include <string>
#include <vector>

namespace defaults {

inline std::string ReplaceAll(std::string Text, std::string_view From, std::string_view To)
{
    for (std::size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
        Text.replace(At, From.size(), To);
    return Text;
}

inline std::string LowerAscii(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; });
    return Text;
}

struct TGridSql {
    std::string Select;                 // "SELECT ... FROM ..." without WHERE and ORDER BY
    std::vector<std::string> OrderBy;   // one per shown column
};

// The value-to-caption mapping of a column with a list of its own.
inline std::string CaptionCase(const std::string &Field, const TValueList &List)
{
    std::string Case = " CASE";
    for (std::size_t i = List.size(); i-- > 0;) {
        if (i == 0 && List[i].Caption.empty())
            continue;   // ELSE covers it
        const std::string &Value = List[i].HasValue ? List[i].Value : List[i].Caption;
        Case += " WHEN " + Field + " = " + QuoteString(Value) + " THEN " + QuoteString(List[i].Caption);
    }
    return Case + " ELSE '' END ";
}

inline TGridSql BuildGridSql(TSqlDatabase &Database, const TXmlElement *Table)
{
    const std::string &Physical = Table->Name;
    std::string List = Physical + ".RowID AS RowID";
    std::vector<std::string> From {Physical};
    std::vector<std::string> OrderBy;
    int32_t Counter = 1;
    int k = 1;
    for (const TXmlElement *Column : DefinedColumns(Table)) {
        const std::string Visible = Attr(Column, "Visible");
        if (Visible == "hidden")
            continue;
        const std::string Field = Physical + "." + Column->Name;
        std::string Expression = ReplaceAll(Attr(Column, "Select"), "%1", Physical);
        std::string FromItem;
        const std::string Link = Attr(Column, "LinkTable");
        if (Expression.empty() && !Link.empty()) {
            std::string Select, LinkFrom;
            if (GetDisplaySettings(Link, Field, true, Counter, Select, LinkFrom)) {
                Expression = Select;
                FromItem = LinkFrom;
            }
        }
        const TXmlElement *Items = Child(Column, "items");
        if (Expression.empty() && Items && !DefIsTrue(Attr(Items, "ValueInTable"))
            && !DefIsTrue(Attr(Items, "ThisValue"))) {
            TValueList Values;
            FillValueList(Database, Items, Physical, Column->Name, Values);
            Expression = CaptionCase(Field, Values);
        }
        const std::string Alias = "c" + std::to_string(k);
        List += ", " + (Expression.empty() ? Field : Expression) + " AS " + Alias;
        if (Visible != "computing") {
            const std::string Order = Attr(Column, "OrderBy");
            OrderBy.push_back(Order.empty() ? "[" + Alias + "]" : ReplaceAll(Order, "%1", Physical));
        }
        if (FromItem.empty())
            FromItem = ReplaceAll(Attr(Column, "From"), "%1", Physical);
        if (!FromItem.empty() && std::find(From.begin(), From.end(), FromItem) == From.end())
            From.push_back(FromItem);
        ++k;
    }
    std::string FromClause = From.front();
    for (std::size_t i = 1; i < From.size(); ++i)
        FromClause += (LowerAscii(From[i]).find(" join ") != std::string::npos ? " " : ", ") + From[i];
    return {"SELECT " + List + "  FROM " + FromClause, OrderBy};
}

} // namespace defaults
