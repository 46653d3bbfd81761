/*
 * Lets Lua scripts work with QObject instances: a script holds a small userdata handle, and
 * reading or writing a field on it becomes a read or write of a Qt property. One of two registry
 * metatables on the handle decides whether the object is merely watched or is freed together with
 * the handle. Field access runs from the metamethod bodies through GetMember or SetMember to a
 * cached property lookup, then to a conversion picked by property kind. A Lua function assigned to
 * an event property is kept in the registry under its binding's address until the binding is
 * cleared. Objects collected by Lua normally wait in PendingFree until a safe point outside event
 * handlers. Date, period, file mask and text distance functions are added as Lua library tables.
 */
#include "uCustomLuaExt.h"

#include "uCodec.h"
#include "uCoreRoutines.h"
#include "uDateTime.h"
#include "uFileRoutines.h"
#include "uParsingMisc.h"

#include <QMetaEnum>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <dirent.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

// Texts of the errors scripts see. Where a text has %1, the metamethod bodies pass the property
// name as the script spelled it.
const char *const kLuaNotAssigned = "Objekt nie je priradený."_cp;
const char *const kLuaNotAssignedRead =
    "Objekt nie je priradený, výsledná hodnota vlastnosti \"%1\" je nil!"_cp;
const char *const kLuaNotAssignedWrite =
    "Objekt nie je priradený, vlastnosť \"%1\" nemôže byť nastavená."_cp;
const char *const kLuaNoMember = "Vlastnosť \"%1\" neexistuje, výsledná hodnota je nil!"_cp;
const char *const kLuaNoWritableMember = "Vlastnosť \"%1\" neexistuje, alebo je iba na čítanie."_cp;
const char *const kLuaWrongValue = "Hodnota pre vlastnosť \"%1\" je nekorektná."_cp;
const char *const kLuaUnsupported = "Vlastnosť \"%1\" nie je podporovaná."_cp;

namespace {

// Registry keys of the two handle metatables. The one a handle carries decides whether its __gc
// only forgets the object or also has it freed.
constexpr const char *kProgramOwned = "_VclIntf";
constexpr const char *kScriptOwned = "_ObjIntf";
// The class info key that opens a class to scripts. PublishedProperties skips the properties of a
// class that does not declare it itself, and LuaClassName returns its value as the class's script
// name.
constexpr const char *kClassNameInfo = "ClassName";

// The userdata behind every handle.
struct TLuaHandle {
    // Turns null when the object is destroyed elsewhere, so a handle that a script kept too long
    // reads as not assigned instead of pointing at freed memory.
    QPointer<QObject> Object;
};

// ---------------------------------------------------------------------------
// Event bindings

// One script handler bound to one event slot. The slot's TNotifyEvent holds
// the binding, so replacing the handler or destroying the object releases it
// (and its Lua function). All live bindings form one process-wide list, which
// DetachObject and engine destruction walk.
class TLuaEventBinding : public std::enable_shared_from_this<TLuaEventBinding>
{
public:
    // Links the new binding in at the head of the list. Nothing is stored in Lua yet; SetPropValue
    // puts the function into the registry afterwards, under this binding's address.
    TLuaEventBinding(TCustomLuaExt *Engine, QObject *Object) : Engine(Engine), Object(Object)
    {
        Next = Head;
        if (Head)
            Head->Prev = this;
        Head = this;
    }

    ~TLuaEventBinding()
    {
        // Must come before the memory goes: the address is the registry key, and an entry left
        // behind could later be taken for that of a new binding at the same address.
        ClearHandler();
        if (Prev)
            Prev->Next = Next;
        else
            Head = Next;
        if (Next)
            Next->Prev = Prev;
    }

    // The address serves both as list node and as registry key, so a copy would be neither linked
    // nor able to find its function.
    TLuaEventBinding(const TLuaEventBinding &) = delete;
    TLuaEventBinding &operator=(const TLuaEventBinding &) = delete;

    void Fire();

    // Drops the Lua function from the engine's registry and forgets both ends.
    void ClearHandler()
    {
        // Storing nil under the key lets Lua collect the function. Once Engine is null this part
        // is skipped, so clearing twice is harmless and a binding that outlives its engine never
        // touches the closed state.
        if (Engine && Engine->State && lua_checkstack(Engine->State, 2)) {
            lua_pushnil(Engine->State);
            LuaSetRegistryPtr(Engine->State, this);
        }
        Engine = nullptr;
        Object = nullptr;
    }

    // Shared by all engines and changed without a lock, so bindings must not be created, cleared
    // or destroyed on several threads at once. Whoever walks the list has to check Engine to tell
    // whose binding it is.
    static TLuaEventBinding *Head;

    // A plain pointer that does not keep the engine alive; the engine's destructor sets it to null
    // in each of its bindings.
    TCustomLuaExt *Engine;
    QPointer<QObject> Object;
    TLuaEventBinding *Prev = nullptr;
    TLuaEventBinding *Next = nullptr;
};

TLuaEventBinding *TLuaEventBinding::Head = nullptr;

// Events the bridge is running a handler for, innermost last. The object
// whose event runs is inside its own code: freeing it then would pull the
// object away under the code that fired the event.
int FiringDepth = 0;

// Calls the stored Lua function with one argument, a handle to the object, and expects no results.
// It does nothing once the binding is cleared or the object is gone.
void TLuaEventBinding::Fire()
{
    // A handler may rebind this very event; keep the record alive meanwhile.
    const auto self = shared_from_this();
    // Copied to locals because the handler may clear this very binding while it runs, which sets
    // both members to null.
    TCustomLuaExt *engine = Engine;
    QObject *object = Object;
    if (!engine || !engine->State || !object)
        return;
    lua_State *L = engine->State;
    // The stack level to return to on the early exit and after an exception, so firing an event
    // leaves the stack of the interrupted code as it was.
    const int top = lua_gettop(L);
    try {
        LuaReserve(L, 3);
        LuaGetRegistryPtr(L, this);
        if (lua_type(L, -1) != LUA_TFUNCTION) {
            lua_settop(L, top);
            return;
        }
        // A program-owned handle, so collecting the handler's argument later does not free the
        // object.
        engine->PushObject(object);
        // Counts through a constructor and destructor so that the depth drops again even when Call
        // throws. A count left too high would stop SafePoint from freeing anything from then on.
        struct TFiring {
            TFiring() { ++FiringDepth; }
            ~TFiring() { --FiringDepth; }
        } firing;
        // A failed call leaves one value on the stack in place of the results, and it is dropped
        // here; the code that fired the event is not told.
        if (!engine->Call(1, 0))
            lua_pop(L, 1);
    } catch (...) {
        // Events are fired from Qt signals: nothing may escape into Qt.
        lua_settop(L, top);
    }
}

void DetachBindings(QObject *Object)
{
    // Clears the bindings but does not destroy them: each still belongs to the event value holding
    // it. ClearHandler leaves the links alone, so the walk can go on from the same node.
    for (TLuaEventBinding *b = TLuaEventBinding::Head; b; b = b->Next) {
        if (b->Engine && b->Object == Object)
            b->ClearHandler();
    }
}

// ---------------------------------------------------------------------------
// Handles and metamethods

// The handle at Index when its metatable is Metatable (either of the two
// when none is named), else nullptr.
TLuaHandle *HandleAt(lua_State *L, int Index, const char *Metatable = nullptr)
{
    // The type alone is not enough, because other libraries may create userdata too; reading their
    // blocks as a TLuaHandle would be wrong. Nothing is left on the stack when the value has no
    // metatable.
    if (lua_type(L, Index) != LUA_TUSERDATA || !lua_getmetatable(L, Index))
        return nullptr;
    const auto carries = [L, Metatable](const char *Name) {
        if (Metatable && std::strcmp(Metatable, Name) != 0)
            return false;
        LuaGetRegistry(L, Name);
        // The registry's table is on top and the value's metatable just below it. Raw equality
        // compares identity, so a lookalike table does not count.
        const bool same = lua_rawequal(L, -1, -2);
        lua_pop(L, 1);
        return same;
    };
    const bool ours = carries(kProgramOwned) || carries(kScriptOwned);
    // The metatable has to go before Index is used again: with a negative Index such as -1,
    // lua_touserdata would otherwise look at the metatable instead of the handle.
    lua_pop(L, 1);
    return ours ? static_cast<TLuaHandle *>(lua_touserdata(L, Index)) : nullptr;
}

TCustomLuaExt *RequireEngine(lua_State *L)
{
    // Null also when the state belongs to an engine of another class, because FromState uses a
    // dynamic cast.
    TCustomLuaExt *engine = TCustomLuaExt::FromState(L);
    if (!engine)
        throw ELuaError("object bridge without engine");
    return engine;
}

int IndexBody(lua_State *L)
{
    TCustomLuaExt *engine = RequireEngine(L);
    const std::string key = LuaToString(L, 2);
    QObject *object = engine->ToObject(1);
    if (!object)
        throw ELuaError(ExpandString(kLuaNotAssignedRead, {key}));
    // Leaves just the handle and the key, so that the value GetMember pushes on success is the
    // single result returned.
    lua_settop(L, 2);
    if (!engine->GetMember(object, key))
        throw ELuaError(ExpandString(kLuaNoMember, {key}));
    return 1;
}

int NewIndexBody(lua_State *L)
{
    TCustomLuaExt *engine = RequireEngine(L);
    const std::string key = LuaToString(L, 2);
    QObject *object = engine->ToObject(1);
    if (!object)
        throw ELuaError(ExpandString(kLuaNotAssignedWrite, {key}));
    // Cuts off extra arguments so that the new value is on top, where SetPropValue expects it.
    lua_settop(L, 3);
    switch (engine->SetMember(object, key)) {
    case smNotFound:
        throw ELuaError(ExpandString(kLuaNoWritableMember, {key}));
    case smWrongValue:
        throw ELuaError(ExpandString(kLuaWrongValue, {key}));
    case smUnsupported:
        throw ELuaError(ExpandString(kLuaUnsupported, {key}));
    default:
        return 0;
    }
}

int EqBody(lua_State *L)
{
    const TLuaHandle *a = HandleAt(L, 1);
    const TLuaHandle *b = HandleAt(L, 2);
    // Compares the objects, not the handles: two handles of different kinds are equal when they
    // name the same object, and so are two handles whose objects are both gone.
    lua_pushboolean(L, a && b && a->Object.data() == b->Object.data());
    return 1;
}

// Both kinds release their QPointer; a script-owned object is detached from
// its events and freed as well. The debug library can call these too, with
// any value and more than once: only a handle of the right kind counts, and
// a released handle reads as not assigned. (A cleared QPointer owns nothing,
// so Lua may free the block without its destructor.)
int GcProgramOwnedBody(lua_State *L)
{
    if (TLuaHandle *handle = HandleAt(L, 1, kProgramOwned))
        handle->Object.clear();
    return 0;
}

int GcScriptOwnedBody(lua_State *L);

} // namespace

// The engine frees collected objects only at a safe point (see
// SafePoint): a collection can start at any allocation, also while
// a C function walks the very objects it would free.
class TCustomLuaExtPrivate
{
public:
    static void Collected(TCustomLuaExt *Engine, QObject *Object)
    {
        // Events are cut off before the object is queued, so no script handler runs for it between
        // its collection and its deletion. Without an engine there is no queue, and the object is
        // deleted at once.
        DetachBindings(Object);
        if (Engine)
            Engine->PendingFree.emplace_back(Object);
        else
            delete Object;
    }
};

namespace {

int GcScriptOwnedBody(lua_State *L)
{
    TLuaHandle *handle = HandleAt(L, 1, kScriptOwned);
    if (!handle)
        return 0;
    QObject *object = handle->Object.data();
    // Cleared before the object is passed on, so a second __gc call on the same handle finds null
    // and does not queue the object again.
    handle->Object.clear();
    if (object)
        TCustomLuaExtPrivate::Collected(TCustomLuaExt::FromState(L), object);
    return 0;
}

// A handle metatable with the __eq function found on top of the stack.
void NewHandleMetatable(lua_State *L, lua_CFunction Gc)
{
    lua_newtable(L);
    LuaSetTableFunction(L, "__index", LuaTrampoline<IndexBody>);
    LuaSetTableFunction(L, "__newindex", LuaTrampoline<NewIndexBody>);
    lua_pushliteral(L, "__eq");
    // The stack holds the __eq function, the new table and the key, so -3 is the function. After
    // this push -3 is the table, which is what lua_rawset needs.
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    // With this field set, getmetatable in a script returns the number instead of the table, and
    // setmetatable refuses to replace it, so ordinary script code cannot reach the metamethods.
    LuaSetTableNumber(L, "__metatable", 0);
    LuaSetTableFunction(L, "__gc", Gc);
}

void PushHandle(TCustomLuaExt *Engine, QObject *Object, const char *Metatable)
{
    lua_State *L = Engine->State;
    // A null object becomes nil rather than an empty handle, so scripts can test for it directly.
    if (!Object) {
        LuaReserve(L, 1);
        lua_pushnil(L);
        return;
    }
    LuaReserve(L, 3);
    LuaGetRegistry(L, Metatable);
    // The metatables are built when the first handle is pushed; RegisterMetatables makes both
    // kinds at once.
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_pop(L, 1);
        Engine->RegisterMetatables();
        LuaGetRegistry(L, Metatable);
    }
    void *block = lua_newuserdata(L, sizeof(TLuaHandle));
    // lua_newuserdata returns raw memory, so the handle is constructed in place. The metatable is
    // attached only afterwards, so __gc can never run on a block without a valid QPointer.
    new (block) TLuaHandle{Object};
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
}

// ---------------------------------------------------------------------------
// Published properties

bool DeclaresClassName(const QMetaObject *Class)
{
    // Starts at the class's own entries. Counting inherited ones would open every subclass of a
    // published class, even if it did not ask for it.
    for (int i = Class->classInfoOffset(); i < Class->classInfoCount(); ++i) {
        if (std::strcmp(Class->classInfo(i).name(), kClassNameInfo) == 0)
            return true;
    }
    return false;
}

using TPropertyIndex = std::unordered_map<std::string, int>;

// Maps lower-case property names to property indexes, built once per class and kept for the life
// of the process. The reference stays valid as the cache grows, because unordered_map does not
// move its elements.
const TPropertyIndex &PublishedProperties(const QMetaObject *Class)
{
    static std::unordered_map<const QMetaObject *, TPropertyIndex> cache;
    const auto found = cache.find(Class);
    if (found != cache.end())
        return found->second;

    std::vector<const QMetaObject *> chain;
    for (const QMetaObject *c = Class; c; c = c->superClass())
        chain.push_back(c);
    TPropertyIndex index;
    // Root first, so a derived class's property wins a name clash.
    for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
        // Skips only this class's own properties, not those of its ancestors or descendants.
        // QObject declares no such entry, so its objectName stays hidden from scripts.
        if (!DeclaresClassName(*c))
            continue;
        // The indexes count from the root class, so they can be used on the derived class as they
        // are. If a base class has Caption at 3 and a subclass declares caption at 7, the later
        // write leaves 7.
        for (int i = (*c)->propertyOffset(); i < (*c)->propertyCount(); ++i)
            index[AsciiLowerCase((*c)->property(i).name())] = i;
    }
    return cache.emplace(Class, std::move(index)).first->second;
}

bool IsUnsignedType(QMetaType Type)
{
    switch (Type.id()) {
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return true;
    default:
        // Enumeration and flags types have type ids of their own, so their signedness shows only
        // in the type's flags.
        return (Type.flags() & QMetaType::IsUnsignedEnumeration) != 0;
    }
}

// The integral value (of an integer, enumeration or flags type) a variant holds.
int64_t VariantToInt(const QVariant &Value)
{
    // Reads the stored bytes by width instead of converting, so enumeration types work like plain
    // integers. Signedness matters for the narrow widths: the byte 0xFF gives 255 as unsigned and
    // -1 as signed.
    const void *data = Value.constData();
    const bool isUnsigned = IsUnsignedType(Value.metaType());
    switch (Value.metaType().sizeOf()) {
    case 1:
        return isUnsigned ? *static_cast<const uint8_t *>(data) : *static_cast<const int8_t *>(data);
    case 2:
        return isUnsigned ? *static_cast<const uint16_t *>(data) : *static_cast<const int16_t *>(data);
    case 4:
        return isUnsigned ? *static_cast<const uint32_t *>(data) : *static_cast<const int32_t *>(data);
    case 8:
        return *static_cast<const int64_t *>(data);
    default:
        return 0;
    }
}

template <typename T>
T Clamped(int64_t Value)
{
    if (Value < static_cast<int64_t>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    // The comparison is unsigned, where a negative number looks huge; the test for Value above 0
    // keeps it from being clamped to the maximum. For int8_t, 200 becomes 127, while -5 passes
    // both checks and stays -5.
    if (static_cast<uint64_t>(Value) > static_cast<uint64_t>(std::numeric_limits<T>::max()) && Value > 0)
        return std::numeric_limits<T>::max();
    return static_cast<T>(Value);
}

// A variant of an integral Type (integer, enumeration, flags) holding Value,
// clamped to the type's range.
QVariant IntToVariant(QMetaType Type, int64_t Value)
{
    // Starts from a variant of exactly the property's type and fills its storage by width, so an
    // enumeration property gets its own type and not a plain int.
    QVariant v(Type);
    void *data = v.data();
    const bool isUnsigned = IsUnsignedType(Type);
    switch (Type.sizeOf()) {
    case 1:
        if (isUnsigned)
            *static_cast<uint8_t *>(data) = Clamped<uint8_t>(Value);
        else
            *static_cast<int8_t *>(data) = Clamped<int8_t>(Value);
        break;
    case 2:
        if (isUnsigned)
            *static_cast<uint16_t *>(data) = Clamped<uint16_t>(Value);
        else
            *static_cast<int16_t *>(data) = Clamped<int16_t>(Value);
        break;
    case 4:
        if (isUnsigned)
            *static_cast<uint32_t *>(data) = Clamped<uint32_t>(Value);
        else
            *static_cast<int32_t *>(data) = Clamped<int32_t>(Value);
        break;
    case 8:
        // Only the lower end needs clamping here, since an int64_t cannot exceed the unsigned
        // range.
        if (isUnsigned)
            *static_cast<uint64_t *>(data) = Value < 0 ? 0 : static_cast<uint64_t>(Value);
        else
            *static_cast<int64_t *>(data) = Value;
        break;
    default:
        // An integral type of another width gives an invalid variant, which SetPropValue reports
        // as a wrong value.
        return {};
    }
    return v;
}

int64_t RoundedNumber(lua_State *L, int Index)
{
    return LuaRoundInt64(lua_tonumber(L, Index));
}

bool SameTextAscii(std::string_view A, std::string_view B)
{
    return A.size() == B.size() && AsciiLowerCase(A) == AsciiLowerCase(B);
}

// An enumerator's value by name, ignoring ASCII case.
bool EnumKeyValue(const QMetaEnum &Enum, std::string_view Name, int &Value)
{
    // The first name that matches wins. Value is left untouched when none does.
    for (int i = 0; i < Enum.keyCount(); ++i) {
        if (SameTextAscii(Enum.key(i), Name)) {
            Value = Enum.value(i);
            return true;
        }
    }
    return false;
}

bool IsEnumValue(const QMetaEnum &Enum, int64_t Value)
{
    for (int i = 0; i < Enum.keyCount(); ++i) {
        // Compared in 64 bits, before any narrowing, so 4294967297 does not pass for an enumerator
        // with the value 1.
        if (Enum.value(i) == Value)
            return true;
    }
    return false;
}

QVariant TextVariant(QMetaType Type, const std::string &Text)
{
    // Script strings are bytes in code page 1250, so only QString needs a conversion. QByteArray
    // and std::string take the bytes as they are, embedded zeros included.
    if (Type.id() == QMetaType::QString)
        return cp1250::ToQString(Text);
    if (Type.id() == QMetaType::QByteArray)
        return QByteArray(Text.data(), static_cast<qsizetype>(Text.size()));
    return QVariant::fromValue(Text);
}

std::string VariantText(const QVariant &Value)
{
    switch (Value.metaType().id()) {
    case QMetaType::QString:
        return cp1250::FromQString(Value.toString());
    case QMetaType::QByteArray: {
        const QByteArray bytes = Value.toByteArray();
        return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    default:
        return Value.value<std::string>();
    }
}

// ---------------------------------------------------------------------------
// Libraries

// Functions marked "last" take their argument from the last position passed,
// so both date.tostr(d) and date:tostr(d) work.
int LastArg(lua_State *L)
{
    // In the colon form the library table itself is argument 1 and the wanted value comes after
    // it. Without arguments this is 0, which callers must not use as a stack index.
    return lua_gettop(L);
}

uint32_t ArgNumber(lua_State *L, int Index)
{
    // Index 0 arises when LastArg is used in a call without arguments, and it is no valid stack
    // position; such a call works on the number 0.
    if (Index < 1)
        return 0;
    return static_cast<uint32_t>(LuaToInteger(L, Index));
}

// The first character of a unit argument ("d", "m", "y"), empty when missing.
std::string ArgUnit(lua_State *L, int Index)
{
    // Only real strings count, so a number given as the unit reads as missing.
    if (lua_type(L, Index) != LUA_TSTRING)
        return {};
    return LuaToString(L, Index).substr(0, 1);
}

void PushText(lua_State *L, const std::string &Text)
{
    lua_pushlstring(L, Text.data(), Text.size());
}

// Dates and periods are both 32-bit numbers, so the functions that may find
// no answer serve both libraries; that answer is nil.

// The text in the last argument read as a date or period.
template <bool (*Parse)(std::string_view, uint32_t &)>
int CalendarFromStr(lua_State *L)
{
    uint32_t value = 0;
    // No argument and text that Parse rejects both give nil, so a script can tell them from a real
    // date or period.
    if (LastArg(L) > 0 && Parse(LuaToString(L, LastArg(L)), value))
        lua_pushnumber(L, value);
    else
        lua_pushnil(L);
    return 1;
}

// The days or months from the first argument to the second.
template <bool (*Between)(uint32_t, uint32_t, int32_t &)>
int CalendarDiff(lua_State *L)
{
    int32_t n = 0;
    if (Between(ArgNumber(L, 1), ArgNumber(L, 2), n))
        lua_pushnumber(L, n);
    else
        lua_pushnil(L);
    return 1;
}

int DateNow(lua_State *L)
{
    lua_pushnumber(L, Today());
    return 1;
}

int DateToStr(lua_State *L)
{
    PushText(L, DateToText(ArgNumber(L, LastArg(L)), "."));
    return 1;
}

int DateValid(lua_State *L)
{
    lua_pushboolean(L, IsValidDate(ArgNumber(L, LastArg(L))));
    return 1;
}

int DateDecode(lua_State *L)
{
    // Set to 0 first, so the three results are defined even if DecodeDate leaves them alone.
    int y = 0, m = 0, d = 0;
    DecodeDate(ArgNumber(L, LastArg(L)), y, m, d);
    lua_pushnumber(L, y);
    lua_pushnumber(L, m);
    lua_pushnumber(L, d);
    return 3;
}

int DateEncode(lua_State *L)
{
    // Takes its arguments from fixed positions, so it must be called with a dot: date.encode(y, m,
    // d). A colon would put the library table where the year is expected.
    lua_pushnumber(L, EncodeDate(LuaToInteger(L, 1), LuaToInteger(L, 2), LuaToInteger(L, 3)));
    return 1;
}

int DateEndMonth(lua_State *L)
{
    lua_pushnumber(L, LastDayOfMonth(ArgNumber(L, 1)));
    return 1;
}

int DateOffset(lua_State *L)
{
    lua_pushnumber(L, DateAdd(ArgNumber(L, 1), LuaToInteger(L, 2), ArgUnit(L, 3)));
    return 1;
}

int DateFix(lua_State *L)
{
    lua_pushnumber(L, ClampDate(ArgNumber(L, 1)));
    return 1;
}

int ObdobieToStr(lua_State *L)
{
    PushText(L, ObdobieToText(ArgNumber(L, LastArg(L)), "/"));
    return 1;
}

int ObdobieValid(lua_State *L)
{
    lua_pushboolean(L, IsValidObdobie(ArgNumber(L, LastArg(L))));
    return 1;
}

int ObdobieDecode(lua_State *L)
{
    const TObdobie p = ArgNumber(L, LastArg(L));
    lua_pushnumber(L, ObdobieYear(p));
    lua_pushnumber(L, ObdobieMonth(p));
    return 2;
}

int ObdobieEncode(lua_State *L)
{
    lua_pushnumber(L, EncodeObdobie(LuaToInteger(L, 1), LuaToInteger(L, 2)));
    return 1;
}

int ObdobieDays(lua_State *L)
{
    lua_pushnumber(L, DaysInMonth(ArgNumber(L, 1)));
    return 1;
}

int ObdobieOffset(lua_State *L)
{
    lua_pushnumber(L, ObdobieAdd(ArgNumber(L, 1), LuaToInteger(L, 2), ArgUnit(L, 3)));
    return 1;
}

int ObdobieMonthToStr(lua_State *L)
{
    PushText(L, MonthName(LastArg(L) > 0 ? LuaToInteger(L, LastArg(L)) : 0));
    return 1;
}

// Wildcards as the program's scripts know them: "*" any run, "?" any one
// character, letters compared ignoring case; a mask ending in ".*" also
// matches a name without that part ("a.*" finds "a").
bool MatchMask(std::string_view Mask, std::string_view Name)
{
    // Remembers just the latest star: starM is its place in the mask and starN the place in the
    // name up to which it reaches. On a mismatch the star takes one more character and matching
    // resumes behind it. For "a*c" and "abcc", the star first takes nothing, then "b", then "bc",
    // after which the last "c" matches.
    size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
    while (n < Name.size()) {
        if (m < Mask.size() && Mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (m < Mask.size() && (Mask[m] == '?' || cp1250::ToLower(Mask[m]) == cp1250::ToLower(Name[n]))) {
            ++m;
            ++n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the mask may only be stars, which also match
    // nothing.
    while (m < Mask.size() && Mask[m] == '*')
        ++m;
    return m == Mask.size();
}

bool MatchFileMask(std::string_view Mask, std::string_view Name)
{
    if (MatchMask(Mask, Name))
        return true;
    // For "*.*" and "readme" the first test fails for want of a dot; with the last two characters
    // cut off, the mask "*" matches.
    return Mask.size() >= 2 && Mask.substr(Mask.size() - 2) == ".*"
        && MatchMask(Mask.substr(0, Mask.size() - 2), Name);
}

int OsGlob(lua_State *L)
{
    // Only the last part of the path is used as a mask; wildcards in the directory part are not
    // expanded. The result holds bare names without the directory, in the order the system lists
    // them, subdirectories included.
    const std::string pattern = NormalizePath(LuaToString(L, 1));
    const std::string dir = ExtractDir(pattern);
    const std::string mask = ExtractName(pattern);

    std::vector<std::string> names;
    // Closed on every way out, a failing allocation included.
    const std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.empty() ? "." : cp1250::ToUtf8(dir).c_str()), closedir);
    if (d) {
        while (const dirent *e = readdir(d.get())) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            // The mask is in code page 1250, so the UTF-8 name from the system has to be converted
            // before the two are compared.
            std::string name = cp1250::FromUtf8(e->d_name);
            if (MatchFileMask(mask, name))
                names.push_back(std::move(name));
        }
    }
    // A directory that cannot be opened gives nil, the same as one without matches, so scripts
    // must test the result before looping over it.
    if (names.empty()) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, static_cast<int>(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        PushText(L, names[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int StringDistance(lua_State *L)
{
    lua_pushnumber(L, Levenshtein(LuaToString(L, 1), LuaToString(L, 2)));
    return 1;
}

// The global table Name (created when missing), left on top.
void PushLibraryTable(lua_State *L, const char *Name)
{
    // An existing table is extended, not replaced, so os and string keep the functions they
    // already have. A global of the same name that is not a table is overwritten.
    LuaGetGlobal(L, Name);
    if (lua_type(L, -1) == LUA_TTABLE)
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    // LuaSetGlobal uses up one reference to the table; this copy is the other, left on top for the
    // caller.
    lua_pushvalue(L, -1);
    LuaSetGlobal(L, Name);
}

} // namespace

// ---------------------------------------------------------------------------

TPropKind PropKind(const QMetaProperty &Property)
{
    // Asked first because flags types also count as enumerations and neither can be told by its
    // type id below.
    if (Property.isEnumType())
        return Property.isFlagType() ? pkSet : pkEnumeration;
    const QMetaType type = Property.metaType();
    if (!type.isValid())
        return pkUnknown;
    // This type and std::string get their ids at run time, so they cannot be case labels and are
    // compared before the switch.
    if (type == QMetaType::fromType<TNotifyEvent>())
        return pkMethod;
    if (type == QMetaType::fromType<std::string>())
        return pkString;
    if (type.flags() & QMetaType::PointerToQObject)
        return pkClass;
    switch (type.id()) {
    case QMetaType::Bool:
        return pkBoolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return pkInteger;
    // Plain char is text to scripts, while signed char and unsigned char above are numbers.
    case QMetaType::Char:
    case QMetaType::QChar:
        return pkChar;
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return pkInt64;
    case QMetaType::Double:
    case QMetaType::Float:
        return pkFloat;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return pkString;
    case QMetaType::QVariant:
        return pkVariant;
    default:
        // What is left has no Lua counterpart: GetPropValue returns false for it and SetPropValue
        // reports it as unsupported.
        return pkRecord;
    }
}

// Looks a property up by name, ignoring ASCII case, among the published ones. A null class or an
// unknown name gives an empty QMetaProperty, whose isValid is false.
QMetaProperty FindPublishedProperty(const QMetaObject *Class, std::string_view Name)
{
    if (!Class)
        return {};
    const TPropertyIndex &index = PublishedProperties(Class);
    const auto found = index.find(AsciiLowerCase(Name));
    if (found == index.end())
        return {};
    return Class->property(found->second);
}

// The nearest class with a declared script name decides, so a subclass without one goes by its
// ancestor's name. The C++ class name is used only when no class in the chain declares any.
std::string LuaClassName(const QMetaObject *Class)
{
    for (const QMetaObject *c = Class; c; c = c->superClass()) {
        for (int i = c->classInfoOffset(); i < c->classInfoCount(); ++i) {
            if (std::strcmp(c->classInfo(i).name(), kClassNameInfo) == 0)
                return c->classInfo(i).value();
        }
    }
    return Class ? Class->className() : std::string();
}

// True for the class itself or any ancestor whose declared script name matches, so it works as a
// test for "is a kind of". C++ class names are not considered.
bool LuaClassNameIs(const QMetaObject *Class, std::string_view Name)
{
    for (const QMetaObject *c = Class; c; c = c->superClass()) {
        for (int i = c->classInfoOffset(); i < c->classInfoCount(); ++i) {
            if (std::strcmp(c->classInfo(i).name(), kClassNameInfo) == 0
                && SameTextAscii(c->classInfo(i).value(), Name))
                return true;
        }
    }
    return false;
}

TCustomLuaExt::TCustomLuaExt() = default;

TCustomLuaExt::~TCustomLuaExt()
{
    // Handlers die with the state; objects collected while closing it are
    // freed afterwards, when no engine is left for their events to reach.
    for (TLuaEventBinding *b = TLuaEventBinding::Head; b; b = b->Next) {
        if (b->Engine == this) {
            // Reset directly instead of through ClearHandler, because the registry goes away with
            // the state. The bindings may live on inside their events, and their destructors then
            // see no engine.
            b->Engine = nullptr;
            b->Object = nullptr;
        }
    }
    if (State) {
        // Both this and lua_close can run __gc on handles, which fills PendingFree; that is why
        // FreeCollected comes last.
        lua_gc(State, LUA_GCCOLLECT, 0);
        lua_close(State);
        State = nullptr;
    }
    FreeCollected();
}

TCustomLuaExt *TCustomLuaExt::FromState(lua_State *L)
{
    return dynamic_cast<TCustomLuaExt *>(TCustomLua::FromState(L));
}

// To be called only where no code further up the call stack still uses an object whose handle may
// have been collected.
void TCustomLuaExt::SafePoint()
{
    // Inside an event the collected objects wait for the next safe point.
    if (FiringDepth == 0)
        FreeCollected();
}

void TCustomLuaExt::FreeCollected()
{
    while (!PendingFree.empty()) {
        std::vector<QPointer<QObject>> batch;
        // Deleting an object can cause others to be queued. Taking the batch out first keeps the
        // vector being walked unchanged, and the outer loop picks up the newcomers. An object
        // already destroyed elsewhere is null by now, and deleting null does nothing.
        batch.swap(PendingFree);
        for (const QPointer<QObject> &object : batch)
            delete object.data();
    }
}

void TCustomLuaExt::RegisterMetatables()
{
    // The slots are for the shared __eq function, the new metatable, and one key with its value.
    LuaReserve(State, 4);
    LuaGetRegistry(State, kProgramOwned);
    // Checking one key is enough, because the two metatables are registered together.
    const bool present = lua_type(State, -1) == LUA_TTABLE;
    lua_pop(State, 1);
    if (present)
        return;

    // One __eq function for both: Lua compares two handles only when their
    // __eq metamethods are the same value.
    lua_pushcfunction(State, LuaTrampoline<EqBody>);
    NewHandleMetatable(State, LuaTrampoline<GcProgramOwnedBody>);
    LuaSetRegistry(State, kProgramOwned);
    NewHandleMetatable(State, LuaTrampoline<GcScriptOwnedBody>);
    LuaSetRegistry(State, kScriptOwned);
    lua_pop(State, 1);
}

int TCustomLuaExt::SetMember(QObject *Object, const std::string &Name)
{
    const QMetaProperty property = FindPublishedProperty(Object->metaObject(), Name);
    // A read-only property is reported like a missing one, and the message for this result covers
    // both cases.
    if (!property.isValid() || !property.isWritable())
        return smNotFound;
    return SetPropValue(Object, property, PropKind(property), property.metaType());
}

bool TCustomLuaExt::GetMember(QObject *Object, const std::string &Name)
{
    const QMetaProperty property = FindPublishedProperty(Object->metaObject(), Name);
    if (!property.isValid() || !property.isReadable())
        return false;
    return GetPropValue(Object, property, PropKind(property), property.metaType());
}

bool TCustomLuaExt::GetPropValue(QObject *Instance, const QMetaProperty &Property, TPropKind Kind,
                                 QMetaType TypeInfo)
{
    Q_UNUSED(TypeInfo);
    // Refuses unsupported kinds before the property is read, so its getter does not run for
    // nothing. Sets and events are among them: scripts can assign them but not read them back.
    switch (Kind) {
    case pkInteger:
    case pkInt64:
    case pkFloat:
    case pkString:
    case pkChar:
    case pkBoolean:
    case pkEnumeration:
    case pkClass:
        break;
    default:
        return false;
    }
    const QVariant value = Property.read(Instance);
    if (!value.isValid())
        return false;
    LuaReserve(State, 2);
    switch (Kind) {
    case pkInteger:
    case pkInt64:
        // Read as signed, an unsigned 64-bit value above the signed maximum would turn negative,
        // so this type goes its own way.
        lua_pushnumber(State, value.metaType().id() == QMetaType::ULongLong
                                  ? static_cast<lua_Number>(value.toULongLong())
                                  : static_cast<lua_Number>(value.toLongLong()));
        break;
    case pkFloat:
        lua_pushnumber(State, value.toDouble());
        break;
    case pkString:
        PushString(VariantText(value));
        break;
    case pkChar:
        if (value.metaType().id() == QMetaType::QChar)
            PushString(cp1250::FromQString(QString(value.toChar())));
        else
            PushString(std::string(1, value.value<char>()));
        break;
    case pkBoolean:
        lua_pushboolean(State, value.toBool());
        break;
    case pkEnumeration: {
        const int64_t number = VariantToInt(value);
        // Scripts see the enumerator's name; a value without one is passed as a number.
        const char *key = Property.enumerator().valueToKey(static_cast<int>(number));
        if (key)
            PushString(key);
        else
            lua_pushnumber(State, static_cast<lua_Number>(number));
        break;
    }
    case pkClass:
        // The handle is program-owned, so an object reached through a property is never freed by
        // the script's collector. A null pointer becomes nil.
        PushObject(value.value<QObject *>());
        break;
    default:
        break;
    }
    return true;
}

int TCustomLuaExt::SetPropValue(QObject *Instance, const QMetaProperty &Property, TPropKind Kind,
                                QMetaType TypeInfo)
{
    // The value to assign is on top of the stack and stays there on every return. Each case below
    // turns it into a variant, and the write happens once at the end.
    const int type = lua_type(State, -1);
    QVariant value;
    switch (Kind) {
    case pkInteger:
    case pkInt64:
        if (type != LUA_TNUMBER)
            return smWrongValue;
        // Out-of-range numbers are clamped, not refused: 300 written to an unsigned char property
        // is stored as 255.
        value = IntToVariant(TypeInfo, RoundedNumber(State, -1));
        break;
    case pkFloat:
        if (type != LUA_TNUMBER)
            return smWrongValue;
        value = QVariant(lua_tonumber(State, -1));
        if (!value.convert(TypeInfo))
            return smWrongValue;
        break;
    case pkString:
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
            return smWrongValue;
        value = TextVariant(TypeInfo, LuaToString(State, -1));
        break;
    case pkChar: {
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
            return smWrongValue;
        const std::string text = LuaToString(State, -1);
        // Only the first byte counts, and empty text gives the zero character.
        const char c = text.empty() ? '\0' : text[0];
        if (TypeInfo.id() == QMetaType::QChar)
            value = QVariant(QChar(cp1250::kToUnicode[static_cast<unsigned char>(c)]));
        else
            value = QVariant::fromValue(c);
        break;
    }
    // A number is rounded first and then compared with 0; of strings, only "true" and "false" are
    // accepted, in any ASCII case.
    case pkBoolean:
        if (type == LUA_TBOOLEAN)
            value = QVariant(static_cast<bool>(lua_toboolean(State, -1)));
        else if (type == LUA_TNUMBER)
            value = QVariant(RoundedNumber(State, -1) != 0);
        else if (type == LUA_TSTRING && SameTextAscii(LuaToString(State, -1), "true"))
            value = QVariant(true);
        else if (type == LUA_TSTRING && SameTextAscii(LuaToString(State, -1), "false"))
            value = QVariant(false);
        else
            return smWrongValue;
        break;
    case pkEnumeration: {
        const QMetaEnum enumerator = Property.enumerator();
        int64_t number = 0;
        if (type == LUA_TBOOLEAN) {
            // A boolean stands for 1 or 0 and still has to be a value that the enumeration names.
            number = lua_toboolean(State, -1) ? 1 : 0;
        } else if (type == LUA_TNUMBER) {
            number = RoundedNumber(State, -1);
        } else if (type == LUA_TSTRING) {
            int v = 0;
            if (!EnumKeyValue(enumerator, LuaToString(State, -1), v))
                return smWrongValue;
            number = v;
        } else {
            return smWrongValue;
        }
        // Only values the enumeration names: anything else is no valid state.
        if (!IsEnumValue(enumerator, number))
            return smWrongValue;
        value = IntToVariant(TypeInfo, number);
        break;
    }
    case pkSet: {
        if (type != LUA_TTABLE)
            return smWrongValue;
        const QMetaEnum enumerator = Property.enumerator();
        uint32_t flags = 0;
        LuaReserve(State, 3);
        lua_pushnil(State);
        // Takes each table value as an enumerator name and ignores the keys. Names with the values
        // 1 and 4 give 5, a repeated name changes nothing, and an empty table clears the set.
        while (lua_next(State, -2) != 0) {
            int v = 0;
            const bool known = lua_type(State, -1) == LUA_TSTRING
                && EnumKeyValue(enumerator, LuaToString(State, -1), v);
            // Drops the value but keeps the key, which lua_next needs to find the next entry. When
            // the loop is left early, the key has to be removed as well.
            lua_pop(State, 1);
            if (!known) {
                lua_pop(State, 1);
                return smWrongValue;
            }
            flags |= static_cast<uint32_t>(v);
        }
        // The flags' bits, whatever the sign of the storage.
        value = IntToVariant(TypeInfo, static_cast<int32_t>(flags));
        break;
    }
    case pkClass: {
        // Accepts only a handle, so nil is refused here. A handle whose object is gone assigns a
        // null pointer.
        const TLuaHandle *handle = HandleAt(State, -1);
        if (!handle)
            return smWrongValue;
        QObject *object = handle->Object.data();
        const QMetaObject *target = TypeInfo.metaObject();
        // The variant below takes the pointer as the property's type without checking it, so an
        // object of an unrelated class has to be stopped here.
        if (object && target && !object->metaObject()->inherits(target))
            return smWrongValue;
        // This constructor copies from the address of a value of the given type; the value is
        // itself a pointer, hence the address of the local.
        value = QVariant(TypeInfo, &object);
        break;
    }
    case pkMethod: {
        if (type != LUA_TFUNCTION)
            return smWrongValue;
        auto binding = std::make_shared<TLuaEventBinding>(this, Instance);
        LuaReserve(State, 3);
        lua_pushvalue(State, -1);
        // The function is kept under the binding's address, where Fire looks for it. If the write
        // below fails, the last reference to the binding goes with the variant, and its destructor
        // takes the function out again.
        LuaSetRegistryPtr(State, binding.get());
        TNotifyEvent event;
        // The closure's shared pointer keeps the binding alive for as long as a copy of the event
        // exists. The sender is ignored, since the binding knows its object.
        event.Handler = [binding](QObject *) { binding->Fire(); };
        value = QVariant::fromValue(std::move(event));
        break;
    }
    case pkVariant:
    case pkRecord:
        return smUnsupported;
    default:
        return smNotFound;
    }
    // Catches a value that could not be built for the type as well as a write that Qt refuses.
    if (!value.isValid() || !Property.write(Instance, value))
        return smWrongValue;
    return smAssigned;
}

// For objects the program owns: the handle only watches the object and never frees it.
void TCustomLuaExt::PushObject(QObject *Object)
{
    PushHandle(this, Object, kProgramOwned);
}

// Hands the object over to Lua: once its handle is collected, the object is queued for deletion.
void TCustomLuaExt::PushOwnedObject(QObject *Object)
{
    PushHandle(this, Object, kScriptOwned);
}

QObject *TCustomLuaExt::ToObject(int Index)
{
    // Null can mean that the value is no handle or that its object is gone; callers cannot tell
    // the two apart.
    const TLuaHandle *handle = HandleAt(State, Index);
    return handle ? handle->Object.data() : nullptr;
}

QObject *TCustomLuaExt::ToObjectChecked(int Index)
{
    QObject *object = ToObject(Index);
    if (!object)
        RaiseError(kLuaNotAssigned);
    return object;
}

void TCustomLuaExt::RegisterLibraries()
{
    LuaReserve(State, 4);

    // Each block leaves its library table on the stack while it is being filled and pops it at the
    // end, so the stack is level again before the next one.
    PushLibraryTable(State, "date");
    LuaSetTableFunction(State, "now", LuaTrampoline<DateNow>);
    LuaSetTableFunction(State, "tostr", LuaTrampoline<DateToStr>);
    LuaSetTableFunction(State, "fromstr", LuaTrampoline<CalendarFromStr<TextToDate>>);
    LuaSetTableFunction(State, "valid", LuaTrampoline<DateValid>);
    LuaSetTableFunction(State, "decode", LuaTrampoline<DateDecode>);
    LuaSetTableFunction(State, "encode", LuaTrampoline<DateEncode>);
    LuaSetTableFunction(State, "endmonth", LuaTrampoline<DateEndMonth>);
    LuaSetTableFunction(State, "diff", LuaTrampoline<CalendarDiff<DaysBetween>>);
    LuaSetTableFunction(State, "offset", LuaTrampoline<DateOffset>);
    LuaSetTableFunction(State, "fix", LuaTrampoline<DateFix>);
    LuaSetTableNumber(State, "min", 101);
    LuaSetTableNumber(State, "max", 99999999);
    lua_pop(State, 1);

    PushLibraryTable(State, "obdobie");
    LuaSetTableFunction(State, "tostr", LuaTrampoline<ObdobieToStr>);
    LuaSetTableFunction(State, "fromstr", LuaTrampoline<CalendarFromStr<TextToObdobie>>);
    LuaSetTableFunction(State, "valid", LuaTrampoline<ObdobieValid>);
    LuaSetTableFunction(State, "decode", LuaTrampoline<ObdobieDecode>);
    LuaSetTableFunction(State, "encode", LuaTrampoline<ObdobieEncode>);
    LuaSetTableFunction(State, "days", LuaTrampoline<ObdobieDays>);
    LuaSetTableFunction(State, "offset", LuaTrampoline<ObdobieOffset>);
    LuaSetTableFunction(State, "monthtostr", LuaTrampoline<ObdobieMonthToStr>);
    LuaSetTableFunction(State, "diff", LuaTrampoline<CalendarDiff<MonthsBetween>>);
    LuaSetTableNumber(State, "min", 1);
    LuaSetTableNumber(State, "max", 999999);
    lua_pop(State, 1);

    PushLibraryTable(State, "os");
    LuaSetTableFunction(State, "glob", LuaTrampoline<OsGlob>);
    lua_pop(State, 1);

    PushLibraryTable(State, "string");
    LuaSetTableFunction(State, "distance", LuaTrampoline<StringDistance>);
    lua_pop(State, 1);
}

void TCustomLuaExt::DetachObject(QObject *Object)
{
    // Only the object's events are cut off; handles that scripts still hold go on reading and
    // writing its properties.
    DetachBindings(Object);
}
