// The definition file (bry.ini): the process-wide element tree that declares
// every database, table and column with its captions, layouts, value lists
// and display rules, and the look-ups the rest of the program uses on it.
//
// The tree is read once at start (LoadDefinitions) and stays unchanged; the
// look-ups hand out elements of it, never copies. All texts are Windows-1250.
#pragma once

#include "uCodec.h"
#include "uXML.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// The name of the association's own database in the tree and in SQL.
inline constexpr std::string_view kMainDatabase = "main";
// The creation-date column appended to every table of the main database.
inline constexpr std::string_view kCreDatColumn = "CreDat";

// What start-up shows when LoadDefinitions fails.
inline constexpr const char *kDefinitionsFailedText =
    "Načítanie definičného súboru zlyhalo. Program nie je možné spustiť."_cp;

// Reads, checks (the embedded check value) and parses FileName (Windows-1250)
// and prepares the tree. False when the file is missing, unreadable, altered,
// unparsable or its main database has no whole-number version; the tree is
// then left empty.
bool LoadDefinitions(const std::string &FileName);

// The process-wide tree; its Root is the document element.
TXmlParser &Definitions();

// The version attribute of databases/main: the schema version this program
// creates and expects. 0 until a definition file declares one.
int32_t ProgramSchemaVersion();

// Boolean attribute text: false when empty, "0" or "FALSE" in any case.
bool DefIsTrue(std::string_view Text);
// A whole decimal number (optional sign, digits only, 32 bits).
bool DefWholeNumber(std::string_view Text, int32_t &Value);

// Look-ups: nullptr when any step of the path is missing.
TXmlElement *FindDatabaseDef(std::string_view Database);
TXmlElement *FindTablesDef(std::string_view Database);
TXmlElement *FindTableDef(std::string_view Table, std::string_view Database = kMainDatabase);
TXmlElement *FindColumnsDef(std::string_view Table, std::string_view Database = kMainDatabase);
TXmlElement *FindItemsDef(std::string_view Table, std::string_view Column,
                          std::string_view Database = kMainDatabase);
// Searches every database in file order; when several define Table, the
// last of them wins. Database receives its name (empty when none has it).
TXmlElement *FindTableDefAnywhere(std::string_view Table, std::string *Database = nullptr);

// The settings' CaptionPart (when PreferPart and not empty) or Caption of a
// table element, falling back to the element's name.
std::string DefCaption(const TXmlElement *Element, bool PreferPart);
std::string StripAmpersands(std::string_view Text);

// "[a], [b], ..." over the columns of Table in main, leaving out Except.
std::string ColumnList(std::string_view Table, std::span<const std::string_view> Except = {});
std::string ColumnList(std::string_view Table, std::initializer_list<std::string_view> Except);
std::string ColumnListNoCreDat(std::string_view Table);

// The LinkTable attribute of Column of Table in main; empty when undefined.
std::string GetLinkTable(std::string_view Table, std::string_view Column);

// Placeholder expansion of display rules: "%1" becomes Name, "%n" (n >= 2)
// the alias "t" + (n + Base); Max records the highest n + Base met.
struct TExpandTablesData {
    int32_t Base = 0;
    int32_t Max = 0;
    std::string Name;
};
std::string ExpandTables(std::string_view Text, TExpandTablesData &Data);

// How a column linking to Table shows the linked record: its DisplaySelect
// and GridFrom (ForGrid) or DisplayFrom, expanded for Alias. A running
// Counter above 0 moves past the aliases used here; 0 stays 0. False (and
// both texts empty) when Table has no such settings.
bool GetDisplaySettings(std::string_view Table, std::string_view Alias, bool ForGrid, int32_t &Counter,
                        std::string &Select, std::string &From);
