// The bridge on real widgets: a wrapper class publishes the script names,
// and its events fire from the Qt signals.
#include "uCodec.h"
#include "uCustomLuaExt.h"
#include "uParsingMisc.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

class TTestEdit : public QLineEdit
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TTestEdit")
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(bool Visible READ IsShown WRITE setVisible)
    Q_PROPERTY(TNotifyEvent OnChange READ GetOnChange WRITE SetOnChange)

public:
    explicit TTestEdit(QWidget *Parent = nullptr) : QLineEdit(Parent)
    {
        connect(this, &QLineEdit::textChanged, this, [this] { OnChange(this); });
    }

    // Shown as far as the control itself goes, whatever its parent does.
    bool IsShown() const { return !isHidden(); }
    TNotifyEvent GetOnChange() const { return OnChange; }
    void SetOnChange(const TNotifyEvent &Value) { OnChange = Value; }

    TNotifyEvent OnChange;
};

namespace {

class LuaExtWidget : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Edit = new TTestEdit(&Form);
        Lua.PushObject(Edit);
        lua_setglobal(Lua.State, "edit");
    }

    std::string Run(const std::string &Code)
    {
        if (Lua.DoString(Code, "test", 0))
            return {};
        return Lua.PopString();
    }

    QWidget Form;
    TTestEdit *Edit = nullptr;
    TCustomLuaExt Lua;
};

TEST_F(LuaExtWidget, VisibleIsTheControlsOwnState)
{
    // The form is not shown: Qt calls the edit invisible, scripts see it shown.
    EXPECT_FALSE(Edit->isVisible());
    ASSERT_EQ(Run("assert(edit.Visible == true)"), "");
    ASSERT_EQ(Run("edit.Visible = false"), "");
    EXPECT_TRUE(Edit->isHidden());
    ASSERT_EQ(Run("assert(edit.Visible == false)"), "");
    // Qt's own lower-case property is not what scripts reach: the lookup
    // ignores case and finds the published one.
    ASSERT_EQ(Run("edit.visible = true"), "");
    EXPECT_FALSE(Edit->isHidden());
    EXPECT_EQ(Run("local x = edit.enabled"),
              ExpandString("Vlastnosť \"%1\" neexistuje, výsledná hodnota je nil!"_cp, {"enabled"}));
}

TEST_F(LuaExtWidget, ChangeEventFiresFromTheSignalInsideAScriptWrite)
{
    ASSERT_EQ(Run("seen = {} edit.OnChange = function(e) seen[#seen + 1] = e.Text end"), "");
    // A script's write raises the event: a nested run inside the write.
    ASSERT_EQ(Run(std::string("edit.Text = '") + "Košice"_cp + "'"), "");
    EXPECT_EQ(Edit->text(), QString::fromUtf8("Košice"));
    Edit->setText(QStringLiteral("Žilina")); // the user (or the program) types
    ASSERT_TRUE(Lua.DoString("return table.concat(seen, ',')", "test", 1));
    EXPECT_EQ(Lua.PopString(), std::string("Košice"_cp) + "," + "Žilina"_cp);
    EXPECT_EQ(lua_gettop(Lua.State), 0);
}

TEST_F(LuaExtWidget, AControlDestroyedWithItsFormReadsAsNotAssigned)
{
    auto form = std::make_unique<QWidget>();
    Lua.PushObject(new TTestEdit(form.get()));
    lua_setglobal(Lua.State, "child");
    ASSERT_EQ(Run("child.Text = 'x'"), "");
    form.reset();
    EXPECT_EQ(Run("child.Text = 'y'"),
              ExpandString("Objekt nie je priradený, vlastnosť \"%1\" nemôže byť nastavená."_cp, {"Text"}));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "luaext_widget_test.moc"
