// The built databases: the template and the demo association open at the
// program's schema version, are sound, and the template resets as a new
// database made from it must: its own identity, no description, the current
// year, no records of flats, tenants, areas or turnovers, and no detail row
// left without its master.
#include "DefaultsFixture.h"

#include "uDateTime.h"
#include "uMessageBox.h"

#include <map>
#include <memory>

namespace {

using namespace defaults;

class DefaultDatabases : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(LoadDefaultDefinitions()); }

    void TearDown() override
    {
        EXPECT_TRUE(Boxes.Calls.empty()) << Utf8(Boxes.Calls.front().Text);
        EXPECT_TRUE(Errors.Entries.empty()) << Errors.Entries.front();
    }

    // Opens a scratch copy of a built database the way the program opens one.
    std::unique_ptr<TBryDatabase> OpenCopy(const fs::path &Built, const std::string &Name)
    {
        auto Database = std::make_unique<TBryDatabase>();
        Errors.Attach(*Database);
        const fs::path Copy = Scratch.Copy(Built, Name);
        EXPECT_TRUE(Database->Open(Cp(Copy), true, false)) << Copy;
        return Database;
    }

    int64_t Count(TSqlDatabase &Database, const std::string &Table)
    {
        return Database.QueryInt64("SELECT COUNT(*) FROM [" + Table + "];");
    }

    TScratch Scratch;
    TMessageBoxSpy Boxes;
    TErrorLog Errors;
};

// The tables the reset empties, and the code lists it must keep.
const char *const kRecordTables[] = {"byt", "najomca", "plocha", "obrat", "rozuctovanie"};
const char *const kCodeLists[] = {"ucet", "merjed", "doklad", "ciselna_rada", "sluzba", "druhplochy",
                                  "TypMiestnosti", "TypPriestoru", "meractyp", "vzorec_kategoria", "vyucto_vzorec"};

std::string ReplaceFirst(std::string Text, std::string_view From, std::string_view To)
{
    return Text.replace(Text.find(From), From.size(), To);
}

// Rows of detail tables whose master row is gone.
std::vector<std::string> Orphans(TSqlDatabase &Database)
{
    std::vector<std::string> Found;
    for (const TXmlElement *Table : DefinedTables(kMainDatabase)) {
        for (const TXmlElement *Column : DefinedColumns(Table)) {
            const std::string Parent = Attr(Column, "ParentTable");
            if (Parent.empty())
                continue;
            const int64_t Lost = Database.QueryInt64("SELECT COUNT(*) FROM [" + Table->Name + "] WHERE [" + Column->Name
                                                     + "] NOT IN (SELECT RowID FROM [" + Parent + "]);");
            if (Lost != 0)
                Found.push_back(Utf8(Table->Name) + ": " + std::to_string(Lost));
        }
    }
    return Found;
}

TEST_F(DefaultDatabases, DemoOpensAtTheProgramsVersionAndIsSound)
{
    for (const fs::path &Built : {DemoFile(), defaults::Built("bry.new"), defaults::Built("bry.cis")}) {
        SCOPED_TRACE(Built.string());
        TRawDb Raw(Built, SQLITE_OPEN_READONLY);
        ASSERT_TRUE(Raw.Ok());
        EXPECT_EQ(Raw.Value("PRAGMA integrity_check;"), "ok");
        EXPECT_EQ(Raw.Value("PRAGMA encoding;"), "UTF-8");   // the same as every database it is attached to
    }
    auto Demo = OpenCopy(DemoFile(), "Ukážka.bry");
    ASSERT_TRUE(Demo->Opened());
    EXPECT_EQ(Demo->DatabaseVersion(), ProgramSchemaVersion());
    EXPECT_EQ(Demo->QueryText("PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(Demo->QueryInt64("SELECT RowID FROM bry;"), 1);
    // Its working year is the year it was built; its turnovers lie in that year.
    const int64_t Year = Demo->QueryInt64("SELECT Rok FROM bry;");
    EXPECT_LE(Year, DateYear(Today()));
    EXPECT_EQ(Demo->QueryInt64("SELECT MIN(ID_obdobie / 100) FROM obrat;"), Year);
    EXPECT_EQ(Demo->QueryInt64("SELECT MAX(ID_obdobie / 100) FROM obrat;"), Year);
    EXPECT_EQ(Demo->QueryText("SELECT Meno FROM bry LEFT JOIN partner ON partner.RowID = ID_partnerBry;"),
              "Spoločenstvo vlastníkov bytov Lipová 12 a 14"_cp);
    // One house: 8 flats and a garage, two entrances, owners and a tenant.
    EXPECT_EQ(Count(*Demo, "byt"), 9);
    EXPECT_EQ(Demo->QueryInt64("SELECT COUNT(DISTINCT Vchod) FROM byt;"), 2);
    EXPECT_EQ(Demo->QueryInt64("SELECT COUNT(*) FROM najomca WHERE Typ = 1;"), 1);
    EXPECT_GT(Count(*Demo, "meracodpis"), Count(*Demo, "merac"));
    EXPECT_TRUE(Orphans(*Demo).empty());
    // The turnovers' amounts are the totals of their lines.
    EXPECT_EQ(Demo->QueryInt64("SELECT COUNT(*) FROM obrat WHERE abs(Suma - (SELECT TOTAL(Suma) FROM rozuctovanie "
                               "WHERE ID_obratu = obrat.RowID)) > 0.005;"),
              0);
    // One flat is in arrears: exactly one payer owes more than a month's prescription.
    EXPECT_EQ(Demo->QueryInt64("SELECT COUNT(*) FROM v_saldo JOIN ucet ON ucet.RowID = ID_uctu AND Zavazok = 1 "
                               "WHERE ID_najomcu <> 0 AND Saldo > 100;"),
              1);
    // The code lists are attached.
    EXPECT_EQ(Demo->QueryText("SELECT Hodnota FROM Legislativa WHERE Kod = 'DPH_Z' AND 20250101 BETWEEN DatumOD AND "
                              "DatumDO;"),
              "23");
}

TEST_F(DefaultDatabases, TemplateIsANewDatabaseWithCodeListsOnly)
{
    auto Template = OpenCopy(Built("bry.new"), "bry.new");
    ASSERT_TRUE(Template->Opened());
    EXPECT_EQ(Template->DatabaseVersion(), ProgramSchemaVersion());
    std::string Description;
    ASSERT_TRUE(Template->GetBryText("Poznamka", Description));
    EXPECT_EQ(Description, "Spoločenstvo vlastníkov – predvolené číselníky"_cp);
    EXPECT_EQ(Template->QueryInt64("SELECT RowID FROM bry;"), 1);
    EXPECT_EQ(Template->QueryText("SELECT Password FROM user WHERE Name = 'admin';"), TBryDatabase::PasswordDigest(""));
    for (const char *Table : kCodeLists)
        EXPECT_GT(Count(*Template, Table), 0) << Table;
    for (const char *Table : {"byt", "najomca", "plocha", "osobomesiac", "merac", "meracodpis", "merackoef", "obrat",
                              "rozuctovanie", "vyucto_vystup", "vyucto_detail", "sipo_item", "revizia", "partner",
                              "ciselna_rada_obdobie", "_nastavenie"})
        EXPECT_EQ(Count(*Template, Table), 0) << Table;
}

TEST_F(DefaultDatabases, TemplateResetsToANewIdentity)
{
    auto Template = OpenCopy(Built("bry.new"), "nova.bry");
    ASSERT_TRUE(Template->Opened());
    const int64_t OldID = Template->DatabaseID();
    std::map<std::string, int64_t> Kept;
    for (const char *Table : kCodeLists)
        Kept[Table] = Count(*Template, Table);
    // The template's year is the year it was built in.
    Template->Execute("UPDATE bry SET Rok = 2001;");

    ASSERT_TRUE(Template->InitializeDatabase(true));
    EXPECT_NE(Template->DatabaseID(), OldID);
    std::string Description = "?";
    ASSERT_TRUE(Template->GetBryText("Poznamka", Description));
    EXPECT_EQ(Description, "");
    EXPECT_EQ(Template->QueryInt64("SELECT Rok FROM bry;"), DateYear(Today()));
    EXPECT_EQ(Template->DatabaseVersion(), ProgramSchemaVersion());
    for (const char *Table : kCodeLists)
        EXPECT_EQ(Count(*Template, Table), Kept[Table]) << Table;
}

// A database full of records, reset like a template: the cascade triggers
// take every detail of a deleted flat, tenant, meter and turnover with it.
TEST_F(DefaultDatabases, ResetLeavesNoDetailWithoutItsMaster)
{
    auto Demo = OpenCopy(DemoFile(), "plna.bry");
    ASSERT_TRUE(Demo->Opened());
    for (const char *Table : {"osobomesiac", "merac", "meracodpis", "merackoef", "rozuctovanie"})
        ASSERT_GT(Count(*Demo, Table), 0) << Table;
    const int64_t Partners = Count(*Demo, "partner");

    ASSERT_TRUE(Demo->InitializeDatabase(true));
    for (const char *Table : kRecordTables)
        EXPECT_EQ(Count(*Demo, Table), 0) << Table;
    for (const char *Table : {"osobomesiac", "merac", "meracodpis", "merackoef"})
        EXPECT_EQ(Count(*Demo, Table), 0) << Table;
    EXPECT_EQ(Orphans(*Demo), std::vector<std::string>());
    EXPECT_EQ(Count(*Demo, "partner"), Partners);   // partners are no records of a flat
    EXPECT_EQ(Demo->QueryText("PRAGMA integrity_check;"), "ok");
}

// An upgrade rebuilds the file from the definition and copies every table;
// on the demo it must give back the same rows, links and amounts.
TEST_F(DefaultDatabases, DemoSurvivesARebuildByUpgrade)
{
    auto Demo = OpenCopy(DemoFile(), "upgrade.bry");
    ASSERT_TRUE(Demo->Opened());
    auto Fingerprint = [&](TSqlDatabase &Database) {
        std::vector<std::string> Values;
        for (const TXmlElement *Table : DefinedTables(kMainDatabase)) {
            Values.push_back(Utf8(Table->Name) + " " + std::to_string(Count(Database, Table->Name)) + " "
                             + Database.QueryText("SELECT TOTAL(RowID) FROM [" + Table->Name + "];"));
        }
        for (const char *Column : {"Suma FROM obrat", "CreDat FROM partner", "DatumDO FROM najomca"})
            Values.push_back(Database.QueryText(std::string("SELECT group_concat(v, ' ') FROM (SELECT ")
                                                + ReplaceFirst(Column, " FROM", " AS v FROM") + " ORDER BY RowID);"));
        return Values;
    };
    const std::vector<std::string> Before = Fingerprint(*Demo);
    ASSERT_TRUE(Demo->Upgrade(ProgramSchemaVersion() - 1));
    ASSERT_TRUE(Demo->Opened());
    EXPECT_EQ(Fingerprint(*Demo), Before);
    EXPECT_EQ(Demo->DatabaseVersion(), ProgramSchemaVersion());
    EXPECT_EQ(Demo->QueryText("PRAGMA integrity_check;"), "ok");
    // The tools SQL ran again on the new file: deleting a turnover still takes its lines.
    const int64_t Turnover = Demo->QueryInt64("SELECT MIN(RowID) FROM obrat;");
    ASSERT_TRUE(Demo->Execute("DELETE FROM obrat WHERE RowID = " + std::to_string(Turnover) + ";"));
    EXPECT_EQ(Demo->QueryInt64("SELECT COUNT(*) FROM rozuctovanie WHERE ID_obratu = " + std::to_string(Turnover) + ";"),
              0);
}

} // namespace
