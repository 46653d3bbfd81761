/*
 * Checks the definition tree and what is derived from it: look-ups, captions, column lists,
 * display SQL, value lists and the loader's refusal of damaged files. Source text passes through
 * Cp1250, Sign and LoadBytes into LoadDefinitions, which replaces one tree shared by the whole
 * process. Tests that read the tree therefore load it first, mostly through the DefinitionTree
 * fixture. ValueLists adds an in-memory database whose tables match the definition. The failure
 * tests load a good tree before the bad input, so that leftovers of the old tree would show.
 */
#include "DefinitionsFixture.h"
#include "uDefinitions.h"
#include "uSqLite.h"
#include "uValueList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using testdefs::Cp1250;
using testdefs::LoadBytes;
using testdefs::LoadUtf8;
using testdefs::Sign;

namespace {

// Several entries exist for one special case: byt has empty captions and no GridFrom, prazdna has
// an empty columns element, bezstlpcov has none, bezTabuliek has no tables, and mena occurs in
// main and twice in common. An entry changed here usually changes expectations in several tests.
// The text is UTF-8 in this source and becomes Windows-1250, as its header says, when LoadUtf8
// converts it.
const char *const kDefinition = R"xml(<?xml version="1.0" encoding="windows-1250"?>
<!-- the association's definition -->
<bry>
  <settings><upgrade Server="http://updates.invalid/bry"/></settings>
  <databases>
    <main version="12">
      <tables>
        <osoba>
          <settings Caption="&amp;Osoby" CaptionPart="osoby"
                    DisplaySelect="%2.Meno || ' ' || %2.Priezvisko"
                    DisplayFrom="[osoba] %2"
                    GridFrom="LEFT JOIN [osoba] %2 ON %2.RowID = %1.Osoba"/>
          <columns>
            <Meno Type="VARCHAR(40)" Caption="Meno"/>
            <Priezvisko Type="VARCHAR(40)"/>
            <Typ Type="INTEGER DEFAULT 1">
              <items><item Value="1" Caption="Fyzická"/><item Value="2"/></items>
            </Typ>
          </columns>
        </osoba>
        <byt>
          <settings Caption="" CaptionPart="" DisplaySelect="%2.Cislo" DisplayFrom="[byt] %2"/>
          <columns>
            <Cislo Type="VARCHAR NOT NULL" Caption="Číslo bytu"/>
            <Osoba Type="INTEGER" LinkTable="osoba"/>
          </columns>
        </byt>
        <mena><columns><Kod Type="VARCHAR"/></columns></mena>
        <zoznam>
          <columns>
            <Poznamka Type="VARCHAR"><items ThisValue="1" Table="ignored"/></Poznamka>
            <Mena Type="VARCHAR"><items ThisValue="0" Table="[mena]" TableValue="[Kod]" TableCaption="'Mena ' || [Kod]"/></Mena>
            <Stav Type="INTEGER">
              <items ThisValue="false">
                <item Value="A" Caption="Aktívny"/><other Value="X"/><item Value="B"/><item Value="C" Caption=""/>
              </items>
            </Stav>
            <Zle Type="VARCHAR"><items Table="[neexistuje]" TableValue="a" TableCaption="b"/></Zle>
            <Bez Type="VARCHAR"/>
          </columns>
        </zoznam>
        <prazdna><columns/></prazdna>
        <bezstlpcov><settings Caption="Bez stĺpcov" CaptionPart="bez stĺpcov"/></bezstlpcov>
      </tables>
    </main>
    <bezTabuliek/>
    <common>
      <tables>
        <mena><settings Caption="Meny" DisplaySelect="%1.Kod" GridFrom="%1"/><columns><Kod Type="VARCHAR"/></columns></mena>
        <mena><settings Caption="second of the same name"/></mena>
        <cis_obec><columns><Nazov Type="VARCHAR"/></columns></cis_obec>
      </tables>
    </common>
  </databases>
</bry>
)xml";

class DefinitionTree : public ::testing::Test
{
protected:
    // Loaded again for each test, because the loader tests leave other trees or an empty one
    // behind.
    void SetUp() override { ASSERT_TRUE(LoadUtf8(kDefinition)); }
};

// A null element gives an empty list, just like an element without children. Where the difference
// matters, a test compares with nullptr itself.
std::vector<std::string> ChildNames(const TXmlElement *element)
{
    std::vector<std::string> names;
    if (element) {
        for (const auto &child : element->Elements)
            names.push_back(child.Name);
    }
    return names;
}

TEST_F(DefinitionTree, LoadsVersionAndTree)
{
    EXPECT_EQ(ProgramSchemaVersion(), 12);
    ASSERT_TRUE(Definitions().Root);
    EXPECT_EQ(Definitions().Root->Name, "bry");
    EXPECT_EQ(AttributeValue(Path(Definitions().Root.get(), {"settings", "upgrade"})->Attributes, "Server"),
              "http://updates.invalid/bry");
}

TEST_F(DefinitionTree, CreDatAppendedToEveryMainTableWithColumns)
{
    // CreDat is not in the source text. The loader adds it as the last column.
    EXPECT_EQ(ChildNames(FindColumnsDef("osoba")),
              (std::vector<std::string>{"Meno", "Priezvisko", "Typ", "CreDat"}));
    // An empty columns element is enough to receive CreDat, but a table without that element does
    // not get one made for it.
    EXPECT_EQ(ChildNames(FindColumnsDef("prazdna")), (std::vector<std::string>{"CreDat"}));
    EXPECT_EQ(FindColumnsDef("bezstlpcov"), nullptr);
    // Other databases keep their columns as written.
    EXPECT_EQ(ChildNames(FindColumnsDef("cis_obec", "common")), (std::vector<std::string>{"Nazov"}));

    const TXmlElement *creDat = Child(FindColumnsDef("byt"), "CreDat");
    ASSERT_TRUE(creDat);
    // The index counts from zero: Cislo is 0, Osoba is 1, so the appended column is 2.
    EXPECT_EQ(creDat->Index(), 2);
    EXPECT_EQ(AttributeValue(creDat->Attributes, "Type"), "VARCHAR DEFAULT CURRENT_DATE");
    EXPECT_EQ(AttributeValue(creDat->Attributes, "Caption"), "Dátum vytvorenia"_cp);
}

TEST_F(DefinitionTree, PathLookUps)
{
    ASSERT_TRUE(FindDatabaseDef("main"));
    EXPECT_EQ(FindDatabaseDef("main")->Name, "main");
    EXPECT_TRUE(FindDatabaseDef("bezTabuliek"));
    EXPECT_EQ(FindDatabaseDef("Main"), nullptr);
    EXPECT_EQ(FindDatabaseDef("nikde"), nullptr);

    // The database element exists, as checked above, but has no tables element. The look-up gives
    // null for any missing step on the path.
    EXPECT_EQ(FindTablesDef("bezTabuliek"), nullptr);
    EXPECT_EQ(ChildNames(FindTablesDef("common")), (std::vector<std::string>{"mena", "mena", "cis_obec"}));

    ASSERT_TRUE(FindTableDef("byt"));
    // Without a second argument the search covers the main database only.
    EXPECT_EQ(FindTableDef("byt"), FindTableDef("byt", "main"));
    EXPECT_EQ(FindTableDef("byt", "common"), nullptr);
    EXPECT_EQ(FindTableDef("Byt"), nullptr);
    EXPECT_EQ(FindTableDef("byt", "nikde"), nullptr);

    // The two items belong to Typ. Meno is a real column without items and gives null, as do an
    // unknown column and an unknown table.
    const TXmlElement *items = FindItemsDef("osoba", "Typ");
    ASSERT_TRUE(items);
    EXPECT_EQ(items->Elements.Count(), 2);
    EXPECT_EQ(FindItemsDef("osoba", "Meno"), nullptr);
    EXPECT_EQ(FindItemsDef("osoba", "Nic"), nullptr);
    EXPECT_EQ(FindItemsDef("nic", "Typ"), nullptr);
}

TEST_F(DefinitionTree, FindTableDefAnywherePrefersTheLastDatabase)
{
    // The old text shows that the name is written on each call. A search that finds nothing clears
    // it, as checked further down.
    std::string database = "stale";
    // The main database has a mena too, but common comes later in the file and wins.
    const TXmlElement *mena = FindTableDefAnywhere("mena", &database);
    EXPECT_EQ(database, "common");
    // Within a database the first element of that name counts.
    EXPECT_EQ(mena, FindTableDef("mena", "common"));
    EXPECT_EQ(DefCaption(mena, false), "Meny");

    EXPECT_EQ(FindTableDefAnywhere("byt", &database), FindTableDef("byt"));
    EXPECT_EQ(database, "main");
    EXPECT_EQ(FindTableDefAnywhere("cis_obec", &database), FindTableDef("cis_obec", "common"));
    EXPECT_EQ(database, "common");

    EXPECT_EQ(FindTableDefAnywhere("nikde", &database), nullptr);
    EXPECT_EQ(database, "");
    // The caller may leave out the second argument if the database does not matter.
    EXPECT_EQ(FindTableDefAnywhere("byt"), FindTableDef("byt"));
}

TEST_F(DefinitionTree, Captions)
{
    // The flag preferPart selects CaptionPart instead of Caption. If the chosen text is empty or
    // there are no settings, the table's element name is used, so a table that was found always
    // has something to show.
    struct Case { const char *table; bool preferPart; std::string caption; };
    const Case cases[] = {
        {"osoba", false, "&Osoby"},
        {"osoba", true, "osoby"},
        {"byt", false, "byt"},        // settings with an empty Caption
        {"byt", true, "byt"},
        {"mena", true, "mena"},       // no settings at all
        {"bezstlpcov", false, "Bez stĺpcov"_cp},
        {"bezstlpcov", true, "bez stĺpcov"_cp},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DefCaption(FindTableDef(c.table), c.preferPart), c.caption) << c.table << " " << c.preferPart;
    EXPECT_EQ(DefCaption(nullptr, true), "");
    // The XML source spells the caption &amp;Osoby, the parser turns this into &Osoby, and
    // removing the mark leaves Osoby.
    EXPECT_EQ(StripAmpersands(DefCaption(FindTableDef("osoba"), false)), "Osoby");
    // Each ampersand is dropped, so a doubled one does not leave a single one behind.
    EXPECT_EQ(StripAmpersands("&&a&b&"), "ab");
    EXPECT_EQ(StripAmpersands(""), "");
}

TEST_F(DefinitionTree, ColumnLists)
{
    // The columns come in the order of the definition, with CreDat last.
    EXPECT_EQ(ColumnList("osoba"), "[Meno], [Priezvisko], [Typ], [CreDat]");
    EXPECT_EQ(ColumnListNoCreDat("osoba"), "[Meno], [Priezvisko], [Typ]");
    EXPECT_EQ(ColumnList("osoba", {"Meno", "CreDat"}), "[Priezvisko], [Typ]");
    // Excluded names are compared exactly, so "meno" removes nothing.
    EXPECT_EQ(ColumnList("osoba", {"meno"}), "[Meno], [Priezvisko], [Typ], [CreDat]");
    // The only column of this table is CreDat. An empty list can thus mean a table without columns
    // of its own as well as an unknown table, and SQL built from it has to allow for that.
    EXPECT_EQ(ColumnListNoCreDat("prazdna"), "");
    EXPECT_EQ(ColumnList("bezstlpcov"), "");
    EXPECT_EQ(ColumnList("nikde"), "");
    // Only tables of the main database.
    EXPECT_EQ(ColumnList("cis_obec"), "");
}

TEST_F(DefinitionTree, LinkTable)
{
    // Osoba has LinkTable="osoba". A column without the attribute, an unknown column and an
    // unknown table all give an empty text.
    EXPECT_EQ(GetLinkTable("byt", "Osoba"), "osoba");
    EXPECT_EQ(GetLinkTable("byt", "Cislo"), "");
    EXPECT_EQ(GetLinkTable("byt", "Nic"), "");
    EXPECT_EQ(GetLinkTable("nikde", "Osoba"), "");
}

TEST(DefinitionValues, DefIsTrue)
{
    // False are only the empty text, "0" and the word false in any mix of case. Nothing is trimmed
    // or read as a number, so "00", " 0" and "false " are true, and even "no" is.
    for (const char *text : {"", "0", "false", "False", "FALSE", "fAlSe"})
        EXPECT_FALSE(DefIsTrue(text)) << text;
    for (const char *text : {"1", "true", "-1", "yes", "00", " 0", "false ", "no"})
        EXPECT_TRUE(DefIsTrue(text)) << text;
}

TEST(DefinitionValues, WholeNumbers)
{
    // Accepted is an optional sign followed by decimal digits that fit into 32 bits. Blanks,
    // hexadecimal forms and trailing characters are refused, not skipped.
    struct Case { const char *text; bool ok; int32_t value; };
    const Case cases[] = {
        {"12", true, 12}, {"0", true, 0}, {"-3", true, -3}, {"+7", true, 7},
        {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"", false, 0}, {"-", false, 0}, {" 12", false, 0},
        {"12 ", false, 0}, {"12a", false, 0}, {"0x10", false, 0}, {"$10", false, 0}, {"1.0", false, 0},
    };
    for (const auto &c : cases) {
        // A value that no case expects, so the check below can tell that a refused text leaves the
        // variable as it was.
        int32_t value = -99;
        EXPECT_EQ(DefWholeNumber(c.text, value), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(value, -99) << c.text;
    }
}

TEST(DefinitionValues, ExpandTables)
{
    // %N becomes "t" and base + N, while %1 becomes the alias of the outer table. With base 10,
    // "%3 %2 %1" gives "t13 t12 q". %0 and a percent sign without a number stay as they are. All
    // digits belong to the number, so "%12" is t12 and not the alias followed by a 2. The 20-digit
    // case yields 9999999999 + 5, while the reported maximum stops at INT32_MAX.
    struct Case { const char *text; int32_t base; const char *alias; std::string result; int32_t max; };
    const Case cases[] = {
        {"%2.x", 3, "a", "t5.x", 5},
        {"%2.x", 0, "a", "t2.x", 2},
        {"%1.x", 3, "a", "a.x", 4},
        {"%1.x", 0, "a", "a.x", 1},
        {"%0 % %x 100%", 3, "a", "%0 % %x 100%", 3},
        {"%00", 3, "a", "%00", 3},
        {"%3 %2 %1", 10, "q", "t13 t12 q", 13},
        {"%12", 0, "", "t12", 12},
        {"%99999999999999999999", 5, "a", "t10000000004", INT32_MAX},   // absurd numbers stay harmless
        {"%", 0, "a", "%", 0},
    };
    for (const auto &c : cases) {
        // Max starts at the base, so a text without placeholders leaves it there. It counts %1 as
        // well, although that one produces no t-number: base 3 gives 4.
        TExpandTablesData data{c.base, c.base, c.alias};
        EXPECT_EQ(ExpandTables(c.text, data), c.result) << c.text;
        EXPECT_EQ(data.Max, c.max) << c.text;
        EXPECT_EQ(data.Base, c.base);
    }
}

TEST_F(DefinitionTree, DisplaySettingsForGridAndEditor)
{
    std::string select, from;
    // With the counter at 3, %2 becomes t5 in both texts, which ties the selected columns to the
    // joined table. The counter then moves to 5, the highest number used.
    int32_t counter = 3;
    ASSERT_TRUE(GetDisplaySettings("osoba", "b", true, counter, select, from));
    EXPECT_EQ(select, "t5.Meno || ' ' || t5.Priezvisko");
    EXPECT_EQ(from, "LEFT JOIN [osoba] t5 ON t5.RowID = b.Osoba");
    EXPECT_EQ(counter, 5);

    // The next linked column of the same query starts above those aliases.
    ASSERT_TRUE(GetDisplaySettings("osoba", "b", true, counter, select, from));
    EXPECT_EQ(select, "t7.Meno || ' ' || t7.Priezvisko");
    EXPECT_EQ(counter, 7);

    // Editors read DisplayFrom instead of GridFrom.
    counter = 0;
    ASSERT_TRUE(GetDisplaySettings("osoba", "b", false, counter, select, from));
    EXPECT_EQ(select, "t2.Meno || ' ' || t2.Priezvisko");
    EXPECT_EQ(from, "[osoba] t2");
    // A counter that starts at 0 stays at 0 here, whereas the editor call in the next test moves
    // it from 4 to 6.
    EXPECT_EQ(counter, 0);
}

TEST_F(DefinitionTree, DisplaySettingsFailures)
{
    // Old contents make it visible that a failed call clears both texts. The counter must stay as
    // it was, or a skipped column would shift the aliases that follow.
    std::string select = "old", from = "old";
    int32_t counter = 4;
    // byt has DisplayFrom but no GridFrom: editors only.
    EXPECT_FALSE(GetDisplaySettings("byt", "a", true, counter, select, from));
    EXPECT_EQ(counter, 4);
    EXPECT_EQ(select, "");
    EXPECT_EQ(from, "");
    EXPECT_TRUE(GetDisplaySettings("byt", "a", false, counter, select, from));
    EXPECT_EQ(select, "t6.Cislo");
    EXPECT_EQ(counter, 6);

    EXPECT_FALSE(GetDisplaySettings("prazdna", "a", false, counter, select, from));   // no settings
    EXPECT_FALSE(GetDisplaySettings("bezstlpcov", "a", false, counter, select, from)); // no DisplaySelect
    EXPECT_FALSE(GetDisplaySettings("nikde", "a", false, counter, select, from));
    // Three failures in a row have not moved the counter from the 6 reached by the last success.
    EXPECT_EQ(counter, 6);
}

TEST_F(DefinitionTree, DisplaySettingsComeFromTheLastDatabase)
{
    // mena of common carries the display rules; %1 moves the counter by one.
    std::string select, from;
    int32_t counter = 3;
    ASSERT_TRUE(GetDisplaySettings("mena", "m", true, counter, select, from));
    EXPECT_EQ(select, "m.Kod");
    EXPECT_EQ(from, "m");
    EXPECT_EQ(counter, 4);
    // The mena of common has GridFrom but no DisplayFrom, so the same table works in grids and
    // fails in editors.
    EXPECT_FALSE(GetDisplaySettings("mena", "m", false, counter, select, from));
}

// ---------------------------------------------------------------------------
// Value lists of columns, filled from a database

class ValueLists : public DefinitionTree
{
protected:
    void SetUp() override
    {
        DefinitionTree::SetUp();
        // Set before the database is opened, so errors from preparing it are collected too.
        db.OnError = [this](TSqlDatabase *, const std::string &message, const std::string &) {
            errors.push_back(message);
        };
        // A database in memory belongs to its connection, so each test starts with fresh tables
        // and leaves no file.
        ASSERT_TRUE(db.Open(":memory:", false, false));
        // The texts are stored as Windows-1250 bytes, because the expected values are compared in
        // that encoding. The table [neexistuje], which the column Zle refers to, is left out on
        // purpose to make its query fail.
        ASSERT_TRUE(db.Execute(Cp1250(
            "CREATE TABLE [zoznam]([Poznamka], [Mena], [Stav], [Zle], [Bez]);"
            "INSERT INTO [zoznam]([Poznamka]) VALUES ('b'), ('a'), ('b'), (''), (NULL), ('č');"
            "CREATE TABLE [mena]([Kod]);"
            "INSERT INTO [mena] VALUES ('EUR'), ('SKK');")));
    }

    // An entry with a value of its own is written as value=caption, any other as the caption
    // alone. That keeps "C=", a value with an empty caption, apart from a plain "C".
    static std::vector<std::string> Texts(const TValueList &list)
    {
        std::vector<std::string> texts;
        for (const auto &entry : list)
            texts.push_back(entry.HasValue ? entry.Value + "=" + entry.Caption : entry.Caption);
        return texts;
    }

    TSqliteDatabase db;
    std::vector<std::string> errors;
};

TEST_F(ValueLists, ThisValueListsDistinctNonEmptyValues)
{
    TValueList list;
    // ThisValue="1" offers what the column already contains, and the Table attribute beside it has
    // no effect. The six rows shrink to three entries: the second 'b', the empty text and NULL
    // drop out.
    ASSERT_TRUE(FillValueList(db, "zoznam", "Poznamka", list));
    auto texts = Texts(list);
    // Sorted here so that the test does not depend on the order in which the query returns its
    // rows.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "č"_cp}));
    for (const auto &entry : list)
        EXPECT_FALSE(entry.HasValue);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ValueLists, FromAnotherTable)
{
    TValueList list;
    ASSERT_TRUE(FillValueList(db, "zoznam", "Mena", list));
    // TableValue and TableCaption are SQL expressions evaluated for each row, so 'Mena ' || [Kod]
    // turns EUR into "Mena EUR".
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"EUR=Mena EUR", "SKK=Mena SKK"}));
}

TEST_F(ValueLists, FromItemChildren)
{
    TValueList list;
    ASSERT_TRUE(FillValueList(db, "zoznam", "Stav", list));
    // ThisValue="false" leads to the item children, and the element named other is passed over. A
    // missing Caption falls back to the value, but an empty one stays empty, which gives "B=B"
    // beside "C=".
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"A=Aktívny"_cp, "B=B", "C="}));
}

TEST_F(ValueLists, FailuresAreReportedNotThrown)
{
    // The leftover entry shows that a failed fill empties the list and does not keep old choices.
    TValueList list{{"stale", "", false}};
    EXPECT_FALSE(FillValueList(db, "zoznam", "Zle", list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(FillValueList(db, "zoznam", "Bez", list));    // no items element
    EXPECT_FALSE(FillValueList(db, "zoznam", "Nic", list));
    EXPECT_FALSE(FillValueList(db, "nikde", "Stav", list));
    EXPECT_TRUE(list.empty());
}

TEST_F(ValueLists, FromACopiedElement)
{
    // The table browser works on copies of definition elements.
    TXmlElement items(*FindItemsDef("zoznam", "Stav"));
    // Removes the first item, A, from the copy only. The list then follows the element passed in,
    // not the one in the loaded tree.
    items.Elements.Delete(0);
    TValueList list;
    ASSERT_TRUE(FillValueList(db, &items, "zoznam", "Stav", list));
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"B=B", "C="}));
}

// ---------------------------------------------------------------------------
// Reading and checking the file

TEST(LoadDefinitions, WithoutMainDatabaseSucceedsWithNothing)
{
    // With version 12 in place first, the 0 below proves that the old tree was replaced.
    ASSERT_TRUE(LoadUtf8(kDefinition));
    ASSERT_EQ(ProgramSchemaVersion(), 12);
    EXPECT_TRUE(LoadUtf8("<bry><databases><common/></databases></bry>"));
    EXPECT_EQ(ProgramSchemaVersion(), 0);
    EXPECT_EQ(FindTableDef("osoba"), nullptr);
    // An empty text still gets a signed first line and is accepted. The case "Empty" below has no
    // bytes at all and is refused.
    EXPECT_TRUE(LoadUtf8(""));
    EXPECT_EQ(ProgramSchemaVersion(), 0);
}

TEST(LoadDefinitions, DocumentElementNameIsNotChecked)
{
    EXPECT_TRUE(LoadUtf8("<anything><databases><main version='3'><tables><t><columns/></t></tables></main>"
                         "</databases></anything>"));
    EXPECT_EQ(ProgramSchemaVersion(), 3);
    EXPECT_EQ(ColumnList("t"), "[CreDat]");
}

struct BadFile {
    const char *name;
    // Written without conversion or signing, so a case that should pass the check value has to
    // call Sign itself.
    std::string bytes;   // as written to disk
};

std::string Deep(int levels)
{
    // The tags are never closed, since the nesting alone should already stop the reader.
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    return text;
}

std::string Garbage()
{
    std::string text;
    // The fixed start value yields the same bytes on every run, so a failure can be repeated.
    // Unsigned arithmetic wraps at 32 bits by definition, and the top byte is taken because the
    // low bits of such a generator repeat quickly. The first byte is 0xD3.
    uint32_t x = 12345;
    for (int i = 0; i < 100000; ++i) {
        x = x * 1103515245 + 12345;
        text.push_back(static_cast<char>(x >> 24));
    }
    return text;
}

// Googletest finds this function through the namespace of BadFile. It then prints the case name
// instead of the raw bytes, of which some cases have hundreds of thousands.
void PrintTo(const BadFile &file, std::ostream *os)
{
    *os << file.name;
}

class LoadDefinitionsFails : public ::testing::TestWithParam<BadFile> {};

TEST_P(LoadDefinitionsFails, CleanlyWithAnEmptyTree)
{
    // A failed load has to discard this tree as well, so that the program cannot go on with old
    // definitions. What remains is a root without children, and look-ups on it simply find
    // nothing.
    ASSERT_TRUE(LoadUtf8(kDefinition));
    EXPECT_FALSE(LoadBytes(GetParam().bytes));
    EXPECT_EQ(ProgramSchemaVersion(), 0);
    ASSERT_TRUE(Definitions().Root);
    EXPECT_EQ(Definitions().Root->Elements.Count(), 0);
    EXPECT_EQ(FindTableDef("osoba"), nullptr);
    EXPECT_EQ(ColumnList("osoba"), "");
}

// Well formed and with a valid version, so "Unsigned" and "Altered" can be refused only because of
// the check value.
const std::string kSmall = "<bry><databases><main version='5'><tables><t><columns/></t></tables></main></databases></bry>";

std::string Altered()
{
    std::string text = Sign(kSmall);
    // Replaces the digit between the quotes after signing. Length and syntax stay valid, and only
    // the check value no longer fits.
    text[text.find("'5'") + 1] = '6';
    return text;
}

// The signed cases pass the check value and fail later, in the parser or on the version. A main
// element without a usable version is an error, whereas a file without any main loads with version
// 0. DeepNesting must be refused without using up the stack. The names become parts of test names,
// so they may contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Damaged, LoadDefinitionsFails, ::testing::Values(
    BadFile{"Unsigned", kSmall},
    BadFile{"Empty", ""},
    BadFile{"Altered", Altered()},
    BadFile{"NoVersion", Sign("<bry><databases><main><tables/></main></databases></bry>")},
    BadFile{"EmptyVersion", Sign("<bry><databases><main version=''/></databases></bry>")},
    BadFile{"HexVersion", Sign("<bry><databases><main version='0x10'/></databases></bry>")},
    BadFile{"VersionWithText", Sign("<bry><databases><main version='12a'/></databases></bry>")},
    BadFile{"VersionTooLarge", Sign("<bry><databases><main version='99999999999'/></databases></bry>")},
    BadFile{"Unparsable", Sign("<bry><databases><main version='5'></databases></bry>")},
    BadFile{"Doctype", Sign("<!DOCTYPE bry><bry/>")},
    BadFile{"RepeatedAttribute", Sign("<bry><databases><main version='5' version='6'/></databases></bry>")},
    BadFile{"DeepNesting", Sign(Deep(100000))},
    BadFile{"SignedGarbage", Sign(Garbage())},
    BadFile{"Garbage", Garbage()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LoadDefinitions, MissingFile)
{
    ASSERT_TRUE(LoadUtf8(kDefinition));
    EXPECT_FALSE(LoadDefinitions("/nonexistent/dir/bry.ini"));
    EXPECT_EQ(ProgramSchemaVersion(), 0);
    EXPECT_EQ(FindDatabaseDef("main"), nullptr);
}

TEST(LoadDefinitions, DirectoryInsteadOfFile)
{
    const auto path = testdefs::TempFile("bry.ini");
    // Creates a directory under the file's own name. On Linux a directory can be opened for
    // reading and only the read fails, so a successful open is not enough for the loader.
    std::filesystem::create_directories(path);
    EXPECT_FALSE(LoadDefinitions(path.string()));
    std::filesystem::remove_all(path.parent_path());
}

TEST(LoadDefinitions, FailureMessage)
{
    // The constant holds Windows-1250 bytes, so the UTF-8 text of this source is converted before
    // the comparison.
    EXPECT_EQ(std::string(kDefinitionsFailedText),
              Cp1250("Načítanie definičného súboru zlyhalo. Program nie je možné spustiť."));
}

} // namespace
