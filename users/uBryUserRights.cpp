/*
 * Builds the tree of user rights and answers whether an action is allowed. The constructor adds
 * the fixed program rights, then a branch made from the tables of the main database definition,
 * with the same four actions below a table. CheckRight tells the user about a refusal, while
 * CanTable only returns the answer.
 */
#include "uBryUserRights.h"

#include "uCodec.h"
#include "uDefinitions.h"
#include "uMessageBox.h"

const char *const kNoRightText = " Na túto akciu nemáte oprávnenie."_cp;

TBryUserRights::TBryUserRights()
{
    AddProgramRights();
}

void TBryUserRights::AddProgramRights()
{
    const int32_t core = AddRight(rights::Core, "Práva jadra programu"_cp, -1);
    AddRight(rights::UpgradeDatabase, "Upgrade databázy na novšiu verziu"_cp, core);
    AddRight(rights::LuaModules, "Spúštať opravné skripty Lua"_cp, core);
    AddRight(rights::LockObdobie, "Zamknúť obdobie"_cp, core);
    AddRight(rights::UnlockObdobie, "Odomknúť obdobie"_cp, core);
    AddRight(rights::RunSynchro, "Synchronizácia"_cp, core);
    AddRight(rights::EditMyUser, "Opravovať vlastný užívateľský účet"_cp, core);

    const int32_t menu = AddRight(rights::Menu, "Tabuľky programu - menu"_cp, -1);
    const TXmlElement *tables = FindTablesDef(kMainDatabase);
    // Without table definitions the menu branch stays empty, and CanTable then allows every table.
    if (!tables)
        return;
    for (const TXmlElement &table : tables->Elements) {
        const TXmlElement *settings = Child(&table, "settings");
        // CanTable finds no right for a skipped table and so allows it.
        if (settings && DefIsTrue(AttributeValue(settings->Attributes, "NoUserRights")))
            continue;
        const int32_t right = AddRight(table.Name, DefCaption(&table, false), menu);
        // A negative index cannot serve as parent here: -1 is what the top-level rights are added
        // with.
        if (right < 0)
            continue;
        AddRight(rights::View, "Zobraziť"_cp, right);
        AddRight(rights::Edit, "Pridať a opravovať záznamy"_cp, right);
        AddRight(rights::Delete, "Mazať záznamy"_cp, right);
        AddRight(rights::Export, "Exportovať"_cp, right);
    }
}

bool TBryUserRights::CheckRight(std::string_view Name) const
{
    if (Has(Name, -1))
        return true;
    ErrorBox(kNoRightText, "Chyba");
    return false;
}

bool TBryUserRights::CanTable(std::string_view Table, std::string_view Kind) const
{
    // The table's right is the one under "menu": a program right of the same
    // name ("menu" itself, say) comes first in the array.
    const int32_t menu = Find(rights::Menu, -1);
    const int32_t table = menu < 0 ? -1 : Find(Table, menu);
    if (table < 0)
        return true;
    // The same Kind names repeat under the tables, so the search is limited to this one.
    return Has(Find(Kind, table));
}
