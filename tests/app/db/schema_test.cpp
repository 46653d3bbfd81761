/*
 * Checks the SQL generated from an XML definition, first as exact text and then by what SQLite
 * makes of it. CreateSchemaStatements and ToolsSql take no arguments and work on the definition
 * loaded beforehand, so each test calls LoadUtf8 first. AddCreateSchema and AddToolsSql put the
 * same text into a TSqlStorage batch, which can be filled without a database but is run against an
 * in-memory one. MemoryDb goes straight to the SQLite C API, so the catalogue, defaults and
 * constraints are checked without the application's own database classes.
 */
#include "DefinitionsFixture.h"
#include "uDefinitions.h"
#include "uSchema.h"
#include "uSqLite.h"
#include "uSqlRoutines.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

using testdefs::LoadUtf8;

namespace {

// The indexes of osoba cover the spellings of Unique: "0", "false", "False", an empty value and a
// missing attribute give a plain index, while "yes" and "true" give a unique one. The index
// without columns and the table under common must produce no statement at all. The &gt; entity has
// to reach the SQL as a plain > sign.
const char *const kDefinition = R"xml(<bry>
  <databases>
    <main version="7">
      <tables>
        <t>
          <columns><a Type="INTEGER"/><b Type="VARCHAR"/></columns>
          <indexes><u Unique="true"><a/></u></indexes>
        </t>
        <osoba>
          <settings Caption="Osoby"/>
          <columns>
            <Meno Type="VARCHAR(40) NOT NULL DEFAULT ''"/>
            <Vek Type="INTEGER CHECK (Vek &gt;= 0)"/>
            <Pozn Type=""/>
          </columns>
          <indexes>
            <plain0 Unique="0"><Meno/></plain0>
            <plainFalse Unique="false"><Vek/></plainFalse>
            <plainFalse2 Unique="False"><Meno/><Vek/></plainFalse2>
            <plainEmpty Unique=""><Pozn/></plainEmpty>
            <plainMissing><Vek/><Meno/></plainMissing>
            <uniqueYes Unique="yes"><Meno/><Pozn/></uniqueYes>
            <nothing Unique="1"/>
          </indexes>
        </osoba>
        <prazdna><columns/></prazdna>
      </tables>
      <tools>
        CREATE VIEW [v_osoba] AS SELECT [Meno] FROM [osoba];
        CREATE TRIGGER [t_osoba] AFTER INSERT ON [osoba] BEGIN SELECT 1; END;
      </tools>
    </main>
    <common>
      <tables><cis><columns><Kod Type="VARCHAR"/></columns></cis></tables>
    </common>
  </databases>
</bry>
)xml";

class Schema : public ::testing::Test
{
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so no test runs on a definition
    // that failed to load.
    void SetUp() override { ASSERT_TRUE(LoadUtf8(kDefinition)); }
};

TEST_F(Schema, StatementsInOrder)
{
    // Order matters: each table comes in document order and is followed directly by its own
    // indexes, which can't be created before it. CreDat is appended after the declared columns, so
    // even prazdna, with an empty column list, gets one column. An empty Type leaves just the name
    // and a blank, hence "[Pozn] ,".
    const std::vector<std::string> expected = {
        "CREATE TABLE [t]([a] INTEGER, [b] VARCHAR, [CreDat] VARCHAR DEFAULT CURRENT_DATE);",
        "CREATE UNIQUE INDEX [t_u] ON [t]([a]);",
        "CREATE TABLE [osoba]([Meno] VARCHAR(40) NOT NULL DEFAULT '', [Vek] INTEGER CHECK (Vek >= 0), [Pozn] , "
        "[CreDat] VARCHAR DEFAULT CURRENT_DATE);",
        "CREATE INDEX [osoba_plain0] ON [osoba]([Meno]);",
        "CREATE INDEX [osoba_plainFalse] ON [osoba]([Vek]);",
        "CREATE INDEX [osoba_plainFalse2] ON [osoba]([Meno], [Vek]);",
        "CREATE INDEX [osoba_plainEmpty] ON [osoba]([Pozn]);",
        "CREATE INDEX [osoba_plainMissing] ON [osoba]([Vek], [Meno]);",
        "CREATE UNIQUE INDEX [osoba_uniqueYes] ON [osoba]([Meno], [Pozn]);",
        "CREATE TABLE [prazdna]([CreDat] VARCHAR DEFAULT CURRENT_DATE);",
    };
    EXPECT_EQ(CreateSchemaStatements(), expected);
}

TEST_F(Schema, ToolsText)
{
    // Blanks at both ends of the tools text are trimmed, but the line break and the eight blanks
    // between the two statements stay as written.
    EXPECT_EQ(ToolsSql(), "CREATE VIEW [v_osoba] AS SELECT [Meno] FROM [osoba];\n"
                          "        CREATE TRIGGER [t_osoba] AFTER INSERT ON [osoba] BEGIN SELECT 1; END;");
}

TEST_F(Schema, AddedToAStatementBatch)
{
    // With a null database the batch only collects statements; Run is not called here.
    TSqlStorage storage(nullptr);
    AddCreateSchema(storage);
    EXPECT_EQ(storage.Statements(), CreateSchemaStatements());
    AddToolsSql(storage);
    // The tools text counts as one entry although it holds two SQL statements, so ten schema
    // statements give a count of 11.
    ASSERT_EQ(storage.Count(), static_cast<int32_t>(CreateSchemaStatements().size()) + 1);
    EXPECT_EQ(storage.Statements().back(), ToolsSql());
}

TEST_F(Schema, BatchRunsOnTheDatabase)
{
    TSqliteDatabase db;
    std::vector<std::string> errors;
    // Failures are reported through this callback, so an empty list after Run means that no
    // statement complained.
    db.OnError = [&](TSqlDatabase *, const std::string &message, const std::string &) { errors.push_back(message); };
    ASSERT_TRUE(db.Open(":memory:", false, false));
    TSqlStorage storage(&db);
    AddCreateSchema(storage);
    AddToolsSql(storage);
    ASSERT_TRUE(storage.Run());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(db.TableExists("osoba"));
    EXPECT_EQ(db.QueryInt64("SELECT count(*) FROM sqlite_master WHERE type = 'view';"), 1);
}

// Table a is valid and comes first, so its absence afterwards shows that the failure in b also
// undid work that had already succeeded. REFERENCES without a table name is the syntax error that
// stops the batch.
TEST(SchemaEdges, FailingTypeRollsTheWholeBatchBack)
{
    ASSERT_TRUE(LoadUtf8("<bry><databases><main version='1'><tables>"
                         "<a><columns><x Type='INTEGER'/></columns></a>"
                         "<b><columns><y Type='INTEGER REFERENCES'/></columns></b>"
                         "</tables></main></databases></bry>"));
    TSqliteDatabase db;
    std::vector<std::string> errors;
    db.OnError = [&](TSqlDatabase *, const std::string &message, const std::string &) { errors.push_back(message); };
    ASSERT_TRUE(db.Open(":memory:", false, false));
    TSqlStorage storage(&db);
    AddCreateSchema(storage);
    EXPECT_FALSE(storage.Run());
    EXPECT_FALSE(errors.empty());
    EXPECT_FALSE(db.TableExists("a"));
}

TEST(SchemaEdges, NoMainGivesNothing)
{
    // Tables under common alone yield nothing, because the schema is built from main.
    ASSERT_TRUE(LoadUtf8("<bry><databases><common><tables><x><columns/></x></tables></common></databases></bry>"));
    EXPECT_TRUE(CreateSchemaStatements().empty());
    EXPECT_EQ(ToolsSql(), "");
    TSqlStorage storage(nullptr);
    AddCreateSchema(storage);
    AddToolsSql(storage);
    // Empty texts are not queued: neither call may leave a blank entry in the batch.
    EXPECT_EQ(storage.Count(), 0);
}

TEST(SchemaEdges, TableWithoutColumnsAndEmptyTools)
{
    ASSERT_TRUE(LoadUtf8("<bry><databases><main version='1'><tables><x/></tables><tools>  </tools></main>"
                         "</databases></bry>"));
    // A table with no columns element gets an empty list, without even CreDat, unlike prazdna
    // above, whose columns element is present but empty. Only the text is compared here; it is not
    // run.
    EXPECT_EQ(CreateSchemaStatements(), std::vector<std::string>{"CREATE TABLE [x]();"});
    // Tools made of blanks alone trim down to an empty text, which AddToolsSql then leaves out of
    // the batch.
    EXPECT_EQ(ToolsSql(), "");
    TSqlStorage storage(nullptr);
    AddToolsSql(storage);
    EXPECT_EQ(storage.Count(), 0);
}

// ---------------------------------------------------------------------------
// The statements on a real (in-memory) SQLite database.

class MemoryDb
{
public:
    MemoryDb() { sqlite3_open(":memory:", &m_db); }
    ~MemoryDb() { sqlite3_close(m_db); }

    // Runs all statements in the text, since sqlite3_exec accepts several separated by semicolons;
    // the tools text relies on this. On failure the message is kept for Error().
    bool Exec(const std::string &sql)
    {
        char *message = nullptr;
        const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK)
            m_error = message ? message : "?";
        // SQLite allocates the message, so it must be released with sqlite3_free; after a success
        // the pointer is null and the call does nothing.
        sqlite3_free(message);
        return rc == SQLITE_OK;
    }

    // Returns each value as text, with SQL NULL turned into the word "NULL". A statement that
    // fails to prepare gives an empty result, just like a query without rows, so callers compare
    // against expected rows.
    std::vector<std::vector<std::string>> Rows(const std::string &sql)
    {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto *text = sqlite3_column_text(stmt, i);
                // The text pointer is valid only until the next step or finalize, so it is copied
                // into a string at once.
                row.emplace_back(text ? reinterpret_cast<const char *>(text) : "NULL");
            }
            rows.push_back(std::move(row));
        }
        // An unfinalized statement would make sqlite3_close refuse to close the connection.
        sqlite3_finalize(stmt);
        return rows;
    }

    const std::string &Error() const { return m_error; }

private:
    sqlite3 *m_db = nullptr;
    // Holds the message of the last failed Exec; a later success does not clear it, so it means
    // something only right after a failure.
    std::string m_error;
};

// Uses UTC because SQLite's CURRENT_DATE is in UTC; local time would give another day around
// midnight. The result has the same form, such as 2024-01-31, whose ten characters and terminator
// fit the buffer.
std::string TodayIso()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

TEST_F(Schema, CreatesTheDatabase)
{
    MemoryDb db;
    ASSERT_TRUE(db.Exec("BEGIN;"));
    for (const auto &sql : CreateSchemaStatements())
        ASSERT_TRUE(db.Exec(sql)) << sql << ": " << db.Error();
    ASSERT_TRUE(db.Exec(ToolsSql())) << db.Error();
    ASSERT_TRUE(db.Exec("COMMIT;"));

    // Sorting by name makes the order independent of creation, so the lists below are
    // alphabetical, with the digit in osoba_plain0 ahead of the capital letters.
    const auto objects = db.Rows("SELECT type, name FROM sqlite_master ORDER BY type, name;");
    std::map<std::string, std::vector<std::string>> byType;
    for (const auto &row : objects)
        byType[row[0]].push_back(row[1]);
    EXPECT_EQ(byType["table"], (std::vector<std::string>{"osoba", "prazdna", "t"}));
    EXPECT_EQ(byType["index"], (std::vector<std::string>{"osoba_plain0", "osoba_plainEmpty", "osoba_plainFalse",
                                                         "osoba_plainFalse2", "osoba_plainMissing",
                                                         "osoba_uniqueYes", "t_u"}));
    EXPECT_EQ(byType["view"], std::vector<std::string>{"v_osoba"});
    EXPECT_EQ(byType["trigger"], std::vector<std::string>{"t_osoba"});

    // Unique flags as declared.
    std::map<std::string, std::string> unique;
    // The column name is quoted because UNIQUE is an SQL keyword.
    for (const auto &row : db.Rows("SELECT name, \"unique\" FROM pragma_index_list('osoba');"))
        unique[row[0]] = row[1];
    EXPECT_EQ(unique["osoba_plain0"], "0");
    EXPECT_EQ(unique["osoba_plainFalse2"], "0");
    EXPECT_EQ(unique["osoba_uniqueYes"], "1");

    // Every row records its creation date; defaults and constraints hold.
    ASSERT_TRUE(db.Exec("INSERT INTO [osoba]([Vek]) VALUES (30);")) << db.Error();
    // Meno is left out of the insert, so its NOT NULL column must fall back to the default empty
    // text, and CreDat to today's date.
    EXPECT_EQ(db.Rows("SELECT [Meno], [CreDat] FROM [osoba];"),
              (std::vector<std::vector<std::string>>{{"", TodayIso()}}));
    // The CHECK on Vek rejects -1, which also proves that the entity in the XML was decoded into a
    // working condition.
    EXPECT_FALSE(db.Exec("INSERT INTO [osoba]([Vek]) VALUES (-1);"));
    ASSERT_TRUE(db.Exec("INSERT INTO [t]([a]) VALUES (1);"));
    // The second 1 in column a breaks the unique index t_u.
    EXPECT_FALSE(db.Exec("INSERT INTO [t]([a]) VALUES (1);"));
    ASSERT_TRUE(db.Exec("INSERT INTO [prazdna] DEFAULT VALUES;"));
    // date('now') is also UTC and has the same format as CURRENT_DATE, so the texts can be
    // compared directly.
    EXPECT_EQ(db.Rows("SELECT count(*) FROM [prazdna] WHERE [CreDat] = date('now');"),
              (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST_F(Schema, StatementsAreForAnEmptyFile)
{
    MemoryDb db;
    for (const auto &sql : CreateSchemaStatements())
        ASSERT_TRUE(db.Exec(sql)) << db.Error();
    // A second run fails instead of silently keeping an old table.
    EXPECT_FALSE(db.Exec(CreateSchemaStatements().front()));
}

} // namespace
