// Pieces every SQL builder shares: name/literal pairs and the lists made of
// them, literals from stored values, quoted names, and TSqlStorage, a batch
// of statements run all or nothing under the progress display.
#pragma once

#include "uDatabase.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Name: a column as it appears in SQL; Value: an SQL expression or literal,
// already quoted where needed.
struct TSqlValue {
    std::string Name;
    std::string Value;
};
using TSqlValues = std::vector<TSqlValue>;

TSqlValue MakeValue(std::string Name, std::string Value);
void AddValue(TSqlValues &Values, const TSqlValue &Value);

// Text + Separator + Item when both are non-empty, else Text + Item.
void AppendWithSeparator(std::string &Text, std::string_view Item, std::string_view Separator);
// FROM clauses mixing comma lists and joins: an Item holding the word JOIN is
// appended after a blank, any other after ", ".
void AppendFrom(std::string &Text, std::string_view Item);
// "a, b" and "1, 'x'" for INSERT (column list + VALUES or SELECT).
void ValuesToLists(const TSqlValues &Values, std::string &Names, std::string &Literals);
// "a = 1, b = 'x'" for UPDATE ... SET.
void ValuesToAssignments(const TSqlValues &Values, std::string &Text);

// The stored value as an SQL literal: integer digits, FloatToText, quoted
// text, X'..' for a blob, NULL; the empty text for "no value" (type 0).
void SqlLiteral(const TSqlData &Data, int32_t Column, std::string &Text);
std::string SqlLiteral(const TSqlData &Data, int32_t Column);

// Text is Quote + characters + Quote with every inner Quote doubled (an SQL
// text literal for "'", a quoted name for '"').
bool IsQuotedWith(std::string_view Text, char Quote);

// A table, column, schema or alias name made safe for SQL: [name], or
// "name" (quotes doubled) when the name holds "]". An already quoted name
// is kept.
std::string QuoteName(std::string_view Name);
// The same for "schema.name": each part quoted on its own.
std::string QuoteQualifiedName(std::string_view Name);
// Splits "schema.name" (parts quoted or not) into its unquoted parts;
// Schema is empty when there is none.
void SplitQualifiedName(std::string_view Name, std::string &Schema, std::string &Object);

// A batch of statements (each may hold several) run in one transaction.
class TSqlStorage
{
public:
    explicit TSqlStorage(TSqlDatabase *Database);
    ~TSqlStorage();

    TSqlDatabase *Database;
    std::string Caption;   // shown by the progress display while running

    void Add(std::string Sql);
    int32_t Count() const { return static_cast<int32_t>(FStatements.size()); }
    void Clear();
    void AddAll(const TSqlStorage &Other);
    const std::vector<std::string> &Statements() const { return FStatements; }

    // True when every statement ran. A failed statement, a stop by the user
    // (Esc in the progress display) or an exception rolls the whole batch
    // back; an enclosing transaction then decides for itself.
    bool Run();

private:
    std::vector<std::string> FStatements;
};
