// The business table of the application script: the one place where its
// functions are listed.
//
// Each business.* function is carried out by the Part of the program that owns
// the work (the application database, the pick dialogs, printing...), which
// lives in a layer above the engine. That layer hands the engine a plain C++
// service in TBryLua::Business before RegisterMainObjects; the engine reads the
// script's arguments (texts as strings, numbers as integers rounded half to
// even, flags by Lua truth), calls the service and pushes its results. A
// function whose service is not set is not offered (business.X is nil).
//
// To add a function: a service here, its wrapper and its row in the table of
// uBryLuaBusiness.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;
class TSqlIterator;

struct TBusinessServices
{
    // DatumSplatnosti(date, kind, day) -> date: the due-date rule.
    std::function<uint32_t(uint32_t Date, int32_t Kind, int32_t Day)> DatumSplatnosti;
    // Legislativa(code, date) -> the first value of the legislation look-up
    // (as Field gives it), nil without a row: the service runs the look-up
    // and hands over its cursor (or none).
    std::function<std::unique_ptr<TSqlIterator>(const std::string &Code, uint32_t Date)> Legislativa;
    // TableCols(table) -> the table's column list without CreDat.
    std::function<std::string(const std::string &Table)> TableCols;
    // DisplayValueSettings(table, alias, counter) -> display expression, FROM
    // part, new counter; nothing when the service returns false.
    std::function<bool(const std::string &Table, const std::string &Alias, int32_t &Counter,
                       std::string &Select, std::string &From)>
        DisplayValueSettings;
    // NovaDatabaza(database object, reset-template flag) -> Boolean.
    std::function<bool(QObject *Database, bool ResetTemplate)> NovaDatabaza;
    // OpenDialog(file name, title, filter, must-exist flag) -> the chosen
    // file name, nil when none was chosen: a file-open dialog owned by the
    // main window, resizable, without a read-only box; the flag also
    // requires path and file to exist. Filter as "Text|*.txt|All|*.*".
    std::function<bool(const std::string &FileName, const std::string &Title, const std::string &Filter,
                       bool MustExist, std::string &Chosen)>
        OpenDialog;
    // LoadIcon(resource name) -> an icon object owned by the script, from the
    // program's own pictures; nil when the service gives none.
    std::function<std::unique_ptr<QObject>(const std::string &Name)> LoadIcon;
};

class TBryLua;
// Sets the functions of the business table on top of the stack.
void RegisterBusinessFunctions(TBryLua &Lua);
