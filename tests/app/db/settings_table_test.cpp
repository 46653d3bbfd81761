/*
 * Exercises the settings and the dated legislation values of a newly created database through Db.
 * Settings are written, read with a default and deleted by name, while legislation values are
 * looked up by code and date, and CurrencyText builds on those same rows. Errors.Messages collects
 * reported failures, so the tests use its size to tell a quiet fallback from a reported one.
 */
#include "BryDbFixture.h"
#include "uBryDatabase.h"
#include "uSqlRoutines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brydb;

namespace {

using SettingsTable = TNewDatabaseTest;

TEST_F(SettingsTable, RoundTripsReplaceAndDelete)
{
    EXPECT_EQ(Db.GetSetting("AktivEvid", "none"), "none");
    // The values include an empty text, which must not be mistaken for a missing setting, and
    // quotes and SQL fragments that must come back unchanged.
    const std::vector<std::string> Values = {
        "", "4", "O'Brien", "''; DROP TABLE [_nastavenie]; --", "Účet č. 5 – žltý kôň"_cp,
    };
    for (const std::string &Value : Values) {
        Db.SetSetting("kľúč 'x'"_cp, Value);
        EXPECT_EQ(Db.GetSetting("kľúč 'x'"_cp, "default"), Value) << Value;
    }
    // One row per name: a write replaces.
    EXPECT_EQ(Db.QueryInt64("SELECT count(*) FROM [_nastavenie];"), 1);
    Db.SetSetting("other", "1");
    Db.DeleteSetting("kľúč 'x'"_cp);
    EXPECT_EQ(Db.GetSetting("kľúč 'x'"_cp, "gone"), "gone");
    EXPECT_EQ(Db.GetSetting("other", ""), "1");
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(SettingsTable, ValueIsReadAsText)
{
    ASSERT_TRUE(Db.Execute("INSERT INTO [_nastavenie]([Nazov], [Hodnota]) VALUES ('n', 12), ('z', NULL);"));
    EXPECT_EQ(Db.GetSetting("n", ""), "12");
    // A row holding NULL counts as found and reads as an empty text; the default is only for a
    // missing row.
    EXPECT_EQ(Db.GetSetting("z", "default"), "");
}

TEST_F(SettingsTable, MissingTableFailsLoudlyUnlessSilenced)
{
    ASSERT_TRUE(Db.Execute("DROP TABLE [_nastavenie];"));
    // A failed read still returns the default, but it also reports one error.
    EXPECT_EQ(Db.GetSetting("a", "d"), "d");
    EXPECT_EQ(Errors.Messages.size(), 1u);
    // With false the failed write reports nothing, so the count stays at 1.
    Db.SetSetting("a", "b", false);
    EXPECT_EQ(Errors.Messages.size(), 1u);
    ASSERT_TRUE(Db.OnError);   // restored after the silent write
    Db.SetSetting("a", "b", true);
    EXPECT_EQ(Errors.Messages.size(), 2u);
    Db.DeleteSetting("a");
    EXPECT_EQ(Errors.Messages.size(), 3u);
}

TEST_F(SettingsTable, LegislationByDateWithBothBoundsIncluded)
{
    ASSERT_TRUE(Db.Execute("INSERT INTO [Legislativa]([Kod], [DatumOD], [DatumDO], [Hodnota]) VALUES "
                           "('DPH', 20000101, 20221231, 20), ('DPH', 20230101, 99999999, 23.5),"
                           "('O''Kod', 0, 99999999, 'apostrof');"));
    struct TCase {
        TDate Date;
        std::string Text;
        double Value;
    };
    // Both ends of a range belong to it: 20221231 still gives 20 and 20230101 already gives 23.5.
    // A date before the first range gives an empty text and 0.0.
    const std::vector<TCase> Cases = {
        {19991231, "", 0.0}, {20000101, "20", 20.0}, {20221231, "20", 20.0}, {20230101, "23.5", 23.5},
        {99999999, "23.5", 23.5},
    };
    for (const TCase &Case : Cases) {
        EXPECT_EQ(Db.LegislativaText("DPH", Case.Date), Case.Text) << Case.Date;
        EXPECT_DOUBLE_EQ(Db.LegislativaFloat("DPH", Case.Date), Case.Value) << Case.Date;
    }
    // The doubled quote exists only in the SQL literal; the lookup takes the plain code.
    EXPECT_EQ(Db.LegislativaText("O'Kod", 20240101), "apostrof");
    // Codes are case-sensitive.
    EXPECT_EQ(Db.LegislativaText("dph", 20240101), "");
    auto Cursor = Db.LegislativaQuery("DPH", 20150505);
    ASSERT_FALSE(Cursor->Eof());
    // The value is column 0 of the cursor, which already stands on the matching row.
    EXPECT_EQ(Cursor->AsInt64(0), 20);
    EXPECT_TRUE(Errors.Messages.empty());
}

TEST_F(SettingsTable, CurrencyTextWithAndWithoutDualCurrency)
{
    // Without any currency row: the number and a blank.
    EXPECT_EQ(Db.CurrencyText(1234.5, 2, 20080101), "1 234.50 ");
    ASSERT_TRUE(Db.Execute("INSERT INTO [Legislativa]([Kod], [DatumOD], [DatumDO], [Hodnota]) VALUES "
                           "('Mena', 0, 20081231, 'SKK'), ('Mena', 20090101, 99999999, 'EUR'),"
                           "('DualMena', 20080801, 20101231, 'SKK'), ('DualKurz', 20080801, 20101231, 30.126),"
                           "('DualMena', 20110101, 99999999, '');"));
    // The second currency starts on 20080801, so this earlier date shows only the first.
    EXPECT_EQ(Db.CurrencyText(1234.5, 2, 20080101), "1 234.50 SKK");
    // The second amount is the first times the rate: 1234.5 * 30.126 = 37190.547, rounded to two
    // decimals.
    EXPECT_EQ(Db.CurrencyText(1234.5, 2, 20090101), "1 234.50 EUR / 37 190.55 SKK");
    // Decimals 0 cut the fraction off (the number text rule).
    EXPECT_EQ(Db.CurrencyText(-1234567.891, 0, 20120101), "-1 234 567 EUR");
}

} // namespace
