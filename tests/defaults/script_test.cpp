// The default application script on the demo association: the menu tree it
// gives the program, the rounding function it registers on every open, and
// the lines a new turnover generates from services with it.
#include "DefaultsFixture.h"

#include "uBryLua.h"
#include "uMessageBox.h"

#include <QApplication>
#include <QTreeWidget>

#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace {

using namespace defaults;

// Trees are widgets: one application for the whole run.
class TQtEnvironment : public ::testing::Environment
{
public:
    // QApplication keeps references to the argument count and vector it is given, so both are
    // members and stay valid as long as the application lives.
    void SetUp() override { FApp = std::make_unique<QApplication>(FArgc, FArgv); }
    void TearDown() override { FApp.reset(); }

private:
    int FArgc = 1;
    // A writable array, because argv points to non-const char. The 15 letters and the terminating
    // zero fill it exactly, so a longer name needs a larger array.
    char FName[16] = "defaults_script";
    char *FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};

// The variable exists only so that the registration runs during static initialization, before the
// tests start. Google Test takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment *const QtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

class DefaultScript : public ::testing::Test
{
protected:
    // The order matters: the error log is attached before Open so that it also records errors of
    // opening, and Lua is initialised with a database that is already open. A failed ASSERT here
    // skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(LoadDefaultDefinitions());
        Db = std::make_unique<TBryDatabase>();
        Errors.Attach(*Db);
        ASSERT_TRUE(Db->Open(Cp(Scratch.Copy(DemoFile(), "demo.bry")), true, false));
        Lua = std::make_unique<TBryLua>();
        Lua->Init(Db.get());
        ASSERT_TRUE(Lua->LoadScript(Cp(Built("bry.lua")), "bry.lua")) << Lua->LastError;
    }

    void TearDown() override
    {
        // Null when SetUp stopped before the script engine was created.
        if (Lua) {
            // Helpers and tests must pop whatever they push; one value left on the Lua stack fails
            // the test here.
            EXPECT_EQ(lua_gettop(Lua->State), 0);
        }
        // Lua goes first because Init gave it a plain pointer to the database.
        Lua.reset();
        Db.reset();
        // Checked after both objects are gone, so that messages and errors raised while closing
        // count too. The front() calls are evaluated only when the list is not empty.
        EXPECT_TRUE(Boxes.Calls.empty()) << Utf8(Boxes.Calls.front().Text);
        EXPECT_TRUE(Errors.Entries.empty()) << Errors.Entries.front();
    }

    // What the program does after a database is opened: it builds the menu.
    struct TNode {
        // Empty when the node opens no table.
        std::string Grid;
        bool HasFunc = false;
    };
    // Builds the tree with a filter that serves as a probe: for each node it is called with, it
    // notes the table name and whether Func is a function. The keys are items owned by Tree, so
    // the map is usable only while Tree lives. Building the menu also registers sumaround, which
    // some tests need without looking at the map.
    std::map<QTreeWidgetItem *, TNode> BuildMenu(QTreeWidget &Tree)
    {
        std::map<QTreeWidgetItem *, TNode> Nodes;
        auto Filter = [&](QObject *, QTreeWidgetItem *Node, const std::string &, bool &) {
            TNode &Entry = Nodes[Node];
            Entry.Grid = Lua->GetFieldString("Grid");
            // GetField leaves the value on top of the stack, where index -1 reads it; the Pop
            // below restores the balance TearDown checks.
            Lua->GetField("Func");
            Entry.HasFunc = lua_type(Lua->State, -1) == LUA_TFUNCTION;
            Lua->Pop();
            return true;
        };
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(Lua->BuildTree(&Tree, "getmenu", Filter, nullptr)) << Lua->LastError;
        return Nodes;
    }

    // Members are destroyed in reverse order, so the scratch files and the error log outlive the
    // database that uses them.
    TScratch Scratch;
    TMessageBoxSpy Boxes;
    TErrorLog Errors;
    std::unique_ptr<TBryDatabase> Db;
    std::unique_ptr<TBryLua> Lua;
};

TEST_F(DefaultScript, MenuNamesOnlyDefinedTablesAndCoversThemAll)
{
    QTreeWidget Tree;
    const auto Nodes = BuildMenu(Tree);
    // Fatal, since the end of the test reads the first top-level item without checking it.
    ASSERT_GT(Tree.topLevelItemCount(), 3);
    std::set<std::string> Grids;
    for (const auto &[Item, Node] : Nodes) {
        SCOPED_TRACE(Item->text(0).toStdString());
        if (!Node.Grid.empty()) {
            const TXmlElement *Table = FindTableDef(Node.Grid, kMainDatabase);
            // Fatal, because the caption check below reads from this definition.
            ASSERT_NE(Table, nullptr) << Utf8(Node.Grid);
            Grids.insert(Node.Grid);
            // A node without a caption of its own shows its table's.
            if (Item->text(0).isEmpty()) {
                EXPECT_FALSE(Attr(Child(Table, "settings"), "Caption").empty()) << Utf8(Node.Grid);
            }
        } else {
            EXPECT_FALSE(Item->text(0).isEmpty());
        }
        // A leaf opens a table or runs a function; nothing offered is dead.
        if (Item->childCount() == 0) {
            EXPECT_TRUE(!Node.Grid.empty() || Node.HasFunc);
        }
    }
    // Every table a user works with has its place; the settings row has its own command.
    for (const TXmlElement *Table : DefinedTables(kMainDatabase)) {
        // Tables whose settings carry NoUserRights are exempt as well, so a new internal table
        // needs that mark or a menu node.
        if (Table->Name == "bry" || DefIsTrue(Attr(Child(Table, "settings"), "NoUserRights")))
            continue;
        EXPECT_TRUE(Grids.count(Table->Name)) << Utf8(Table->Name) << " has no menu node";
    }
    // The order is the script's, fixed by its arrays.
    EXPECT_EQ(Tree.topLevelItem(0)->text(0), QStringLiteral("Spoločenstvo"));
}

TEST_F(DefaultScript, MenuRegistersRoundingHalfAwayFromZero)
{
    QTreeWidget Tree;
    // Called for its side effect: it makes sumaround known to the database.
    BuildMenu(Tree);
    struct TCase {
        const char *Sql;
        double Expected;
    };
    // 1.005 * 100 is 100.49999999999999 in binary, so plain scaling would give 1.00 and not 1.01.
    // 0.125 is an exact tie: half to even would give 0.12, away from zero gives 0.13. One argument
    // means two decimals.
    for (const TCase &Case : {TCase {"sumaround(2.675)", 2.68}, TCase {"sumaround(-2.675)", -2.68},
                              TCase {"sumaround(1.005)", 1.01}, TCase {"sumaround(0.125, 2)", 0.13},
                              TCase {"sumaround(1234.5, 0)", 1235.0}, TCase {"sumaround(7.77777, 3)", 7.778}}) {
        SCOPED_TRACE(Case.Sql);
        EXPECT_DOUBLE_EQ(Db->QueryFloat(std::string("SELECT ") + Case.Sql + ";"), Case.Expected);
    }
}

// The statement a new turnover runs to make its lines from the services of
// its kind, for tenant T on the work date D of the working year Y.
std::string GenerationSql(const std::string &Target, int64_t Kind, int64_t T, int64_t D, int64_t Y)
{
    const std::string t = std::to_string(T), d = std::to_string(D);
    // An aggregate without GROUP BY yields exactly one row, so joining it drops no service. With
    // no matching persons Pocet is null and the COALESCE below takes over.
    const std::string O = "(SELECT SUM(Pocet) AS Pocet FROM osobomesiac WHERE Typ = 0 AND ID_najomcu = " + t
                          + " AND " + d + " BETWEEN DatumOD AND DatumDO) AS o";
    // For each flat and kind of area, the latest row that starts on or before D. With rows from
    // 20200101 and 20230101 and D = 20240101, the second one counts.
    const std::string P = "(SELECT ID_bytu, ID_druhplochy, Rozmer, RozmerSrc FROM plocha AS p WHERE DatumOD = (SELECT "
                          "MAX(DatumOD) FROM plocha WHERE DatumOD <= " + d
                          + " AND ID_bytu = p.ID_bytu AND ID_druhplochy = p.ID_druhplochy)) AS p";
    // The quantity by MnozstvoTyp: 1 takes the area, 2 the number of persons, 3 a twelfth of last
    // year's consumption, anything else the service's own quantity. A null from any of these
    // becomes 1.
    const std::string Q = "COALESCE(CASE WHEN s.MnozstvoTyp = 1 THEN p.Rozmer WHEN s.MnozstvoTyp = 2 THEN o.Pocet WHEN "
                          "s.MnozstvoTyp = 3 THEN v.Spotreba / 12 ELSE s.Mnozstvo END, 1)";
    // The left joins keep services that have no area or consumption row. The statement calls
    // sumaround, so the menu must have been built on this database first.
    return "INSERT INTO [" + Target + "](Text, Cena, Dph, ID_merjed, ID_uctu, KodUctu, Suma, Mnozstvo, MnozstvoSrc, "
           "ID_obratu)SELECT s.Text, s.Cena, s.Dph, CASE WHEN s.MnozstvoTyp = 3 THEN (SELECT ID_merjed FROM "
           "vyucto_vzorec WHERE RowID = s.ID_vzorca) ELSE s.ID_merjed END, s.ID_uctu, s.KodUctu, sumaround("
           + Q + " * s.Cena * ((100 + s.Dph) / 100)), " + Q
           + ", CASE WHEN s.MnozstvoTyp = 1 THEN p.RozmerSrc WHEN s.MnozstvoTyp = 3 THEN v.Spotreba || \" / 12\" ELSE "
             "NULL END, 0 FROM sluzba AS s LEFT JOIN najomca ON najomca.RowID = " + t
           + " LEFT JOIN byt ON byt.RowID = najomca.ID_bytu LEFT JOIN " + P
           + " ON p.ID_bytu = byt.RowID AND p.ID_druhplochy = s.ID_druhplochy JOIN " + O
           + " LEFT JOIN vyucto_vystup AS v ON v.ID_najomcu = " + t + " AND v.ID_vzorca = s.ID_vzorca AND v.Rok = "
           + std::to_string(Y - 1) + " WHERE ID_dokladu = " + std::to_string(Kind) + ";";
}

using TLine = std::tuple<std::string, double, double, std::string>;   // text, quantity, amount, quantity source

// Reads rows into sorted tuples, so that two lists compare equal whatever order they were stored
// in. Quantities are rounded to six decimals and amounts to two, which hides the last digits of
// floating-point noise.
std::vector<TLine> Lines(TSqlDatabase &Database, const std::string &Sql)
{
    std::vector<TLine> Result;
    // A failing query ends the loop at once and gives an empty or shortened list, not an
    // exception.
    for (auto Cursor = Database.Query(Sql, true); !Cursor->Failed() && !Cursor->Eof(); Cursor->Next())
        Result.emplace_back(Cursor->AsText(0), std::round(Cursor->AsFloat(1) * 1e6) / 1e6,
                            std::round(Cursor->AsFloat(2) * 100) / 100, Cursor->AsText(3));
    std::sort(Result.begin(), Result.end());
    return Result;
}

// The demo's prescriptions claim to be what a new turnover makes from the
// services; the program's own statement, with the script's rounding, agrees.
TEST_F(DefaultScript, DemoPrescriptionsAreWhatTheServicesGenerate)
{
    QTreeWidget Tree;
    // Without this the generating statement would find no sumaround function.
    BuildMenu(Tree);
    const int64_t Y = Db->QueryInt64("SELECT Rok FROM bry;");
    std::string Columns;
    // Joins the definition's columns into "[Name] Type, [Name] Type", so the temporary table
    // follows the definition when columns change.
    for (const TXmlElement *Column : DefinedColumns(FindTableDef("rozuctovanie")))
        Columns += (Columns.empty() ? "" : ", ") + ("[" + Column->Name + "] " + Attr(Column, "Type"));
    // A temporary table belongs to this connection, so the generated lines stay apart from the
    // stored ones they are compared with.
    ASSERT_TRUE(Db->Execute("CREATE TEMP TABLE [_tmp_rozuctovanie](" + Columns + ");"));

    // The period is year and month in one number: 2024 gives 202401, the first month.
    auto Prescriptions = Db->Query("SELECT o.RowID, o.ID_dokladu, o.ID_najomcu FROM obrat AS o JOIN doklad AS d ON "
                                   "d.RowID = o.ID_dokladu AND d.Druh = 'P' WHERE o.ID_obdobie = "
                                   + std::to_string(Y * 100 + 1) + " ORDER BY o.RowID;");
    int Checked = 0;
    for (; !Prescriptions->Failed() && !Prescriptions->Eof(); Prescriptions->Next()) {
        const int64_t Turnover = Prescriptions->AsInt64(0);
        SCOPED_TRACE("turnover " + std::to_string(Turnover));
        // Emptied for each turnover, or the lines of the previous one would be read again.
        ASSERT_TRUE(Db->Execute("DELETE FROM [_tmp_rozuctovanie];"));
        // The work date is the first of January: 2024 * 10000 + 101 = 20240101.
        ASSERT_TRUE(Db->Execute(GenerationSql("_tmp_rozuctovanie", Prescriptions->AsInt64(1), Prescriptions->AsInt64(2),
                                              Y * 10000 + 101, Y)))
            << Errors.Entries.front();
        const auto Generated =
            Lines(*Db, "SELECT Text, Mnozstvo, Suma, ifnull(MnozstvoSrc, '') FROM [_tmp_rozuctovanie];");
        // Keeps two empty lists from passing as agreement.
        EXPECT_FALSE(Generated.empty());
        EXPECT_EQ(Generated, Lines(*Db, "SELECT Text, Mnozstvo, Suma, ifnull(MnozstvoSrc, '') FROM rozuctovanie WHERE "
                                        "ID_obratu = " + std::to_string(Turnover) + ";"));
        ++Checked;
    }
    // A query that found no prescriptions would skip the loop and prove nothing.
    EXPECT_GE(Checked, 9);
}

TEST_F(DefaultScript, GridEventsAreLookedUpByTable)
{
    struct TCase {
        const char *Name, *Kind, *Event;
        bool Found;
    };
    // The false cases change one part at a time: an event the table lacks, the wrong kind, and a
    // kind that does not exist. The last must simply be not found, since TearDown accepts no
    // reported error.
    for (const TCase &Case : {TCase {"byt", "_grid", "Reload", true}, TCase {"obrat", "_grid", "Condition", true},
                              TCase {"byt", "_grid", "Condition", false}, TCase {"byt", "_form", "Reload", false},
                              TCase {"byt", "_nothing", "Reload", false}}) {
        SCOPED_TRACE(std::string(Case.Name) + " " + Case.Kind + " " + Case.Event);
        const bool Found = Lua->GetEvent(Case.Name, Case.Kind, Case.Event);
        EXPECT_EQ(Found, Case.Found);
        // Only a found event leaves something on the Lua stack.
        if (Found)
            Lua->Pop();
    }
}

// The balances the script shows and prints come from the definition's views.
TEST_F(DefaultScript, BalancesOfTheScriptAgreeWithTheViews)
{
    const int64_t Y = Db->QueryInt64("SELECT Rok FROM bry;");
    const std::string Call = "return saldo_sql(" + std::to_string(Y * 100) + ", " + std::to_string(Y * 100 + 12) + ")";
    // On failure the string popped is the error message; on success it stays on the stack for the
    // next line to take.
    ASSERT_TRUE(Lua->DoString(Call, "test", 1)) << Lua->PopString();
    const std::string Sql = Lua->PopString();
    // One row per payer; the payer in arrears owes the same in the list and in the view.
    auto Saldo = Db->Query(Sql, true);
    ASSERT_FALSE(Saldo->Failed()) << Errors.Entries.front();
    int Payers = 0;
    double Largest = 0;
    for (; !Saldo->Eof(); Saldo->Next()) {
        ++Payers;
        // Column 4 is the balance. Starting from zero means that credits alone would leave Largest
        // at 0.
        Largest = std::max(Largest, Saldo->AsFloat(4));
    }
    EXPECT_GE(Payers, 9);
    // Picks the payer by the largest single balance; the next query then adds up all of that
    // payer's matching accounts.
    const int64_t Debtor = Db->QueryInt64("SELECT ID_najomcu FROM v_saldo JOIN ucet ON ucet.RowID = ID_uctu AND "
                                          "Zavazok = 1 WHERE ID_najomcu <> 0 ORDER BY Saldo DESC LIMIT 1;");
    const double Owed = Db->QueryFloat("SELECT TOTAL(Saldo) FROM v_saldo JOIN ucet ON ucet.RowID = ID_uctu AND "
                                       "Zavazok = 1 WHERE ID_najomcu = " + std::to_string(Debtor) + ";");
    // Makes sure a real debt is compared, not zero with zero.
    EXPECT_GT(Owed, 100);
    EXPECT_DOUBLE_EQ(Largest, Owed);
    ASSERT_TRUE(Lua->DoString("return print_env.saldo(" + std::to_string(Debtor) + ")", "test", 1));
    EXPECT_DOUBLE_EQ(std::stod(Lua->PopString()), Owed);
}

} // namespace
