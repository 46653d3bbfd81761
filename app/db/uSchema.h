// The statements that create a new database from the definition file: every
// table and index of the main database, and the tools SQL that follows
// creation and every upgrade.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TSqlStorage;

// "CREATE TABLE" for each table of Database (main unless said otherwise) in
// file order, each followed by its "CREATE [UNIQUE] INDEX" statements. Meant
// for an empty file: no statement carries IF NOT EXISTS.
std::vector<std::string> CreateSchemaStatements(std::string_view Database = "main");

// The text of databases/main/tools; empty when there is none.
std::string ToolsSql();

// The same statements added to Storage, which runs them in one transaction.
void AddCreateSchema(TSqlStorage &Storage);
// The tools SQL as one entry, when there is any.
void AddToolsSql(TSqlStorage &Storage);
