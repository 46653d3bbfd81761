// Replacing a database file: through a temporary name, never while another
// program has the file open, never leaving the old file's journal behind.

#include "uBryDatabase.h"
#include "uCodec.h"
#include "uReplaceFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test an empty scratch folder, so FileCount sees nothing except what the test and the
// code under test put there.
class ReplaceFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps runs going on at the same time apart. Clearing the folder first
        // removes what an aborted run with the same id left behind.
        Dir = fs::temp_directory_path() / ("bry-h10-replace-" + std::to_string(::getpid()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    // The code under test takes cp1250 paths, while the helpers below open the same file by its
    // UTF-8 name, so an accented name matches only if the conversion is right.
    std::string Name(const std::string &File) const { return cp1250::FromUtf8((Dir / File).string()); }
    void Write(const std::string &File, const std::string &Bytes) const
    {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before the next call.
        std::ofstream(Dir / File, std::ios::binary) << Bytes;
    }
    std::string Read(const std::string &File) const
    {
        std::ifstream In(Dir / File, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    // Everything in the folder.
    size_t FileCount() const { return static_cast<size_t>(std::distance(fs::directory_iterator(Dir), {})); }

    fs::path Dir;
};

} // namespace

TEST_F(ReplaceFileTest, CopiesATemplateInUnderATemporaryName)
{
    Write("vzor.new", "template bytes");
    ASSERT_TRUE(ReplaceDatabaseFile(Name("Nová.bry"), Name("vzor.new")));
    EXPECT_EQ(Read("Nová.bry"), "template bytes");
    // The template and its copy; a leftover temporary file would make three.
    EXPECT_EQ(FileCount(), 2u);
}

TEST_F(ReplaceFileTest, ReplacesAnUnusedDatabaseAndDropsItsJournal)
{
    Write("vzor.new", "template bytes");
    Write("Stará.bry", "old database");
    Write("Stará.bry-journal", "hot journal of the old file");
    ASSERT_TRUE(ReplaceDatabaseFile(Name("Stará.bry"), Name("vzor.new")));
    EXPECT_EQ(Read("Stará.bry"), "template bytes");
    // A rollback journal belongs to its database by name alone, so a surviving one could be
    // applied to the new file at the next open.
    EXPECT_FALSE(fs::exists(Dir / "Stará.bry-journal"));
    // An empty source gives an empty file, which opens as a new database.
    ASSERT_TRUE(ReplaceDatabaseFile(Name("Stará.bry"), std::string()));
    EXPECT_EQ(fs::file_size(Dir / "Stará.bry"), 0u);
    EXPECT_FALSE(fs::exists(Dir / "Stará.bry001"));
}

TEST_F(ReplaceFileTest, RefusesADatabaseSomebodyHasOpen)
{
    Write("vzor.new", "template bytes");
    TBryDatabase Other;
    ASSERT_TRUE(Other.Open(Name("Otvorená.bry"), false, true));
    ASSERT_TRUE(Other.Execute("CREATE TABLE t(x); INSERT INTO t VALUES (42);"));
    EXPECT_FALSE(ReplaceDatabaseFile(Name("Otvorená.bry"), Name("vzor.new")));
    // The open connection still reads its own row, so the refusal came before the file was
    // touched.
    EXPECT_EQ(Other.QueryInt64("SELECT x FROM t;"), 42);
    Other.Close();
    // Once it is closed the file may go.
    EXPECT_TRUE(ReplaceDatabaseFile(Name("Otvorená.bry"), Name("vzor.new")));
    EXPECT_EQ(Read("Otvorená.bry"), "template bytes");
}

TEST_F(ReplaceFileTest, AFailedCopyLeavesTheTargetAndNoTemporaryFile)
{
    Write("Cieľ.bry", "keep me");
    // The source does not exist, so the copy has to fail before the old target is given up.
    EXPECT_FALSE(ReplaceDatabaseFile(Name("Cieľ.bry"), Name("chýba.new")));
    EXPECT_EQ(Read("Cieľ.bry"), "keep me");
    EXPECT_FALSE(fs::exists(Dir / "Cieľ.bry001"));
}

TEST_F(ReplaceFileTest, TheCopyOfAReadOnlyTemplateCanBeWritten)
{
    Write("vzor.new", "template bytes");
    // Without the owner's write bit on the template, a copy that took over its permissions could
    // not be opened for writing as a database.
    fs::permissions(Dir / "vzor.new", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_TRUE(ReplaceDatabaseFile(Name("Kópia.bry"), Name("vzor.new")));
    EXPECT_TRUE((fs::status(Dir / "Kópia.bry").permissions() & fs::perms::owner_write) != fs::perms::none);
}
