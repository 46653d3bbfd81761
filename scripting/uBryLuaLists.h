// String lists and collections as scripts see them.
//
// Any program object can offer the string-list or collection members of the
// script interface (Add, Count, Items, Objects...) by implementing one of the
// interfaces below next to QObject and naming it in Q_INTERFACES; the engine
// finds it with qobject_cast. TStringList is the plain list scripts create
// with New("TStringList") and the program hands out for lists of names.
#pragma once

#include <QObject>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// A list of texts, each with an attached value (a number, a text or none).
// Index errors throw std::out_of_range with a message fit for scripts.
class IStringList
{
public:
    using TValue = std::variant<std::monostate, double, std::string>;

    virtual ~IStringList() = default;
    virtual int32_t StringCount() const = 0;
    virtual std::string String(int32_t Index) const = 0;
    virtual TValue Object(int32_t Index) const = 0;
    // Appends; returns the new entry's index.
    virtual int32_t AddString(const std::string &Text, const TValue &Value) = 0;
    virtual void ClearStrings() = 0;

    // Becomes a copy of Source's texts and attached values.
    void AssignStrings(const IStringList &Source);
};
Q_DECLARE_INTERFACE(IStringList, "KetraBry.IStringList")

// A list of items owned by the collection.
class ICollection
{
public:
    virtual ~ICollection() = default;
    virtual int32_t ItemCount() const = 0;
    virtual QObject *Item(int32_t Index) const = 0;
    // A new item, appended (Index < 0) or inserted at Index.
    virtual QObject *AddItem(int32_t Index) = 0;
};
Q_DECLARE_INTERFACE(ICollection, "KetraBry.ICollection")

// The message index errors carry: "List index out of bounds (5)".
std::string ListIndexError(int32_t Index);
// An attached value as text: a number in the program's number text, a text
// as it is, none as the empty text.
std::string StringListValueText(const IStringList::TValue &Value);

class TStringList : public QObject, public IStringList
{
    Q_OBJECT
    Q_INTERFACES(IStringList)
    Q_CLASSINFO("ClassName", "TStringList")
    Q_CLASSINFO("ClassName", "TStrings")

public:
    explicit TStringList(QObject *Parent = nullptr);

    int32_t StringCount() const override;
    std::string String(int32_t Index) const override;
    TValue Object(int32_t Index) const override;
    int32_t AddString(const std::string &Text, const TValue &Value) override;
    void ClearStrings() override { Clear(); }

    void Clear();

private:
    struct TEntry {
        std::string Text;
        TValue Value;
    };
    const TEntry &At(int32_t Index) const;
    std::vector<TEntry> FEntries;
};
