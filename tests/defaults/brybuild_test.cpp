// The database builder run as the build runs it: a complete file or none,
// and a clear message when a source is wrong.
#include "DefaultsFixture.h"

#include <sys/wait.h>

namespace {

using namespace defaults;

// Runs the database builder as a separate process through the shell and judges it from outside: by
// exit code, by what it wrote to stderr, and by the files it left. Tests write their seed files
// into a scratch folder, pass the paths to Run, then open the target with raw SQLite or compare
// its bytes. The folder listing, less the names a test expects, must come out empty. Code stays -1
// when the command did not exit normally.
struct TRun {
    int Code = -1;
    std::string Errors;
};

// Single quotes keep the shell from interpreting the path. A quote inside is closed, escaped and
// reopened, so it's becomes 'it'\''s'.
std::string Quoted(const fs::path &Path)
{
    std::string Text = "'";
    for (char C : Path.string())
        Text += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Text + "'";
}

class Brybuild : public ::testing::Test
{
protected:
    // The redirection creates the file stderr in the scratch folder, so callers of Leftovers must
    // list it. Each run truncates it, so Errors holds the last run only.
    TRun Run(const std::vector<fs::path> &Args)
    {
        std::string Command = Quoted(BRYBUILD_PATH);
        for (const fs::path &Arg : Args)
            Command += " " + Quoted(Arg);
        Command += " 2>" + Quoted(Scratch.Path("stderr"));
        const int Status = std::system(Command.c_str());
        return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, ReadBytes(Scratch.Path("stderr"))};
    }

    fs::path Seed(const std::string &Name, const std::string &Utf8)
    {
        WriteBytes(Scratch.Path(Name), Utf8);
        return Scratch.Path(Name);
    }

    // Everything in the scratch folder but the files the test made itself.
    std::set<std::string> Leftovers(std::initializer_list<const char *> Known)
    {
        std::set<std::string> Names;
        for (const auto &Entry : fs::directory_iterator(Scratch.Dir))
            Names.insert(Entry.path().filename().string());
        // Erasing an absent name does nothing, so Known may list files that a given run does not
        // have.
        for (const char *Name : Known)
            Names.erase(Name);
        return Names;
    }

    TScratch Scratch;
    const fs::path Definition = Built("bry.ini");
};

TEST_F(Brybuild, CodeListsAreTheCommonTablesWithTheSeedsInWindows1250)
{
    const fs::path Target = Scratch.Path("bry.cis");
    const TRun Result = Run({"cis", Definition, Target,
                             Seed("a.sql", "INSERT INTO banka (Kod, Nazov) VALUES ('0001', 'Banka Ľudová');"),
                             Seed("b.sql", "INSERT INTO konstsymbol (Kod, Text) VALUES ('0008', 'Tovar');")});
    ASSERT_EQ(Result.Code, 0) << Result.Errors;
    TRawDb Db(Target, SQLITE_OPEN_READONLY);
    // The comparison is by bytes: Ľ takes one byte in Windows-1250 but two in UTF-8, so an
    // unconverted seed would fail here.
    EXPECT_EQ(Db.Value("SELECT Nazov FROM banka;"), "Banka Ľudová"_cp);
    EXPECT_EQ(Db.Value("SELECT COUNT(*) FROM konstsymbol;"), "1");
    // A missing table would also count 0; the banka query above rules that out.
    EXPECT_EQ(Db.Value("SELECT COUNT(*) FROM pragma_table_info('banka') WHERE name = 'CreDat';"), "0");
    EXPECT_EQ(Leftovers({"bry.cis", "a.sql", "b.sql", "stderr"}), std::set<std::string>());
}

TEST_F(Brybuild, NewDatabaseIsMadeByTheProgram)
{
    const fs::path Target = Scratch.Path("x.new");
    const TRun Result = Run({"new", Definition, Target, Seed("a.sql", "UPDATE bry SET Poznamka = 'Šablóna';")});
    ASSERT_EQ(Result.Code, 0) << Result.Errors;
    TRawDb Db(Target, SQLITE_OPEN_READONLY);
    // The seed is an UPDATE, so its text shows up only if the row existed before the seeds ran.
    EXPECT_EQ(Db.Value("SELECT Verzia || ' ' || Poznamka FROM bry WHERE RowID = 1;"), "100 Šablóna"_cp);
    EXPECT_EQ(Db.Value("SELECT Name FROM user;"), "admin");
    // Neither the temporary file nor its lock file stays behind.
    EXPECT_EQ(Leftovers({"x.new", "a.sql", "stderr"}), std::set<std::string>());
}

// A failure anywhere leaves the old target as it was and nothing else behind.
TEST_F(Brybuild, FailureKeepsTheOldFile)
{
    const fs::path Target = Scratch.Path("old.new");
    WriteBytes(Target, "the previous build");
    std::string Altered = ReadBytes(Definition);
    // Flips one bit in the middle byte and keeps the length, as 'a' (0x61) would become 'A'
    // (0x41).
    Altered[Altered.size() / 2] ^= 0x20;
    WriteBytes(Scratch.Path("altered.ini"), Altered);
    const fs::path Good = Seed("good.sql", "INSERT INTO merjed (Kod) VALUES ('m2');");

    struct TCase {
        const char *Name;
        std::vector<fs::path> Args;
        int Code;
        const char *Message;
    };
    // The Seed calls run while this array is built, so all the seed files exist before the first
    // case. Putting Good first makes the later seed fail after work has already been done. The
    // snowman stands on the second line, hence snow.sql:2:.
    const TCase Cases[] = {
        {"a failing statement", {"new", Definition, Target, Good, Seed("bad.sql", "INSERT INTO nikde VALUES (1);")}, 1,
         "bad.sql: Error executing SQL"},
        {"a duplicate in a unique index",
         {"new", Definition, Target, Seed("dup.sql", "INSERT INTO user (Name) VALUES ('admin');")}, 1, "dup.sql:"},
        {"a character Windows-1250 lacks",
         {"new", Definition, Target, Good, Seed("snow.sql", "SELECT 1;\n-- ☃\n")}, 4, "snow.sql:2:"},
        {"an altered definition", {"cis", Scratch.Path("altered.ini"), Target, Good}, 1, "not a valid definition file"},
        {"a missing seed", {"cis", Definition, Target, Scratch.Path("none.sql")}, 3, "cannot read"},
        {"an unknown kind", {"old", Definition, Target}, 2, "usage"},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TRun Result = Run(Case.Args);
        EXPECT_EQ(Result.Code, Case.Code) << Result.Errors;
        EXPECT_NE(Result.Errors.find(Case.Message), std::string::npos) << Result.Errors;
        // The cases share one target, so this check also guards the starting state of the next
        // case.
        EXPECT_EQ(ReadBytes(Target), "the previous build");
        EXPECT_EQ(Leftovers({"old.new", "altered.ini", "good.sql", "bad.sql", "dup.sql", "snow.sql", "stderr"}),
                  std::set<std::string>());
    }
}

} // namespace
