// The default definition against databases made from it: every table, column
// and index is created, every link names a defined table, every display rule
// and grid expression runs as SQL, and every column the record editors bind
// exists where they look for it.
#include "DefaultsFixture.h"
#include "GridSql.h"

#include "uMessageBox.h"
#include "uParsingMisc.h"
#include "uValueList.h"

#include <map>
#include <memory>
#include <sstream>

namespace {

using namespace defaults;

std::vector<std::string> Rows(TSqlDatabase &Database, const std::string &Sql, int32_t Column = 0)
{
    std::vector<std::string> Result;
    // The cursor already stands on the first row when Query returns, so a row is read before Next
    // moves on.
    for (auto Cursor = Database.Query(Sql, true); !Cursor->Failed() && !Cursor->Eof(); Cursor->Next())
        Result.emplace_back(Cursor->AsText(Column));
    return Result;
}

// Runs Sql through every row; false (and the engine's message in Errors) when it fails.
bool RunsToTheEnd(TSqlDatabase &Database, const std::string &Sql, int64_t *Count = nullptr)
{
    // SQLite computes rows while stepping, so an expression can fail on a late row although the
    // statement compiled and its first rows came out. Only reading to the end proves the query.
    auto Cursor = Database.Query(Sql, true);
    int64_t Seen = 0;
    for (; !Cursor->Failed() && !Cursor->Eof(); Cursor->Next())
        ++Seen;
    // Written after a failure too, and then holds the rows seen before it. Check the return value
    // first.
    if (Count)
        *Count = Seen;
    return !Cursor->Failed();
}

// Keeps the order of the definition, which ExpectSchema relies on when it compares tables and
// columns as ordered lists.
std::vector<std::string> Names(const std::vector<const TXmlElement *> &Elements)
{
    std::vector<std::string> Result;
    for (const TXmlElement *Element : Elements)
        Result.push_back(Element->Name);
    return Result;
}

// The tests share two databases, opened once for the whole suite: Fresh, newly created from the
// definition, and Demo, a copy of the demo association. Fresh shows that names and syntax hold,
// Demo that expressions also work on real rows. A test that changed either one would alter what
// later tests see, so keep tests to reading.
class DefaultSchema : public ::testing::Test
{
protected:
    // The definitions load first, because creating the databases and the loops of the tests depend
    // on them. A failed ASSERT leaves this function at once, so the remaining steps do not run and
    // the database pointers may stay empty; SetUp looks at exactly that.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(LoadDefaultDefinitions());
        // The process id in the name keeps test runs working at the same time out of each other's
        // directory.
        Dir = std::make_unique<fs::path>(fs::temp_directory_path()
                                         / ("bry-defaults-schema-" + std::to_string(::getpid())));
        // Process ids are reused, so a directory of an earlier run may still be there. An old
        // nova.bry would not be a new database, and copy_file refuses an existing target.
        fs::remove_all(*Dir);
        fs::create_directories(*Dir);
        // Created before the first database opens and released after both are gone, so message
        // boxes raised in between reach the spy.
        Boxes = std::make_unique<TMessageBoxSpy>();
        Fresh = std::make_unique<TBryDatabase>();
        Errors.Attach(*Fresh);
        ASSERT_TRUE(Fresh->Open(Cp(*Dir / "nova.bry"), true, true));
        ASSERT_TRUE(Fresh->InitializeDatabase(false));
        // The test works on a copy, which leaves the built demo file as it was.
        fs::copy_file(DemoFile(), *Dir / "demo.bry");
        Demo = std::make_unique<TBryDatabase>();
        Errors.Attach(*Demo);
        ASSERT_TRUE(Demo->Open(Cp(*Dir / "demo.bry"), true, false));
    }

    static void TearDownTestSuite()
    {
        // The databases go before the directory is deleted, since some platforms refuse to remove
        // a file that is still open. The spy outlasts both.
        Fresh.reset();
        Demo.reset();
        Boxes.reset();
        // With an error code remove_all reports instead of throwing, so a leftover file does not
        // fail the suite.
        std::error_code Ignored;
        fs::remove_all(*Dir, Ignored);
        Dir.reset();
    }

    void SetUp() override
    {
        // Both are open only when the suite could make them; say so once per test.
        ASSERT_TRUE(Fresh && Fresh->Opened() && Demo && Demo->Opened());
        // Drops what the suite's set-up and the previous test recorded, so that a test answers
        // only for its own messages.
        Errors.Entries.clear();
        Boxes->Calls.clear();
    }

    void TearDown() override
    {
        // Only message boxes fail a test here. Logged engine errors do not; the tests add them to
        // their own failures through ErrorText. The streamed text is evaluated only when the check
        // fails, so front() is not called on an empty list.
        EXPECT_TRUE(Boxes->Calls.empty()) << Utf8(Boxes->Calls.front().Text);
    }

    // Joins the engine errors logged since SetUp, one to a line. Several failures in one test
    // therefore show the earlier errors again.
    static std::string ErrorText()
    {
        std::string Text;
        for (const std::string &Entry : Errors.Entries)
            Text += Entry + "\n";
        return Text;
    }

    // These are pointers so that the suite decides when the objects are made and destroyed,
    // instead of leaving it to program start and exit.
    static inline std::unique_ptr<fs::path> Dir;
    static inline std::unique_ptr<TMessageBoxSpy> Boxes;
    static inline std::unique_ptr<TBryDatabase> Fresh;
    static inline std::unique_ptr<TBryDatabase> Demo;
    // A plain object, unlike the pointers above: it lives for the whole program and so outlasts
    // both databases attached to it.
    static inline TErrorLog Errors;
};

// The tables, columns and indexes of Schema (main or common) against a database's own catalogue.
void ExpectSchema(TSqlDatabase &Database, std::string_view Schema, bool WithCreDat)
{
    const std::string S(Schema);
    std::vector<std::string> Expected = Names(DefinedTables(Schema));
    // The catalogue's rowid gives the order of creation. The filter leaves out SQLite's own
    // tables, such as sqlite_sequence. Comparing whole lists also catches a table the definition
    // does not know.
    std::vector<std::string> Tables = Rows(Database, "SELECT name FROM " + S + ".sqlite_master WHERE type = 'table' "
                                                     "AND name NOT LIKE 'sqlite%' ORDER BY rowid;");
    EXPECT_EQ(Tables, Expected) << "the tables of " << S << ", in creation order";

    for (const TXmlElement *Table : DefinedTables(Schema)) {
        SCOPED_TRACE(Utf8(Table->Name));
        std::vector<std::string> Columns = Names(DefinedColumns(Table));
        // The creation date column, where the schema has one, must be the last. The callers expect
        // it in main and not in common.
        EXPECT_EQ(!Columns.empty() && Columns.back() == kCreDatColumn, WithCreDat);
        EXPECT_EQ(Rows(Database, "PRAGMA " + S + ".table_info(" + QuoteString(Table->Name) + ");", 1), Columns);

        std::vector<std::string> IndexNames;
        if (const TXmlElement *Indexes = Child(Table, "indexes")) {
            for (const TXmlElement &Index : Indexes->Elements) {
                // SQLite wants index names unique within a schema, while the definition names them
                // per table. An index Kod of table ucet is therefore expected as ucet_Kod.
                const std::string Name = Table->Name + "_" + Index.Name;
                IndexNames.push_back(Name);
                std::vector<std::string> Keys;
                for (const TXmlElement &Key : Index.Elements)
                    Keys.push_back(Key.Name);
                // index_info lists the key columns in index order, so the same columns in a
                // different order fail as well.
                EXPECT_EQ(Rows(Database, "PRAGMA " + S + ".index_info(" + QuoteString(Name) + ");", 2), Keys) << Name;
                EXPECT_EQ(Database.QueryText("SELECT [unique] FROM pragma_index_list(" + QuoteString(Table->Name) + ", "
                                             + QuoteString(S) + ") WHERE name = " + QuoteString(Name) + ";"),
                          DefIsTrue(Attr(&Index, "Unique")) ? "1" : "0")
                    << Name;
            }
        }
        // The definition lists indexes in its own order and the query sorts by name. Both sorts
        // compare bytes, so the lists line up. Indexes SQLite makes itself for constraints, named
        // sqlite_autoindex, are filtered out.
        std::sort(IndexNames.begin(), IndexNames.end());
        EXPECT_EQ(Rows(Database, "SELECT name FROM " + S + ".sqlite_master WHERE type = 'index' AND tbl_name = "
                                     + QuoteString(Table->Name) + " AND name NOT LIKE 'sqlite%' ORDER BY name;"),
                  IndexNames);
    }
}

TEST_F(DefaultSchema, NewDatabaseHasEveryTableColumnAndIndex)
{
    ExpectSchema(*Fresh, "main", true);
    {
        SCOPED_TRACE("the demo association");
        ExpectSchema(*Demo, "main", true);
    }
    // The tools SQL ran: the views and the triggers are there and usable.
    for (const char *View : {"v_zapis", "v_saldo", "v_najomca"}) {
        SCOPED_TRACE(View);
        // SQLite accepts a view without resolving the names inside it, so a wrong column shows
        // only when the view is queried.
        EXPECT_TRUE(RunsToTheEnd(*Fresh, std::string("SELECT * FROM ") + View + ";")) << ErrorText();
    }
    EXPECT_GE(Fresh->QueryInt64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger';"), 10);
    EXPECT_EQ(Fresh->DatabaseVersion(), ProgramSchemaVersion());
    EXPECT_EQ(Fresh->QueryText("SELECT Name FROM user;"), "admin");
}

TEST_F(DefaultSchema, CodeListsHoldTheCommonTablesWithoutCreationDate)
{
    ExpectSchema(*Fresh, "common", false);
    EXPECT_GT(Fresh->QueryInt64("SELECT COUNT(*) FROM common.banka;"), 10);
    // The value is looked up by its period of validity. A fixed date keeps the answer independent
    // of the day the test runs.
    EXPECT_EQ(Fresh->QueryText("SELECT Hodnota FROM common.Legislativa WHERE Kod = 'Mena' AND 20250101 BETWEEN "
                               "DatumOD AND DatumDO;"),
              "EUR");
}

TEST_F(DefaultSchema, EveryLinkNamesADefinedTable)
{
    // Counts the attributes checked, so the bound at the end fails if the loops found next to
    // nothing to look at.
    int Links = 0;
    for (std::string_view Schema : {kMainDatabase, std::string_view("common")}) {
        for (const TXmlElement *Table : DefinedTables(Schema)) {
            for (const TXmlElement *Column : DefinedColumns(Table)) {
                SCOPED_TRACE(Utf8(Table->Name + "." + Column->Name));
                for (const char *Attribute : {"LinkTable", "ParentTable", "ValueTable"}) {
                    const std::string Target = Attr(Column, Attribute);
                    if (Target.empty())
                        continue;
                    ++Links;
                    EXPECT_NE(FindTableDefAnywhere(Target), nullptr) << Attribute << " " << Utf8(Target);
                    // What a link or value pick shows needs the target's display rule, for
                    // editors and grids alike.
                    if (std::string_view(Attribute) != "ParentTable") {
                        // Fresh for each attribute, while Counter runs on from the first call to
                        // the second as it would within one query.
                        std::string Select, From;
                        int32_t Counter = 0;
                        EXPECT_TRUE(GetDisplaySettings(Target, "x", false, Counter, Select, From)) << Attribute;
                        EXPECT_TRUE(GetDisplaySettings(Target, "x", true, Counter, Select, From)) << Attribute;
                        // With a source expression, here x, the FROM part has to be a join that
                        // can be appended to the query holding the link.
                        EXPECT_NE(LowerAscii(From).find(" join "), std::string::npos) << Utf8(From);
                    }
                }
                // A list without a Table attribute has no target to check here. Whether lists can
                // be filled is tested in EveryGridQueryRuns.
                if (const TXmlElement *Items = Child(Column, "items")) {
                    const std::string Target = Attr(Items, "Table");
                    if (!Target.empty()) {
                        EXPECT_NE(FindTableDefAnywhere(Target), nullptr) << "items Table " << Utf8(Target);
                    }
                }
            }
        }
    }
    EXPECT_GT(Links, 40);
}

TEST_F(DefaultSchema, DisplayRulesRunInEditorsAndLookUps)
{
    int Rules = 0;
    for (std::string_view Schema : {kMainDatabase, std::string_view("common")}) {
        for (const TXmlElement *Table : DefinedTables(Schema)) {
            // Tables without a display rule are passed over; EveryLinkNamesADefinedTable fails if
            // a link or value pick needs one.
            if (Attr(Child(Table, "settings"), "DisplaySelect").empty())
                continue;
            SCOPED_TRACE(Utf8(Table->Name));
            ++Rules;
            std::string Select, From;
            // Has to start at 0 for each table: with that and an empty source expression the table
            // gets the alias t2, which the queries below use.
            int32_t Counter = 0;
            ASSERT_TRUE(GetDisplaySettings(Table->Name, "", false, Counter, Select, From));
            // The display text of one record, the record of a typed text, the closest text.
            const std::vector<std::string> Queries = {
                "SELECT " + Select + " FROM " + From + " WHERE t2.RowID = 1;",
                "SELECT t2.RowID FROM " + From + " WHERE ansilower(" + Select + ") = 'x';",
                "SELECT t2.RowID, ansilower(substr(" + Select + ", 1, 1)) AS c1 FROM " + From
                    + " WHERE 'x' >= c1 ORDER BY c1 DESC LIMIT 1;",
                "SELECT " + Select + " FROM " + From + ";",
            };
            // On a table without rows a query proves only that it compiles; the demo's records
            // make the expressions compute something.
            for (TBryDatabase *Database : {Fresh.get(), Demo.get()}) {
                for (const std::string &Sql : Queries)
                    EXPECT_TRUE(RunsToTheEnd(*Database, Sql)) << Utf8(Sql) << "\n" << ErrorText();
            }
        }
    }
    EXPECT_GE(Rules, 15);
    // The account edit splits the display text 3 + 3.
    std::string Select, From;
    int32_t Counter = 0;
    ASSERT_TRUE(GetDisplaySettings("ucet", "", false, Counter, Select, From));
    const auto Accounts = Rows(*Demo, "SELECT " + Select + " FROM " + From + ";");
    // Without accounts the loop below would pass without checking any.
    ASSERT_FALSE(Accounts.empty());
    // The length is in bytes. The parts 221 and 001 give 221001, which is 6; a separator between
    // them would make 7 and fail.
    for (const std::string &Account : Accounts)
        EXPECT_EQ(Account.size(), 6u) << Account;
}

TEST_F(DefaultSchema, EveryGridQueryRuns)
{
    for (std::string_view Schema : {kMainDatabase, std::string_view("common")}) {
        for (const TXmlElement *Table : DefinedTables(Schema)) {
            SCOPED_TRACE(Utf8(Table->Name));
            for (TBryDatabase *Database : {Fresh.get(), Demo.get()}) {
                const TGridSql Grid = BuildGridSql(*Database, Table);
                // Expressions a and b become " ORDER BY a, b". With none the text stays empty and
                // the query runs unsorted.
                std::string Order;
                for (const std::string &Expression : Grid.OrderBy)
                    Order += (Order.empty() ? " ORDER BY " : ", ") + Expression;
                const std::string Sql = Grid.Select + Order + ";";
                // RunsToTheEnd overwrites this. The start value is one no row count can equal.
                int64_t Count = -1;
                // The count comparison that follows works both ways: a join that dropped rows
                // whose link is empty would fail it too.
                EXPECT_TRUE(RunsToTheEnd(*Database, Sql, &Count)) << Utf8(Sql) << "\n" << ErrorText();
                // Joins for the display of links never multiply the table's rows.
                EXPECT_EQ(Count, Database->QueryInt64("SELECT COUNT(*) FROM " + Table->Name + ";")) << Utf8(Sql);
                // Every value list of the table can be filled.
                for (const TXmlElement *Column : DefinedColumns(Table)) {
                    if (const TXmlElement *Items = Child(Column, "items")) {
                        // A new list for each column, so no entries carry over from the one
                        // before.
                        TValueList List;
                        EXPECT_TRUE(FillValueList(*Database, Items, Table->Name, Column->Name, List))
                            << Utf8(Column->Name) << "\n" << ErrorText();
                    }
                }
            }
        }
    }
}

// The columns the record editors bind, in the order the forms create their
// controls. A plain name is an edit, a check box, a date or period edit;
// ":link" an edit that holds the RowID of a linked record, ":account" an
// account edit, ":combo" a list, ":value" a text picked from a value table,
// ":formula=C" a formula edit keeping its text in C.
struct TFormCase {
    // Columns holds tokens separated by spaces, each a column name with an optional kind after a
    // colon. The test splits them at run time, so a misspelt column or kind shows up as a failed
    // test, not as a compile error.
    const char *Table;
    const char *Columns;
};

// When a form gains, loses or renames a bound control, change its entry here too. The order within
// an entry is for the reader; the test does not compare it.
const TFormCase kForms[] = {
    {"ucet", "Nazov UcetSynt UcetAnal Zavazok:combo Typ:combo ObdobieOD ObdobieDO Aktivny:combo"},
    {"partner", "Meno Ulica CisloPopisne Mesto Tel Fax Mail UcetCislo UcetKod:value Poznamka Psc ICO DIC Konatel "
                "Registracia Typ:combo TelPred FaxPred CisloSupisne Platca SID IBAN"},
    {"merjed", "Nazov Kod"},
    {"rozuctovanie", "Text Dph Cena ID_merjed:link Suma ID_uctu:account Parovanie Mnozstvo:formula=MnozstvoSrc "
                     "KodUctu"},
    {"doklad", "Druh:combo Kod Nazov UcetPri:link UcetSec:link SplatnostTyp:combo Splatnost ID_CisRadaCislo:link "
               "ID_CisRadaSymVar:link Najomca HalierVyrovnanie Adresa ObdobieDO KodUctu"},
    {"osobomesiac", "DatumOD DatumDO Poznamka Pocet ID_osoby:link Typ:combo"},
    {"najomca", "ID_partnera:link Poznamka DatumDO ID_sipo:link Sipo_ECP Typ"},
    {"obrat", "Cislo ID_dokladu:link ID_partnera:link SymVar DatumZauct DatumSplat Text Suma ID_obdobie SymKonst:value "
              "ID_uctu:account ID_najomcu:link ID_adresa:link"},
    {"meractyp", "Druh:combo Kod Nazov ID_merjed:link ID_kategoria:link Platnost"},
    {"plocha", "Poznamka ID_merjed:link DatumOD ID_druhplochy:link Rozmer:formula=RozmerSrc DatumDO Miestnost:combo"},
    {"meracodpis", "Datum Stav Poznamka Pokuta"},
    {"merackoef", "Koeficient Poznamka ID_meractypkoef:link DatumOD Koniec"},
    {"merac", "Cislo ID_bytu:link Miestnost:combo Znak DatumOD DatumDO Poznamka ID_meractyp:link Rozmer1 Rozmer2 "
              "Rozmer3 Rozmer4"},
    {"byt", "Ulica:combo Vchod Poschodie Poznamka Parovanie Cislo Priestor:combo"},
    {"bry", "ID_partnerBry:link Rok ID_partnerSpravca:link OdchylkaParovania UrokOmeskania Poznamka HalierVyrovnanie "
            "HalierVyrMD:account ZmluvnaPokutaPerc ZmluvnaPokutaMena SkNace ID_partnerPredseda:link Verzia DataID "
            "MesUzavierka"},
    {"sluzba", "Text Cena Dph ID_merjed:link ID_dokladu:link ID_uctu:account ID_druhplochy:link Mnozstvo "
               "MnozstvoTyp:combo ID_vzorca:link KodUctu"},
    {"vyucto_detail", "Hodnota"},
    {"vyucto_vystup", "Naklad Tvorba Spotreba ID_najomcu:link ID_vzorca:link Rok"},
    {"vyucto_param", "Nazov Premenna Hodnota Frontend Zapocet:combo Sumar Export:combo"},
    {"vyucto_vzorec", "Nazov ID_merjed:link Poradie ID_merjedSum:link ObdobieOD ObdobieDO ID_kategoria:link Vchod"},
    {"dennostupne", "Hodnota ID_obdobie Poznamka"},
    {"meractypkoef", "Nazov TypVypoctu:combo"},
    {"vykaz_riadok", "Nazov Cislo Kod S1 S2 S3 S4 Skupina"},
    {"vykaz", "Nazov ObdobieOD ObdobieDO Report Zobrazenie:combo"},
    {"vyucto_konfig_ucet", "Poznamka TypUctu:combo ID_uctu:account ObdobieOd ObdobieDo Posun:combo"},
    {"ciselna_rada", "Kod Maska"},
    {"uzavierka_prevod", "Poznamka Nevyparovane ObdobieZdroj ID_uctuMD:account ObdobieCiel ID_uctuDAL:account "
                         "ID_dokladu:link PreviestSymVar PreviestCislo PreviestDatumy"},
    {"uzavierka", "ObdobieKoncove ObdobiePociatocne Poznamka ID_dokladu:link ID_uctuHospVysledok:account "
                  "ID_uctuPociatocny:account ID_uctuKoncovy:account ID_uctuZiskovStrat:account Typ:combo Nazov"},
    {"druhplochy", "Kod Text ZobrazVyucto"},
    {"vzorec_kategoria", "Nazov DoSumaru Text1 Text2 NovaStrana Rok"},
    {"TypMiestnosti", "Text Kod"},
    {"vyucto_graf_col", "Nazov ID_param:link Rok Poradie"},
    {"vyucto_graf", "Nazov Rok Poradie Poznamka ID_kategoria:link"},
    {"sipo_item", "Typ:combo Dodatok ID_najomcu:link Suma Obdobie Datum Poznamka"},
    {"sipo_sluzba", "ECF Nazov ID_dokladu:link ECS"},
    {"banka_import", "Popis ID_D1:link Typ:combo Nazov ID_D2:link ID_D3:link ID_D4:link"},
    {"TypPriestoru", "Text Kod"},
    {"revizia", "Nazov ID_partnera:link DatumPlan DatumVykon Text1 Text2 Skryt"},
    {"user", "Nazov Name Password Forbidden"},
    {"_nastavenie", "Nazov Hodnota"},
    {"ciselna_rada_obdobie", "ID_ciselnej_rady ObdobieOD ObdobieDO Poradie"},
};

TEST_F(DefaultSchema, EveryBoundColumnExistsWithWhatItsControlNeeds)
{
    for (const TFormCase &Form : kForms) {
        // Taken from the new database itself, so a column counts as present only if it was really
        // created, not merely defined.
        std::set<std::string> Created;
        for (const std::string &Name :
             Rows(*Fresh, std::string("PRAGMA table_info(") + QuoteString(Form.Table) + ");", 1))
            Created.insert(Name);
        ASSERT_FALSE(Created.empty()) << Form.Table << " was not created";
        std::istringstream Tokens(Form.Columns);
        for (std::string Token; Tokens >> Token;) {
            // "ID_merjed:link" has its colon at 9 and splits into ID_merjed and link. A plain
            // "Nazov" has none: substr up to npos gives the whole token, and Kind must be set
            // empty separately, because npos + 1 wraps to 0 and would return the whole token as
            // the kind.
            const std::size_t Colon = Token.find(':');
            const std::string Column = Token.substr(0, Colon);
            const std::string Kind = Colon == std::string::npos ? std::string() : Token.substr(Colon + 1);
            SCOPED_TRACE(std::string(Form.Table) + "." + Column);
            EXPECT_TRUE(Created.count(Column));
            const TXmlElement *Columns = FindColumnsDef(Form.Table);
            const TXmlElement *Definition = Columns ? Child(Columns, Column) : nullptr;
            // Ends the whole test, not just this column, because the branches below read the
            // definition.
            ASSERT_NE(Definition, nullptr);
            std::string Select, From;
            int32_t Counter = 0;
            if (Kind == "link") {
                // A link edit shows the linked record's display text, so the table it links to
                // needs a display rule.
                EXPECT_TRUE(GetDisplaySettings(Attr(Definition, "LinkTable"), "", false, Counter, Select, From));
            } else if (Kind == "account") {
                EXPECT_EQ(Attr(Definition, "LinkTable"), "ucet");
            } else if (Kind == "value") {
                EXPECT_TRUE(GetDisplaySettings(Attr(Definition, "ValueTable"), "", false, Counter, Select, From));
            } else if (Kind == "combo") {
                TValueList List;
                EXPECT_TRUE(FillValueList(*Demo, Form.Table, Column, List));
                // The list compares stored values as text: never a REAL column.
                EXPECT_EQ(LowerAscii(Attr(Definition, "Type")).find("real"), std::string::npos);
            } else if (Kind.starts_with("formula=")) {
                // The prefix "formula=" is 8 characters long, so "formula=MnozstvoSrc" leaves
                // MnozstvoSrc, the column that must exist beside the number.
                EXPECT_TRUE(Created.count(Kind.substr(8))) << "formula text column";
            } else {
                // Reached by plain columns, where Kind is empty, and by a kind no branch knows,
                // which fails here instead of going unchecked.
                EXPECT_TRUE(Kind.empty()) << "unknown kind " << Kind;
            }
        }
    }
}

TEST_F(DefaultSchema, DetailTablesTravelWithTheirMasterOnly)
{
    int Details = 0;
    for (const TXmlElement *Table : DefinedTables(kMainDatabase)) {
        // One column with a ParentTable is enough to make the table a detail.
        bool IsDetail = false;
        for (const TXmlElement *Column : DefinedColumns(Table))
            IsDetail = IsDetail || !Attr(Column, "ParentTable").empty();
        if (!IsDetail)
            continue;
        ++Details;
        SCOPED_TRACE(Utf8(Table->Name));
        // Copied into the editors' temporary tables, a constraint would refuse unsaved rows.
        for (const TXmlElement *Column : DefinedColumns(Table)) {
            // Constraints are part of the Type text in the definition. Lower case lets one search
            // find NOT NULL however it is written.
            const std::string Type = LowerAscii(Attr(Column, "Type"));
            EXPECT_EQ(Type.find("unique"), std::string::npos) << Utf8(Column->Name);
            EXPECT_EQ(Type.find("not null"), std::string::npos) << Utf8(Column->Name);
        }
        // Synchronised on their own, their parent links would point nowhere.
        EXPECT_TRUE(Attr(Child(Table, "settings"), "SynchroKey").empty());
    }
    // Guards against a definition in which no details are recognised, where the loop would pass
    // without testing anything.
    EXPECT_GE(Details, 12);
}

// Synchronisation copies a record together with the code-list records it
// links to, and a new master with its details; a link into a table that
// does not take part makes the copy fail. Keys must tell records apart, or
// matching by key would pair one record with several.
TEST_F(DefaultSchema, SynchronisedTablesMatchByUniqueKeysAndLinkOnlySynchronisedTables)
{
    // Collected in a pass of its own, because a link or a parent may name a table that comes later
    // in the definition.
    std::set<std::string> Synchronised;
    for (const TXmlElement *Table : DefinedTables(kMainDatabase)) {
        if (!Attr(Child(Table, "settings"), "SynchroKey").empty())
            Synchronised.insert(Table->Name);
    }
    EXPECT_GE(Synchronised.size(), 10u);
    for (const TXmlElement *Table : DefinedTables(kMainDatabase)) {
        SCOPED_TRACE(Utf8(Table->Name));
        // A table takes part through its own key, or as a detail of a master that has one, unless
        // the column to that master says Synchro false. Details carry no key themselves, as
        // DetailTablesTravelWithTheirMasterOnly checks, so the second way is the one that brings
        // them in.
        bool Travels = Synchronised.count(Table->Name) > 0;
        for (const TXmlElement *Column : DefinedColumns(Table)) {
            const std::string Parent = Attr(Column, "ParentTable");
            const bool Skipped = LowerAscii(Attr(Column, "Synchro")) == "false";
            Travels = Travels || (!Parent.empty() && Synchronised.count(Parent) && !Skipped);
        }
        if (!Travels)
            continue;
        for (const TXmlElement *Column : DefinedColumns(Table)) {
            const std::string Link = Attr(Column, "LinkTable");
            if (!Link.empty()) {
                // Holds for masters and details alike, which is why it comes before details are
                // left out for having no key.
                EXPECT_TRUE(Synchronised.count(Link)) << Utf8(Column->Name) << " links to " << Utf8(Link);
            }
        }
        const TXmlElement *Settings = Child(Table, "settings");
        const std::string Key = Attr(Settings, "SynchroKey");
        if (Key.empty())
            continue;
        // A table without a SynchroText of its own is described by its key.
        std::string Text = Attr(Settings, "SynchroText");
        if (Text.empty())
            Text = Key;
        for (TBryDatabase *Database : {Fresh.get(), Demo.get()}) {
            // The two values filled into the expressions are the alias and the schema, so they
            // must agree with "FROM main." and "AS src" in the same statement.
            const std::string Sql = "SELECT " + ExpandString(Key, {"src", "main"}) + " AS k, "
                                    + ExpandString(Text, {"src", "main"}) + " FROM main." + Table->Name + " AS src";
            EXPECT_TRUE(RunsToTheEnd(*Database, Sql + ";")) << Utf8(Sql) << "\n" << ErrorText();
            // Keys A, A, B give 3 - 2 = 1 and fail. COUNT(DISTINCT) skips NULL, so A and NULL give
            // 2 - 1 = 1 and fail as well; the next query tells the two cases apart.
            EXPECT_EQ(Database->QueryInt64("SELECT COUNT(*) - COUNT(DISTINCT k) FROM (" + Sql + ");"), 0)
                << "records sharing a key";
            // NULL equals nothing in SQL, not even another NULL, so a record without a key could
            // not be matched.
            EXPECT_EQ(Database->QueryInt64("SELECT COUNT(*) FROM (" + Sql + ") WHERE k IS NULL;"), 0)
                << "records without a key";
        }
    }
}

} // namespace
