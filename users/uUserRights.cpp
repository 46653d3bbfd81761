/*
 * Stores the rights as a flat array whose parent links form a tree, and converts the denied ones
 * to and from text. AddRight accepts only a parent that is already in the array, and nothing here
 * removes or reorders entries, so indexes stay valid until Assign replaces the array. Has relies
 * on that order to walk up to the root. Lookups scan from the front, so among equal names the one
 * added first is found.
 */
#include "uUserRights.h"

// A negative Parent means any parent, not the top level only.
int32_t TUserRights::Find(std::string_view Name, int32_t Parent) const
{
    if (Name.empty())
        return -1;
    for (int32_t i = 0; i < Count(); ++i) {
        const TRightRec &r = FRights[static_cast<size_t>(i)];
        if (r.Name == Name && (Parent < 0 || r.Parent == Parent))
            return i;
    }
    return -1;
}

int32_t TUserRights::FindPath(std::string_view Name, std::string_view ParentName) const
{
    if (ParentName.empty())
        return Find(Name, -1);
    // A parent that is not there has no children: falling back to any parent
    // would answer for another table's right of the same name.
    const int32_t parent = Find(ParentName, -1);
    return parent < 0 ? -1 : Find(Name, parent);
}

// With "view" already under one table, AddRight("view", ..., -1) fails, while adding it under
// another table works. A top-level right is therefore the first of its name in the array.
int32_t TUserRights::AddRight(std::string_view Name, std::string_view Caption, int32_t Parent)
{
    if (Name.empty() || Name.find_first_of(" .") != std::string_view::npos)
        return -1;
    if (Parent < 0)
        Parent = -1;
    else if (Parent >= Count())
        return -1;
    // Under a parent the name must be new there; at the top level, new anywhere.
    if (Find(Name, Parent) >= 0)
        return -1;
    FRights.push_back({std::string(Name), std::string(Caption.empty() ? Name : Caption), Parent, true});
    return Count() - 1;
}

int32_t TUserRights::AddRight(std::string_view Name, std::string_view Caption, std::string_view ParentName)
{
    return AddRight(Name, Caption, Find(ParentName, -1));
}

// Each step goes to a smaller index until -1. A right whose own flag is set is still refused when
// a grandparent is denied.
bool TUserRights::Has(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        return false;
    // Parents always come before their children, so this walk ends.
    for (int32_t i = Index; i >= 0; i = FRights[static_cast<size_t>(i)].Parent) {
        if (!FRights[static_cast<size_t>(i)].Allowed)
            return false;
    }
    return true;
}

void TUserRights::LoadForbidden(std::string_view Text)
{
    AllowAll();
    std::string segment;
    std::string parent;
    // Closes one entry at a blank or at the end of the text; an empty name, as between two blanks,
    // is ignored. For "byt.dele .lock_obdobie" the first call has parent "byt" and name "dele",
    // the second an empty parent and "lock_obdobie".
    auto entry = [&] {
        const std::string name = std::move(segment);
        segment.clear();
        if (!name.empty()) {
            int32_t index = FindPath(name, parent);
            if (index < 0) {
                // A missing parent is added first, as an allowed top-level right; otherwise the
                // new right would land at the top level itself. Only the named right is denied.
                if (!parent.empty() && Find(parent, -1) < 0)
                    AddRight(parent, "", -1);
                index = AddRight(name, "", parent);
            }
            if (index >= 0)
                FRights[static_cast<size_t>(index)].Allowed = false;
        }
        parent.clear();
    };
    for (char c : Text) {
        if (c == '.') {
            parent = std::move(segment);
            segment.clear();
        } else if (c == ' ') {
            entry();
        } else {
            segment.push_back(c);
        }
    }
    // The last entry has no blank after it to close it.
    entry();
}

std::string TUserRights::SaveForbidden() const
{
    std::string text;
    for (const TRightRec &r : FRights) {
        if (r.Allowed)
            continue;
        // Under a denied parent the right is denied anyway.
        if (r.Parent >= 0 && !FRights[static_cast<size_t>(r.Parent)].Allowed)
            continue;
        if (!text.empty())
            text.push_back(' ');
        if (r.Parent >= 0 && !IsUnique(r.Name))
            text += FRights[static_cast<size_t>(r.Parent)].Name;
        // The dot is written even without a parent name. For a top-level right with a repeated
        // name that is enough, as LoadForbidden finds the first one added.
        text.push_back('.');
        text += r.Name;
    }
    return text;
}

bool TUserRights::IsUnique(std::string_view Name) const
{
    int found = 0;
    for (const TRightRec &r : FRights) {
        if (r.Name == Name && ++found > 1)
            return false;
    }
    return found == 1;
}

// Changes only the right's own flag; descendants keep theirs. An index out of range is ignored.
void TUserRights::SetAllowed(int32_t Index, bool Allowed)
{
    if (Index >= 0 && Index < Count())
        FRights[static_cast<size_t>(Index)].Allowed = Allowed;
}

void TUserRights::AllowAll()
{
    for (TRightRec &r : FRights)
        r.Allowed = true;
}
