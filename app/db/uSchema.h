// The statements that create a new database from the definition file: every
// table and index of the main database, and the tools SQL that follows
// creation and every upgrade.
#pragma once

#include <string>
#include <vector>

// "CREATE TABLE" for each table of main in file order, each followed by its
// "CREATE [UNIQUE] INDEX" statements. Meant for an empty file: no statement
// carries IF NOT EXISTS.
std::vector<std::string> CreateSchemaStatements();

// The text of databases/main/tools; empty when there is none.
std::string ToolsSql();
