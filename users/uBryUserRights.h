// The program's rights tree: its own rights, one right per defined table,
// and the checks guarded actions ask.
//
// Built from the definition tree (uDefinitions), so the definition file must
// be loaded first. Scripts add their own rights later (db:AddUserRight).
#pragma once

#include "uUserRights.h"

#include <string_view>

// What CheckRight shows when a right is missing (Windows-1250).
extern const char *const kNoRightText;

// Names of the program's own rights, children of "core".
namespace rights {
inline constexpr std::string_view Core = "core";
inline constexpr std::string_view UpgradeDatabase = "upgrade_database";
inline constexpr std::string_view LuaModules = "lua_modules";
inline constexpr std::string_view LockObdobie = "lock_obdobie";
inline constexpr std::string_view UnlockObdobie = "unlock_obdobie";
inline constexpr std::string_view RunSynchro = "run_synchro";
inline constexpr std::string_view EditMyUser = "edit_my_user";
// The parent of the table rights, and the four rights of each table.
inline constexpr std::string_view Menu = "menu";
inline constexpr std::string_view View = "view";
inline constexpr std::string_view Edit = "edit";
inline constexpr std::string_view Delete = "dele";
inline constexpr std::string_view Export = "expo";
} // namespace rights

class TBryUserRights : public TUserRights
{
public:
    // The program's rights; tables whose settings set NoUserRights get none.
    TBryUserRights();

    // Has(Name) of any parent; when missing, says so in an error box.
    bool CheckRight(std::string_view Name) const;

    // The table's own rights, without a message (callers give their own). A
    // table without rights of its own (NoUserRights) is not guarded.
    bool CanView(std::string_view Table) const { return CanTable(Table, rights::View); }
    bool CanEdit(std::string_view Table) const { return CanTable(Table, rights::Edit); }
    bool CanDelete(std::string_view Table) const { return CanTable(Table, rights::Delete); }
    bool CanExport(std::string_view Table) const { return CanTable(Table, rights::Export); }

private:
    void AddProgramRights();
    bool CanTable(std::string_view Table, std::string_view Kind) const;
};
