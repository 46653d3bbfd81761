/*
 * Checks name splitting, the program's own location and version, and file operations on a real
 * directory. FilesTest gives each test a fresh directory with an accented name; the routines get
 * its paths in Windows-1250, while direct system calls get them through cp1250::ToUtf8. Results
 * are often read back with Read, stat or lstat, so a return value alone does not decide.
 */
#include "uFileRoutines.h"
#include "uFileVersion.h"

#include "uCodec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary directory with a Windows-1250 name of its own.
class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/bry_files_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        Root = dir;
        // Dir is in Windows-1250 and ends with a slash, so a name can be appended directly. Root
        // stays as the system gave it.
        Dir = cp1250::FromUtf8(Root) + "/" + "adresár"_cp + "/";
        ASSERT_EQ(::mkdir(cp1250::ToUtf8(Dir).c_str(), 0755), 0);
    }
    // Read-only files go too, since removing a file needs write permission on its directory, not
    // on the file.
    void TearDown() override { std::filesystem::remove_all(Root); }

    // Creates or overwrites a file in Dir and returns its full Windows-1250 name. It uses EXPECT
    // because ASSERT works only in functions returning void.
    std::string Write(const std::string &name, const std::string &content = "x")
    {
        const std::string full = Dir + name;
        FILE *f = std::fopen(cp1250::ToUtf8(full).c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
        return full;
    }
    std::string Read(const std::string &full)
    {
        std::string out;
        FILE *f = std::fopen(cp1250::ToUtf8(full).c_str(), "rb");
        if (!f)
            return "<none>";
        char buf[256];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            out.append(buf, n);
        std::fclose(f);
        return out;
    }

    std::string Root;
    std::string Dir;
};

} // namespace

TEST(FileNames, Parts)
{
    // The last dot after the last separator starts the extension, so "/dir.d/file" has none. A
    // closing dot gives an empty extension and is dropped by RemoveExt. Backslashes come back as
    // slashes.
    struct Case { const char *name, *dir, *file, *only, *ext, *noExt; } cases[] = {
        {"/home/u/data.bry", "/home/u/", "data.bry", "data", "bry", "/home/u/data"},
        {"data.tar.gz", "", "data.tar.gz", "data.tar", "gz", "data.tar"},
        {"C:\\Data\\účty.bry", "C:/Data/", "účty.bry", "účty", "bry", "C:/Data/účty"},
        {"/dir.d/file", "/dir.d/", "file", "file", "", "/dir.d/file"},
        {"name.", "", "name.", "name", "", "name"},
        {"/", "/", "", "", "", "/"},
        {"", "", "", "", "", ""},
        {"a:b.c", "", "a:b.c", "a:b", "c", "a:b"}, // ":" is an ordinary character
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExtractDir(c.name), c.dir) << c.name;
        EXPECT_EQ(ExtractName(c.name), c.file) << c.name;
        EXPECT_EQ(ExtractNameOnly(c.name), c.only) << c.name;
        EXPECT_EQ(ExtractExt(c.name), c.ext) << c.name;
        EXPECT_EQ(RemoveExt(c.name), c.noExt) << c.name;
    }
}

TEST(FileNames, Extensions)
{
    EXPECT_EQ(ChangeExt("/a/data.bry", "lock"), "/a/data.lock");
    EXPECT_EQ(ChangeExt("/a/data", "lock"), "/a/data.lock");
    // An empty extension removes the dot as well.
    EXPECT_EQ(ChangeExt("/a/data.bry", ""), "/a/data");
    EXPECT_EQ(ChangeExt("\\a\\data.bry", "lock"), "/a/data.lock");
    EXPECT_EQ(ForceExt("report", "rpt"), "report.rpt");
    // The comparison ignores case and keeps the existing spelling; a different extension is
    // appended, not replaced.
    EXPECT_EQ(ForceExt("report.RPT", "rpt"), "report.RPT");
    EXPECT_EQ(ForceExt("report.rpt", "pdf"), "report.rpt.pdf");
    // An empty name becomes the root directory, so callers must not pass "" to mean the current
    // one.
    EXPECT_EQ(IncludeBackslash(""), "/");
    EXPECT_EQ(IncludeBackslash("/tmp"), "/tmp/");
    EXPECT_EQ(IncludeBackslash("/tmp/"), "/tmp/");
    EXPECT_EQ(IncludeBackslash("dir\\"), "dir/");
    EXPECT_EQ(ExcludeBackslashes("/tmp///"), "/tmp");
    EXPECT_EQ(ExcludeBackslashes("/tmp\\"), "/tmp");
    EXPECT_EQ(ExcludeBackslashes("tmp"), "tmp");
    EXPECT_EQ(NormalizePath("Report\\Sub\\a.rpt"), "Report/Sub/a.rpt");
}

TEST(ProgramLocation, Names)
{
    const std::string program = ProgramFile();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.front(), '/');
    EXPECT_TRUE(FileExists(program));
    // Tied to the name of the built test program; renaming that target breaks this check.
    EXPECT_EQ(ExtractName(program), "foundation_files_test");
    EXPECT_EQ(ProgramDir(), ExtractDir(program));
    EXPECT_EQ(ProgramDir().back(), '/');
    const std::string temp = TempDir();
    EXPECT_EQ(temp.back(), '/');
    EXPECT_TRUE(DirExists(temp));
}

TEST(ProgramLocation, Version)
{
    uint64_t version = 0;
    ASSERT_TRUE(GetFileVersion(ProgramFile(), version));
    EXPECT_EQ(version, ProgramVersion());
    EXPECT_TRUE(GetFileVersion(ModuleFile(), version));
    // An existing program without version data fails just like a missing file.
    EXPECT_FALSE(GetFileVersion("/bin/sh", version));
    EXPECT_FALSE(GetFileVersion("/no/such/file", version));
    EXPECT_FALSE(GetFileVersion("", version));
    // Four 16-bit parts, highest first: 0x0001, 0x0002, 0x0003 and 0x0004 give 1.2.3.4.
    EXPECT_EQ(VersionToText(0x0001000200030004ULL), "1.2.3.4");
    EXPECT_EQ(VersionToText(0), "0.0.0.0");
    EXPECT_EQ(VersionToText(0xFFFF00000000FFFFULL), "65535.0.0.65535");
}

TEST_F(FilesTest, ExistsAndDelete)
{
    const std::string file = Write("súbor.txt"_cp);
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirExists(file));
    EXPECT_TRUE(DirExists(Dir));
    EXPECT_TRUE(DirExists(ExcludeBackslashes(Dir)));
    // A directory does not count as a file, even though the path exists.
    EXPECT_FALSE(FileExists(Dir));
    EXPECT_FALSE(FileExists(Dir + "missing"));
    EXPECT_FALSE(FileExists(""));
    // A "\" coming from stored settings names the same file.
    std::string windowsStyle = file;
    for (char &c : windowsStyle)
        if (c == '/')
            c = '\\';
    EXPECT_TRUE(FileExists(windowsStyle));

    ASSERT_TRUE(SetReadOnly(file, true));
    EXPECT_TRUE(ForceDeleteFile(file));
    EXPECT_FALSE(FileExists(file));
    // Nothing is left to delete, and that is reported as a failure.
    EXPECT_FALSE(ForceDeleteFile(file));
}

TEST_F(FilesTest, DeletingALinkLeavesItsTargetAlone)
{
    const std::string target = Write("cieľ.bry"_cp);
    ASSERT_TRUE(SetReadOnly(target, true));
    const std::string link = Dir + "odkaz"_cp, dangling = Dir + "nikam"_cp;
    ASSERT_EQ(::symlink(cp1250::ToUtf8(target).c_str(), cp1250::ToUtf8(link).c_str()), 0);
    // Its target does not exist, so a routine that followed links would find nothing to delete.
    ASSERT_EQ(::symlink("missing", cp1250::ToUtf8(dangling).c_str()), 0);
    EXPECT_TRUE(ForceDeleteFile(link));
    EXPECT_TRUE(ForceDeleteFile(dangling));
    struct stat st;
    // lstat looks at the link itself; stat would fail on the dangling one even if it were still
    // there.
    EXPECT_NE(::lstat(cp1250::ToUtf8(link).c_str(), &st), 0);
    EXPECT_NE(::lstat(cp1250::ToUtf8(dangling).c_str(), &st), 0);
    ASSERT_EQ(::stat(cp1250::ToUtf8(target).c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others. Clearing read-only through the link
    // would have set some of them on the target.
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(FilesTest, RenameNeverReplaces)
{
    const std::string a = Write("a.bry", "first");
    const std::string b = Write("b.bry", "second");
    // A plain POSIX rename would silently replace b; here both files must keep their content.
    EXPECT_FALSE(RenameFile(a, b));
    EXPECT_EQ(Read(a), "first");
    EXPECT_EQ(Read(b), "second");

    const std::string c = Dir + "č.bry"_cp;
    EXPECT_TRUE(RenameFile(a, c));
    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ(Read(c), "first");
    EXPECT_FALSE(RenameFile(a, Dir + "d.bry")); // the source is gone
    EXPECT_FALSE(RenameFile("", c));

    // Directories move too.
    const std::string sub = Dir + "sub";
    ASSERT_EQ(::mkdir(cp1250::ToUtf8(sub).c_str(), 0755), 0);
    EXPECT_TRUE(RenameFile(sub, Dir + "moved"));
    EXPECT_TRUE(DirExists(Dir + "moved"));
}

TEST_F(FilesTest, WritabilityAndTimes)
{
    const std::string file = Write("w.bry");
    EXPECT_TRUE(IsFileWritable(file));
    EXPECT_FALSE(IsFileWritable(""));
    EXPECT_FALSE(IsFileWritable(Dir + "missing"));
    EXPECT_FALSE(IsFileWritable(Dir));
    ASSERT_TRUE(SetReadOnly(file, true));
    struct stat st;
    ASSERT_EQ(::stat(cp1250::ToUtf8(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    if (::geteuid() != 0) { // root may write anything
        EXPECT_FALSE(IsFileWritable(file));
    }
    ASSERT_TRUE(SetReadOnly(file, false));
    EXPECT_TRUE(IsFileWritable(file));
    EXPECT_FALSE(SetReadOnly(Dir + "missing", true));

    // A fixed modification time as a 64-bit file time (100 ns since 1601).
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, cp1250::ToUtf8(file).c_str(), times, 0), 0);
    int64_t time = 0;
    ASSERT_TRUE(GetFileWriteTime(file, time));
    // 11644473600 is the number of seconds from 1601 to 1970. The 123456789 ns become 1234567
    // units of 100 ns, and the remaining 89 ns are dropped.
    EXPECT_EQ(time, (1700000000LL + 11644473600LL) * 10000000LL + 1234567);
    EXPECT_FALSE(GetFileWriteTime(Dir + "missing", time));
}

TEST_F(FilesTest, ResolveFileNameIgnoringCase)
{
    ASSERT_EQ(::mkdir(cp1250::ToUtf8(Dir + "Report").c_str(), 0755), 0);
    const std::string report = Dir + "Report/Účtovné Saldo.rpt"_cp;
    FILE *f = std::fopen(cp1250::ToUtf8(report).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(ResolveFileName(report), report);
    // Directory, file name and extension all differ in case, accented letters included, and the
    // answer is the spelling found on disk.
    EXPECT_EQ(ResolveFileName(Dir + "report/účtovné saldo.RPT"_cp), report);
    EXPECT_EQ(ResolveFileName(Dir + "REPORT\\ÚČTOVNÉ SALDO.rpt"_cp), report);
    // Without a match the name comes back as given: even "report" is not corrected to the existing
    // "Report".
    EXPECT_EQ(ResolveFileName(Dir + "report/missing.rpt"), Dir + "report/missing.rpt");
    EXPECT_EQ(ResolveFileName(""), "");
}

TEST_F(FilesTest, UniqueFileName)
{
    // Numbering starts at 1 and takes the first free number. The name is only proposed: the two
    // calls after the writes both answer 3.
    EXPECT_EQ(UniqueFileName(Dir + "nové"_cp, "bry", ""), Dir + "nové1.bry"_cp);
    Write("nové1.bry"_cp);
    Write("nové2.bry"_cp);
    EXPECT_EQ(UniqueFileName(Dir + "nové"_cp, "bry", ""), Dir + "nové3.bry"_cp);
    // The extension may be given with or without its dot.
    EXPECT_EQ(UniqueFileName(Dir + "nové"_cp, ".bry", ""), Dir + "nové3.bry"_cp);
    // The last argument is a pattern whose right end the number overwrites: 1 in "000" gives 001,
    // and in "ab" below it gives a1.
    EXPECT_EQ(UniqueFileName(Dir + "tmp", "", "000"), Dir + "tmp001");
    Write("tmp001");
    ASSERT_EQ(::mkdir(cp1250::ToUtf8(Dir + "tmp002").c_str(), 0755), 0); // any existing name counts
    EXPECT_EQ(UniqueFileName(Dir + "tmp", "", "000"), Dir + "tmp003");
    EXPECT_EQ(UniqueFileName(Dir + "x", "", "ab"), Dir + "xa1");
}
