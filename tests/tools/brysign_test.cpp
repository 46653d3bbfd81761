/*
 * Runs the signing tool as a separate process on files in a temporary directory and judges it by
 * its exit code, its output and the bytes it writes. A test writes its sources, calls sign or
 * verify with relative names, and reads the result back. Two tests also hand the signed bytes to
 * VerifyCheckValue, so the tool and that function must agree on the format. The exit codes
 * expected here are 0 for success, 1 for a failed verification, 2 for wrong usage, 3 for file
 * errors and 4 for a source that cannot be converted.
 */
#include "uCheckValue.h"
#include "uCodec.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <string>

namespace {

struct RunResult {
    // Keeps -1 when the process does not finish or crashes, so neither can be mistaken for an exit
    // code the tests expect.
    int Exit = -1;
    std::string Out;
    std::string Err;
};

class BrySign : public ::testing::Test
{
protected:
    QTemporaryDir Dir;

    std::string Path(const char *name) const
    {
        return Dir.filePath(QString::fromUtf8(name)).toStdString();
    }

    void Write(const char *name, const std::string &bytes) const
    {
        // Binary mode keeps \r\n as written. The temporary stream closes at the end of the
        // statement, so the file is complete before the tool starts.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    std::string Read(const char *name) const
    {
        // A file that cannot be opened reads as an empty string; the refusal test relies on this
        // to see that no output was written.
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    RunResult Run(const QStringList &args) const
    {
        QProcess p;
        // The relative names in the arguments resolve inside the temporary directory.
        p.setWorkingDirectory(Dir.path());
        p.start(QStringLiteral(BRYSIGN_PATH), args);
        RunResult r;
        if (!p.waitForFinished(10000))
            return r;
        r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.Out = p.readAllStandardOutput().toStdString();
        r.Err = p.readAllStandardError().toStdString();
        return r;
    }
};

QString S(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

bool IsHex16(std::string_view v)
{
    if (v.size() != 16)
        return false;
    for (char c : v) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

TEST_F(BrySign, SignsLuaAsWindows1250WithTheValueOnItsFirstLine)
{
    // The literal is split after the byte order mark because the f of "function" is a hex digit
    // and would otherwise be read as part of the \xBF escape.
    const std::string source = "\xEF\xBB\xBF" "function getmenu()\n  return { Byty = { Caption = \"Účty\" } }\nend\n";
    Write("bry.src.lua", source);
    const RunResult r = Run({S("sign"), S("bry.src.lua"), S("bry.lua")});
    ASSERT_EQ(r.Exit, 0) << r.Err;

    const std::string out = Read("bry.lua");
    // Two dashes, 16 hex digits and a line feed make 19 bytes, so the converted source starts at
    // offset 19.
    ASSERT_GE(out.size(), 19u);
    EXPECT_EQ(out.substr(0, 2), "--");
    EXPECT_TRUE(IsHex16(out.substr(2, 16)));
    EXPECT_EQ(out[18], '\n');
    const std::string body = cp1250::FromUtf8(source.substr(3));
    EXPECT_EQ(out.substr(19), body) << "converted, byte order mark dropped";

    std::string text;
    ASSERT_TRUE(VerifyCheckValue(out, text));
    // The text handed back has the 16 digits taken out, while the dashes and the line break stay.
    EXPECT_EQ(text, "--\n" + body);

    const RunResult v = Run({S("verify"), S("bry.lua")});
    EXPECT_EQ(v.Exit, 0) << v.Err;
    EXPECT_NE(v.Out.find("check value valid"), std::string::npos);
}

TEST_F(BrySign, SignsXmlInsideAComment)
{
    Write("bry.src.ini", "<?xml version=\"1.0\"?>\r\n<databases><main version=\"7\"/></databases>\r\n");
    ASSERT_EQ(Run({S("sign"), S("bry.src.ini"), S("bry.ini")}).Exit, 0);
    const std::string out = Read("bry.ini");
    EXPECT_EQ(out.substr(0, 4), "<!--");
    EXPECT_TRUE(IsHex16(out.substr(4, 16)));
    // The digits end at 4 + 16 = 20. The source uses \r\n, so the line break added after the
    // comment must be \r\n too.
    EXPECT_EQ(out.substr(20), "-->\r\n<?xml version=\"1.0\"?>\r\n<databases><main version=\"7\"/></databases>\r\n")
        << "the file's own line break is kept";
    std::string text;
    EXPECT_TRUE(VerifyCheckValue(out, text));
}

TEST_F(BrySign, FormatOptionWinsOverTheExtension)
{
    Write("source.txt", "x = 1\n");
    EXPECT_EQ(Run({S("sign"), S("source.txt"), S("out")}).Exit, 2) << "unknown extension, no option";
    ASSERT_EQ(Run({S("sign"), S("--xml"), S("source.txt"), S("out")}).Exit, 0);
    EXPECT_EQ(Read("out").substr(0, 4), "<!--");
}

TEST_F(BrySign, ResigningReplacesTheEarlierSignature)
{
    Write("a.lua", "print(1)\n");
    ASSERT_EQ(Run({S("sign"), S("a.lua"), S("b.lua")}).Exit, 0);
    const std::string once = Read("b.lua");
    // Edit the signed (plain ASCII) file and sign it again.
    Write("c.lua", once + "print(2)\n");
    ASSERT_EQ(Run({S("sign"), S("c.lua"), S("d.lua")}).Exit, 0);
    const std::string twice = Read("d.lua");
    // Offset 18 is the line feed after the new digits. The old signature line has to be gone, or a
    // second "--" line would stand before print(1).
    EXPECT_EQ(twice.substr(18), "\nprint(1)\nprint(2)\n");
    EXPECT_EQ(Run({S("verify"), S("d.lua")}).Exit, 0);
}

TEST_F(BrySign, VerifyRejectsAlteredAndUnsignedFiles)
{
    Write("a.lua", "return 'Účet'\n");
    ASSERT_EQ(Run({S("sign"), S("a.lua"), S("signed.lua")}).Exit, 0);
    std::string altered = Read("signed.lua");
    // Swaps the final line feed for a blank. The length and the signature line stay the same, so
    // only the check value can reveal the change.
    altered.back() = ' ';
    Write("altered.lua", altered);
    Write("unsigned.lua", "print 'ok'\n");

    const RunResult bad = Run({S("verify"), S("altered.lua")});
    EXPECT_EQ(bad.Exit, 1);
    EXPECT_NE(bad.Err.find("does not match"), std::string::npos) << bad.Err;

    const RunResult none = Run({S("verify"), S("unsigned.lua")});
    EXPECT_EQ(none.Exit, 1);
    EXPECT_NE(none.Err.find("no check value"), std::string::npos) << none.Err;

    // The valid file comes first, so its success must not hide the failure of the second.
    const RunResult mixed = Run({S("verify"), S("signed.lua"), S("altered.lua")});
    EXPECT_EQ(mixed.Exit, 1) << "one bad file fails the whole run";
}

TEST_F(BrySign, RefusesSourcesWindows1250CannotHold)
{
    Write("cyr.lua", "x = 1\nprint('Привет')\n");
    const RunResult r = Run({S("sign"), S("cyr.lua"), S("out.lua")});
    EXPECT_EQ(r.Exit, 4);
    // The first line converts; the Cyrillic text is on the second, and the message must name the
    // source file and that line.
    EXPECT_NE(r.Err.find("cyr.lua:2:"), std::string::npos) << r.Err;
    EXPECT_TRUE(Read("out.lua").empty()) << "nothing written";

    // The byte C3 opens a two-byte UTF-8 sequence, but a quote follows it, so the source is not
    // valid UTF-8 at all.
    Write("broken.lua", "x = '\xC3'\n");
    EXPECT_EQ(Run({S("sign"), S("broken.lua"), S("out.lua")}).Exit, 4);
}

TEST_F(BrySign, UsageAndFileErrors)
{
    EXPECT_EQ(Run({}).Exit, 2);
    // No a.lua exists yet, so getting 2 and not 3 shows that the arguments are judged before files
    // are opened.
    EXPECT_EQ(Run({S("seal"), S("a.lua")}).Exit, 2);
    EXPECT_EQ(Run({S("sign"), S("a.lua")}).Exit, 2);
    EXPECT_EQ(Run({S("sign"), S("--json"), S("a.lua"), S("b.lua")}).Exit, 2);
    EXPECT_EQ(Run({S("verify")}).Exit, 2);
    EXPECT_EQ(Run({S("sign"), S("missing.lua"), S("b.lua")}).Exit, 3);
    EXPECT_EQ(Run({S("verify"), S("missing.lua")}).Exit, 3);
    Write("a.lua", "x = 1\n");
    // The source exists by now; the 3 comes from the missing output directory.
    EXPECT_EQ(Run({S("sign"), S("a.lua"), S("no/such/dir/b.lua")}).Exit, 3);
}
