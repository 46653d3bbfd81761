/*
 * Turns the definition tree into SQL text without running any of it. CreateSchemaStatements walks
 * the tables and writes each one's columns and indexes through AppendColumn; AddCreateSchema and
 * AddToolsSql move the results into a TSqlStorage. The definitions have to be loaded first, since
 * an empty tree yields no statements and no error.
 */
#include "uSchema.h"

#include "uDefinitions.h"
#include "uSqlRoutines.h"

namespace {

// Without a type this writes the bare name an index needs; with one it writes a column
// declaration, such as "[A] VARCHAR".
void AppendColumn(std::string &list, const std::string &name, const std::string *type = nullptr)
{
    if (!list.empty())
        list += ", ";
    list += '[';
    list += name;
    list += ']';
    if (type) {
        list += ' ';
        list += *type;
    }
}

} // namespace

std::vector<std::string> CreateSchemaStatements(std::string_view Database)
{
    std::vector<std::string> statements;
    const TXmlElement *tables = FindTablesDef(Database);
    if (!tables)
        return statements;
    for (const auto &table : tables->Elements) {
        std::string columns;
        if (const TXmlElement *columnsDef = Child(&table, "columns")) {
            for (const auto &column : columnsDef->Elements)
                AppendColumn(columns, column.Name, &AttributeValue(column.Attributes, "Type"));
        }
        // A table's statement is pushed before those of its indexes, because an index can only be
        // created on a table that exists.
        statements.push_back("CREATE TABLE [" + table.Name + "](" + columns + ");");

        const TXmlElement *indexes = Child(&table, "indexes");
        if (!indexes)
            continue;
        for (const auto &index : indexes->Elements) {
            std::string indexColumns;
            for (const auto &column : index.Elements)
                AppendColumn(indexColumns, column.Name);
            // An index that lists no columns is left out, as its statement would not be valid SQL.
            if (indexColumns.empty())
                continue;
            const bool unique = DefIsTrue(AttributeValue(index.Attributes, "Unique"));
            statements.push_back(std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + "["
                                 + table.Name + "_" + index.Name + "] ON [" + table.Name + "](" + indexColumns
                                 + ");");
        }
    }
    return statements;
}

std::string ToolsSql()
{
    const TXmlElement *tools = Child(FindDatabaseDef(kMainDatabase), "tools");
    return tools ? tools->Text : std::string();
}

void AddCreateSchema(TSqlStorage &Storage)
{
    for (auto &sql : CreateSchemaStatements())
        Storage.Add(std::move(sql));
}

void AddToolsSql(TSqlStorage &Storage)
{
    std::string tools = ToolsSql();
    if (!tools.empty())
        Storage.Add(std::move(tools));
}
