// A tree of named rights, each allowed or denied, and its text form.
//
// Rights live in one array in the order they were added and are addressed by
// their index; a right names its parent by index (-1 at the top). A right is
// granted only when it and every ancestor are allowed, so denying a parent
// denies its whole subtree.
//
// The text form lists the denied rights, separated by one blank, each as
// [parent name] "." name; the parent's name is written only when the right's
// own name is not unique ("byt.dele", ".lock_obdobie"). Texts are Windows-1250.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TRightRec {
    std::string Name;     // no blanks, no dots
    std::string Caption;  // shown in the rights editor
    int32_t Parent = -1;
    bool Allowed = true;
};

class TUserRights
{
public:
    TUserRights() = default;
    virtual ~TUserRights() = default;
    TUserRights(const TUserRights &) = default;
    TUserRights &operator=(const TUserRights &) = default;

    int32_t Count() const { return static_cast<int32_t>(FRights.size()); }
    const std::vector<TRightRec> &Rights() const { return FRights; }
    const TRightRec &Right(int32_t Index) const { return FRights.at(static_cast<size_t>(Index)); }

    // The first right named exactly Name, under Parent when Parent >= 0;
    // -1 when there is none or Name is empty.
    int32_t Find(std::string_view Name, int32_t Parent = -1) const;
    // Name under the first right named ParentName; with an empty ParentName,
    // Name under any parent. -1 when ParentName names no right.
    int32_t FindPath(std::string_view Name, std::string_view ParentName) const;

    // Adds an allowed right and returns its index; an empty Caption shows the
    // name. -1, and nothing added, when Name is empty or holds a blank or a
    // dot, when Parent is no right, or when Find(Name, Parent) exists.
    int32_t AddRight(std::string_view Name, std::string_view Caption, int32_t Parent);
    // The parent by name (the top level when none has that name).
    int32_t AddRight(std::string_view Name, std::string_view Caption, std::string_view ParentName);

    // False for an index out of range; otherwise whether the right and every
    // ancestor are allowed.
    bool Has(int32_t Index) const;
    bool Has(std::string_view Name, std::string_view ParentName) const { return Has(FindPath(Name, ParentName)); }
    bool Has(std::string_view Name, int32_t Parent) const { return Has(Find(Name, Parent)); }

    // Allows everything, then denies the rights the text lists; rights it
    // names that are not in the tree are added (so they survive a later
    // SaveForbidden).
    void LoadForbidden(std::string_view Text);
    std::string SaveForbidden() const;

    // Exactly one right has this name.
    bool IsUnique(std::string_view Name) const;
    void Assign(const TUserRights &Other) { FRights = Other.FRights; }

    void SetAllowed(int32_t Index, bool Allowed);
    void AllowAll();

private:
    std::vector<TRightRec> FRights;
};
