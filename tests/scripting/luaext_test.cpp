/*
 * Runs short Lua chunks against QObject probes and checks both the C++ fields and the text that
 * comes back. The fixture gives each test a fresh engine with one probe published as a global.
 * Chunks go through two helpers, one for a result and one for an error message, and both check
 * that the Lua stack returns to its former height. The tests move from property conversion and
 * error texts to handle identity, ownership, garbage collection and event binding. Objects and
 * engines can die in either order, so several tests destroy one side and then use the other.
 */
#include "uCodec.h"
#include "uCustomLuaExt.h"
#include "uParsingMisc.h"

#include <QPointer>
#include <QRect>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// One published property of every kind the bridge knows.
class TProbe : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TProbe")
    Q_CLASSINFO("ClassName", "TComponent")
    Q_PROPERTY(int Count MEMBER Count)
    Q_PROPERTY(uint Flags MEMBER Flags)
    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(std::string Code MEMBER Code)
    Q_PROPERTY(QChar Letter MEMBER Letter)
    Q_PROPERTY(bool Checked MEMBER Checked)
    Q_PROPERTY(TAlign Align MEMBER Align)
    Q_PROPERTY(double Amount MEMBER Amount)
    Q_PROPERTY(TProbe *Link MEMBER Link)
    Q_PROPERTY(qint64 Big MEMBER Big)
    Q_PROPERTY(TFontStyles Style READ GetStyle WRITE SetStyle)
    Q_PROPERTY(TNotifyEvent OnChange READ GetOnChange WRITE SetOnChange)
    Q_PROPERTY(QVariant Data MEMBER Data)
    Q_PROPERTY(QRect Bounds MEMBER Bounds)
    Q_PROPERTY(int Fixed READ ReadFixed)

public:
    // Values run from 0 to 2, so a script may write 2 for alClient, while 7 matches no enumerator
    // and is refused.
    enum TAlign { alNone, alTop, alClient };
    // Puts the enumerator names into the meta-object, where text such as 'alTop' can be looked up
    // at run time.
    Q_ENUM(TAlign)
    enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4 };
    // Each style is its own bit, so a set is the bitwise or of its members: fsBold with
    // fsUnderline is 1 | 4 = 5.
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

    using QObject::QObject;

    // The property has no WRITE part, so a script can read 7 but an assignment ends in
    // kLuaNoWritableMember.
    int ReadFixed() const { return 7; }
    TFontStyles GetStyle() const { return Style; }
    void SetStyle(TFontStyles Value) { Style = Value; }
    TNotifyEvent GetOnChange() const { return OnChange; }
    // Overwrites the one event the probe keeps. ReplacedHandlersAreReleased checks that the old
    // script function can be collected afterwards.
    void SetOnChange(const TNotifyEvent &Value) { OnChange = Value; }
    // Calls the stored event with the probe itself as sender, without first testing whether a
    // handler is bound.
    void Change() { OnChange(this); }

    int Count = 0;
    uint Flags = 0;
    QString Caption;
    std::string Code;
    QChar Letter;
    bool Checked = false;
    TAlign Align = alNone;
    double Amount = 0;
    // Not owned: the probe never deletes it, so the target has to outlive any read through the
    // link.
    TProbe *Link = nullptr;
    qint64 Big = 0;
    TFontStyles Style;
    TNotifyEvent OnChange;
    // Data and Bounds have kinds the bridge does not convert: writing them gives kLuaUnsupported,
    // reading them the same text as a missing member.
    QVariant Data;
    QRect Bounds;
};

// Redeclares Caption without a WRITE part. The nearer declaration must win, so reads give
// "derived" and writes fail although the Caption of TProbe is writable; Count is still inherited.
class TDerivedProbe : public TProbe
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TDerivedProbe")
    Q_PROPERTY(QString Caption READ DerivedCaption)

public:
    using TProbe::TProbe;
    QString DerivedCaption() const { return QStringLiteral("derived"); }
};

// Publishes nothing: a plain Qt class without a script name.
class TUnnamed : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Count MEMBER Count)

public:
    // A readable property all the same, yet a script that asks for it gets kLuaNoMember because
    // the class carries no ClassName entry.
    int Count = 3;
};

// Has a script name but no kinship with TProbe, which makes it the object that a TProbe pointer
// property must refuse.
class TOther : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TOther")
};

namespace {

// GoogleTest builds a new fixture object per test, so globals and bindings made by one test cannot
// reach the next.
class LuaExt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Lua.RegisterMetatables();
        Lua.RegisterLibraries();
        Lua.PushObject(&Probe);
        // Pops the handle as it stores it, so each test body starts with an empty stack; several
        // tests end by expecting height 0.
        lua_setglobal(Lua.State, "probe");
    }

    // Runs a chunk that returns one value and gives it back as text.
    std::string Eval(const std::string &Code)
    {
        // The height is compared after the pop, so a chunk or a bridge call that leaves a stray
        // value behind fails the test that ran it.
        const int top = lua_gettop(Lua.State);
        // One result is asked for, and a failed run leaves its message instead, so either way
        // there is one value to pop. Callers pass booleans and nil through tostring() to get text.
        const bool ok = Lua.DoString(Code, "test", 1);
        std::string text = ok ? Lua.PopString() : "error: " + Lua.PopString();
        EXPECT_EQ(lua_gettop(Lua.State), top) << Code;
        return text;
    }

    // Runs a chunk; its error message, empty on success.
    std::string Error(const std::string &Code)
    {
        const int top = lua_gettop(Lua.State);
        std::string text;
        // No results are asked for, so success leaves nothing to pop. On failure the popped
        // message must also be the one kept in LastError.
        if (!Lua.DoString(Code, "test", 0)) {
            text = Lua.PopString();
            EXPECT_EQ(text, Lua.LastError);
        }
        EXPECT_EQ(lua_gettop(Lua.State), top) << Code;
        return text;
    }

    // Fills a message template with one member name, so expected texts follow the bridge's own
    // constants.
    static std::string Expand(const char *Template, const std::string &Name)
    {
        return ExpandString(Template, {Name});
    }

    // Declared before Lua and therefore destroyed after it: the engine shuts down while the probe
    // it refers to still exists.
    TProbe Probe;
    TCustomLuaExt Lua;
};

TEST_F(LuaExt, PropertyKindsAreWrittenAndRead)
{
    ASSERT_EQ(Error("probe.Count = 2.5"), "");
    EXPECT_EQ(Probe.Count, 2); // half to even
    // Above the signed 32-bit limit of 2147483647 but within the unsigned one, so a conversion by
    // way of int would show up here.
    ASSERT_EQ(Error("probe.Flags = 4000000000"), "");
    EXPECT_EQ(Probe.Flags, 4000000000u);
    ASSERT_EQ(Error(std::string("probe.Caption = '") + "Účet"_cp + "'"), "");
    EXPECT_EQ(Probe.Caption, QString::fromUtf8("Účet"));
    ASSERT_EQ(Error("probe.Caption = 12.5"), "");
    EXPECT_EQ(Probe.Caption, QStringLiteral("12.5"));
    // Lua receives the escape \0 and builds a string with a zero byte in the middle. Length 3,
    // here and in #probe.Code below, shows that neither direction stops at that byte.
    ASSERT_EQ(Error("probe.Code = 'a\\0b'"), "");
    EXPECT_EQ(Probe.Code, std::string("a\0b", 3));
    // Two characters are assigned and the first is kept. Byte 232 is 0xE8, which is also what the
    // read further down returns.
    ASSERT_EQ(Error("probe.Letter = '\\232x'"), ""); // Windows-1250 "č"
    EXPECT_EQ(Probe.Letter, QChar(0x010D));
    ASSERT_EQ(Error("probe.Checked = true"), "");
    EXPECT_TRUE(Probe.Checked);
    ASSERT_EQ(Error("probe.Align = 'alClient'"), "");
    EXPECT_EQ(Probe.Align, TProbe::alClient);
    ASSERT_EQ(Error("probe.Amount = 1.25"), "");
    EXPECT_DOUBLE_EQ(Probe.Amount, 1.25);
    // The half is a tie and 2^40 is even, so rounding half to even gives 2^40 exactly. The value
    // also needs more than 32 bits.
    ASSERT_EQ(Error("probe.Big = 2^40 + 0.5"), "");
    EXPECT_EQ(Probe.Big, int64_t(1) << 40);
    // A set is written as a table of names, here giving 1 | 4 = 5.
    ASSERT_EQ(Error("probe.Style = {'fsBold', 'fsUnderline'}"), "");
    EXPECT_EQ(Probe.Style, TProbe::TFontStyles(TProbe::fsBold | TProbe::fsUnderline));

    EXPECT_EQ(Eval("return probe.Count"), "2");
    EXPECT_EQ(Eval("return probe.Flags"), "4000000000");
    EXPECT_EQ(Eval("return probe.Caption"), "12.5");
    EXPECT_EQ(Eval("return #probe.Code"), "3");
    EXPECT_EQ(Eval("return probe.Letter"), "\xe8");
    EXPECT_EQ(Eval("return type(probe.Checked) .. tostring(probe.Checked)"), "booleantrue");
    EXPECT_EQ(Eval("return probe.Align"), "alClient");
    EXPECT_EQ(Eval("return probe.Amount"), "1.25");
    EXPECT_EQ(Eval("return probe.Big"), "1099511627776");
    EXPECT_EQ(Eval("return probe.Fixed"), "7");
    EXPECT_EQ(Eval("return tostring(probe.Link)"), "nil");
}

TEST_F(LuaExt, TextCrossesAsWindows1250Bytes)
{
    Probe.Caption = QStringLiteral("Žltý kôň");
    EXPECT_EQ(Eval("return probe.Caption"), cp1250::FromQString(Probe.Caption));
    // Eight characters make eight bytes in a single-byte code page; in UTF-8 the four accented
    // letters would take two bytes each and the length would be 12.
    EXPECT_EQ(Eval("return #probe.Caption"), "8");
}

TEST_F(LuaExt, EnumerationsAcceptNamesNumbersAndBooleans)
{
    // The order matters at the end: the last case leaves Align at alNone, and the check after the
    // refused values expects to find that still there.
    const std::vector<std::pair<std::string, TProbe::TAlign>> cases = {
        {"'alTop'", TProbe::alTop}, {"'ALCLIENT'", TProbe::alClient}, {"0", TProbe::alNone},
        {"2", TProbe::alClient}, {"true", TProbe::alTop}, {"false", TProbe::alNone}};
    for (const auto &[value, expected] : cases) {
        ASSERT_EQ(Error("probe.Align = " + value), "") << value;
        EXPECT_EQ(Probe.Align, expected) << value;
    }
    // An unknown name, a number outside the enumeration and a table: each must raise the error and
    // leave the field as it was.
    const std::vector<std::string> wrong = {"'alBottom'", "7", "{}"};
    for (const std::string &value : wrong)
        EXPECT_EQ(Error("probe.Align = " + value), Expand(kLuaWrongValue, "Align")) << value;
    EXPECT_EQ(Probe.Align, TProbe::alNone);

    const std::vector<std::pair<std::string, bool>> booleans = {
        {"true", true}, {"false", false}, {"1", true}, {"0", false}, {"'True'", true}, {"'false'", false}};
    for (const auto &[value, expected] : booleans) {
        ASSERT_EQ(Error("probe.Checked = " + value), "") << value;
        EXPECT_EQ(Probe.Checked, expected) << value;
    }
    // Lua itself treats any string as true; the bridge must refuse text that is neither "true" nor
    // "false".
    EXPECT_EQ(Error("probe.Checked = 'ano'"), Expand(kLuaWrongValue, "Checked"));
}

TEST_F(LuaExt, NamesIgnoreAsciiCase)
{
    ASSERT_EQ(Error("probe.count = 5 probe.CAPTION = 'x'"), "");
    EXPECT_EQ(Probe.Count, 5);
    EXPECT_EQ(Eval("return probe.cOuNt .. probe.caption"), "5x");
}

TEST_F(LuaExt, MemberErrorsCarryTheExactTexts)
{
    // Pairs a chunk with its whole message. Count refuses '12' although Lua would turn it into a
    // number in arithmetic, and one unknown name in a set refuses the whole set.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"local x = probe.Missing", Expand(kLuaNoMember, "Missing")},
        {"probe.Missing = 1", Expand(kLuaNoWritableMember, "Missing")},
        {"probe.Fixed = 1", Expand(kLuaNoWritableMember, "Fixed")},
        {"probe.Count = 'abc'", Expand(kLuaWrongValue, "Count")},
        {"probe.Count = '12'", Expand(kLuaWrongValue, "Count")},
        {"probe.Caption = {}", Expand(kLuaWrongValue, "Caption")},
        {"probe.Amount = true", Expand(kLuaWrongValue, "Amount")},
        {"probe.Style = 'fsBold'", Expand(kLuaWrongValue, "Style")},
        {"probe.Style = {'fsBold', 'fsWide'}", Expand(kLuaWrongValue, "Style")},
        {"probe.OnChange = 5", Expand(kLuaWrongValue, "OnChange")},
        {"probe.Data = 1", Expand(kLuaUnsupported, "Data")},
        {"probe.Bounds = 1", Expand(kLuaUnsupported, "Bounds")},
        // Sets, events and unsupported kinds cannot be read.
        {"local x = probe.Style", Expand(kLuaNoMember, "Style")},
        {"local x = probe.OnChange", Expand(kLuaNoMember, "OnChange")},
        {"local x = probe.Data", Expand(kLuaNoMember, "Data")},
        {"local x = probe.Bounds", Expand(kLuaNoMember, "Bounds")},
        // Qt's own properties are not published.
        {"local x = probe.objectName", Expand(kLuaNoMember, "objectName")},
        {"probe.objectName = 'x'", Expand(kLuaNoWritableMember, "objectName")},
    };
    for (const auto &[code, message] : cases)
        EXPECT_EQ(Error(code), message) << code;
    // Two writes to Count were refused above, and neither may have changed the field.
    EXPECT_EQ(Probe.Count, 0);
    // The table above builds its expectations from the same templates the bridge uses, so a
    // changed wording would pass there. These literals pin it.
    EXPECT_EQ(Expand(kLuaNoMember, "X"), "Vlastnosť \"X\" neexistuje, výsledná hodnota je nil!"_cp);
    EXPECT_EQ(Expand(kLuaWrongValue, "X"), "Hodnota pre vlastnosť \"X\" je nekorektná."_cp);
}

TEST_F(LuaExt, ClassPropertiesTakeOnlyFittingObjects)
{
    // These objects die at the end of the test body, before the fixture's engine, so their globals
    // briefly outlive them.
    TProbe target;
    TDerivedProbe derived;
    TOther other;
    Lua.PushObject(&target);
    lua_setglobal(Lua.State, "target");
    Lua.PushObject(&derived);
    lua_setglobal(Lua.State, "derived");
    Lua.PushObject(&other);
    lua_setglobal(Lua.State, "other");

    ASSERT_EQ(Error("probe.Link = target"), "");
    EXPECT_EQ(Probe.Link, &target);
    EXPECT_EQ(Eval("return tostring(probe.Link == target)"), "true");
    // Set from C++ after the link was made: reading 9 through probe.Link shows that the link leads
    // to the live object and not to a copy.
    target.Count = 9;
    EXPECT_EQ(Eval("return probe.Link.Count"), "9");

    ASSERT_EQ(Error("probe.Link = derived"), "");
    EXPECT_EQ(Probe.Link, &derived);

    // An unrelated object, a number and a userdata of the io library are refused in turn, and the
    // link must still point to the last accepted object.
    EXPECT_EQ(Error("probe.Link = other"), Expand(kLuaWrongValue, "Link"));
    EXPECT_EQ(Error("probe.Link = 5"), Expand(kLuaWrongValue, "Link"));
    EXPECT_EQ(Error("probe.Link = io.stdout"), Expand(kLuaWrongValue, "Link")); // a foreign userdata
    EXPECT_EQ(Probe.Link, &derived);
}

TEST_F(LuaExt, DerivedClassesOverrideAndInherit)
{
    TDerivedProbe derived;
    derived.Count = 4;
    Lua.PushObject(&derived);
    lua_setglobal(Lua.State, "derived");
    // One expression covers both lookups: Caption comes from the derived class and Count, 4, from
    // its base.
    EXPECT_EQ(Eval("return derived.Caption .. derived.Count"), "derived4");
    EXPECT_EQ(Error("derived.Caption = 'x'"), Expand(kLuaNoWritableMember, "Caption"));

    TUnnamed unnamed;
    Lua.PushObject(&unnamed);
    lua_setglobal(Lua.State, "unnamed");
    EXPECT_EQ(Error("local x = unnamed.Count"), Expand(kLuaNoMember, "Count"));
}

TEST_F(LuaExt, ClassNamesComeFromTheClassInfoChain)
{
    // TProbe carries two ClassName entries. The first is the name reported here, while
    // LuaClassNameIs accepts either one.
    EXPECT_EQ(LuaClassName(&TProbe::staticMetaObject), "TProbe");
    EXPECT_EQ(LuaClassName(&TDerivedProbe::staticMetaObject), "TDerivedProbe");
    // Without a ClassName entry the C++ class name is reported instead; LuaClassNameIs makes no
    // such substitution, as the QObject check below shows.
    EXPECT_EQ(LuaClassName(&TUnnamed::staticMetaObject), "TUnnamed");
    EXPECT_TRUE(LuaClassNameIs(&TDerivedProbe::staticMetaObject, "tprobe"));
    EXPECT_TRUE(LuaClassNameIs(&TDerivedProbe::staticMetaObject, "TComponent"));
    EXPECT_TRUE(LuaClassNameIs(&TProbe::staticMetaObject, "TPROBE"));
    EXPECT_FALSE(LuaClassNameIs(&TProbe::staticMetaObject, "TDerivedProbe"));
    EXPECT_FALSE(LuaClassNameIs(&TProbe::staticMetaObject, "QObject")); // never the C++ names
    EXPECT_FALSE(LuaClassNameIs(&TOther::staticMetaObject, "TProbe"));
}

TEST_F(LuaExt, HandlesCompareByObjectAndProtectTheirMetatable)
{
    TProbe other;
    // Pushes the fixture's object a second time. Both globals must compare equal, since a script
    // thinks in objects and not in handles.
    Lua.PushObject(&Probe);
    lua_setglobal(Lua.State, "again");
    Lua.PushOwnedObject(std::make_unique<TProbe>());
    lua_setglobal(Lua.State, "owned");
    Lua.PushObject(&other);
    lua_setglobal(Lua.State, "other");

    EXPECT_EQ(Eval("return tostring(probe == again)"), "true");
    EXPECT_EQ(Eval("return tostring(probe == other)"), "false");
    EXPECT_EQ(Eval("return tostring(probe ~= owned)"), "true");
    // Lua returns the __metatable field in place of the metatable when that field is set, here 0,
    // and setmetatable raises an error for such a value.
    EXPECT_EQ(Eval("return getmetatable(probe)"), "0");
    EXPECT_EQ(Eval("return getmetatable(owned)"), "0");
    EXPECT_NE(Error("setmetatable(probe, {})"), "");

    // The metatables live in the registry under their names.
    for (const char *name : {"_VclIntf", "_ObjIntf"}) {
        // Leaves the table on the stack, so each round has to pop it; the last check of the test
        // expects height 0.
        LuaGetRegistry(Lua.State, name);
        EXPECT_TRUE(Lua.IsTable()) << name;
        EXPECT_EQ(Lua.GetFieldInteger("__metatable"), 0);
        Lua.Pop();
    }

    // A null pointer arrives as nil rather than as a handle to nothing, so a script can test for
    // it.
    Lua.PushObject(nullptr);
    EXPECT_TRUE(Lua.IsNil());
    Lua.Pop();

    Lua.PushObject(&Probe);
    EXPECT_EQ(Lua.ToObject(-1), &Probe);
    Lua.Pop();
    // Has the size of a pointer but no metatable, and its bytes are uninitialised, so it has to be
    // told from a handle without relying on its content.
    lua_newuserdata(Lua.State, sizeof(void *));
    EXPECT_EQ(Lua.ToObject(-1), nullptr); // not a handle of the bridge
    Lua.Pop();
    EXPECT_EQ(lua_gettop(Lua.State), 0);
}

TEST_F(LuaExt, AGoneObjectReadsAsNotAssigned)
{
    auto gone = std::make_unique<TProbe>();
    Lua.PushObject(gone.get());
    lua_setglobal(Lua.State, "gone");
    // A second handle to the same object, so destroying the object has to cope with more than one.
    Lua.PushObject(gone.get());
    lua_setglobal(Lua.State, "gone2");
    ASSERT_EQ(Error("gone.Count = 1"), "");
    gone.reset();

    // Reading and writing a dead handle both raise an error but with different texts, while
    // comparing it below raises none.
    EXPECT_EQ(Error("local x = gone.Count"), Expand(kLuaNotAssignedRead, "Count"));
    EXPECT_EQ(Error("gone.Count = 2"), Expand(kLuaNotAssignedWrite, "Count"));
    EXPECT_EQ(Eval("return tostring(gone == probe)"), "false");
    EXPECT_EQ(Expand(kLuaNotAssignedRead, "Count"),
              "Objekt nie je priradený, výsledná hodnota vlastnosti \"Count\" je nil!"_cp);

    lua_getglobal(Lua.State, "gone");
    EXPECT_EQ(Lua.ToObject(-1), nullptr);
    Lua.Pop();
}

// ToObjectChecked from a script-called function.
int CheckedBody(lua_State *L)
{
    auto *lua = TCustomLuaExt::FromState(L);
    // Raises a script error for nil or a table, so the next line is not reached for those. An
    // object of another class passes that check, becomes null in the cast and is reported as -1.
    auto *probe = qobject_cast<TProbe *>(lua->ToObjectChecked(1));
    lua_pushnumber(L, probe ? probe->Count : -1);
    return 1;
}

TEST_F(LuaExt, ToObjectCheckedRaisesForNone)
{
    lua_register(Lua.State, "count", LuaTrampoline<CheckedBody>);
    Probe.Count = 12;
    EXPECT_EQ(Eval("return count(probe)"), "12");
    EXPECT_EQ(Error("count(nil)"), "Objekt nie je priradený."_cp);
    EXPECT_EQ(Error("count({})"), "Objekt nie je priradený."_cp);
}

TEST_F(LuaExt, ScriptOwnedObjectsAreFreedAfterCollection)
{
    auto owned = std::make_unique<TProbe>();
    // QPointer turns null when its object is destroyed, so it observes the deletion without taking
    // part in ownership.
    QPointer<TProbe> watch = owned.get();
    Lua.PushOwnedObject(std::move(owned));
    lua_setglobal(Lua.State, "owned");
    ASSERT_EQ(Error("owned.Count = 3 collectgarbage()"), "");
    EXPECT_FALSE(watch.isNull()); // still referenced by the global

    // Collected inside the run, freed once the run is over.
    ASSERT_EQ(Error("owned = nil collectgarbage()"), "");
    EXPECT_TRUE(watch.isNull());

    // A collection the program asks for outside any run frees at once.
    auto another = std::make_unique<TProbe>();
    watch = another.get();
    Lua.PushOwnedObject(std::move(another));
    // Removes the only reference to the handle, which makes it garbage for the collection that
    // follows.
    Lua.Pop();
    Lua.CollectGarbage();
    EXPECT_TRUE(watch.isNull());

    // Program-owned objects are never freed by the script.
    ASSERT_EQ(Error("probe = nil collectgarbage()"), "");
    EXPECT_EQ(Probe.Count, 0);
}

TEST_F(LuaExt, CollectorFunctionsCalledByHandAreHarmless)
{
    // The debug library reaches the real metatables; their __gc must neither
    // crash on a foreign value or a second call nor free a program's object.
    auto owned = std::make_unique<TProbe>();
    QPointer<TProbe> watch = owned.get();
    Lua.PushOwnedObject(std::move(owned));
    lua_setglobal(Lua.State, "owned");
    // Besides plain values, each collector gets a handle of the other kind, and newproxy(true)
    // supplies a userdata with a fresh metatable of its own. debug.getmetatable ignores the
    // __metatable field that hides the real table elsewhere.
    const char *calls[] = {
        "debug.getmetatable(probe).__gc(5)",
        "debug.getmetatable(probe).__gc({})",
        "debug.getmetatable(owned).__gc(probe)",
        "debug.getmetatable(probe).__gc(owned)",
        "debug.getmetatable(probe).__gc(newproxy(true))",
    };
    for (const char *call : calls)
        EXPECT_EQ(Error(call), "") << call;
    EXPECT_EQ(Eval("return probe.Count"), "0") << "the program's object is still there";
    // The owned handle was passed to the collector of the program's handles, which must not free
    // it.
    EXPECT_FALSE(watch.isNull());

    // The first call gives up the object and the second finds an empty handle. The object is gone
    // once the run ends, and the global then reads as not assigned.
    ASSERT_EQ(Error("gc = debug.getmetatable(owned).__gc gc(owned) gc(owned)"), "");
    EXPECT_TRUE(watch.isNull()) << "freed once";
    EXPECT_EQ(Error("local x = owned.Count"), Expand(kLuaNotAssignedRead, "Count"));
    // For a program's object the same call only empties the handle; Probe itself stays alive, as
    // its Count shows.
    ASSERT_EQ(Error("gc = debug.getmetatable(probe).__gc gc(probe) gc(probe)"), "");
    EXPECT_EQ(Error("local x = probe.Count"), Expand(kLuaNotAssignedRead, "Count"));
    EXPECT_EQ(Probe.Count, 0);
    // Now the real collector visits handles already emptied by hand, which amounts to one more
    // call on each.
    ASSERT_EQ(Error("owned = nil probe = nil gc = nil collectgarbage()"), "");
}

TEST_F(LuaExt, AnObjectCollectedDuringItsOwnEventLivesUntilTheEventIsOver)
{
    auto owned = std::make_unique<TProbe>();
    // Taken before the move, which leaves the unique_ptr empty; the object is still needed to fire
    // its event.
    TProbe *object = owned.get();
    QPointer<TProbe> watch = object;
    Lua.PushOwnedObject(std::move(owned));
    lua_setglobal(Lua.State, "owned");
    // The handler drops the last script reference and collects while Change() of that same object
    // is still on the C++ call stack, so deleting it at once would pull it from under its caller.
    ASSERT_EQ(Error("owned.OnChange = function(sender) sender.Count = 1 owned = nil collectgarbage() end"), "");
    object->Change();
    ASSERT_FALSE(watch.isNull()) << "freed while the code that fired the event still ran";
    EXPECT_EQ(object->Count, 1);
    // Unlike the end of a DoString, the end of the event run did not free the object; it waits for
    // this collection asked for by the program.
    Lua.CollectGarbage();
    EXPECT_TRUE(watch.isNull());
}

TEST_F(LuaExt, OwnedObjectsDieWithTheEngine)
{
    QPointer<TProbe> watch;
    {
        // A second engine in its own block, so that its destructor runs before the check, with the
        // global still referring to the object.
        TCustomLuaExt lua;
        auto owned = std::make_unique<TProbe>();
        watch = owned.get();
        lua.PushOwnedObject(std::move(owned));
        lua_setglobal(lua.State, "owned");
    }
    EXPECT_TRUE(watch.isNull());
}

TEST_F(LuaExt, EventsCallTheBoundFunctionWithTheObject)
{
    ASSERT_EQ(Error("calls = {} probe.OnChange = function(sender) calls[#calls + 1] = sender.Count end"), "");
    // The handler reads Count when it is called and not when it is bound, so the two calls record
    // 1 and then 2.
    Probe.Count = 1;
    Probe.Change();
    Probe.Count = 2;
    Probe.Change();
    EXPECT_EQ(Eval("return table.concat(calls, ',')"), "1,2");

    // Assigning replaces: only the new handler runs.
    ASSERT_EQ(Error("probe.OnChange = function(sender) calls[#calls + 1] = 'new' end"), "");
    Probe.Change();
    EXPECT_EQ(Eval("return table.concat(calls, ',')"), "1,2,new");
    EXPECT_EQ(lua_gettop(Lua.State), 0);
}

TEST_F(LuaExt, ReplacedHandlersAreReleased)
{
    // A table with weak values does not keep the function alive, so weak[1] becomes nil once a
    // collection runs after the binding has let go.
    ASSERT_EQ(Error("weak = setmetatable({}, {__mode = 'v'})"
                    " weak[1] = function() end probe.OnChange = weak[1]"),
              "");
    ASSERT_EQ(Error("collectgarbage()"), "");
    EXPECT_EQ(Eval("return tostring(weak[1] ~= nil)"), "true"); // held by the binding
    ASSERT_EQ(Error("probe.OnChange = function() end collectgarbage()"), "");
    EXPECT_EQ(Eval("return tostring(weak[1])"), "nil");
}

TEST_F(LuaExt, AHandlerMayRebindItsOwnEvent)
{
    // The handler replaces itself and collects while it is running, so the function must survive
    // its own release. The first call adds 1 and the second, through the new handler, adds 10.
    ASSERT_EQ(Error("n = 0 function second() n = n + 10 end"
                    " probe.OnChange = function(s) n = n + 1 s.OnChange = second collectgarbage() end"),
              "");
    Probe.Change();
    Probe.Change();
    EXPECT_EQ(Eval("return n"), "11");
}

TEST_F(LuaExt, HandlerOfADestroyedObjectIsReleased)
{
    auto object = std::make_unique<TProbe>();
    Lua.PushObject(object.get());
    lua_setglobal(Lua.State, "temp");
    ASSERT_EQ(Error("weak = setmetatable({}, {__mode = 'v'})"
                    " weak[1] = function() end temp.OnChange = weak[1] temp = nil"),
              "");
    // Destroying the object destroys its event too, and that must release the script function
    // although the engine lives on.
    object.reset();
    ASSERT_EQ(Error("collectgarbage()"), "");
    EXPECT_EQ(Eval("return tostring(weak[1])"), "nil");
}

TEST_F(LuaExt, DetachedObjectsNoLongerCallTheScript)
{
    TProbe other;
    Lua.PushObject(&other);
    lua_setglobal(Lua.State, "other");
    ASSERT_EQ(Error("n = 0 probe.OnChange = function() n = n + 1 end"
                    " other.OnChange = function() n = n + 100 end"),
              "");
    // Cuts the bindings of this one object. The different steps tell them apart: 100 means only
    // the other handler ran, 101 would mean both.
    Lua.DetachObject(&Probe);
    Probe.Change();
    other.Change();
    EXPECT_EQ(Eval("return n"), "100");
}

TEST_F(LuaExt, FailingHandlerIsRecordedAndLeavesTheStackAlone)
{
    // Level 0 keeps Lua from putting a source position in front, so LastError can be compared with
    // the bare text.
    ASSERT_EQ(Error("probe.OnChange = function() error('handler broke', 0) end"), "");
    // A marker below the event call: the failed handler must leave exactly this one value on the
    // stack.
    lua_pushliteral(Lua.State, "below");
    Probe.Change();
    EXPECT_EQ(Lua.LastError, "handler broke");
    EXPECT_EQ(lua_gettop(Lua.State), 1);
    Lua.Pop();
}

TEST_F(LuaExt, EventsOutliveNoEngine)
{
    // Declared outside the block, so it keeps its bound event after the engine at the other end
    // has been destroyed.
    TProbe object;
    {
        TCustomLuaExt lua;
        lua.PushObject(&object);
        lua_setglobal(lua.State, "o");
        ASSERT_TRUE(lua.DoString("o.OnChange = function() error('must not run') end", "c", 0));
    }
    object.Change(); // the engine is gone: nothing happens
    SUCCEED();
}

} // namespace

#include "luaext_test.moc"
