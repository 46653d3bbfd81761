// The script interface with real widgets: trees built from script tables,
// script-made dialogs, control members, the message boxes scripts raise.
#include "uBryLua.h"
#include "uCodec.h"
#include "uFrmLua.h"
#include "uMessageBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

// The tree as text: "caption[image/selected](children) ...".
QString Shape(QTreeWidgetItem *Parent)
{
    // Recursion walks the whole subtree; a leaf gets no parentheses, so the text shows at once
    // which entries became parents.
    QStringList parts;
    for (int i = 0; i < Parent->childCount(); ++i) {
        QTreeWidgetItem *item = Parent->child(i);
        QString part = item->text(0) + QStringLiteral("[%1/%2]").arg(TreeImageIndex(item)).arg(TreeSelectedIndex(item));
        if (item->childCount() > 0)
            part += QStringLiteral("(") + Shape(item) + QStringLiteral(")");
        parts << part;
    }
    // Lua leaves the order of string keys in a table walk unspecified, so siblings are sorted
    // before comparing. The order is by character code: capitals, then the '[' of an empty
    // caption, then small letters, as in Byty, Tri, [0/0], osoba.
    parts.sort();
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Each test starts from the window and engine init() makes. Run, Eval and ErrorOf take off
// whatever DoString leaves, so the Lua stack is level again after each call, and cleanup() fails a
// test that breaks this.
class BryLuaWidgetsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TBryLua> Lua;
    std::unique_ptr<QMainWindow> Main;

    bool Run(const char *Code)
    {
        const bool ok = Lua->DoString(Code, "test", 0);
        if (!ok)
            Lua->Pop();
        return ok;
    }

    QString Eval(const char *Code)
    {
        if (!Lua->DoString(Code, "test", 1))
            return QStringLiteral("<error>") + cp1250::ToQString(Lua->PopString());
        // Booleans and nil are told apart first; the rest is read as text, so a number 6 is
        // compared as "6".
        if (Lua->IsBoolean())
            return Lua->PopBoolean() ? QStringLiteral("true") : QStringLiteral("false");
        if (Lua->IsNil()) {
            Lua->Pop();
            return QStringLiteral("nil");
        }
        return cp1250::ToQString(Lua->PopString());
    }

    // The message of a failing Code, without the chunk and line it may name.
    QString ErrorOf(const char *Code)
    {
        if (Lua->DoString(Code, "test", 1)) {
            Lua->Pop();
            return QStringLiteral("<no error>");
        }
        QString text = cp1250::ToQString(Lua->PopString());
        const QString where = QStringLiteral("[string \"test\"]:1: ");
        if (text.startsWith(where))
            text.remove(0, where.size());
        return text;
    }

private slots:
    void init()
    {
        Main = std::make_unique<QMainWindow>();
        Lua = std::make_unique<TBryLua>();
        Lua->Init(nullptr);
        // A failing script would otherwise open a modal box that nobody answers.
        Lua->ShowErrors = false;
        Lua->RegisterMainObjects(nullptr, Main.get());
    }

    void cleanup()
    {
        QCOMPARE(lua_gettop(Lua->State), 0);
        Lua.reset();
        Main.reset();
    }

    void buildTreeShapes()
    {
        // Covers the caption rules: osoba has an empty Caption and Tlac a numeric one, so both
        // show their key; [4] has neither a string key nor a Caption and stays blank. A given
        // ImageIndex fills both numbers, as in osoba[7/7].
        QVERIFY(Run(R"(
            function getmenu()
                return {
                    Evidencie = {
                        Caption = 'Evidencie',
                        byt = { Caption = 'Byty' },
                        osoba = { Caption = '', ImageIndex = 7 },
                        count = 5,
                        [3] = { Caption = 'Tri' },
                        [4] = { },
                    },
                    Tlac = { ImageIndex = 2, Caption = 12 },
                    skip = 'text',
                }
            end)"));
        QTreeWidget tree;
        QVERIFY(Lua->BuildTree(&tree, "getmenu", {}, nullptr));
        // A parent without ImageIndex gets 1, a leaf 0; a non-string key never
        // becomes a caption; a number value is skipped; a number Caption is no text.
        QCOMPARE(Shape(tree.invisibleRootItem()),
                 QStringLiteral("Evidencie[1/1](Byty[0/0] Tri[0/0] [0/0] osoba[7/7]) Tlac[2/2]"));
    }

    void buildTreeFilter()
    {
        QVERIFY(Run(R"(
            function getmenu()
                return {
                    a = { Caption = 'A', Hidden = true },
                    b = { Caption = 'B', Grid = 'byt', c = { Caption = 'C' } },
                    d = { Caption = 'D', e = { Caption = 'E' } },
                }
            end)"));
        QTreeWidget tree;
        QObject form;
        QStringList seen;
        auto filter = [&](QObject *Form, QTreeWidgetItem *Node, const std::string &Key, bool &Stop) {
            if (Form != &form)
                return false;
            // The entry's table is on top: the filter reads its fields.
            const bool hidden = Lua->GetFieldBoolean("Hidden");
            seen << QString::fromStdString(Key);
            // Only the normal image changes here. B's selected image stays the 1 a parent gets,
            // hence B[9/1] below.
            if (Key == "b")
                SetTreeImageIndex(Node, 9);
            // Stop keeps the node but not what lies under it: D appears as a leaf with [0/0], and
            // e is never offered to the filter.
            if (Key == "d")
                Stop = true;
            return !hidden;
        };
        QVERIFY(Lua->BuildTree(&tree, "getmenu", filter, &form));
        QCOMPARE(Shape(tree.invisibleRootItem()), QStringLiteral("B[9/1](C[0/0]) D[0/0]"));
        seen.sort();
        QCOMPARE(seen, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    }

    void buildTreeWithoutResult_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("no function") << QString();
        QTest::newRow("not a function") << QStringLiteral("getmenu = 5");
        QTest::newRow("number") << QStringLiteral("function getmenu() return 5 end");
        QTest::newRow("nothing") << QStringLiteral("function getmenu() end");
        QTest::newRow("fails") << QStringLiteral("function getmenu() error('x') end");
        QTest::newRow("only leaves that are no tables") << QStringLiteral("function getmenu() return {1, 'a'} end");
    }

    void buildTreeWithoutResult()
    {
        QFETCH(QString, script);
        if (!script.isEmpty())
            QVERIFY(Run(script.toUtf8().constData()));
        QTreeWidget tree;
        // The old entry has to go even when the build fails, and updates must be back on or the
        // tree would no longer repaint.
        new QTreeWidgetItem(&tree, QStringList(QStringLiteral("old")));
        QVERIFY(!Lua->BuildTree(&tree, "getmenu", {}, nullptr));
        QCOMPARE(tree.topLevelItemCount(), 0);
        QVERIFY(tree.updatesEnabled());
    }

    void buildTreeEndsOnATableThatContainsItself()
    {
        // t holds itself under again. The walk shows that inner reference once, as a leaf, and
        // goes no deeper; unlimited recursion would overflow the stack.
        QVERIFY(Run("function getmenu() local t = { Caption = 'Loop' } t.again = t return { root = t } end"));
        QTreeWidget tree;
        QVERIFY(Lua->BuildTree(&tree, "getmenu", {}, nullptr));
        QCOMPARE(Shape(tree.invisibleRootItem()), QStringLiteral("Loop[1/1](Loop[0/0])"));
    }

    void scriptDialogShowsModalAndFreesItself()
    {
        QVERIFY(Run("f = New('TFrmLua') f.Caption = 'Okno' f.Width = 200 f.Height = 120"));
        // QPointer turns null when the object is deleted, which is how the test sees the dialog
        // go.
        QPointer<QObject> form;
        {
            QVERIFY(Lua->DoString("return f", "test", 1));
            form = Lua->ToObject(-1);
            Lua->Pop();
        }
        QVERIFY(form);
        auto *dialog = qobject_cast<TFrmLua *>(form.data());
        QVERIFY(dialog);
        QCOMPARE(dialog->parent(), Main.get());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Okno"));
        QCOMPARE(dialog->size(), QSize(200, 120));
        QCOMPARE(Eval("return f.Owner == FrmMain"), QStringLiteral("true"));

        // A handler sets the modal result while the dialog runs.
        QTimer::singleShot(0, [&] {
            // Runs inside the modal loop, while f:ShowModal() is still active in the same engine,
            // so Run must give the stack back exactly as the outer script left it.
            if (qEnvironmentVariableIsSet("BRY_SCREENSHOTS"))
                dialog->grab().save(qEnvironmentVariable("BRY_SCREENSHOTS") + QStringLiteral("/frmlua.png"));
            Run("f.ModalResult = 6");
        });
        QCOMPARE(Eval("return f:ShowModal()"), QStringLiteral("6"));
        // From here dialog points to a deleted object; only form may still be looked at.
        QVERIFY2(!form, "freed once closed");
        // f still refers to the freed dialog, and reading from it has to raise a script error
        // instead of touching the old memory.
        QCOMPARE(ErrorOf("return f.ClassName"), cp1250::ToQString("Objekt nie je priradený, výsledná hodnota vlastnosti \"ClassName\" je nil!"_cp));

        // Closing without a result answers Cancel.
        QVERIFY(Run("g = New('TFrmLua')"));
        QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
        QCOMPARE(Eval("return g:ShowModal()"), QStringLiteral("2"));

        // So does any other form closed with Esc (Qt's "rejected" is 0).
        QDialog plain;
        Lua->PushObject(&plain);
        LuaSetGlobal(Lua->State, "p");
        QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
        QCOMPARE(Eval("return p:ShowModal()"), QStringLiteral("2"));
        // accept() ends with Qt's 1, which passes through unchanged, unlike the 0 of a rejected
        // dialog above.
        QTimer::singleShot(0, [&] { plain.accept(); });
        QCOMPARE(Eval("return p:ShowModal()"), QStringLiteral("1"));
    }

    void componentsGoWithTheMainWindow()
    {
        QVERIFY(Run("f = New('TFrmLua')"));
        QVERIFY(Lua->DoString("return f", "test", 1));
        QPointer<QObject> form = Lua->ToObject(-1);
        Lua->Pop();
        // The window is the parent of the script-made form, so deleting it deletes f's dialog too.
        // Dropping the script's reference afterwards must cope with an object that is already
        // gone.
        Main.reset();
        QVERIFY(!form);
        QVERIFY(Run("f = nil"));
    }

    void controlMembers()
    {
        QWidget window;
        window.setObjectName(QStringLiteral("okno"));
        auto *tabs = new QTabWidget(&window);
        tabs->setObjectName(QStringLiteral("tabs"));
        auto *page1 = new QWidget;
        auto *page2 = new QWidget;
        tabs->addTab(page1, QStringLiteral("1"));
        tabs->addTab(page2, QStringLiteral("2"));
        // The edit is a child of page2, not of tabs: w.Meno finds it through the form, w.tabs.Meno
        // does not, and e.Parent is not w.tabs.
        auto *edit = new QLineEdit(page2);
        edit->setObjectName(QStringLiteral("Meno"));
        edit->setText(QStringLiteral("Novák"));
        auto *combo = new QComboBox(&window);
        combo->setObjectName(QStringLiteral("Druh"));
        combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        Lua->PushObject(&window);
        LuaSetGlobal(Lua->State, "w");
        Lua->PushObject(edit);
        LuaSetGlobal(Lua->State, "e");

        QCOMPARE(Eval("return w.tabs.ClassName"), QStringLiteral("QTabWidget"));
        // The form owns the controls on its pages; a control has only its own children.
        QCOMPARE(Eval("return w.Meno == e"), QStringLiteral("true"));
        QCOMPARE(ErrorOf("return w.tabs.Meno"),
                 cp1250::ToQString("Vlastnosť \"Meno\" neexistuje, výsledná hodnota je nil!"_cp));
        QCOMPARE(Eval("return w.Controls.Druh == w.Druh"), QStringLiteral("true"));
        QCOMPARE(Eval("return e.ParentForm == w"), QStringLiteral("true"));
        QCOMPARE(Eval("return e.Parent == w.tabs"), QStringLiteral("false"));
        // A plain widget is no form.
        QCOMPARE(Eval("return w.ParentForm"), QStringLiteral("nil"));
        QCOMPARE(Eval("return w.Druh.ItemIndex"), QStringLiteral("0"));
        QVERIFY(Run("w.Druh.ItemIndex = 2"));
        QCOMPARE(combo->currentIndex(), 2);
        // Three items make 2 the last index; 7 is out of range and clears the selection.
        QVERIFY(Run("w.Druh.ItemIndex = 7"));
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(Eval("return w:Perform(12, 0, 0)"), QStringLiteral("0"));
        QCOMPARE(Eval("return type(w.Handle)"), QStringLiteral("number"));

        QCOMPARE(tabs->currentIndex(), 0);
        // The edit is on the hidden second page, which has to be shown before the edit can take
        // the focus; its text is selected as well.
        QVERIFY(Run("e:SetFocus()"));
        // The page holding the edit came to the front.
        QCOMPARE(tabs->currentIndex(), 1);
        QVERIFY(edit->hasSelectedText());
        QCOMPARE(edit->selectedText(), QStringLiteral("Novák"));

        // Parent: a control moves into another and shows there; nil takes it out.
        auto *label = new QWidget;
        // The label starts without a parent and ends without one, so the test deletes it itself;
        // the guard makes that a harmless null if it is already gone.
        QPointer<QWidget> guard(label);
        Lua->PushObject(label);
        LuaSetGlobal(Lua->State, "l");
        QVERIFY(Run("l.Parent = w"));
        QCOMPARE(label->parentWidget(), &window);
        // setParent hides a widget in Qt, so setting Parent has to show it again.
        QVERIFY(label->isVisible());
        QCOMPARE(ErrorOf("l.Parent = l"), cp1250::ToQString("Hodnota pre vlastnosť \"Parent\" je nekorektná."_cp));
        QVERIFY(Run("l.Parent = nil"));
        QVERIFY(!label->parentWidget());
        QVERIFY(label->isHidden());
        // Owner still names the window although the label has no parent any more.
        QCOMPARE(Eval("return l.Owner == w"), QStringLiteral("true"));
        delete guard.data();
    }

    void messageBoxFromScriptAndLuaErrorBox()
    {
        TMessageBoxSpy spy(IDRETRY);
        // 5 is MB_RETRYCANCEL and 48 MB_ICONWARNING; the spy's IDRETRY reaches the script as 4.
        QCOMPARE(Eval("return MessageBox('Text', 'Titul', 5 + 48)"), QStringLiteral("4"));
        QCOMPARE(spy.Calls.size(), size_t(1));
        QCOMPARE(spy.Calls[0].Type, MB_RETRYCANCEL | MB_ICONWARNING);

        // The spy catches the error box, so errors can be shown here. DoString both shows the text
        // and leaves the message for Run to pop.
        Lua->ShowErrors = true;
        QVERIFY(!Run("error('chyba')"));
        QCOMPARE(spy.Calls.size(), size_t(2));
        QCOMPARE(spy.Calls[1].Caption, std::string("Lua chyba"));
        QCOMPARE(cp1250::ToQString(spy.Calls[1].Text),
                 QStringLiteral("Počas behu rozšírenia aplikácie Lua sa vyskytla chyba:\n[string \"test\"]:1: chyba"));
    }
};

QTEST_MAIN(BryLuaWidgetsTest)
#include "brylua_qtest.moc"
