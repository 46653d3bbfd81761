/*
 * Checks an MD5 routine and the 16-character check value cut from its digest. InsertCheckValue
 * puts the value into a text at a given position, and VerifyCheckValue finds it, checks it and
 * returns the text without it. The tests go round that path, then damage the signed text and try
 * positions that must be refused.
 */
#include "uCheckValue.h"
#include "uCodec.h"

#include <gtest/gtest.h>

TEST(CheckValue, Md5MatchesRfc1321Vectors)
{
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(CheckValue, IsTheFixedExcerptOfTheDigest)
{
    EXPECT_EQ(CheckValueOf("abc"), std::string("900150983cd24fb0d6963f7d28e17f72").substr(CheckValueOffset, 16));
    EXPECT_EQ(CheckValueOf("abc").size(), 16u);
}

TEST(CheckValue, SignedTextVerifiesAndLosesItsCheckValue)
{
    const std::string original = std::string("--\nprint('") + "Účet"_cp + "')\n";
    std::string signedText = original;
    ASSERT_TRUE(InsertCheckValue(signedText, 2));
    EXPECT_EQ(signedText.size(), original.size() + 16);
    std::string text;
    ASSERT_TRUE(VerifyCheckValue(signedText, text));
    EXPECT_EQ(text, original);
}

TEST(CheckValue, AnyChangedByteFailsTheCheck)
{
    // Position 4 lies inside the comment, right after "<!--", so the signed text remains valid
    // XML.
    std::string signedText = "<!---->\n<main version=\"3\"><x/></main>\n";
    ASSERT_TRUE(InsertCheckValue(signedText, 4));
    for (std::size_t i = 0; i < signedText.size(); ++i) {
        std::string altered = signedText;
        // Flipping the lowest bit changes any byte. A digit of the value may stay hexadecimal ('0'
        // becomes '1'), so the value itself has to be compared, not just its form.
        altered[i] = static_cast<char>(altered[i] ^ 0x01);
        std::string text = "untouched";
        EXPECT_FALSE(VerifyCheckValue(altered, text)) << "byte " << i;
        // A failed check leaves the output alone.
        EXPECT_EQ(text, "untouched");
    }
}

TEST(CheckValue, MissingOrMalformedCheckValueFails)
{
    struct Case { const char *name; std::string text; };
    const std::string good = [] {
        std::string t = "--\nx = 1\n";
        InsertCheckValue(t, 2);
        return t;
    }();
    const Case cases[] = {
        {"empty", ""},
        {"no hex character at all", "--\nxyz = nil\n"},
        {"unsigned script", "--\nprint(1)\n"},
        {"run too short", "--" + good.substr(2, 15) + "\nx = 1\n"},
        {"run too long", "--" + good.substr(2, 16) + "0\nx = 1\n"},
        {"upper-case value", "--" + std::string(16, 'A') + "\nx = 1\n"},
    };
    for (const Case &c : cases) {
        std::string text;
        EXPECT_FALSE(VerifyCheckValue(c.text, text)) << c.name;
    }
    std::string text;
    // The undamaged text passes, so the cases cut from it fail because of their damage.
    EXPECT_TRUE(VerifyCheckValue(good, text));
}

TEST(CheckValue, RefusesPositionsAVerifierWouldNotRead)
{
    std::string t = "a--\nx\n";
    EXPECT_FALSE(InsertCheckValue(t, 3)) << "hex character before the position";
    // Sixteen digits placed before this "b" would read as a run of 17.
    t = "--b\n";
    EXPECT_FALSE(InsertCheckValue(t, 2)) << "hex character right after it";
    EXPECT_FALSE(InsertCheckValue(t, 99));
    EXPECT_EQ(t, "--b\n");
    std::string empty;
    // Signing an empty text gives the check value and nothing else.
    ASSERT_TRUE(InsertCheckValue(empty, 0));
    std::string text = "x";
    EXPECT_TRUE(VerifyCheckValue(empty, text));
    EXPECT_EQ(text, "");
}
