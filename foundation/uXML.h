// A small, tolerant XML reader: elements, attributes and text.
//
// Reads the definition file and the other XML the program consumes into a
// tree of elements. Text stays Windows-1250 bytes throughout; there is no
// encoding declaration handling, no DTD and no writer. The reader never
// throws: Parse reports the offset where it stopped and keeps what it read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TXmlAttribute
{
public:
    std::string Name;
    std::string Value;   // entities decoded
    char Quote = '"';    // the quote that enclosed the value: ' or "
};

// An element's attributes in document order.
class TXmlAttributes
{
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    TXmlAttribute &operator[](int index) { return m_items[static_cast<size_t>(index)]; }
    const TXmlAttribute &operator[](int index) const { return m_items[static_cast<size_t>(index)]; }
    TXmlAttribute &Add(std::string name, std::string value, char quote = '"');
    void Clear() { m_items.clear(); }

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<TXmlAttribute> m_items;
};

class TXmlElement;

// The child elements of one element, in document order, owned. Elements keep
// their address for their whole life, so look-ups may hand out pointers.
class TXmlElements
{
public:
    TXmlElements() = default;
    TXmlElements(const TXmlElements &other);
    TXmlElements &operator=(const TXmlElements &other);
    TXmlElements(TXmlElements &&) noexcept = default;
    TXmlElements &operator=(TXmlElements &&) noexcept = default;
    ~TXmlElements();

    int Count() const { return static_cast<int>(m_items.size()); }
    TXmlElement *operator[](int index) { return m_items[static_cast<size_t>(index)].get(); }
    const TXmlElement *operator[](int index) const { return m_items[static_cast<size_t>(index)].get(); }

    TXmlElement &Add();                  // a new empty element at the end
    TXmlElement &Add(const TXmlElement &source);  // a copy of source at the end
    TXmlElement &Insert(int index);      // a new empty element at index
    void Delete(int index);
    void Move(int from, int to);
    void Clear();

    class iterator;
    class const_iterator;
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

private:
    void Renumber(size_t from);

    std::vector<std::unique_ptr<TXmlElement>> m_items;
};

class TXmlElement
{
public:
    TXmlElement() = default;
    TXmlElement(const TXmlElement &other) { Assign(other); }
    // Assigning copies name, text, children and attributes; the position
    // among the siblings (Index) stays the target's own.
    TXmlElement &operator=(const TXmlElement &other)
    {
        if (this != &other)
            Assign(other);
        return *this;
    }
    void Assign(const TXmlElement &other);

    int Index() const { return m_index; }

    std::string Name;
    std::string Text;        // character content, entities decoded, end trimmed
    TXmlElements Elements;
    TXmlAttributes Attributes;

private:
    friend class TXmlElements;
    int m_index = 0;
};

class TXmlElements::iterator
{
public:
    using Base = std::vector<std::unique_ptr<TXmlElement>>::iterator;
    explicit iterator(Base it) : m_it(it) {}
    TXmlElement &operator*() const { return **m_it; }
    TXmlElement *operator->() const { return m_it->get(); }
    iterator &operator++() { ++m_it; return *this; }
    bool operator==(const iterator &other) const { return m_it == other.m_it; }

private:
    Base m_it;
};

class TXmlElements::const_iterator
{
public:
    using Base = std::vector<std::unique_ptr<TXmlElement>>::const_iterator;
    explicit const_iterator(Base it) : m_it(it) {}
    const TXmlElement &operator*() const { return **m_it; }
    const TXmlElement *operator->() const { return m_it->get(); }
    const_iterator &operator++() { ++m_it; return *this; }
    bool operator==(const const_iterator &other) const { return m_it == other.m_it; }

private:
    Base m_it;
};

class TXmlParser
{
public:
    TXmlParser();

    // Replaces Root and reads Text into it. Returns -1 on success (an empty
    // Text included) or the offset in Text where reading stopped; Root then
    // holds what was read up to there.
    int32_t Parse(std::string_view text);

    // Elements nested deeper than this make Parse fail: hand-edited input
    // must not be able to exhaust the stack.
    static constexpr int kMaxDepth = 256;

    // After a successful Parse: the document element itself.
    std::unique_ptr<TXmlElement> Root;
};

// The first child named exactly name, or nullptr (also for a null element).
TXmlElement *Child(TXmlElement *element, std::string_view name);
const TXmlElement *Child(const TXmlElement *element, std::string_view name);

// Follows Child through names; nullptr as soon as a step finds nothing.
TXmlElement *Path(TXmlElement *element, std::span<const std::string_view> names);
const TXmlElement *Path(const TXmlElement *element, std::span<const std::string_view> names);
inline TXmlElement *Path(TXmlElement *element, std::initializer_list<std::string_view> names)
{
    return Path(element, std::span<const std::string_view>(names.begin(), names.size()));
}
inline const TXmlElement *Path(const TXmlElement *element, std::initializer_list<std::string_view> names)
{
    return Path(element, std::span<const std::string_view>(names.begin(), names.size()));
}

// The value of the first attribute named exactly name, or the empty text.
const std::string &AttributeValue(const TXmlAttributes &attributes, std::string_view name);
bool HasAttribute(const TXmlAttributes &attributes, std::string_view name);

// Replaces the five named entities and numeric character references; any
// other ampersand sequence is kept as written.
std::string XmlDecodeEntities(std::string_view text);
