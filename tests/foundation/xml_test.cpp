/*
 * Checks the XML reader, the element tree it builds and the helpers that search that tree. Two
 * tables of cases drive Parse: one compares its result for whole documents, the other the decoded
 * text and attribute value for entity spellings. The single tests then look into Root through
 * Child, Path, AttributeValue and HasAttribute, or edit and copy its elements. No parser is shared
 * between tests, but several tests parse twice with one parser, and the later call replaces the
 * tree of the earlier one. The last group covers limits: nesting depth, very long inputs and
 * embedded NUL bytes.
 */
#include "uXML.h"
#include "uCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The name becomes part of the test's name, so it must be unique within its suite and made of
// letters and digits only.
struct DocCase {
    const char *name;
    std::string text;
    int32_t result;   // -1 or the offset where reading stops
};

// GoogleTest finds this function through the namespace of DocCase and prints the XML itself in
// place of the raw bytes of the struct.
void PrintTo(const DocCase &c, std::ostream *os)
{
    *os << c.text;
}

class XmlDocument : public ::testing::TestWithParam<DocCase> {};

TEST_P(XmlDocument, ParseResult)
{
    TXmlParser parser;
    EXPECT_EQ(parser.Parse(GetParam().text), GetParam().result) << GetParam().text;
}

// Offsets are counted in bytes from the start of the text.
INSTANTIATE_TEST_SUITE_P(Valid, XmlDocument, ::testing::Values(
    DocCase{"Empty", "", -1},
    DocCase{"OnlyBlanks", " \r\n\t", -1},
    DocCase{"OnlyComment", "<!-- nothing -->", -1},
    DocCase{"Single", "<a/>", -1},
    DocCase{"SingleWithBlanks", "  <a></a>  ", -1},
    DocCase{"PrologAndComments", "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<!-- c -->\n<a>x<!-- in -->y</a>\n<!-- after -->\n", -1},
    DocCase{"PiInContent", "<a><?pi stuff?></a>", -1},
    DocCase{"BothQuotes", "<a x='1' y=\"2\"/>", -1},
    DocCase{"BlanksAroundEquals", "<a x \n= \t'1'/>", -1},
    DocCase{"QuoteOfOtherKindInside", "<a x='say \"hi\"' y=\"it's\"/>", -1},
    DocCase{"MarkupInsideValue", "<a x='<b>'/>", -1},
    DocCase{"AttributesWithoutBlanks", "<a x='1'y='2'/>", -1},
    DocCase{"NameCharacters", "<_a.b-c:d,e f_1='x'><_a.b-c:d,e/></_a.b-c:d,e>", -1},
    DocCase{"BlanksBeforeCloseBracket", "<a>t</a  \n>", -1},
    DocCase{"Nested", "<a><b><c>t</c></b><b/></a>", -1},
    DocCase{"CommentWithDashes", "<a><!-- a - b -- c --></a>", -1}),
    [](const auto &info) { return std::string(info.param.name); });

// The offset depends on the kind of failure. A wrong item is reported where it starts: in <a x='1'
// x='2'/> the second x is byte 9, and in <a><b></c></a> the wrong closing name is byte 8, after
// its "</". Something left unterminated is reported at the end of the text, as 9 for the nine
// bytes of <a x='1/>. Zero is a real offset, which is why success is -1.
INSTANTIATE_TEST_SUITE_P(Invalid, XmlDocument, ::testing::Values(
    DocCase{"Doctype", "<!DOCTYPE a>\n<a/>", 0},
    DocCase{"DoctypeInContent", "<a><!DOCTYPE a></a>", 3},
    DocCase{"CdataInContent", "<a><![CDATA[x]]></a>", 3},
    DocCase{"TextBeforeElement", "x<a/>", 0},
    DocCase{"TextAfterElement", "<a/>x", 4},
    DocCase{"SecondElement", "<a/><b/>", 4},
    DocCase{"RepeatedAttribute", "<a x='1' x='2'/>", 9},
    DocCase{"MissingEquals", "<a x '1'/>", 5},
    DocCase{"MissingValue", "<a x=/>", 5},
    DocCase{"UnquotedValue", "<a x=1/>", 5},
    DocCase{"UnterminatedValue", "<a x='1/>", 9},
    DocCase{"GreaterInContent", "<a>1 > 0</a>", 5},
    DocCase{"WrongClosingName", "<a><b></c></a>", 8},
    DocCase{"ClosingNameCase", "<a></A>", 5},
    DocCase{"ClosingNamePrefix", "<ab></a>", 6},
    DocCase{"ClosingWithoutBracket", "<a></a", 6},
    DocCase{"Unclosed", "<a><b/>", 7},
    DocCase{"SlashWithoutBracket", "<a/ >", 2},
    DocCase{"LessThanBlank", "< a/>", 0},
    DocCase{"LessThanInContent", "<a>1 < 2</a>", 5},
    DocCase{"DigitStartsName", "<1a/>", 0},
    DocCase{"DigitStartsAttribute", "<a 1='x'/>", 3},
    DocCase{"UnterminatedComment", "<a><!-- x </a>", 14},
    DocCase{"CommentNotClosedByItsOpener", "<!-->", 5},
    DocCase{"UnterminatedPi", "<?xml", 5},
    DocCase{"OpenTagAtEnd", "<a", 2},
    DocCase{"JustLessThan", "<", 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The prolog leaves no trace in the tree: Root is the outermost element itself, not a node above
// it.
TEST(Xml, RootIsDocumentElement)
{
    TXmlParser parser;
    ASSERT_EQ(parser.Parse("<?xml version='1.0'?><bry><databases/></bry>"), -1);
    ASSERT_TRUE(parser.Root);
    EXPECT_EQ(parser.Root->Name, "bry");
    ASSERT_EQ(parser.Root->Elements.Count(), 1);
    EXPECT_EQ(parser.Root->Elements[0]->Name, "databases");
}

// A document without an element still succeeds and leaves an empty Root instead of a null one,
// with nothing of the earlier tree in it.
TEST(Xml, ParseReplacesRoot)
{
    TXmlParser parser;
    ASSERT_EQ(parser.Parse("<a><b/></a>"), -1);
    ASSERT_EQ(parser.Parse(""), -1);
    EXPECT_EQ(parser.Root->Name, "");
    EXPECT_EQ(parser.Root->Elements.Count(), 0);
}

TEST(Xml, AttributesInOrderWithQuotes)
{
    TXmlParser parser;
    ASSERT_EQ(parser.Parse("<a z='1' y=\"2\" x='&lt;&amp;&gt;'/>"), -1);
    // This reference leads into the tree of the first Parse. After the second Parse the attributes
    // are fetched from parser.Root again.
    const auto &attrs = parser.Root->Attributes;
    ASSERT_EQ(attrs.Count(), 3);
    EXPECT_EQ(attrs[0].Name, "z");
    EXPECT_EQ(attrs[0].Quote, '\'');
    EXPECT_EQ(attrs[1].Name, "y");
    EXPECT_EQ(attrs[1].Quote, '"');
    EXPECT_EQ(attrs[2].Value, "<&>");
    // Attribute values keep their blanks as written.
    ASSERT_EQ(parser.Parse("<a x='  v  '/>"), -1);
    EXPECT_EQ(AttributeValue(parser.Root->Attributes, "x"), "  v  ");
}

TEST(Xml, ManyAttributesAndRepeatAmongThem)
{
    // The start tag is left open so that it can be ended in two ways, cleanly or with a repeated
    // attribute.
    std::string text = "<a";
    for (int i = 0; i < 40; ++i)
        text += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
    TXmlParser parser;
    ASSERT_EQ(parser.Parse(text + "/>"), -1);
    EXPECT_EQ(parser.Root->Attributes.Count(), 40);
    EXPECT_EQ(AttributeValue(parser.Root->Attributes, "n39"), "39");

    // A repeat far past the first attributes is still found.
    const std::string repeated = text + " n25='x'/>";
    // The added part begins with a blank at offset text.size(), so the repeated name n25 starts
    // one byte later.
    EXPECT_EQ(parser.Parse(repeated), static_cast<int32_t>(text.size() + 1));
    // What was read before the failure stays in the tree.
    EXPECT_EQ(parser.Root->Attributes.Count(), 40);
}

TEST(Xml, TextRunsConcatenatedAndEndTrimmed)
{
    TXmlParser parser;
    // Three text runs are joined: "one ", " two" and " three". The blanks on both sides of <b/>
    // are kept, hence the two in the result, while the comment adds nothing. Blanks go only at the
    // start and the end of the whole text.
    ASSERT_EQ(parser.Parse("<a>\n  one <b/> two<!-- c --> three\n\t </a>"), -1);
    EXPECT_EQ(parser.Root->Text, "one  two three");
    EXPECT_EQ(parser.Root->Elements[0]->Text, "");
}

TEST(Xml, TrimRemovesControlCharactersButNotEncodedBlanks)
{
    TXmlParser parser;
    // Just the blank before the closing tag is trimmed; the bytes 01, 1F and 7F count as text.
    ASSERT_EQ(parser.Parse(std::string("<a>x\x01\x1f\x7f </a>")), -1);
    EXPECT_EQ(parser.Root->Text, "x\x01\x1f\x7f");
    // Entities are decoded after trimming, so an encoded blank survives.
    ASSERT_EQ(parser.Parse("<a>x&#32;</a>"), -1);
    EXPECT_EQ(parser.Root->Text, "x ");
}

TEST(Xml, EmptyElementHasNoTextNorChildren)
{
    TXmlParser parser;
    ASSERT_EQ(parser.Parse("<a><b x='1'/></a>"), -1);
    const TXmlElement *b = Child(parser.Root.get(), "b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Text, "");
    EXPECT_EQ(b->Elements.Count(), 0);
    EXPECT_EQ(AttributeValue(b->Attributes, "x"), "1");
}

// Bytes above 127 are accepted in element and attribute names as well as in values, and come back
// unchanged.
TEST(Xml, Windows1250TextAndNames)
{
    TXmlParser parser;
    const std::string text = std::string("<Účet Názov='Šťava'>Žltý kôň</Účet>"_cp);
    ASSERT_EQ(parser.Parse(text), -1);
    EXPECT_EQ(parser.Root->Name, "Účet"_cp);
    EXPECT_EQ(AttributeValue(parser.Root->Attributes, "Názov"_cp), "Šťava"_cp);
    EXPECT_EQ(parser.Root->Text, "Žltý kôň"_cp);
}

// Both fields end at the first NUL, so a reference that decodes to NUL needs a test of its own
// further down.
struct EntityCase {
    const char *written;
    const char *read;
};

void PrintTo(const EntityCase &c, std::ostream *os)
{
    *os << c.written;
}

class XmlEntity : public ::testing::TestWithParam<EntityCase> {};

// Each spelling is read once as an attribute value and once as content, so both ways must decode
// alike. It is placed between single quotes, so a case must not contain a bare ' or <.
TEST_P(XmlEntity, DecodedInTextAndAttributes)
{
    TXmlParser parser;
    const std::string written = GetParam().written;
    ASSERT_EQ(parser.Parse("<a v='" + written + "'>" + written + "</a>"), -1) << written;
    EXPECT_EQ(parser.Root->Text, GetParam().read);
    EXPECT_EQ(AttributeValue(parser.Root->Attributes, "v"), GetParam().read);
}

// What cannot be decoded stays as written, and no case makes the document fail. Numbers are cut to
// their low 8 bits, but must first fit: decimal 2147483648 is refused, one above the largest
// signed 32-bit number, while hexadecimal FFFFFFFF is accepted. -2147483647 is 80000001 in
// hexadecimal and gives the byte 01. A blank or a sign may come before the digits, but nothing may
// stand between them and the semicolon.
INSTANTIATE_TEST_SUITE_P(Entities, XmlEntity, ::testing::Values(
    EntityCase{"a &amp; b", "a & b"},
    EntityCase{"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
    EntityCase{"&#65;", "A"},
    EntityCase{"&#x41;", "A"},
    EntityCase{"&#X41;", "A"},
    EntityCase{"&#$41;", "A"},
    EntityCase{"&#0x41;", "A"},
    EntityCase{"&# 65;", "A"},
    EntityCase{"&#+65;", "A"},
    EntityCase{"&#321;", "A"},          // low 8 bits of 0x141
    EntityCase{"&#-191;", "A"},         // -191 is ...FF41
    EntityCase{"&#xFFFFFFFF;", "\xff"},
    EntityCase{"&#138;", "\x8a"},       // a Windows-1250 byte as such
    EntityCase{"&#4294967296;", "&#4294967296;"},   // too large to read
    EntityCase{"&#x100000000;", "&#x100000000;"},
    EntityCase{"&#2147483648;", "&#2147483648;"},
    EntityCase{"&#-2147483647;", "\x01"},
    EntityCase{"&#;", "&#;"},
    EntityCase{"&#x;", "&#x;"},
    EntityCase{"&#65 ;", "&#65 ;"},
    EntityCase{"&#6A;", "&#6A;"},
    EntityCase{"&nbsp;", "&nbsp;"},
    EntityCase{"&AMP;", "&AMP;"},
    EntityCase{"&amp", "&amp"},
    EntityCase{"a & b", "a & b"},
    EntityCase{"&;", "&;"},
    EntityCase{"&&amp;", "&&"},
    EntityCase{"&amp;lt;", "&lt;"},     // decoded once
    EntityCase{"&x&#66;;", "&xB;"}));

TEST(Xml, NulCharacterReference)
{
    TXmlParser parser;
    ASSERT_EQ(parser.Parse("<a v='x&#0;y'/>"), -1);
    // The length 3 is needed because a string built from the bare literal would end at the NUL.
    EXPECT_EQ(AttributeValue(parser.Root->Attributes, "v"), std::string("x\0y", 3));
}

TEST(Xml, EntitySplitAcrossTextRunsIsJoinedFirst)
{
    TXmlParser parser;
    // The runs "x&am" and "p;y" first become "x&amp;y" and are decoded after that. Decoding run by
    // run would find no entity in either.
    ASSERT_EQ(parser.Parse("<a>x&am<b/>p;y</a>"), -1);
    EXPECT_EQ(parser.Root->Text, "x&y");
}

TEST(Xml, ChildAndPathAreCaseSensitive)
{
    TXmlParser parser;
    ASSERT_EQ(parser.Parse("<r><a Name='1'><b>first</b><b>second</b></a><A name='2'/></r>"), -1);
    TXmlElement *root = parser.Root.get();
    ASSERT_TRUE(Child(root, "A"));
    EXPECT_EQ(AttributeValue(Child(root, "a")->Attributes, "Name"), "1");
    // A missing attribute reads as empty text, the same as an empty one; HasAttribute tells the
    // two apart.
    EXPECT_EQ(AttributeValue(Child(root, "a")->Attributes, "name"), "");
    EXPECT_FALSE(HasAttribute(Child(root, "a")->Attributes, "name"));
    EXPECT_TRUE(HasAttribute(Child(root, "A")->Attributes, "name"));
    EXPECT_EQ(Child(root, "B"), nullptr);

    ASSERT_TRUE(Path(root, {"a", "b"}));
    // With several children of one name the first is taken.
    EXPECT_EQ(Path(root, {"a", "b"})->Text, "first");
    EXPECT_EQ(Path(root, {"a", "c"}), nullptr);
    EXPECT_EQ(Path(root, {"x", "b"}), nullptr);
    // A null start gives null, so look-ups can be chained without a check at each step. The cast
    // gives the null pointer the element type that the call needs.
    EXPECT_EQ(Path(static_cast<TXmlElement *>(nullptr), {"a"}), nullptr);
    EXPECT_EQ(Path(root, {}), root);
    EXPECT_EQ(Child(static_cast<const TXmlElement *>(nullptr), "a"), nullptr);
}

TEST(Xml, IndexAndEditing)
{
    TXmlParser parser;
    ASSERT_EQ(parser.Parse("<r><a/><b/><c/></r>"), -1);
    auto &children = parser.Root->Elements;
    for (int i = 0; i < children.Count(); ++i)
        EXPECT_EQ(children[i]->Index(), i);

    TXmlElement *c = children[2];
    // The order changes from a, b, c to c, a, b. The element is moved, not copied: the pointer
    // taken before still leads to it, and Index follows the new place.
    children.Move(2, 0);
    EXPECT_EQ(children[0], c);
    EXPECT_EQ(c->Index(), 0);
    EXPECT_EQ(children[2]->Name, "b");
    EXPECT_EQ(children[2]->Index(), 2);

    // Insert returns the new element for filling in. The list is now c, n, a, b, and after
    // Delete(0) it is n, a, b.
    children.Insert(1).Name = "n";
    EXPECT_EQ(children[1]->Name, "n");
    EXPECT_EQ(children[3]->Index(), 3);
    children.Delete(0);
    EXPECT_EQ(children[0]->Name, "n");
    EXPECT_EQ(children[0]->Index(), 0);
    children.Delete(99);   // out of range: ignored
    EXPECT_EQ(children.Count(), 3);
}

TEST(Xml, AssignCopiesWholeSubtree)
{
    TXmlParser parser;
    ASSERT_EQ(parser.Parse("<r><t x='1'>text<c y='2'/></t><u/></r>"), -1);
    TXmlElement copy;
    copy = *Child(parser.Root.get(), "t");
    EXPECT_EQ(copy.Name, "t");
    EXPECT_EQ(copy.Text, "text");
    EXPECT_EQ(AttributeValue(copy.Attributes, "x"), "1");
    ASSERT_EQ(copy.Elements.Count(), 1);
    EXPECT_EQ(AttributeValue(copy.Elements[0]->Attributes, "y"), "2");
    // Different addresses show that the children were copied too and are not shared with the
    // parsed tree.
    EXPECT_NE(copy.Elements[0], Child(parser.Root.get(), "t")->Elements[0]);

    // Assigning a descendant to its ancestor is safe.
    TXmlElement &root = *parser.Root;
    // The source belongs to the element being overwritten. Its content has to be secured before
    // the old children are released, or the copy would read freed memory.
    root = *root.Elements[0];
    EXPECT_EQ(root.Name, "t");
    ASSERT_EQ(root.Elements.Count(), 1);
    EXPECT_EQ(root.Elements[0]->Name, "c");
}

TEST(Xml, FailureKeepsWhatWasRead)
{
    TXmlParser parser;
    // Byte 21 is the name b in </b>, which arrives while <c> is still open. The elements read up
    // to there stay in Root, even those that were never closed.
    EXPECT_EQ(parser.Parse("<r><a/><b x='1'><c></b></r>"), 21);
    ASSERT_EQ(parser.Root->Name, "r");
    ASSERT_EQ(parser.Root->Elements.Count(), 2);
    EXPECT_EQ(AttributeValue(parser.Root->Elements[1]->Attributes, "x"), "1");
}

TEST(Xml, DeepNestingFailsInsteadOfOverflowing)
{
    // Exactly kMaxDepth levels are accepted. Each <a> takes three bytes, so the first one too many
    // starts at allowed * 3, where the second Parse stops.
    const int allowed = TXmlParser::kMaxDepth;
    std::string ok;
    for (int i = 0; i < allowed; ++i)
        ok += "<a>";
    for (int i = 0; i < allowed; ++i)
        ok += "</a>";
    TXmlParser parser;
    EXPECT_EQ(parser.Parse(ok), -1);

    std::string deep;
    for (int i = 0; i < 1000000; ++i)
        deep += "<a>";
    EXPECT_EQ(parser.Parse(deep), allowed * 3);
}

TEST(Xml, LongInputsStayLinear)
{
    // Each of these would take minutes with a quadratic scan.
    const size_t n = 2000000;
    TXmlParser parser;
    // No ampersand here has a semicolon, so a search to the end of the text from each of them
    // would be quadratic.
    EXPECT_EQ(parser.Parse("<a>" + std::string(n, '&') + "</a>"), -1);
    EXPECT_EQ(parser.Root->Text.size(), n);

    // Every &#1 is cut off by the next ampersand, and the only semicolon stands at the very end.
    // Nothing is decoded, so the length stays that of refs plus the semicolon.
    std::string refs;
    for (size_t i = 0; i < n / 4; ++i)
        refs += "&#1&";
    EXPECT_EQ(parser.Parse("<a>" + refs + ";</a>"), -1);
    EXPECT_EQ(parser.Root->Text.size(), refs.size() + 1);

    // Each x is a text run of the same parent, which tests that adding children and joining many
    // short runs both stay cheap.
    std::string siblings = "<a>";
    for (size_t i = 0; i < n / 8; ++i)
        siblings += "<b/>x";
    EXPECT_EQ(parser.Parse(siblings + "</a>"), -1);
    EXPECT_EQ(parser.Root->Elements.Count(), static_cast<int>(n / 8));

    // These are 125000 different names. Comparing each with all earlier ones would take almost
    // eight billion comparisons, so the check for repeats needs something faster.
    std::string attrs = "<a";
    for (size_t i = 0; i < n / 16; ++i)
        attrs += " a" + std::to_string(i) + "=''";
    EXPECT_EQ(parser.Parse(attrs + "/>"), -1);
}

TEST(Xml, EmbeddedNulBytesDoNotEndTheText)
{
    TXmlParser parser;
    // The length 10 counts the NUL: three bytes for <a>, three for the content and four for </a>.
    // In content a NUL is ordinary text, but inside a tag it stops the reading at its own offset,
    // 2 in the last check.
    const std::string text("<a>x\0y</a>", 10);
    ASSERT_EQ(parser.Parse(text), -1);
    EXPECT_EQ(parser.Root->Text, std::string("x\0y", 3));
    EXPECT_EQ(parser.Parse(std::string("<a\0/>", 5)), 2);
}

TEST(Xml, DecodeEntitiesFunction)
{
    EXPECT_EQ(XmlDecodeEntities("plain"), "plain");
    EXPECT_EQ(XmlDecodeEntities("&quot;q&quot;"), "\"q\"");
    EXPECT_EQ(XmlDecodeEntities("tail&"), "tail&");
}

} // namespace
