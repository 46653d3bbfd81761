/*
 * Joins the Lua interpreter to the program: scripts get globals, objects and their members, and
 * the program gets event handlers, trees and SQL functions back from scripts. A script's call
 * reaches a ...Body function through a trampoline; the body finds its engine from the lua_State
 * and, for a member function, the object in stack slot 1. Member reads and writes try the built-in
 * names, then the registered readers or writers, then the base class; reads end with a search for
 * a child of that name. Init publishes the helpers and the database, and RegisterMainObjects adds
 * the main form that New uses as owner. The class table behind New is shared by all engines, while
 * run hooks, readers and writers belong to one.
 */
#include "uBryLua.h"

#include "uBryLuaLists.h"
#include "uCheckValue.h"
#include "uCodec.h"
#include "uCoreRoutines.h"
#include "uFrmLua.h"
#include "uMessageBox.h"
#include "uParsingMisc.h"
#include "uProgress.h"
#include "uSqLite.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>

const char *const kBryLuaCaption = "Lua chyba";
const char *const kBryLuaRunError = "Počas behu rozšírenia aplikácie Lua sa vyskytla chyba:"_cp;
const char *const kBryLuaInitFailed = "Nepodarilo sa inicializovať rozšírenie aplikácie Lua: "_cp;
const char *const kBryLuaBadClassName = "Meno triedy \"%1\" nie je platné. Objekt nemôže byť vytvorený."_cp;
const char *const kBryLuaBadArguments = "Funkcia má nesprávne parametre."_cp;
const char *const kBryLuaSqlFunctionFailed = "Sql funkciu sa nepodarilo spustiť."_cp;

TBryLua *BryLua = nullptr;

namespace {

// Deeper script tables are not followed: a table that contains itself would
// otherwise never end.
constexpr int kMaxTreeDepth = 64;
// Dynamic property that records an owner apart from the Qt parent; see LuaOwner.
constexpr const char *kOwnerProperty = "bryOwner";

// Throws when the state belongs to no engine or to one of another class, as FromState then gives
// null.
TBryLua &Engine(lua_State *L)
{
    TBryLua *engine = TBryLua::FromState(L);
    if (!engine)
        throw ELuaError("script interface without engine");
    return *engine;
}

// The object argument at Index as a T: raises "Objekt nie je priradený." for
// nil, a non-object or an object of another class.
template <class T>
T *Arg(lua_State *L, int Index)
{
    // dynamic_cast does not need Q_OBJECT in T, so interfaces such as IStringList work as well.
    T *object = dynamic_cast<T *>(Engine(L).ToObjectChecked(Index));
    if (!object)
        throw ELuaError(kLuaNotAssigned);
    return object;
}

// A missing or non-numeric argument reads as 0, because lua_tonumber gives 0 for it. The value
// passes through a lua_Number, by default a double, so integers beyond 2^53 may already be
// rounded.
int64_t ArgInt64(lua_State *L, int Index)
{
    return LuaRoundInt64(lua_tonumber(L, Index));
}

struct TMemberFunction {
    const char *Name;
    lua_CFunction Function;
};

// Linear search with exact case; nullptr lets GetAppMember go on to its other names.
template <std::size_t N>
lua_CFunction FindFunction(const TMemberFunction (&Table)[N], const std::string &Name)
{
    for (const TMemberFunction &f : Table) {
        if (Name == f.Name)
            return f.Function;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Globals

int MessageBoxBody(lua_State *L)
{
    const int result = MessageBox(nullptr, LuaToString(L, 1), LuaToString(L, 2),
                                  static_cast<unsigned>(LuaToInteger(L, 3)));
    lua_pushnumber(L, result);
    return 1;
}

int IsNanBody(lua_State *L)
{
    lua_pushboolean(L, std::isnan(lua_tonumber(L, 1)));
    return 1;
}

int IsInfinityBody(lua_State *L)
{
    lua_pushboolean(L, std::isinf(lua_tonumber(L, 1)));
    return 1;
}

int StringExpandBody(lua_State *L)
{
    // Argument 1 is the pattern, argument 2 the first value. Counting by lua_gettop keeps a nil
    // between two values in its place.
    const int top = lua_gettop(L);
    std::vector<std::string> values;
    for (int i = 2; i <= top; ++i)
        values.push_back(LuaToString(L, i));
    Engine(L).PushString(ExpandString(LuaToString(L, 1), values));
    return 1;
}

int StringUtf8Body(lua_State *L)
{
    Engine(L).PushString(AnsiToUtf8(LuaToString(L, 1)));
    return 1;
}

int StringUtf8DecodeBody(lua_State *L)
{
    Engine(L).PushString(Utf8ToAnsi(LuaToString(L, 1)));
    return 1;
}

int ProgressInitBody(lua_State *L)
{
    const int32_t max = LuaToInteger(L, 1);
    const std::string text = LuaToString(L, 2);
    // Lets the progress window paint before the work starts.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    Progress.BeginProgress(max, text);
    return 0;
}

int ProgressStepBody(lua_State *L)
{
    // Only a real string changes the text; a number, which lua_isstring would accept too, is
    // ignored.
    if (lua_type(L, 1) == LUA_TSTRING)
        Progress.SetText(LuaToString(L, 1));
    lua_pushboolean(L, Progress.Step(1));
    return 1;
}

int ProgressDoneBody(lua_State *)
{
    Progress.EndProgress();
    return 0;
}

// The classes New can create.
struct TClassEntry {
    // The spelling as registered; the map key is the lower-case form.
    std::string Name;
    // True for classes whose objects get the main form as owner.
    bool Component;
    TBryLua::TClassFactory Create;
};

// A function-local static, because RegisterClass may be called before the first engine exists.
std::map<std::string, TClassEntry> &Classes()
{
    static std::map<std::string, TClassEntry> classes;
    return classes;
}

int NewBody(lua_State *L)
{
    TBryLua &lua = Engine(L);
    const std::string name = LuaToString(L, 1);
    // Keys are stored in lower case, so New("tstringlist") finds TStringList too.
    const auto it = Classes().find(AsciiLowerCase(name));
    if (it == Classes().end())
        throw ELuaError(ExpandString(kBryLuaBadClassName, {name}));
    const TClassEntry &entry = it->second;
    // Null for a class that is no component, and also for a component while no main form is known;
    // both then take the script-owned branch below.
    QObject *owner = entry.Component ? lua.MainForm() : nullptr;
    if (owner) {
        QObject *object = entry.Create(owner);
        // A factory may leave the object without a parent: TFrmLua gets none when the owner is not
        // a widget. Tying it to the owner here still frees it with the owner.
        if (object && !object->parent())
            SetLuaOwner(object, owner);
        lua.PushObject(object);
    } else {
        // Without an owner nobody else would ever free it: the script does.
        lua.PushOwnedObject(std::unique_ptr<QObject>(entry.Create(nullptr)));
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Members of any object and of controls and forms

int ClassNameIsBody(lua_State *L)
{
    QObject *object = Engine(L).ToObjectChecked(1);
    lua_pushboolean(L, LuaClassNameIs(object->metaObject(), LuaToString(L, 2)));
    return 1;
}

// Climbs to the topmost widget and returns it whatever its class. Only a control without any
// parent has to be a dialog or main window itself; otherwise it has no form and the script gets a
// null object.
QWidget *ParentForm(QWidget *Control)
{
    QWidget *top = Control;
    while (top->parentWidget())
        top = top->parentWidget();
    if (top != Control || qobject_cast<QDialog *>(top) || qobject_cast<QMainWindow *>(top))
        return top;
    return nullptr;
}

int SetFocusBody(lua_State *L)
{
    QWidget *control = Arg<QWidget>(L, 1);
    // isHidden stays false for a control that is out of sight only because its page is behind; the
    // walk below brings that page up.
    if (!control->isEnabled() || control->isHidden())
        return 0;
    // Every page on the way up comes to the front first.
    for (QWidget *p = control->parentWidget(); p; p = p->parentWidget()) {
        // A QTabWidget keeps its pages in an inner QStackedWidget. The walk meets that stack first
        // and passes over it, so the page is changed through the tab widget and the tab bar
        // follows.
        if (auto *tabs = qobject_cast<QTabWidget *>(p)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->widget(i) == control || tabs->widget(i)->isAncestorOf(control))
                    tabs->setCurrentIndex(i);
            }
        } else if (auto *stack = qobject_cast<QStackedWidget *>(p);
                   stack && !qobject_cast<QTabWidget *>(stack->parentWidget())) {
            for (int i = 0; i < stack->count(); ++i) {
                if (stack->widget(i) == control || stack->widget(i)->isAncestorOf(control))
                    stack->setCurrentIndex(i);
            }
        }
    }
    // Asked for last, when the pages around the control are already in front.
    control->setFocus(Qt::OtherFocusReason);
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        edit->selectAll();
    return 0;
}

// Windows messages have no meaning here; scripts get the "not handled" answer.
int PerformBody(lua_State *L)
{
    // Called only for its check: a nil or a non-widget still raises the script error.
    Arg<QWidget>(L, 1);
    lua_pushnumber(L, 0);
    return 1;
}

int ShowModalBody(lua_State *L)
{
    QDialog *form = Arg<QDialog>(L, 1);
    // A form closed without a modal result (Esc, its close box) answers Cancel.
    const int result = form->exec();
    // QDialog::Rejected is 0, so the script gets 2 (IDCANCEL) for it; other results pass
    // unchanged, such as 1 for an accepted dialog.
    lua_pushnumber(L, result == QDialog::Rejected ? IDCANCEL : result);
    return 1;
}

// Leaves one table on the stack, from object name to object. Only direct children are listed;
// unnamed ones have no key and are skipped, and of two with the same name the later one wins.
void PushControls(TBryLua &Lua, QWidget *Control)
{
    lua_State *L = Lua.State;
    LuaReserve(L, 4);
    lua_newtable(L);
    for (QObject *child : Control->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->objectName().isEmpty())
            continue;
        Lua.PushString(cp1250::FromQString(widget->objectName()));
        Lua.PushObject(widget);
        lua_rawset(L, -3);
    }
}

// ---------------------------------------------------------------------------
// Database functions

int DbTableBody(lua_State *L)
{
    TSqlDatabase *database = Arg<TSqlDatabase>(L, 1);
    // From PushOwnedObject on the result table belongs to the script, not to this function or the
    // database.
    std::unique_ptr<TLuaSqlTable> table = database->QueryTable<TLuaSqlTable>(LuaToString(L, 2));
    Engine(L).PushOwnedObject(std::move(table));
    return 1;
}

int DbExecBody(lua_State *L)
{
    lua_pushboolean(L, Arg<TSqlDatabase>(L, 1)->Execute(LuaToString(L, 2)));
    return 1;
}

int DbBeginBody(lua_State *L)
{
    lua_pushboolean(L, Arg<TSqlDatabase>(L, 1)->BeginTransaction());
    return 1;
}

int DbCommitBody(lua_State *L)
{
    Arg<TSqlDatabase>(L, 1)->Commit();
    return 0;
}

int DbRollbackBody(lua_State *L)
{
    Arg<TSqlDatabase>(L, 1)->Rollback();
    return 0;
}

int DbFinishBody(lua_State *L)
{
    // In Lua only nil and false are false, so finish() passes false but finish(0) passes true.
    Arg<TSqlDatabase>(L, 1)->EndTransaction(lua_toboolean(L, 2) != 0);
    return 0;
}

int DbLockRowBody(lua_State *L)
{
    lua_pushboolean(L, Arg<TSqlDatabase>(L, 1)->LockRow(LuaToString(L, 2), ArgInt64(L, 3)));
    return 1;
}

int DbUnlockRowBody(lua_State *L)
{
    lua_pushboolean(L, Arg<TSqlDatabase>(L, 1)->UnlockRow(LuaToString(L, 2), ArgInt64(L, 3)));
    return 1;
}

int DbLockTableBody(lua_State *L)
{
    lua_pushboolean(L, Arg<TSqlDatabase>(L, 1)->LockTable(LuaToString(L, 2)));
    return 1;
}

int DbUnlockTableBody(lua_State *L)
{
    lua_pushboolean(L, Arg<TSqlDatabase>(L, 1)->UnlockTable(LuaToString(L, 2)));
    return 1;
}

// Declared early because the table below names it, while its body needs TBryLuaPrivate, defined
// further down.
int DbFuncBody(lua_State *L);

int DbAssignBody(lua_State *L)
{
    TSqlDatabase *database = Arg<TSqlDatabase>(L, 1);
    database->Assign(*Arg<TSqlDatabase>(L, 2));
    return 0;
}

// Names match with exact case: "begin", but "Assign". The bodies may throw ELuaError, so they are
// entered through LuaTrampoline, not as bare Lua functions.
const TMemberFunction kDatabaseFunctions[] = {
    {"table", LuaTrampoline<DbTableBody>},
    {"exec", LuaTrampoline<DbExecBody>},
    {"begin", LuaTrampoline<DbBeginBody>},
    {"commit", LuaTrampoline<DbCommitBody>},
    {"rollback", LuaTrampoline<DbRollbackBody>},
    {"finish", LuaTrampoline<DbFinishBody>},
    {"lockrow", LuaTrampoline<DbLockRowBody>},
    {"locktable", LuaTrampoline<DbLockTableBody>},
    {"unlockrow", LuaTrampoline<DbUnlockRowBody>},
    {"unlocktable", LuaTrampoline<DbUnlockTableBody>},
    {"func", LuaTrampoline<DbFuncBody>},
    {"Assign", LuaTrampoline<DbAssignBody>},
};

// ---------------------------------------------------------------------------
// Result table functions

int TableFirstBody(lua_State *L)
{
    lua_pushboolean(L, Arg<TSqlCustomTable>(L, 1)->First());
    return 1;
}

int TableLastBody(lua_State *L)
{
    lua_pushboolean(L, Arg<TSqlCustomTable>(L, 1)->Last());
    return 1;
}

int TableNextBody(lua_State *L)
{
    lua_pushboolean(L, Arg<TSqlCustomTable>(L, 1)->Next());
    return 1;
}

int TablePreviousBody(lua_State *L)
{
    lua_pushboolean(L, Arg<TSqlCustomTable>(L, 1)->Prior());
    return 1;
}

int TableSeekBody(lua_State *L)
{
    TSqlCustomTable *table = Arg<TSqlCustomTable>(L, 1);
    const int64_t index = ArgInt64(L, 2);
    // The range is checked before the cast: 4294967296 would otherwise wrap to 0 and silently move
    // to the first row.
    lua_pushboolean(L, index >= 0 && index <= UINT32_MAX && table->MoveTo(static_cast<uint32_t>(index)));
    return 1;
}

int TableFieldBody(lua_State *L)
{
    TBryLua &lua = Engine(L);
    TSqlCustomTable *table = Arg<TSqlCustomTable>(L, 1);
    const TSqlCustomRow *row = table->Row();
    // Only a real number is a column index, counted from 0; anything else is looked up as a column
    // name, so "2" means a column called 2.
    const int32_t column = lua_type(L, 2) == LUA_TNUMBER ? LuaToInteger(L, 2) : table->ColumnIndex(LuaToString(L, 2));
    // No current row, or a column outside the row, gives nil and not an error.
    if (!row || column < 0 || column >= row->ColumnCount())
        lua.PushNil();
    else
        lua.PushSqlValue(*row, column);
    return 1;
}

int TableColBody(lua_State *L)
{
    TBryLua &lua = Engine(L);
    TSqlCustomTable *table = Arg<TSqlCustomTable>(L, 1);
    // The column counts from 0, while the rows in the resulting table count from 1.
    const int32_t column = LuaToInteger(L, 2);
    if (column < 0 || column >= table->ColumnCount()) {
        lua.PushNil();
        return 1;
    }
    LuaReserve(L, 4);
    // The size is only a hint to Lua. Capped at 16777216, it fits an int and keeps the first
    // allocation bounded; further rows still go in.
    lua_createtable(L, static_cast<int>(std::min<uint32_t>(table->RowCount(), 1u << 24)), 0);
    int key = 0;
    // Uses the table's own cursor and leaves it past the last row, so a script that needs a
    // current row afterwards has to move there again.
    for (table->First(); !table->Eof(); table->Next()) {
        const TSqlCustomRow *row = table->Row();
        if (column < row->ColumnCount())
            lua.PushSqlValue(*row, column);
        else
            lua.PushNil();
        // The key advances even for a nil, so entry k belongs to the k-th row.
        lua_rawseti(L, -2, ++key);
    }
    return 1;
}

// The iterator of each: one call gives one row as separate values, with the table object kept in
// upvalue 1.
int TableEachStepBody(lua_State *L)
{
    TBryLua &lua = Engine(L);
    LuaReserve(L, 1);
    // The upvalue is copied to the stack for ToObject to read, and popped again so that only the
    // row's values are left as results.
    lua_pushvalue(L, lua_upvalueindex(1));
    auto *table = dynamic_cast<TSqlCustomTable *>(lua.ToObject(-1));
    lua_pop(L, 1);
    // Returning no value gives the generic for loop a nil, which ends it.
    if (!table || table->Eof())
        return 0;
    const TSqlCustomRow *row = table->Row();
    const int count = row->ColumnCount();
    LuaReserve(L, count + 1);
    for (int i = 0; i < count; ++i)
        lua.PushSqlValue(*row, i);
    // The cursor moves on before the loop body runs. Inside the loop, Field or Row on the same
    // table therefore read the following row, or none after the last; the current row is in the
    // loop variables.
    table->Next();
    return count;
}

int TableEachBody(lua_State *L)
{
    // Every each starts at the first row. The cursor belongs to the table, not to the loop, so two
    // nested loops over the same table move each other.
    Arg<TSqlCustomTable>(L, 1)->First();
    LuaReserve(L, 2);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, LuaTrampoline<TableEachStepBody>, 1);
    return 1;
}

const TMemberFunction kTableFunctions[] = {
    {"First", LuaTrampoline<TableFirstBody>},
    {"Last", LuaTrampoline<TableLastBody>},
    {"Seek", LuaTrampoline<TableSeekBody>},
    {"Next", LuaTrampoline<TableNextBody>},
    {"Previous", LuaTrampoline<TablePreviousBody>},
    {"Field", LuaTrampoline<TableFieldBody>},
    {"Col", LuaTrampoline<TableColBody>},
    {"each", LuaTrampoline<TableEachBody>},
};

// The current row keyed by column name (ByName) or number from 1.
void PushRow(TBryLua &Lua, const TSqlCustomTable &Table, bool ByName)
{
    const TSqlCustomRow *row = Table.Row();
    if (!row) {
        Lua.PushNil();
        return;
    }
    lua_State *L = Lua.State;
    const int32_t count = row->ColumnCount();
    LuaReserve(L, 4);
    // Room for the hash part with names, for the array part with numbers. With names, two columns
    // of equal name share one key and the later value stays.
    lua_createtable(L, ByName ? 0 : count, ByName ? count : 0);
    for (int32_t i = 0; i < count; ++i) {
        if (ByName) {
            Lua.PushString(Table.ColumnName(i));
            Lua.PushSqlValue(*row, i);
            lua_rawset(L, -3);
        } else {
            Lua.PushSqlValue(*row, i);
            lua_rawseti(L, -2, i + 1);
        }
    }
}

// ---------------------------------------------------------------------------
// String lists and collections

int ListAddBody(lua_State *L)
{
    IStringList *list = Arg<IStringList>(L, 1);
    IStringList::TValue value;
    // Only a number is kept with the string; other types leave the value as default-constructed.
    if (lua_type(L, 3) == LUA_TNUMBER)
        value = lua_tonumber(L, 3);
    lua_pushnumber(L, list->AddString(LuaToString(L, 2), value));
    return 1;
}

int ListObjectsBody(lua_State *L)
{
    IStringList *list = Arg<IStringList>(L, 1);
    const int32_t index = LuaToInteger(L, 2);
    if (index < 0) {
        lua_pushnil(L);
        return 1;
    }
    const IStringList::TValue value = list->Object(index);
    const double *number = std::get_if<double>(&value);
    // An entry whose value is not a number answers 0 here; ObjectAsString gives it as text.
    lua_pushnumber(L, number ? *number : 0);
    return 1;
}

int ListObjectAsStringBody(lua_State *L)
{
    IStringList *list = Arg<IStringList>(L, 1);
    Engine(L).PushString(StringListValueText(list->Object(LuaToInteger(L, 2))));
    return 1;
}

int ListItemsBody(lua_State *L)
{
    IStringList *list = Arg<IStringList>(L, 1);
    Engine(L).PushString(list->String(LuaToInteger(L, 2)));
    return 1;
}

int ListAssignBody(lua_State *L)
{
    Arg<IStringList>(L, 1)->AssignStrings(*Arg<IStringList>(L, 2));
    return 0;
}

const TMemberFunction kStringListFunctions[] = {
    {"Assign", LuaTrampoline<ListAssignBody>},
    {"Add", LuaTrampoline<ListAddBody>},
    {"Objects", LuaTrampoline<ListObjectsBody>},
    {"ObjectAsString", LuaTrampoline<ListObjectAsStringBody>},
    {"Items", LuaTrampoline<ListItemsBody>},
};

int CollectionAddBody(lua_State *L)
{
    ICollection *collection = Arg<ICollection>(L, 1);
    // -1 tells AddItem that the script gave no position.
    const int32_t index = lua_type(L, 2) == LUA_TNUMBER ? LuaToInteger(L, 2) : -1;
    Engine(L).PushObject(collection->AddItem(index));
    return 1;
}

int CollectionItemsBody(lua_State *L)
{
    ICollection *collection = Arg<ICollection>(L, 1);
    Engine(L).PushObject(collection->Item(LuaToInteger(L, 2)));
    return 1;
}

const TMemberFunction kCollectionFunctions[] = {
    {"Add", LuaTrampoline<CollectionAddBody>},
    {"Items", LuaTrampoline<CollectionItemsBody>},
};

// Makes the SQL function call fail with Text.
void FailSqlFunction(TSqlDatabase *Database, TSqlFunctionContext *Context, const char *Text)
{
    Database->ResultError(Context, Text);
}

// Restores the stack height when C++ code leaves early.
class TStackGuard
{
public:
    // Notes the height on entry; the destructor cuts the stack back to it on return and on
    // exception. Whatever was pushed meanwhile is lost, so this suits only functions that leave
    // nothing on the stack, which is why GetEvent restores the height by hand.
    explicit TStackGuard(lua_State *L) : FL(L), FTop(lua_gettop(L)) {}
    ~TStackGuard() { lua_settop(FL, FTop); }
    TStackGuard(const TStackGuard &) = delete;
    TStackGuard &operator=(const TStackGuard &) = delete;

private:
    lua_State *FL;
    int FTop;
};

// Puts back the state it found instead of switching updates on, so a caller that had them off
// keeps them off.
class TUpdatesOff
{
public:
    explicit TUpdatesOff(QWidget *W) : FW(W), FWas(W->updatesEnabled()) { FW->setUpdatesEnabled(false); }
    ~TUpdatesOff() { FW->setUpdatesEnabled(FWas); }
    TUpdatesOff(const TUpdatesOff &) = delete;
    TUpdatesOff &operator=(const TUpdatesOff &) = delete;

private:
    QWidget *FW;
    bool FWas;
};

} // namespace

// The engine's own members reach its private parts through this.
class TBryLuaPrivate
{
public:
    static void RegisterSqlFunction(TBryLua &Lua, lua_State *L) { Lua.RegisterSqlFunction(L); }
};

namespace {

int DbFuncBody(lua_State *L)
{
    TBryLuaPrivate::RegisterSqlFunction(Engine(L), L);
    return 1;
}

} // namespace

// ---------------------------------------------------------------------------

int TreeImageIndex(const QTreeWidgetItem *Item)
{
    // -1 means that no image is set; AddTreeEntries fills in its own choice only for such nodes.
    const QVariant v = Item->data(0, TreeImageRole);
    return v.isValid() ? v.toInt() : -1;
}

int TreeSelectedIndex(const QTreeWidgetItem *Item)
{
    const QVariant v = Item->data(0, TreeSelectedImageRole);
    return v.isValid() ? v.toInt() : -1;
}

void SetTreeImageIndex(QTreeWidgetItem *Item, int Index)
{
    Item->setData(0, TreeImageRole, Index);
}

void SetTreeSelectedIndex(QTreeWidgetItem *Item, int Index)
{
    Item->setData(0, TreeSelectedImageRole, Index);
}

// A recorded owner wins over the Qt parent, even a recorded null, so the owner survives moving a
// control to another parent.
QObject *LuaOwner(const QObject *Object)
{
    const QVariant owner = Object->property(kOwnerProperty);
    if (owner.isValid())
        return owner.value<QObject *>();
    return Object->parent();
}

// A null Owner is recorded as "no owner" and ties the object's life to nothing.
void SetLuaOwner(QObject *Object, QObject *Owner)
{
    Object->setProperty(kOwnerProperty, QVariant::fromValue(Owner));
    if (Owner) {
        // The connection goes with Object, so an object freed earlier is not freed twice.
        QObject::connect(Owner, &QObject::destroyed, Object, [Object] { delete Object; });
    }
}

// ---------------------------------------------------------------------------

TBryLua::TBryLua()
    : FAlive(std::make_shared<TBryLua *>(this))
{
    // The initialiser of a static runs once per process, with the first engine; later engines find
    // the classes already in the shared map.
    static const bool registered = [] {
        RegisterClass<TStringList>(false);
        RegisterClass("TFrmLua", true, [](QObject *Owner) -> QObject * {
            return new TFrmLua(qobject_cast<QWidget *>(Owner));
        });
        return true;
    }();
    Q_UNUSED(registered);
}

// Clearing *FAlive reaches the SQL functions still registered with a database: they hold a copy of
// the shared pointer and answer with an error once it is null.
TBryLua::~TBryLua()
{
    *FAlive = nullptr;
    if (BryLua == this)
        BryLua = nullptr;
}

TBryLua *TBryLua::FromState(lua_State *L)
{
    return dynamic_cast<TBryLua *>(TCustomLuaExt::FromState(L));
}

TSqlDatabase *TBryLua::Database() const
{
    // Null when Init got no database or an object of another class, so callers check it.
    return dynamic_cast<TSqlDatabase *>(FDatabase.data());
}

bool TBryLua::BeforeRun()
{
    // The handler gets the base class's verdict by reference and may overrule it either way.
    bool allow = TCustomLuaExt::BeforeRun();
    if (OnBeforeRun)
        OnBeforeRun(this, allow);
    return allow;
}

bool TBryLua::AfterRun(bool Success)
{
    bool result = TCustomLuaExt::AfterRun(Success);
    if (OnAfterRun)
        OnAfterRun(this, result);
    return result;
}

void TBryLua::SetError(const std::string &Text)
{
    // The base class gets the error in any case; ShowErrors decides only about the box.
    TCustomLuaExt::SetError(Text);
    if (!ShowErrors)
        return;
    std::string message = kBryLuaRunError;
    if (!Text.empty())
        message += "\n" + Text;
    MessageBox(nullptr, message, kBryLuaCaption, MB_OK | MB_ICONWARNING);
}

void TBryLua::Init(QObject *Database)
{
    ShowErrors = true;
    if (!State)
        return;
    TStackGuard guard(State);
    LuaReserve(State, 4);

    // Adds to Lua's own string table; if that global is no table, the three helpers are left out
    // and the rest goes on.
    LuaGetGlobal(State, "string");
    if (lua_type(State, -1) == LUA_TTABLE) {
        LuaSetTableFunction(State, "expand", LuaTrampoline<StringExpandBody>);
        LuaSetTableFunction(State, "utf8", LuaTrampoline<StringUtf8Body>);
        LuaSetTableFunction(State, "utf8decode", LuaTrampoline<StringUtf8DecodeBody>);
    }
    lua_pop(State, 1);
    RegisterLibraries();
    RegisterMetatables();

    FDatabase = Database;
    PushObject(Database);
    LuaSetGlobal(State, "db");
    lua_pushcfunction(State, LuaTrampoline<MessageBoxBody>);
    LuaSetGlobal(State, "MessageBox");
    lua_pushcfunction(State, LuaTrampoline<IsNanBody>);
    LuaSetGlobal(State, "isnan");
    lua_pushcfunction(State, LuaTrampoline<IsInfinityBody>);
    LuaSetGlobal(State, "isinfinity");
    // An empty table for RegisterBusiness to fill. Calling Init again afterwards replaces the
    // filled one, so the business functions must then be registered anew.
    lua_newtable(State);
    LuaSetGlobal(State, "business");

    lua_newtable(State);
    LuaSetTableFunction(State, "init", LuaTrampoline<ProgressInitBody>);
    LuaSetTableFunction(State, "step", LuaTrampoline<ProgressStepBody>);
    LuaSetTableFunction(State, "done", LuaTrampoline<ProgressDoneBody>);
    LuaSetGlobal(State, "progress");
}

bool TBryLua::LoadScript(const std::string &FileName, const std::string &ChunkName)
{
    std::string text;
    std::string script;
    // What runs is script, the output of VerifyCheckValue, not the raw file text. An unreadable
    // file and a failed check end alike: a box with the chunk name, whatever ShowErrors says, and
    // false.
    if (!ReadFileText(FileName, text) || !VerifyCheckValue(text, script)) {
        MessageBox(nullptr, kBryLuaInitFailed + ChunkName, kBryLuaCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    if (!State)
        return false;
    TStackGuard guard(State);
    return DoString(script, ChunkName, 0);
}

void TBryLua::RegisterMainObjects(QObject *Settings, QObject *MainForm)
{
    if (!State)
        return;
    TStackGuard guard(State);
    // Until this is set, New has no owner to give to components and hands them to the script
    // instead.
    FMainForm = MainForm;
    PushObject(Settings);
    LuaSetGlobal(State, "Settings");
    PushObject(MainForm);
    LuaSetGlobal(State, "FrmMain");
    LuaReserve(State, 2);
    lua_pushcfunction(State, LuaTrampoline<NewBody>);
    LuaSetGlobal(State, "New");
    RegisterBusiness();
}

void TBryLua::RegisterBusiness()
{
    if (!State)
        return;
    TStackGuard guard(State);
    LuaReserve(State, 4);
    LuaGetGlobal(State, "business");
    // Without a table in the global, because Init has not run or a script overwrote it, a fresh
    // one takes its place.
    if (lua_type(State, -1) != LUA_TTABLE) {
        lua_pop(State, 1);
        lua_newtable(State);
        // LuaSetGlobal consumes one copy; the other stays on top for RegisterBusinessFunctions, as
        // in the case where the table was already there.
        lua_pushvalue(State, -1);
        LuaSetGlobal(State, "business");
    }
    RegisterBusinessFunctions(*this);
}

// Makes the outermost script run tidy up after itself: progress that it left open is ended and a
// transaction that it left open is rolled back. The two handlers replace any set before, and they
// hold this, so the engine must stay at its address.
void TBryLua::InstallRunHooks()
{
    OnBeforeRun = [this](TBryLua *, bool &Allow) {
        if (!Allow)
            return;
        // Scripts can start further scripts, for example from an event. Only the step from 0 to 1
        // records the starting state; a nested run goes from 1 to 2 and must not overwrite it.
        if (FHookDepth++ == 0) {
            FProgressWasIdle = !Progress.Active();
            const TSqlDatabase *database = Database();
            // True also without a database. A transaction that was open before the run belongs to
            // the program and is not rolled back afterwards.
            FNoTransaction = !database || !database->Transaction();
            if (FProgressWasIdle)
                Progress.AllowAbort = true;
        }
    };
    OnAfterRun = [this](TBryLua *, bool &) {
        // Going from 2 to 1 does nothing, from 1 to 0 cleans up. The test for 0 keeps an end
        // without a counted start from driving the depth negative.
        if (FHookDepth == 0 || --FHookDepth != 0)
            return;
        if (FProgressWasIdle)
            Progress.EndAll();
        TSqlDatabase *database = Database();
        if (FNoTransaction && database && database->Transaction())
            database->RollbackAll();
    };
}

// Asks the script's getevent for a handler. On true the handler function stays on top of the stack
// and the caller must call or pop it; on false the stack is as before.
bool TBryLua::GetEvent(std::string_view Name, std::string_view Kind, std::string_view Event)
{
    if (!State)
        return false;
    const int top = lua_gettop(State);
    if (!PushGlobalFunction("getevent"))
        return false;
    PushString(Name);
    PushString(Kind);
    PushString(Event);
    // A call that succeeds but returns something other than a function counts as no handler.
    if (Call(3, 1) && IsFunction())
        return true;
    // No handler, or the error message of a failed call (or, for a run that
    // never started, the function and its arguments).
    lua_settop(State, top);
    return false;
}

bool TBryLua::BuildTree(QTreeWidget *Tree, std::string_view FunctionName, const TTreeFilter &Filter, QObject *Form)
{
    TUpdatesOff updates(Tree);
    // Emptied before anything can fail, so a false return leaves an empty tree, never the old
    // entries.
    Tree->clear();
    if (!State)
        return false;
    TStackGuard guard(State);
    if (!PushGlobalFunction(FunctionName))
        return false;
    if (!Call(0, 1) || !IsTable())
        return false;
    // The tables from the root down to the one being read, by address; AddTreeEntries uses it to
    // notice a table that contains itself.
    std::vector<const void *> path {lua_topointer(State, -1)};
    AddTreeEntries(Tree->invisibleRootItem(), Filter, Form, path);
    // A table without usable entries, or with all of them filtered out, also answers false.
    return Tree->topLevelItemCount() > 0;
}

// Expects the table to read on top of the stack and leaves it there. Returns how many nodes it
// added directly under Parent, not counting those deeper down.
int TBryLua::AddTreeEntries(QTreeWidgetItem *Parent, const TTreeFilter &Filter, QObject *Form,
                            std::vector<const void *> &Path)
{
    int added = 0;
    LuaReserve(State, 4);
    // lua_next starts from nil, then replaces the key by the next key and value. Lua defines no
    // order for it, and nothing is sorted here.
    lua_pushnil(State);
    while (lua_next(State, -2) != 0) {
        if (lua_type(State, -1) != LUA_TTABLE) {
            // Pops only the value: the key has to stay for the next lua_next.
            lua_pop(State, 1);
            continue;
        }
        // Key at -2, the entry's table on top.
        const std::string key = lua_type(State, -2) == LUA_TSTRING ? LuaToString(State, -2) : std::string();
        lua_pushliteral(State, "Caption");
        lua_rawget(State, -2);
        std::string caption = lua_type(State, -1) == LUA_TSTRING ? LuaToString(State, -1) : std::string();
        lua_pop(State, 1);
        // Only string keys were read above, since converting a numeric key to text in place would
        // confuse lua_next. An entry under 1 without Caption thus gets an empty caption.
        if (caption.empty())
            caption = key;

        auto *node = new QTreeWidgetItem(Parent);
        node->setText(0, cp1250::ToQString(caption));
        // Marked as unset before the filter runs, so an image that the filter chooses can be told
        // apart and kept below.
        SetTreeImageIndex(node, -1);
        SetTreeSelectedIndex(node, -1);
        bool stop = false;
        // A false answer drops the entry with everything below it; deleting the item also takes it
        // out of its parent. Setting stop keeps the node but leaves out its children.
        if (Filter && !Filter(Form, node, key, stop)) {
            delete node;
            lua_pop(State, 1);
            continue;
        }
        ++added;

        int children = 0;
        const void *table = lua_topointer(State, -1);
        // Only ancestors are compared, so a table used in two branches appears in both, while one
        // that contains itself is not entered again. The root counts in Path, so at most 64 levels
        // of nodes arise.
        if (!stop && Path.size() < kMaxTreeDepth && std::find(Path.begin(), Path.end(), table) == Path.end()) {
            Path.push_back(table);
            children = AddTreeEntries(node, Filter, Form, Path);
            Path.pop_back();
        }

        lua_pushliteral(State, "ImageIndex");
        lua_rawget(State, -2);
        // Without a numeric ImageIndex a node with children gets image 1, a leaf 0.
        const int image = lua_type(State, -1) == LUA_TNUMBER ? LuaToInteger(State, -1) : (children > 0 ? 1 : 0);
        lua_pop(State, 1);
        if (TreeImageIndex(node) < 0)
            SetTreeImageIndex(node, image);
        if (TreeSelectedIndex(node) < 0)
            SetTreeSelectedIndex(node, image);
        // Pops the entry's table and leaves its key for lua_next.
        lua_pop(State, 1);
    }
    return added;
}

// Readers are asked in the order they were added, and the first that answers true ends the search.
void TBryLua::AddMemberReader(TMemberReader Reader)
{
    FMemberReaders.push_back(std::move(Reader));
}

// A writer passes a name on by returning smNotFound; any other result, a wrong value included,
// ends the search.
void TBryLua::AddMemberWriter(TMemberWriter Writer)
{
    FMemberWriters.push_back(std::move(Writer));
}

// Registering the same name again, in whatever case, replaces the earlier factory.
void TBryLua::RegisterClass(const std::string &Name, bool Component, TClassFactory Create)
{
    Classes()[AsciiLowerCase(Name)] = TClassEntry {Name, Component, std::move(Create)};
}

// Pushes exactly one value for each column type; PushRow and the table functions count on that.
void TBryLua::PushSqlValue(const TSqlData &Data, int32_t Column)
{
    LuaReserve(State, 1);
    switch (Data.ColumnType(Column)) {
    case sqlInteger:
        // A 64-bit integer becomes a lua_Number, so with doubles values beyond 2^53 lose their
        // last digits.
        lua_pushnumber(State, static_cast<lua_Number>(Data.AsInt64(Column)));
        break;
    case sqlFloat:
        lua_pushnumber(State, Data.AsFloat(Column));
        break;
    case sqlText:
        // Text ends at its first zero byte; only the blob case below carries a length.
        lua_pushstring(State, Data.AsText(Column));
        break;
    case sqlBlob: {
        TSqlBlob blob;
        Data.AsBlob(Column, blob);
        // An empty blob may come with a null pointer; length 0 then gives an empty string.
        lua_pushlstring(State, static_cast<const char *>(blob.Data), blob.Data ? static_cast<size_t>(blob.Size) : 0);
        break;
    }
    default:
        // Null reaches the script as false, not nil. A nil would drop the key from a row table
        // and, in the first column, end an each loop early.
        lua_pushboolean(State, false);
        break;
    }
}

// ---------------------------------------------------------------------------
// Members

bool TBryLua::GetMember(QObject *Object, const std::string &Name)
{
    // The first match wins, so a built-in name such as "Parent" hides a property or a child
    // control of the same name.
    if (GetAppMember(Object, Name))
        return true;
    for (const TMemberReader &reader : FMemberReaders) {
        if (reader(*this, Object, Name))
            return true;
    }
    if (TCustomLuaExt::GetMember(Object, Name))
        return true;
    // Owned components, then child controls. A form owns every control laid
    // out on it, however deep (Qt nests them in pages and panels); any other
    // object its own children, which are also its child controls.
    if (!Name.empty()) {
        // An empty name is kept out because it could match a child that has no name.
        const auto *widget = qobject_cast<const QWidget *>(Object);
        const Qt::FindChildOptions depth =
            widget && widget->isWindow() ? Qt::FindChildrenRecursively : Qt::FindDirectChildrenOnly;
        if (QObject *child = Object->findChild<QObject *>(cp1250::ToQString(Name), depth)) {
            PushObject(child);
            return true;
        }
    }
    return false;
}

bool TBryLua::GetAppMember(QObject *Object, const std::string &Name)
{
    LuaReserve(State, 2);
    // Returns true so that a branch can push the function and report the member as found in one
    // statement.
    auto pushFunction = [this](lua_CFunction f) {
        lua_pushcfunction(State, f);
        return true;
    };
    if (Name == "ClassName") {
        PushString(LuaClassName(Object->metaObject()));
        return true;
    }
    if (Name == "ClassNameIs")
        return pushFunction(LuaTrampoline<ClassNameIsBody>);

    auto *control = qobject_cast<QWidget *>(Object);
    if (control) {
        if (Name == "Owner") {
            PushObject(LuaOwner(control));
            return true;
        }
        if (Name == "Parent") {
            PushObject(control->parentWidget());
            return true;
        }
        if (Name == "ParentForm") {
            PushObject(ParentForm(control));
            return true;
        }
        if (Name == "Handle") {
            // The window id of the nearest native ancestor if the control has none of its own, so
            // several controls may share one handle.
            PushNumber(static_cast<double>(control->effectiveWinId()));
            return true;
        }
        if (Name == "SetFocus")
            return pushFunction(LuaTrampoline<SetFocusBody>);
        if (Name == "Perform")
            return pushFunction(LuaTrampoline<PerformBody>);
        if (Name == "Controls") {
            PushControls(*this, control);
            return true;
        }
    }
    if (auto *form = qobject_cast<QDialog *>(Object)) {
        if (Name == "ShowModal")
            return pushFunction(LuaTrampoline<ShowModalBody>);
        if (Name == "ModalResult") {
            // The raw result: after Esc this reads 0, although ShowModal answered 2.
            PushInteger(form->result());
            return true;
        }
    }
    if (auto *combo = qobject_cast<QComboBox *>(Object); combo && Name == "ItemIndex") {
        PushInteger(combo->currentIndex());
        return true;
    }
    // The blocks from here on are not exclusive: a name missing from one table falls through to
    // the next kind of object.
    if (dynamic_cast<TSqlDatabase *>(Object)) {
        if (lua_CFunction f = FindFunction(kDatabaseFunctions, Name))
            return pushFunction(f);
    }
    if (auto *table = dynamic_cast<TSqlCustomTable *>(Object)) {
        if (lua_CFunction f = FindFunction(kTableFunctions, Name))
            return pushFunction(f);
        if (Name == "Selected") {
            const TSqlCustomRow *row = table->Row();
            // Without a current row nothing is selected, so the answer is false and not nil.
            PushBoolean(row && row->Flags != 0);
            return true;
        }
        if (Name == "Row" || Name == "IRow") {
            PushRow(*this, *table, Name == "Row");
            return true;
        }
    }
    if (auto *list = dynamic_cast<IStringList *>(Object)) {
        if (lua_CFunction f = FindFunction(kStringListFunctions, Name))
            return pushFunction(f);
        if (Name == "Count") {
            PushInteger(list->StringCount());
            return true;
        }
    }
    if (auto *collection = dynamic_cast<ICollection *>(Object)) {
        if (lua_CFunction f = FindFunction(kCollectionFunctions, Name))
            return pushFunction(f);
        if (Name == "Count") {
            PushInteger(collection->ItemCount());
            return true;
        }
    }
    return false;
}

int TBryLua::SetMember(QObject *Object, const std::string &Name)
{
    const int app = SetAppMember(Object, Name);
    // smWrongValue also ends the search: a built-in name with a bad value is an error, not a
    // reason to try the writers.
    if (app != smNotFound)
        return app;
    for (const TMemberWriter &writer : FMemberWriters) {
        const int result = writer(*this, Object, Name);
        if (result != smNotFound)
            return result;
    }
    return TCustomLuaExt::SetMember(Object, Name);
}

// The value to assign is on top of the stack and stays there. smNotFound means that the name is
// none of the built-in ones.
int TBryLua::SetAppMember(QObject *Object, const std::string &Name)
{
    const int type = lua_type(State, -1);
    auto *control = qobject_cast<QWidget *>(Object);
    if (control && Name == "Parent") {
        if (type == LUA_TNIL) {
            // Out of its parent, still owned: whoever freed it goes on doing so.
            if (!control->property(kOwnerProperty).isValid() && control->parent())
                SetLuaOwner(control, control->parent());
            control->hide();
            control->setParent(nullptr);
            return smAssigned;
        }
        auto *parent = qobject_cast<QWidget *>(ToObject(-1));
        // Refuses a value that is no widget, the control itself and anything inside it; the last
        // two would make the parent chain a circle.
        if (!parent || parent == control || control->isAncestorOf(parent))
            return smWrongValue;
        // A control is visible unless a script hid it: shown once it has a parent.
        const bool hidden = control->testAttribute(Qt::WA_WState_ExplicitShowHide) && control->isHidden();
        // Qt hides a widget when its parent changes, so whether it was hidden on purpose had to be
        // read before this line.
        control->setParent(parent);
        if (!hidden)
            control->show();
        return smAssigned;
    }
    if (auto *form = qobject_cast<QDialog *>(Object); form && Name == "ModalResult") {
        if (type != LUA_TNUMBER)
            return smWrongValue;
        const int result = LuaToInteger(State, -1);
        // As on the platform: a modal result closes a modal form.
        if (result != 0 && form->isModal() && form->isVisible())
            form->done(result);
        else
            form->setResult(result);
        return smAssigned;
    }
    if (auto *combo = qobject_cast<QComboBox *>(Object); combo && Name == "ItemIndex") {
        if (type != LUA_TNUMBER)
            return smWrongValue;
        const int index = LuaToInteger(State, -1);
        // An index past the end clears the selection: with 3 items, 3 becomes -1.
        combo->setCurrentIndex(index < combo->count() ? index : -1);
        return smAssigned;
    }
    return smNotFound;
}

int TBryLua::SetPropValue(QObject *Instance, const QMetaProperty &Property, TPropKind Kind, QMetaType TypeInfo)
{
    // A shortcut property accepts its text ("Ctrl+S").
    if (TypeInfo.id() == QMetaType::QKeySequence) {
        if (lua_type(State, -1) != LUA_TSTRING)
            return smWrongValue;
        const std::string text = LuaToString(State, -1);
        const QKeySequence keys = QKeySequence::fromString(cp1250::ToQString(text), QKeySequence::PortableText);
        // Empty text clears the shortcut, while text that yields no key is refused; the two flags
        // differ only when one side is empty and the other is not.
        if (keys.isEmpty() != text.empty())
            return smWrongValue;
        return Property.write(Instance, QVariant::fromValue(keys)) ? smAssigned : smWrongValue;
    }
    return TCustomLuaExt::SetPropValue(Instance, Property, Kind, TypeInfo);
}

// ---------------------------------------------------------------------------
// SQL functions in Lua

void TBryLua::RegisterSqlFunction(lua_State *L)
{
    TSqlDatabase *database = Arg<TSqlDatabase>(L, 1);
    const std::string name = LuaToString(L, 2);
    // The last function given is the final one of an aggregate when a step
    // function lies below it; a lone function is a scalar function.
    const int32_t last = RefFunction();
    int32_t step = last;
    int32_t final = -1;
    bool aggregate = false;
    // RefFunction has taken the top function off, so this looks at what lay below. With func(name,
    // f) that is the name: a scalar function. With func(name, step, final) it is step, and the one
    // taken first is the final function.
    if (lua_type(L, -1) == LUA_TFUNCTION) {
        step = RefFunction();
        final = last;
        aggregate = true;
    }
    // The dispatcher runs once a row: it reaches the function through an
    // integer registry slot instead of building the reference's name.
    auto fastSlot = [this](int32_t Ref) {
        // A failed reference becomes LUA_NOREF. Its registry slot holds nil, so the dispatcher
        // reports an SQL error at the first call.
        if (Ref < 0)
            return LUA_NOREF;
        if (!PushFunctionRef(Ref)) {
            // PushFunctionRef leaves a value on the stack even when it fails; on success luaL_ref
            // takes the function off.
            Pop();
            return LUA_NOREF;
        }
        return luaL_ref(State, LUA_REGISTRYINDEX);
    };
    // Decided once here, so the dispatcher knows for each row whether Context carries SQLite
    // values.
    const bool sqlite = dynamic_cast<TSqliteDatabase *>(database) != nullptr;
    // Holds the shared cell, not the engine: the cell outlives the engine, and its content says
    // whether the engine is still there.
    auto dispatcher = [alive = FAlive, sqlite](int Slot) {
        return [alive, Slot, sqlite](TSqlFunctionContext *Context, TSqlDatabase *Db, int32_t, int32_t ArgCount) {
            if (TBryLua *engine = *alive)
                engine->DispatchSqlFunction(Context, Db, Slot, ArgCount, sqlite);
            else
                FailSqlFunction(Db, Context, kBryLuaSqlFunctionFailed);
        };
    };
    // A scalar function is registered with an empty final event and -1 as its final reference.
    const bool ok = database->CreateFunction(name, -1, dispatcher(fastSlot(step)), step,
                                             aggregate ? dispatcher(fastSlot(final)) : TSqlFunctionEvent(), final);
    PushBoolean(ok);
}

// Pushes the function in Slot and the SQL arguments, calls it and converts the one result back.
// Step and final functions differ only in Slot, and nothing is carried between calls here, so an
// aggregate keeps its running total in the script's own variables.
void TBryLua::DispatchSqlFunction(TSqlFunctionContext *Context, TSqlDatabase *Database, int Slot,
                                  int32_t ArgCount, bool Sqlite) noexcept
{
    // Runs inside the database engine's step: nothing may unwind from here,
    // neither a Lua error (the call is protected) nor a C++ exception.
    if (!State) {
        FailSqlFunction(Database, Context, kBryLuaSqlFunctionFailed);
        return;
    }
    const int top = lua_gettop(State);
    try {
        // lua_checkstack reports failure by its result and raises no Lua error; the exception
        // thrown instead ends in the catch below. Room is made for the arguments, the function and
        // one more.
        if (!lua_checkstack(State, ArgCount + 2))
            throw std::bad_alloc();
        lua_rawgeti(State, LUA_REGISTRYINDEX, Slot);
        if (lua_type(State, -1) != LUA_TFUNCTION) {
            lua_settop(State, top);
            FailSqlFunction(Database, Context, kBryLuaSqlFunctionFailed);
            return;
        }
        for (int32_t i = 0; i < ArgCount; ++i) {
            const TSqlType type = Database->ValueType(Context, i);
            switch (type) {
            case sqlInteger:
                lua_pushnumber(State, static_cast<lua_Number>(Database->ValueInt64(Context, i)));
                break;
            case sqlFloat:
                lua_pushnumber(State, Database->ValueFloat(Context, i));
                break;
            case sqlText:
            case sqlBlob:
                if (Sqlite && Context && Context->Args && i < Context->ArgCount) {
                    // With their length: a blob's zero bytes survive.
                    sqlite3_value *value = Context->Args[i];
                    const void *bytes = type == sqlText ? static_cast<const void *>(sqlite3_value_text(value))
                                                        : sqlite3_value_blob(value);
                    // The text or blob pointer was fetched first because sqlite3_value_text may
                    // convert the value, and sqlite3_value_bytes then gives the length of that
                    // converted form.
                    lua_pushlstring(State, static_cast<const char *>(bytes),
                                    bytes ? static_cast<size_t>(sqlite3_value_bytes(value)) : 0);
                } else {
                    lua_pushstring(State, Database->ValueText(Context, i));
                }
                break;
            default:
                // Null arrives as false, as in PushSqlValue.
                lua_pushboolean(State, false);
                break;
            }
        }
        if (Call(ArgCount, 1)) {
            switch (lua_type(State, -1)) {
            case LUA_TBOOLEAN:
                // SQL gets 1 or 0 for a boolean.
                Database->ResultInt64(Context, lua_toboolean(State, -1) ? 1 : 0);
                break;
            case LUA_TNUMBER:
                // Every Lua number goes back as a float, so a returned 3 is 3.0 in SQL.
                Database->ResultFloat(Context, lua_tonumber(State, -1));
                break;
            case LUA_TSTRING: {
                size_t length = 0;
                const char *text = lua_tolstring(State, -1, &length);
                Database->ResultText(Context, std::string_view(text, length));
                break;
            }
            default:
                // Nil, tables, functions and anything else without an SQL form become null.
                Database->ResultNull(Context);
                break;
            }
        } else {
            // SetError has shown the failure. The statement stops here: going
            // on with null would write null into every row an UPDATE touches
            // and show the same error once a row.
            FailSqlFunction(Database, Context, kBryLuaSqlFunctionFailed);
        }
    } catch (...) {
        FailSqlFunction(Database, Context, kBryLuaSqlFunctionFailed);
    }
    // Success, failed call and exception all meet here, so the stack height that the surrounding
    // script relies on is unchanged.
    lua_settop(State, top);
}
