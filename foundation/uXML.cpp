/*
 * Builds a tree of elements from XML text held in memory, and provides the operations that edit
 * and search such a tree. TXmlParser::Parse replaces Root and lets a Reader fill it in one forward
 * pass: Element reads a tag, Attributes its attributes, and Content the text and children, calling
 * Element again one level deeper. TXmlElements owns its children on the heap and keeps their
 * stored index equal to their position, so inserting, deleting and moving end with a renumbering.
 * Text and attribute values are decoded by XmlDecodeEntities. A syntax error comes back as a byte
 * offset, and what was read before it stays in the tree.
 */
#include "uXML.h"

#include "uCodec.h"

#include <algorithm>
#include <unordered_set>

// ---------------------------------------------------------------------------
// Tree

TXmlAttribute &TXmlAttributes::Add(std::string name, std::string value, char quote)
{
    return m_items.emplace_back(TXmlAttribute{std::move(name), std::move(value), quote});
}

TXmlElements::TXmlElements(const TXmlElements &other)
{
    m_items.reserve(other.m_items.size());
    for (const auto &item : other.m_items)
        Add(*item);
}

TXmlElements &TXmlElements::operator=(const TXmlElements &other)
{
    if (this != &other) {
        // Built in full before the old children go, so other may lie inside this very subtree, and
        // a failed allocation leaves the list unchanged.
        TXmlElements copy(other);
        m_items = std::move(copy.m_items);
    }
    return *this;
}

TXmlElements::~TXmlElements() = default;

TXmlElement &TXmlElements::Add()
{
    auto &item = m_items.emplace_back(std::make_unique<TXmlElement>());
    item->m_index = static_cast<int>(m_items.size()) - 1;
    return *item;
}

TXmlElement &TXmlElements::Add(const TXmlElement &source)
{
    auto copy = std::make_unique<TXmlElement>(source);
    // The new child isn't in the list yet, so its index is the present count: 3 when three
    // children stand before it.
    copy->m_index = static_cast<int>(m_items.size());
    return *m_items.emplace_back(std::move(copy));
}

TXmlElement &TXmlElements::Insert(int index)
{
    // Out-of-range positions are pulled in: with three children, -5 inserts at 0 and 10 appends at
    // 3.
    const size_t at = std::clamp<size_t>(static_cast<size_t>(std::max(index, 0)), 0, m_items.size());
    auto it = m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<TXmlElement>());
    Renumber(at);
    return **it;
}

void TXmlElements::Delete(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_items.size())
        return;
    m_items.erase(m_items.begin() + index);
    Renumber(static_cast<size_t>(index));
}

void TXmlElements::Move(int from, int to)
{
    const int count = Count();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    // The target counts after the removal: moving 0 to 2 in A B C D first leaves B C D, then gives
    // B C A D. Items before the smaller position keep their index, so renumbering can start there.
    auto item = std::move(m_items[static_cast<size_t>(from)]);
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + to, std::move(item));
    Renumber(static_cast<size_t>(std::min(from, to)));
}

void TXmlElements::Clear()
{
    m_items.clear();
}

void TXmlElements::Renumber(size_t from)
{
    for (size_t i = from; i < m_items.size(); ++i)
        m_items[i]->m_index = static_cast<int>(i);
}

TXmlElements::iterator TXmlElements::begin() { return iterator(m_items.begin()); }
TXmlElements::iterator TXmlElements::end() { return iterator(m_items.end()); }
TXmlElements::const_iterator TXmlElements::begin() const { return const_iterator(m_items.begin()); }
TXmlElements::const_iterator TXmlElements::end() const { return const_iterator(m_items.end()); }

// The element keeps its place and index in its parent's list; only its content is replaced.
void TXmlElement::Assign(const TXmlElement &other)
{
    // Copy first: other may be one of our own descendants.
    TXmlElements elements(other.Elements);
    TXmlAttributes attributes(other.Attributes);
    std::string name(other.Name);
    std::string text(other.Text);
    // From here on other may be destroyed, since it can sit among the old children; only the local
    // copies are used.
    Elements = std::move(elements);
    Attributes = std::move(attributes);
    Name = std::move(name);
    Text = std::move(text);
}

// ---------------------------------------------------------------------------
// Look-ups

TXmlElement *Child(TXmlElement *element, std::string_view name)
{
    // A null element gives null, so look-ups can be nested without a test at each step. The first
    // of several children with the same name wins, and deeper levels are not searched.
    if (!element)
        return nullptr;
    for (auto &child : element->Elements) {
        if (child.Name == name)
            return &child;
    }
    return nullptr;
}

const TXmlElement *Child(const TXmlElement *element, std::string_view name)
{
    return Child(const_cast<TXmlElement *>(element), name);
}

TXmlElement *Path(TXmlElement *element, std::span<const std::string_view> names)
{
    for (std::string_view name : names) {
        element = Child(element, name);
        if (!element)
            return nullptr;
    }
    return element;
}

const TXmlElement *Path(const TXmlElement *element, std::span<const std::string_view> names)
{
    return Path(const_cast<TXmlElement *>(element), names);
}

const std::string &AttributeValue(const TXmlAttributes &attributes, std::string_view name)
{
    // Shared result for a missing attribute, static so that the returned reference stays valid.
    // HasAttribute tells a missing attribute from one with an empty value.
    static const std::string empty;
    for (const auto &attribute : attributes) {
        if (attribute.Name == name)
            return attribute.Value;
    }
    return empty;
}

bool HasAttribute(const TXmlAttributes &attributes, std::string_view name)
{
    return std::any_of(attributes.begin(), attributes.end(),
                       [name](const TXmlAttribute &a) { return a.Name == name; });
}

// ---------------------------------------------------------------------------
// Entities

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The body of a numeric reference (after "#"): optional blanks and sign, then
// decimal digits or hexadecimal ones after "$", "x", "X" or "0x". The whole
// body must read as a 32-bit integer.
bool ReadReference(std::string_view body, unsigned char &out)
{
    size_t i = 0;
    while (i < body.size() && IsBlank(body[i]))
        ++i;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
        negative = body[i] == '-';
        ++i;
    }
    int base = 10;
    // Thus 65, $41, x41 and 0x41 all give 65.
    if (i < body.size() && (body[i] == '$' || body[i] == 'x' || body[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < body.size() && body[i] == '0' && body[i + 1] == 'x') {
        base = 16;
        i += 2;
    }
    if (i == body.size())
        return false;
    // Decimal values must fit a signed 32-bit number, hexadecimal ones its
    // 32 bits.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    uint64_t value = 0;
    for (; i < body.size(); ++i) {
        const int digit = base == 16 ? HexDigit(body[i]) : (body[i] >= '0' && body[i] <= '9' ? body[i] - '0' : -1);
        if (digit < 0)
            return false;
        // The limit is checked after each digit, so value is at most 0xFFFFFFFF before the next
        // step and the 64-bit product can't overflow.
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > limit)
            return false;
    }
    // Unsigned wrap-around gives the two's complement, so -1 ends as the byte 255.
    if (negative)
        value = 0 - value;
    out = static_cast<unsigned char>(value & 0xFF);
    return true;
}

bool DecodeEntity(std::string_view body, char &out)
{
    if (body.empty())
        return false;
    if (body[0] == '#') {
        unsigned char c = 0;
        if (!ReadReference(body.substr(1), c))
            return false;
        out = static_cast<char>(c);
        return true;
    }
    struct Named { std::string_view name; char value; };
    static constexpr Named kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    for (const auto &entity : kNamed) {
        if (body == entity.name) {
            out = entity.value;
            return true;
        }
    }
    return false;
}

} // namespace

// In a&lt;b the body between offsets 1 and 4 becomes <, and copying goes on at 5. An unknown or
// unclosed reference stays as written. Decoded characters are not scanned again, so &amp;lt; gives
// &lt; and not <.
std::string XmlDecodeEntities(std::string_view text)
{
    size_t amp = text.find('&');
    if (amp == std::string_view::npos)
        return std::string(text);

    std::string result;
    result.reserve(text.size());
    size_t done = 0;
    // The next semicolon only moves forward, and a body that holds another
    // ampersand fails at it, so the whole pass stays linear.
    size_t semicolon = 0;
    while (amp != std::string_view::npos) {
        // In a & b &gt; c the first ampersand fails with the semicolon at 9; the second, at 6,
        // uses that same semicolon without a new search.
        if (semicolon != std::string_view::npos && semicolon <= amp)
            semicolon = text.find(';', amp + 1);
        if (semicolon == std::string_view::npos)
            break;
        char decoded = 0;
        if (DecodeEntity(text.substr(amp + 1, semicolon - amp - 1), decoded)) {
            result.append(text, done, amp - done);
            result.push_back(decoded);
            done = semicolon + 1;
            amp = text.find('&', done);
        } else {
            amp = text.find('&', amp + 1);
        }
    }
    result.append(text, done);
    return result;
}

// ---------------------------------------------------------------------------
// Parser

namespace {

bool IsLetter(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    // Windows-1250 letters have a case partner; sharp s has none.
    return c >= 0x80 && (cp1250::kLower[c] != cp1250::kUpper[c] || c == 0xDF);
}

bool IsNameStart(char c)
{
    return c == '_' || IsLetter(static_cast<unsigned char>(c));
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.' || c == ':';
}

void TrimEnd(std::string &text)
{
    size_t end = text.size();
    // The cast matters where char is signed: letters from 0x80 up would be negative and be trimmed
    // as blanks.
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    text.resize(end);
}

// A recursive-descent reader with one cursor, m_pos, that only moves forward. A method that fails
// records the offset through Fail and returns false, which its callers pass on at once, so the
// offset of the first error is the one reported. The text is viewed, not copied, and must outlive
// the reader.
class Reader
{
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    // Reads the prolog, the document element into root and the epilog.
    // Returns -1 or the offset where reading stopped.
    int32_t Document(TXmlElement &root)
    {
        if (!SkipMisc())
            return m_failAt;
        // Text with nothing but blanks, comments and processing instructions counts as success and
        // leaves root empty.
        if (AtEnd())
            return -1;
        if (!Element(root, 1) || !SkipMisc())
            return m_failAt;
        if (!AtEnd()) {
            Fail(m_pos);
            return m_failAt;
        }
        return -1;
    }

private:
    bool AtEnd() const { return m_pos >= m_text.size(); }
    // substr throws beyond the end, so the cursor may reach the size of the text but not pass it.
    bool LookingAt(std::string_view s) const { return m_text.substr(m_pos).starts_with(s); }

    // Offsets beyond the 32-bit range cannot be told apart; report the last one.
    bool Fail(size_t at)
    {
        m_failAt = static_cast<int32_t>(std::min<size_t>(at, INT32_MAX));
        return false;
    }

    void SkipBlanks()
    {
        while (!AtEnd() && IsBlank(m_text[m_pos]))
            ++m_pos;
    }

    // Optional blanks, then c, which the cursor passes.
    bool Expect(char c)
    {
        SkipBlanks();
        if (AtEnd() || m_text[m_pos] != c)
            return Fail(m_pos);
        ++m_pos;
        return true;
    }

    // Skips from the opener at the cursor past the first terminator after it.
    bool SkipPast(std::string_view opener, std::string_view terminator)
    {
        // The search starts behind the opener, so in <!--> the opener's own dashes can't close the
        // comment.
        const size_t end = m_text.find(terminator, m_pos + opener.size());
        if (end == std::string_view::npos)
            return Fail(m_text.size());
        m_pos = end + terminator.size();
        return true;
    }

    // Comments and processing instructions, wherever they stand, are skipped.
    bool AtSkippedMarkup() const { return LookingAt("<!--") || LookingAt("<?"); }
    bool SkipMarkup() { return LookingAt("<!--") ? SkipPast("<!--", "-->") : SkipPast("<?", "?>"); }

    // Skipped markup and blanks around the document element.
    bool SkipMisc()
    {
        for (;;) {
            SkipBlanks();
            if (!AtSkippedMarkup())
                return true;
            if (!SkipMarkup())
                return false;
        }
    }

    std::string_view ReadName()
    {
        const size_t start = m_pos;
        ++m_pos;   // the caller checked the first character
        while (!AtEnd() && IsNameChar(m_text[m_pos]))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

    bool Element(TXmlElement &element, int depth)
    {
        SkipBlanks();
        if (AtEnd())
            return Fail(m_pos);
        if (m_text[m_pos] != '<' || m_pos + 1 >= m_text.size() || !IsNameStart(m_text[m_pos + 1]))
            return Fail(m_pos);
        // The root has depth 1. Each level is a nested call, so the limit bounds the use of the
        // stack.
        if (depth > TXmlParser::kMaxDepth)
            return Fail(m_pos);
        ++m_pos;
        element.Name = std::string(ReadName());

        if (!Attributes(element))
            return false;
        // Attributes succeeded, so the cursor stands on / or > and the index is valid.
        if (m_text[m_pos] == '/') {
            if (m_pos + 1 >= m_text.size() || m_text[m_pos + 1] != '>')
                return Fail(m_pos);
            m_pos += 2;
            return true;
        }
        ++m_pos;   // ">"
        SkipBlanks();
        if (!Content(element, depth))
            return false;
        // Trimming comes before decoding so that a trailing blank written as &#32; survives. Runs
        // between children have been joined by now: <a>x<b/>y</a> leaves xy in a.
        TrimEnd(element.Text);
        element.Text = XmlDecodeEntities(element.Text);
        return true;
    }

    // Reads attributes up to the "/" or ">" that ends the opening tag and
    // leaves the cursor on it.
    bool Attributes(TXmlElement &element)
    {
        // Names are views of the source text. Beyond a few attributes a set
        // keeps the repeat check linear.
        constexpr size_t kLinearScan = 16;
        std::vector<std::string_view> names;
        std::unordered_set<std::string_view> seen;
        for (;;) {
            SkipBlanks();
            if (AtEnd())
                return Fail(m_pos);
            const char c = m_text[m_pos];
            if (c == '>' || c == '/')
                return true;
            if (!IsNameStart(c))
                return Fail(m_pos);
            const size_t nameAt = m_pos;
            const std::string_view name = ReadName();
            // The 16th name copies the list into the set; from the 17th on only the set is asked,
            // and names stays at 16.
            if (names.size() < kLinearScan) {
                if (std::find(names.begin(), names.end(), name) != names.end())
                    return Fail(nameAt);
                names.push_back(name);
                if (names.size() == kLinearScan)
                    seen.insert(names.begin(), names.end());
            } else if (!seen.insert(name).second) {
                return Fail(nameAt);
            }
            if (!Expect('='))
                return false;
            SkipBlanks();
            if (AtEnd() || (m_text[m_pos] != '"' && m_text[m_pos] != '\''))
                return Fail(m_pos);
            const char quote = m_text[m_pos];
            // Only the same kind of quote ends the value, so "it's" is read whole.
            const size_t close = m_text.find(quote, m_pos + 1);
            if (close == std::string_view::npos)
                return Fail(m_text.size());
            element.Attributes.Add(std::string(name),
                                   XmlDecodeEntities(m_text.substr(m_pos + 1, close - m_pos - 1)), quote);
            m_pos = close + 1;
        }
    }

    bool Content(TXmlElement &element, int depth)
    {
        for (;;) {
            if (AtEnd())
                return Fail(m_pos);
            const char c = m_text[m_pos];
            if (c == '>')
                return Fail(m_pos);
            if (c != '<') {
                // The run stops at > as well, so that the next round reports a stray one at its
                // own offset.
                size_t end = m_text.find_first_of("<>", m_pos);
                if (end == std::string_view::npos)
                    end = m_text.size();
                element.Text.append(m_text, m_pos, end - m_pos);
                m_pos = end;
                continue;
            }
            if (m_pos + 1 < m_text.size() && IsNameStart(m_text[m_pos + 1])) {
                // The child joins the tree before it is read, so after an error the part of it
                // read so far remains.
                if (!Element(element.Elements.Add(), depth + 1))
                    return false;
            } else if (AtSkippedMarkup()) {
                if (!SkipMarkup())
                    return false;
            } else if (LookingAt("</")) {
                m_pos += 2;
                if (AtEnd() || !IsNameStart(m_text[m_pos]))
                    return Fail(m_pos);
                const size_t nameAt = m_pos;
                // The closing name must equal the opening one byte for byte, case included; blanks
                // may stand before the >.
                if (ReadName() != element.Name)
                    return Fail(nameAt);
                return Expect('>');
            } else {
                // A CDATA section ends up here too, as only comments and processing instructions
                // are skipped.
                return Fail(m_pos);
            }
        }
    }

    std::string_view m_text;
    size_t m_pos = 0;
    int32_t m_failAt = -1;
};

} // namespace

// Root exists from the start, so it can be read before the first Parse.
TXmlParser::TXmlParser()
    : Root(std::make_unique<TXmlElement>())
{
}

int32_t TXmlParser::Parse(std::string_view text)
{
    // A new root for each run: pointers into the tree that Root held before are no longer valid.
    Root = std::make_unique<TXmlElement>();
    return Reader(text).Document(*Root);
}
