/*
 * Compares the exact bytes the CSV and tab-separated exporters write, and checks how an export
 * ends on missing input, an abort or a failed write. Variant values pass through FakeRow into a
 * TSqlDataTable, and ExportBytes runs an exporter from that table into a QBuffer. Tests of
 * callbacks, a full device or a real file set up the exporter themselves. Strings marked _cp are
 * Windows-1250, so the expected text is compared in that encoding.
 */
#include "uSqlExport.h"

#include "uCodec.h"
#include "uDatabase.h"
#include "uProgress.h"
#include "uSqLite.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>

#include <cstdio>
#include <filesystem>
#include <variant>

#include <unistd.h>

namespace {

using TValue = std::variant<std::monostate, int64_t, double, std::string, std::vector<unsigned char>>;

// A source row of any values, blobs included, to copy into a table.
class FakeRow : public TSqlData
{
public:
    explicit FakeRow(std::vector<TValue> values) : Values(std::move(values)) {}
    int32_t ColumnCount() const override { return static_cast<int32_t>(Values.size()); }
    std::string ColumnName(int32_t) const override { return {}; }
    TSqlType ColumnType(int32_t c) const override
    {
        // Indexed by the variant's index(), so the order must follow the alternatives of TValue: a
        // std::string has index 3 and gives sqlText.
        static constexpr TSqlType kTypes[] = {sqlNull, sqlInteger, sqlFloat, sqlText, sqlBlob};
        return kTypes[Values[static_cast<std::size_t>(c)].index()];
    }
    // std::get throws std::bad_variant_access on another type, so ColumnType has to be asked
    // first.
    int64_t AsInt64(int32_t c) const override { return std::get<int64_t>(Values[static_cast<std::size_t>(c)]); }
    double AsFloat(int32_t c) const override { return std::get<double>(Values[static_cast<std::size_t>(c)]); }
    const char *AsText(int32_t c) const override
    {
        return std::get<std::string>(Values[static_cast<std::size_t>(c)]).c_str();
    }
    // Lends a pointer into Values, valid while this row lives. Text counts its closing zero, so
    // "a,b" has Size 4, while a blob has just its own bytes. A null value has no blob form and
    // throws.
    void AsBlob(int32_t c, TSqlBlob &blob) const override
    {
        const auto &v = Values[static_cast<std::size_t>(c)];
        if (const auto *text = std::get_if<std::string>(&v)) {
            blob.Data = text->c_str();
            blob.Size = static_cast<int32_t>(text->size() + 1);
        } else {
            const auto &bytes = std::get<std::vector<unsigned char>>(v);
            blob.Data = bytes.data();
            blob.Size = static_cast<int32_t>(bytes.size());
        }
    }

private:
    std::vector<TValue> Values;
};

// Each FakeRow is a temporary that ends with its statement, so a table row cannot rely on pointers
// into it later.
std::unique_ptr<TSqlDataTable> MakeTable(const std::vector<std::vector<TValue>> &rows)
{
    auto table = std::make_unique<TSqlDataTable>();
    for (const auto &values : rows)
        table->AddRow(TSqlRow::Create(FakeRow(values)));
    return table;
}

// Gives up after a number of bytes, like a full disk.
class FailingDevice : public QIODevice
{
public:
    // Opens itself at once, because QIODevice refuses to write to a device that is not open.
    explicit FailingDevice(qint64 room) : Room(room) { open(QIODevice::WriteOnly); }
    qint64 Written = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Takes a chunk whole or not at all, so Written never passes Room. With Room 100 and 60
    // already written, a chunk of 50 is refused and Written stays 60.
    qint64 writeData(const char *, qint64 size) override
    {
        if (Written + size > Room)
            return -1;
        Written += size;
        return size;
    }

private:
    qint64 Room;
};

// Runs one export into memory and returns what arrived, even when the export failed. The outcome
// of Export() goes to result if the caller gave one.
template <class TExport>
std::string ExportBytes(TSqlCustomTable &table, const std::vector<TSqlExportColumn> &columns, const std::string &decimal,
                bool onlyMarked = false, bool *result = nullptr)
{
    // Declared before the buffer, which keeps a pointer to it and so must be destroyed first.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TExport exporter;
    exporter.Stream = &buffer;
    exporter.Table = &table;
    exporter.OnlyMarked = onlyMarked;
    exporter.DecimalSeparator = decimal;
    for (const auto &c : columns)
        exporter.AddColumn(c);
    const bool ok = exporter.Export();
    if (result)
        *result = ok;
    // Converts by length, so a zero byte from a blob does not cut the result short.
    return bytes.toStdString();
}

// The zero shows that length decides where a blob ends, the quote that blobs are escaped like
// text, and 0xFF that high bytes pass unchanged.
const std::vector<unsigned char> kBlob = {'b', 0, '"', 0xFF};

class ExportTest : public ::testing::Test
{
protected:
    // Runs before each test of the fixture, so flags changed in one test do not reach the next.
    void SetUp() override
    {
        Table = MakeTable({
            {int64_t(1), 1.5, std::string("Kováč \"Ferko\""_cp), std::string(), std::monostate {}},
            {int64_t(-42), -0.25, std::string("a,b"), kBlob, 1234567.0},
            {int64_t(0), 2.0, std::string(" "), std::monostate {}, -0.0},
        });
        Columns = {{"Číslo"_cp, 0}, {"Suma \"s DPH\""_cp, 1}, {"Meno", 2}, {"", 3}, {"X", 4}};
    }
    std::unique_ptr<TSqlDataTable> Table;
    std::vector<TSqlExportColumn> Columns;
};

} // namespace

TEST_F(ExportTest, CommaSeparatedBytes)
{
    bool ok = false;
    // Text and blobs are enclosed, with inner quotes doubled; null and empty text both leave the
    // field empty. Whole floats lose their fraction, and -0.0 becomes 0. The zero byte is added as
    // a std::string because a plain literal would end there.
    EXPECT_EQ(ExportBytes<TTableToCsvExport>(*Table, Columns, ".", false, &ok),
              "\"Číslo\",\"Suma \"\"s DPH\"\"\",\"Meno\",,\"X\"\r\n"_cp
              "1,1.5,\"Kováč \"\"Ferko\"\"\",,\r\n"_cp
              "-42,-0.25,\"a,b\",\"b" + std::string(1, '\0') + "\"\"\xFF\",1234567\r\n"
              "0,2,\" \",,0\r\n");
    EXPECT_TRUE(ok);
}

TEST_F(ExportTest, CommaSeparatedWithDecimalComma)
{
    // A decimal comma collides with the field separator, so 1,5 is enclosed; 2 has no separator in
    // it and stays bare.
    EXPECT_EQ(ExportBytes<TTableToCsvExport>(*Table, {{"n", 1}}, ","), "\"n\"\r\n\"1,5\"\r\n\"-0,25\"\r\n2\r\n");
    // Any separator with a blank or a quote is enclosed as well.
    EXPECT_EQ(ExportBytes<TTableToCsvExport>(*Table, {{"n", 1}}, " "), "\"n\"\r\n\"1 5\"\r\n\"-0 25\"\r\n2\r\n");
    EXPECT_EQ(ExportBytes<TTableToCsvExport>(*Table, {{"n", 1}}, "\""), "\"n\"\r\n\"1\"\"5\"\r\n\"-0\"\"25\"\r\n2\r\n");
}

TEST_F(ExportTest, TabSeparatedBytes)
{
    bool ok = false;
    // Nothing is enclosed or doubled here, and a tab follows each field, the last one too. A line
    // ending in an empty field therefore closes with two tabs.
    EXPECT_EQ(ExportBytes<TTableToExcelExport>(*Table, Columns, ",", false, &ok),
              "Číslo\tSuma \"s DPH\"\tMeno\t\tX\t\r\n"_cp
              "1\t1,5\tKováč \"Ferko\"\t\t\t\r\n"_cp
              "-42\t-0,25\ta,b\tb" + std::string(1, '\0') + "\"\xFF\t1234567\t\r\n"
              "0\t2\t \t\t0\t\r\n");
    EXPECT_TRUE(ok);
}

TEST_F(ExportTest, ColumnsInTheirOwnOrder)
{
    // The number is the source column, which may repeat or come in any order. Numbers outside the
    // row, 17 and -1, keep their header and give empty fields.
    EXPECT_EQ(ExportBytes<TTableToCsvExport>(*Table, {{"b", 2}, {"a", 0}, {"a again", 0}, {"none", 17}, {"neg", -1}}, "."),
              "\"b\",\"a\",\"a again\",\"none\",\"neg\"\r\n"
              "\"Kováč \"\"Ferko\"\"\",1,1,,\r\n"_cp
              "\"a,b\",-42,-42,,\r\n"
              "\" \",0,0,,\r\n");
}

TEST_F(ExportTest, OnlyMarkedRows)
{
    Table->Rows(0)->Flags = 0;
    Table->Rows(1)->Flags = 2; // marked
    Table->Rows(2)->Flags = 1; // selected counts as well
    EXPECT_EQ(ExportBytes<TTableToExcelExport>(*Table, {{"a", 0}}, ".", true), "a\t\r\n-42\t\r\n0\t\r\n");
    Table->Rows(2)->Flags = 0;
    EXPECT_EQ(ExportBytes<TTableToCsvExport>(*Table, {{"a", 0}}, ".", true), "\"a\"\r\n-42\r\n");
    EXPECT_EQ(ExportBytes<TTableToCsvExport>(*Table, {{"a", 0}}, ".", false), "\"a\"\r\n1\r\n-42\r\n0\r\n");

    // No marked row: not even the header.
    Table->Rows(1)->Flags = 0;
    // Starts as the opposite of the expected result, so the check below proves that it was set.
    bool ok = true;
    EXPECT_EQ(ExportBytes<TTableToCsvExport>(*Table, {{"a", 0}}, ".", true, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(ExportBytes<TTableToExcelExport>(*Table, {{"a", 0}}, ".", true), "");
}

TEST(Export, EmptyTableWritesNothing)
{
    // Same outcome as with no marked row: no header, and Export() reports failure.
    TSqlDataTable empty;
    bool ok = true;
    EXPECT_EQ(ExportBytes<TTableToCsvExport>(empty, {{"a", 0}}, ".", false, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(ExportBytes<TTableToExcelExport>(empty, {{"a", 0}}, "."), "");
}

TEST_F(ExportTest, NeedsStreamTableAndColumns)
{
    EXPECT_EQ(ExportBytes<TTableToCsvExport>(*Table, {}, "."), "");
    TTableToCsvExport noStream;
    noStream.Table = Table.get();
    noStream.AddColumn({"a", 0});
    EXPECT_FALSE(noStream.Export());

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TTableToCsvExport noTable;
    noTable.Stream = &buffer;
    noTable.AddColumn({"a", 0});
    EXPECT_FALSE(noTable.Export());
    // The refusal comes before any output, so not even a header reaches the stream.
    EXPECT_TRUE(buffer.data().isEmpty());
}

TEST(Export, WriteOutsideAnExportGoesThrough)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TTableToCsvExport exporter;
    exporter.Stream = &buffer;
    EXPECT_TRUE(exporter.Write(""));
    // The bytes are checked while the exporter is still alive, so Write must not hold them back
    // when no export is running.
    EXPECT_TRUE(exporter.Write("abc"));
    EXPECT_EQ(bytes.toStdString(), "abc");
}

TEST(Export, DecimalSeparatorOfTheSystemByDefault)
{
    TTableToCsvExport exporter;
    // The default depends on the system, which is why tests that compare fractions set their own
    // separator.
    EXPECT_EQ(exporter.DecimalSeparator, SystemDecimalSeparator());
    EXPECT_FALSE(exporter.DecimalSeparator.empty());
}

TEST_F(ExportTest, RowCallbackCanAbort)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TTableToCsvExport exporter;
    exporter.Stream = &buffer;
    exporter.Table = Table.get();
    exporter.AddColumn({"a", 0});
    int asked = 0;
    // Called before its row is written: aborting on the third call leaves the header and two rows.
    exporter.OnRow = [&](TSqlExport *sender, bool &abort) {
        EXPECT_EQ(sender, &exporter);
        abort = ++asked == 3;
    };
    EXPECT_FALSE(exporter.Export());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(bytes.toStdString(), "\"a\"\r\n1\r\n-42\r\n"); // what was written stays
}

TEST_F(ExportTest, ProgressStepAdvancesAndStops)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TTableToExcelExport exporter;
    exporter.Stream = &buffer;
    exporter.Table = Table.get();
    exporter.AddColumn({"a", 0});
    // Moves the global Progress one step ahead of each row, so an abort at position 2 leaves just
    // the first row written.
    exporter.OnRow = TSqlExport::ProgressStep();

    int positions = 0;
    Progress.OnPosition = [&](TProgress *, int position) {
        positions = position;
        if (position == 2)
            Progress.Abort();
    };
    Progress.BeginProgress(static_cast<int>(Table->RowCount()), "Export");
    EXPECT_FALSE(exporter.Export());
    Progress.EndProgress();
    // The handler refers to local variables and Progress outlives this test, so it has to be
    // removed here.
    Progress.OnPosition = nullptr;
    EXPECT_EQ(positions, 2);
    EXPECT_EQ(bytes.toStdString(), "a\t\r\n1\t\r\n");

    // Not stopped: every row advances the bar.
    bytes.clear();
    // The first run left the position at 8, behind two lines of four bytes, while the array is now
    // empty.
    buffer.seek(0);
    // The abort of the first run must not carry over into a new BeginProgress, or this export
    // would stop as well.
    Progress.BeginProgress(3, "Export");
    EXPECT_TRUE(exporter.Export());
    EXPECT_EQ(Progress.Position, 3);
    Progress.EndProgress();
}

TEST(Export, FailedWriteStopsTheExport)
{
    std::vector<std::vector<TValue>> rows;
    for (int i = 0; i < 200000; ++i)
        rows.push_back({int64_t(i), std::string("riadok ") + std::to_string(i)});
    auto table = MakeTable(rows);
    // Rows take 14 to 20 bytes up to number 9999, so the room runs out near row 5110. The limit of
    // 20000 calls below leaves space for rows formatted before the failure shows.
    FailingDevice device(100000);
    TTableToCsvExport exporter;
    exporter.Stream = &device;
    exporter.Table = table.get();
    exporter.AddColumn({"a", 0});
    exporter.AddColumn({"b", 1});
    int asked = 0;
    // Never asks to abort, so the false result can come only from the device.
    exporter.OnRow = [&](TSqlExport *, bool &) { ++asked; };
    EXPECT_FALSE(exporter.Export());
    // It stopped near the failure instead of formatting the remaining rows.
    EXPECT_LT(asked, 20000);
    EXPECT_LE(device.Written, 100000);
    EXPECT_GT(device.Written, 0);
}

TEST_F(ExportTest, FileIsCreatedAnew)
{
    char dir[] = "/tmp/bry_export_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string name = std::string(dir) + "/" + "výstup.txt"_cp;
    // The exporter gets the Windows-1250 name, while fopen needs the same name in UTF-8.
    const std::string systemName = cp1250::ToUtf8(name);
    {
        FILE *f = std::fopen(systemName.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Longer than the new content, so a file that was not truncated would show leftover bytes.
        const std::string old(10000, 'o');
        std::fwrite(old.data(), 1, old.size(), f);
        std::fclose(f);
    }
    TTableToCsvExport exporter;
    exporter.Table = Table.get();
    exporter.DecimalSeparator = ".";
    exporter.AddColumn({"a", 0});
    exporter.AddColumn({"b", 1});
    EXPECT_TRUE(exporter.ExportToFile(name));
    // The stream used for the file must not stay behind in the exporter.
    EXPECT_EQ(exporter.Stream, nullptr);
    std::string content;
    {
        FILE *f = std::fopen(systemName.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            content.append(buf, n);
        std::fclose(f);
    }
    EXPECT_EQ(content, "\"a\",\"b\"\r\n1,1.5\r\n-42,-0.25\r\n0,2\r\n");

    EXPECT_FALSE(exporter.ExportToFile(std::string(dir) + "/missing/x.txt"));
    // On Linux this device opens normally but fails writes with "no space left", so even a tiny
    // export has to notice an error that comes after opening.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(exporter.ExportToFile("/dev/full"));
    }
    std::filesystem::remove_all(dir);
}

TEST(Export, RowsOfARealQuery)
{
    TSqliteDatabase db;
    std::string errors;
    db.OnError = [&](TSqlDatabase *, const std::string &message, const std::string &) { errors += message; };
    ASSERT_TRUE(db.Open(":memory:", false, false)) << errors;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it comes out right only if
    // integers stay integers. The blob x'41004222' is A, zero, B and a quote.
    auto table = db.QueryTable(std::string("SELECT 7 AS a, -1.5 AS b, 'x\"y' AS c, NULL AS d, x'41004222' AS e, '' AS f "
                                           "UNION ALL SELECT 9007199254740993, 1e21, ")
                               + "'Žltý'"_cp + ", 0.1, x'', ' '");
    ASSERT_TRUE(errors.empty()) << errors;
    ASSERT_EQ(table->RowCount(), 2u);
    const std::vector<TSqlExportColumn> columns = {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}, {"e", 4}, {"f", 5}};
    // 1e21 is written out in full without an exponent, and an empty blob gives an empty field just
    // like null.
    EXPECT_EQ(ExportBytes<TTableToCsvExport>(*table, columns, ","),
              "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"\r\n"
              "7,\"-1,5\",\"x\"\"y\",,\"A" + std::string(1, '\0') + "B\"\"\",\r\n"
              "9007199254740993,1000000000000000000000,\"" + std::string("Žltý"_cp) + "\",\"0,1\",,\" \"\r\n");
    EXPECT_EQ(ExportBytes<TTableToExcelExport>(*table, columns, "."),
              "a\tb\tc\td\te\tf\t\r\n"
              "7\t-1.5\tx\"y\t\tA" + std::string(1, '\0') + "B\"\t\t\r\n"
              "9007199254740993\t1000000000000000000000\t" + std::string("Žltý"_cp) + "\t0.1\t\t \t\r\n");
}
