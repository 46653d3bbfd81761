// TBryLua: the application's script engine and everything it offers the
// application script (bry.lua) and repair scripts.
//
// One engine lives for the whole run (BryLua). Init gives it the libraries and
// the application database (global db), LoadScript runs a signed script, and
// RegisterMainObjects adds the main window, the settings and the business
// functions. The program asks the script for event handlers with GetEvent and
// builds its trees from script tables with BuildTree.
//
// Objects reach scripts through the object bridge (uCustomLuaExt). A database
// or result table a script should see must be a QObject as well as a
// TSqlDatabase or TSqlCustomTable (for example class TBryDatabase : public
// QObject, public TSqliteDatabase); the engine finds the database side with
// dynamic_cast. Results of db:table are TLuaSqlTable objects owned by the
// script.
//
// Errors: every failure of a script run goes to SetError, which records it and,
// while ShowErrors, shows it in a "Lua chyba" box (uMessageBox).
#pragma once

#include "uBryLuaBusiness.h"
#include "uCustomLuaExt.h"
#include "uDatabase.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// Texts of this engine.
extern const char *const kBryLuaCaption;          // "Lua chyba"
extern const char *const kBryLuaRunError;         // "Počas behu rozšírenia aplikácie Lua sa vyskytla chyba:"
extern const char *const kBryLuaInitFailed;       // "Nepodarilo sa inicializovať rozšírenie aplikácie Lua: "
extern const char *const kBryLuaBadClassName;     // "Meno triedy \"%1\" nie je platné. ..."
extern const char *const kBryLuaBadArguments;     // "Funkcia má nesprávne parametre."
extern const char *const kBryLuaSqlFunctionFailed; // "Sql funkciu sa nepodarilo spustiť."

// The result of db:table: a query result owned by the script.
class TLuaSqlTable : public QObject, public TSqlTable
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TSqlTable")
    Q_PROPERTY(std::string Sql READ Sql)

public:
    TLuaSqlTable() = default;
};

// Image indices of BuildTree nodes, kept in the items' data under these roles
// (-1: none yet); the trees' owners map them onto their icons.
inline constexpr int TreeImageRole = Qt::UserRole + 100;
inline constexpr int TreeSelectedImageRole = Qt::UserRole + 101;
int TreeImageIndex(const QTreeWidgetItem *Item);
int TreeSelectedIndex(const QTreeWidgetItem *Item);
void SetTreeImageIndex(QTreeWidgetItem *Item, int Index);
void SetTreeSelectedIndex(QTreeWidgetItem *Item, int Index);

// The owner of an object created for a script: it frees the object (see
// SetLuaOwner); for other objects their QObject parent.
QObject *LuaOwner(const QObject *Object);
// Makes Owner free Object when Owner goes (without making it Object's parent,
// which for a control would show it inside the owner).
void SetLuaOwner(QObject *Object, QObject *Owner);

class TBryLua : public TCustomLuaExt
{
public:
    TBryLua();
    ~TBryLua() override;

    bool ShowErrors = false;
    // May change whether the run starts / the run's result.
    std::function<void(TBryLua *Sender, bool &Allow)> OnBeforeRun;
    std::function<void(TBryLua *Sender, bool &Result)> OnAfterRun;

    bool BeforeRun() override;
    bool AfterRun(bool Success) override;
    void SetError(const std::string &Text) override;
    int SetMember(QObject *Object, const std::string &Name) override;
    bool GetMember(QObject *Object, const std::string &Name) override;
    int SetPropValue(QObject *Instance, const QMetaProperty &Property, TPropKind Kind,
                     QMetaType TypeInfo) override;

    // Libraries and globals: string.expand/utf8/utf8decode, date, obdobie,
    // os.glob, string.distance, db (Database: a QObject that is a
    // TSqlDatabase, or none), MessageBox, isnan, isinfinity, an empty
    // business table and progress. Sets ShowErrors.
    void Init(QObject *Database);
    // Runs a signed script file. An unreadable or unsigned file shows
    // "Nepodarilo sa inicializovať rozšírenie aplikácie Lua: " + ChunkName.
    bool LoadScript(const std::string &FileName, const std::string &ChunkName);
    // Globals Settings and FrmMain, New (its components are owned by
    // MainForm) and the business functions (see Business).
    void RegisterMainObjects(QObject *Settings, QObject *MainForm);
    // Installs the run hooks on OnBeforeRun/OnAfterRun: the outermost run
    // ends the progress levels and rolls back the transactions of db that
    // the script left open.
    void InstallRunHooks();

    // True with the script's handler on top of the stack; the caller pushes
    // the event's arguments and calls it with Call. False: stack unchanged.
    bool GetEvent(std::string_view Name, std::string_view Kind, std::string_view Event);

    // Called for each new node; the entry's value table is on top of the
    // stack meanwhile (read its fields, leave the stack as found). False
    // deletes the node; Stop keeps its own entries out.
    using TTreeFilter = std::function<bool(QObject *Form, QTreeWidgetItem *Node, const std::string &Key, bool &Stop)>;
    // Fills Tree from the table the global function FunctionName returns.
    bool BuildTree(QTreeWidget *Tree, std::string_view FunctionName, const TTreeFilter &Filter, QObject *Form);

    // The business functions' carriers, filled by the layers that own them
    // before RegisterMainObjects (uBryLuaBusiness.h).
    TBusinessServices Business;
    // Creates the business table's functions for the services set now.
    void RegisterBusiness();

    // Members of classes from higher layers (record editors, settings,
    // browsers...), tried after the engine's own and before the published
    // properties. A reader pushes the value and returns true; a writer
    // returns a TSetMemberResult, smNotFound to pass.
    using TMemberReader = std::function<bool(TBryLua &Lua, QObject *Object, const std::string &Name)>;
    using TMemberWriter = std::function<int(TBryLua &Lua, QObject *Object, const std::string &Name)>;
    void AddMemberReader(TMemberReader Reader);
    void AddMemberWriter(TMemberWriter Writer);

    // The classes New creates, by script class name (ASCII case ignored). A
    // component is created with the main window as owner; any other object
    // belongs to the script that made it.
    using TClassFactory = std::function<QObject *(QObject *Owner)>;
    static void RegisterClass(const std::string &Name, bool Component, TClassFactory Create);
    // Created without a parent; New hands a component to its owner.
    template <class T>
    static void RegisterClass(bool Component)
    {
        RegisterClass(LuaClassName(&T::staticMetaObject), Component, [](QObject *) -> QObject * { return new T(); });
    }

    QObject *DatabaseObject() const { return FDatabase; }
    TSqlDatabase *Database() const;
    QObject *MainForm() const { return FMainForm; }

    // Pushes a value of a row or cursor as scripts see it: numbers, text and
    // blob as strings, null as false.
    void PushSqlValue(const TSqlData &Data, int32_t Column);

    static TBryLua *FromState(lua_State *L);

private:
    friend class TBryLuaPrivate;

    bool GetAppMember(QObject *Object, const std::string &Name);
    int SetAppMember(QObject *Object, const std::string &Name);
    void RegisterSqlFunction(lua_State *L);
    // Slot: the function's integer registry slot (LUA_NOREF: none). Sqlite:
    // the database is SQLite's, whose arguments carry their length.
    void DispatchSqlFunction(TSqlFunctionContext *Context, TSqlDatabase *Database, int Slot,
                             int32_t ArgCount, bool Sqlite) noexcept;
    int AddTreeEntries(QTreeWidgetItem *Parent, const TTreeFilter &Filter, QObject *Form,
                       std::vector<const void *> &Path);

    QPointer<QObject> FDatabase;
    QPointer<QObject> FMainForm;
    std::vector<TMemberReader> FMemberReaders;
    std::vector<TMemberWriter> FMemberWriters;
    // Cleared when the engine goes, so SQL functions registered on a longer
    // living database fail cleanly instead of reaching a dead engine.
    std::shared_ptr<TBryLua *> FAlive;

    // Run hooks.
    int FHookDepth = 0;
    bool FProgressWasIdle = false;
    bool FNoTransaction = false;
};

// The application's engine, created and owned by the start-up.
extern TBryLua *BryLua;
