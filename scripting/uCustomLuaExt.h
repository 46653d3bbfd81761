// The object bridge: program objects in scripts.
//
// An object reaches Lua as a handle (a full userdata holding a QPointer), so
// an object that is gone reads as "not assigned" instead of crashing. Handles
// of program-owned objects carry the metatable "_VclIntf"; objects created for
// a script and owned by it carry "_ObjIntf", whose __gc frees the object. Both
// metatables are protected (__metatable = 0) and compare handles by address.
//
// Members: __index/__newindex call GetMember/SetMember; the base versions
// read and write the published properties through Qt's meta-object system.
// Published are the Q_PROPERTYs declared by a class that names itself with
// Q_CLASSINFO("ClassName", "T..."); the properties Qt's own classes declare
// (objectName, enabled, geometry...) stay invisible. Names compare ignoring
// ASCII case. A class may add further names it answers to in ClassNameIs with
// more Q_CLASSINFO("ClassName", ...) entries; the first one is its ClassName.
//
// Property kinds by type: int/uint/short/ushort/schar/uchar: integer;
// QString, QByteArray, std::string: text; char, QChar: character; bool:
// Boolean; Q_ENUM: enumeration (by name); Q_FLAG: set; double/float:
// floating; pointer to a QObject class: class; long/long long (and unsigned):
// 64-bit; TNotifyEvent: method (event binding); QVariant: variant; any other
// type: record (unsupported).
#pragma once

#include "uCustomLua.h"

#include <QMetaProperty>
#include <QMetaType>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// An event scripts can bind: one replaceable slot. Objects publish it as
// Q_PROPERTY(TNotifyEvent OnChange READ ... WRITE ...) and fire it from the
// Qt signal that matches the event.
struct TNotifyEvent
{
    std::function<void(QObject *Sender)> Handler;

    explicit operator bool() const { return static_cast<bool>(Handler); }
    // Fires a copy, so a handler may replace the very event it runs from.
    void operator()(QObject *Sender) const
    {
        const auto handler = Handler;
        if (handler)
            handler(Sender);
    }
};
Q_DECLARE_METATYPE(TNotifyEvent)

enum TPropKind {
    pkUnknown,
    pkInteger,
    pkChar,
    pkString,
    pkBoolean,
    pkEnumeration,
    pkFloat,
    pkSet,
    pkClass,
    pkMethod,
    pkInt64,
    pkVariant,
    pkRecord,
};

// Result codes of SetMember and SetPropValue.
enum TSetMemberResult : int {
    smNotFound = 0,     // not found or read-only
    smWrongValue = 1,   // the value does not fit
    smUnsupported = 2,  // a kind scripts cannot write
    smAssigned = 3,
};

TPropKind PropKind(const QMetaProperty &Property);
// The published property Name (ASCII case ignored) of Class or its ancestors;
// an invalid QMetaProperty when there is none. Cached per class.
QMetaProperty FindPublishedProperty(const QMetaObject *Class, std::string_view Name);
// The script name of a class: its own first ClassName entry, or its nearest
// ancestor's; the C++ class name when no class in the chain declares one.
std::string LuaClassName(const QMetaObject *Class);
// Whether Class or an ancestor declares the name (ASCII case ignored).
bool LuaClassNameIs(const QMetaObject *Class, std::string_view Name);

class TCustomLuaExt : public TCustomLuaAux
{
public:
    TCustomLuaExt();
    ~TCustomLuaExt() override;

    // Creates "_VclIntf" and "_ObjIntf" (once; pushing a handle does it on
    // demand as well).
    virtual void RegisterMetatables();
    // The value to assign is on top of the stack. Returns TSetMemberResult.
    virtual int SetMember(QObject *Object, const std::string &Name);
    // Pushes the member's value and returns true, or returns false.
    virtual bool GetMember(QObject *Object, const std::string &Name);
    virtual bool GetPropValue(QObject *Instance, const QMetaProperty &Property, TPropKind Kind,
                              QMetaType TypeInfo);
    // The value is on top of the stack (left there). Returns TSetMemberResult.
    virtual int SetPropValue(QObject *Instance, const QMetaProperty &Property, TPropKind Kind,
                             QMetaType TypeInfo);

    // Pushes a program-owned handle ("_VclIntf"); nil for nullptr.
    void PushObject(QObject *Object);
    // Pushes a script-owned handle ("_ObjIntf"): takes ownership; the object
    // is freed when Lua collects the handle. nil for nullptr.
    void PushOwnedObject(QObject *Object);
    template <class T>
    void PushOwnedObject(std::unique_ptr<T> Object)
    {
        PushOwnedObject(static_cast<QObject *>(Object.release()));
    }
    // The object of the handle at Index; nullptr when it is gone or the value
    // is no handle of this bridge. No class check.
    QObject *ToObject(int Index);
    // As ToObject, raising "Objekt nie je priradený." when there is none
    // (inside a LuaTrampoline body only).
    QObject *ToObjectChecked(int Index);
    // date, obdobie, os.glob, string.distance.
    void RegisterLibraries();
    // Unbinds every script handler bound to an event of Object.
    void DetachObject(QObject *Object);

    // The bridge engine of a state (nullptr when the state belongs to a
    // plain TCustomLua).
    static TCustomLuaExt *FromState(lua_State *L);

protected:
    void SafePoint() override;

private:
    friend class TCustomLuaExtPrivate;
    // Frees the script-owned objects Lua has collected.
    void FreeCollected();

    std::vector<QPointer<QObject>> PendingFree;
};

// Texts of the member errors ("%1": the member name).
extern const char *const kLuaNotAssigned;
extern const char *const kLuaNotAssignedRead;
extern const char *const kLuaNotAssignedWrite;
extern const char *const kLuaNoMember;
extern const char *const kLuaNoWritableMember;
extern const char *const kLuaWrongValue;
extern const char *const kLuaUnsupported;
