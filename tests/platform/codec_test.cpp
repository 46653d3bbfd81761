/*
 * Checks the Windows-1250 codec in three ways: its decoding table against glibc's iconv, the _cp
 * literals against hand-written bytes, and conversions against their own inverse. Bytes without a
 * character in the code page decode to their own number, which lets all 256 byte values survive a
 * round trip. Text that cannot be mapped turns into question marks and is reported through the
 * bool the caller passes in.
 */
#include "uCodec.h"

#include <QString>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace {

// What glibc's iconv makes of one Windows-1250 byte; false where the code
// page leaves the byte undefined.
bool IconvDecode(unsigned char byte, char32_t &out)
{
    // UTF-32LE names its byte order, so glibc writes no byte order mark and one character fills
    // exactly four bytes.
    iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1250");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char in[1] = {static_cast<char>(byte)};
    unsigned char res[8] = {};
    char *ip = in, *op = reinterpret_cast<char *>(res);
    size_t il = 1, ol = sizeof res;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // Eight bytes minus one character leaves ol at 4; an undefined byte makes iconv return -1
    // instead.
    if (r == static_cast<size_t>(-1) || ol != 4)
        return false;
    // Lowest byte first: 0x80 arrives as AC 20 00 00 and becomes 0x20AC.
    out = res[0] | res[1] << 8 | res[2] << 16 | char32_t(res[3]) << 24;
    return true;
}

} // namespace

TEST(Codec, TableMatchesIconvByteForByte)
{
    for (int b = 0; b < 256; ++b) {
        char32_t expected = 0;
        if (IconvDecode(static_cast<unsigned char>(b), expected))
            EXPECT_EQ(cp1250::kToUnicode[b], expected) << "byte " << b;
        else // the undefined bytes keep their own number
            EXPECT_EQ(cp1250::kToUnicode[b], char32_t(b)) << "byte " << b;
    }
}

TEST(Codec, EveryByteSurvivesRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    bool ok = false;
    EXPECT_EQ(cp1250::FromQString(cp1250::ToQString(all), &ok), all);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cp1250::FromUtf8(cp1250::ToUtf8(all), &ok), all);
    EXPECT_TRUE(ok);
}

TEST(Codec, LiteralIsConvertedAtCompileTime)
{
    static_assert(std::char_traits<char>::length("Účet"_cp) == 4);
    // The literal is split after \xE8 because the hex escape would swallow the following e as
    // another digit.
    EXPECT_STREQ("Účet"_cp, "\xDA\xE8""et");
    EXPECT_STREQ("Počiatočný stav"_cp, "Po\xE8iato\xE8n\xFD stav");
    EXPECT_STREQ("€ľščťžýáíé"_cp, "\x80\xBE\x9A\xE8\x9D\x9E\xFD\xE1\xED\xE9");
}

TEST(Codec, UnmappableAndBrokenInputBecomeQuestionMarks)
{
    bool ok = true;
    EXPECT_EQ(cp1250::FromQString(QString::fromUtf8("a\u4e2db"), &ok), "a?b");
    EXPECT_FALSE(ok);
    EXPECT_EQ(cp1250::FromUtf8("a\xC3", &ok), "a?");
    EXPECT_FALSE(ok);
    // The first two bytes of a three-byte character give one mark each, whereas the complete emoji
    // below gives a single one.
    EXPECT_EQ(cp1250::FromUtf8("\xE2\x82", &ok), "??");
    EXPECT_FALSE(ok);
    EXPECT_EQ(cp1250::FromUtf8("x\xF0\x9F\x98\x80y", &ok), "x?y"); // emoji, outside the code page
    EXPECT_FALSE(ok);
}

TEST(Codec, CaseTablesFollowTheCodePage)
{
    struct Pair { const char *upper, *lower; } pairs[] = {
        {"ŠŤŽŹĽŁĄŞŻ"_cp, "šťžźľłąşż"_cp},
        {"ÁČĎÉÍĹĽŇÓÔŔŘÚÝ"_cp, "áčďéíĺľňóôŕřúý"_cp},
        {"ABCZ"_cp, "abcz"_cp},
    };
    for (auto p : pairs) {
        std::string u = p.upper, l = p.lower;
        ASSERT_EQ(u.size(), l.size());
        for (size_t i = 0; i < u.size(); ++i) {
            EXPECT_EQ(cp1250::ToLower(u[i]), l[i]) << i;
            EXPECT_EQ(cp1250::ToUpper(l[i]), u[i]) << i;
        }
    }
    // Signs and letters without a partner in the code page stay as they are.
    for (char c : std::string("×÷ß@[0"_cp))
        EXPECT_EQ(cp1250::ToLower(c), c);
}
