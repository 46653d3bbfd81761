// The base windows on the offscreen screen: placement kept across runs and
// fitted to the screen, the focused control remembered, F1 routed to the help
// viewer, and minimizing a dialog minimizing the application.
#include "uCodec.h"
#include "uFrm_Base.h"
#include "uHelp.h"
#include "uMainSettings.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <array>
#include <climits>
#include <memory>
#include <utility>

namespace {

// A window like the program's forms: two edits in a group, a third edit on
// the second tab page, and a button.
class TFrmSample : public TBaseForm
{
public:
    // Every instance uses the name FrmSample, so a second form reads what the first one saved. The
    // closing resize to 300 by 260 is the size tests expect when none is stored.
    explicit TFrmSample(bool Remember = false, Qt::WindowFlags Flags = {})
        : TBaseForm(QStringLiteral("FrmSample"), nullptr, Flags)
    {
        SetRememberFocus(Remember);
        auto *layout = new QVBoxLayout(this);
        Group = new QGroupBox(this);
        auto *groupLayout = new QVBoxLayout(Group);
        Name = AddEdit(groupLayout, "edName");
        City = AddEdit(groupLayout, "edCity");
        layout->addWidget(Group);
        Tabs = new QTabWidget(this);
        // The first page is empty, so Note sits on a page that stays hidden until the second tab
        // is chosen.
        Tabs->addTab(new QWidget, QStringLiteral("Prvá"));
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        Note = AddEdit(pageLayout, "edNote");
        Tabs->addTab(page, QStringLiteral("Druhá"));
        layout->addWidget(Tabs);
        Button = new QPushButton(QStringLiteral("OK"), this);
        Button->setObjectName(QStringLiteral("btnOK"));
        layout->addWidget(Button);
        resize(300, 260);
    }

    // The object name is what the settings keep as ActiveControl. The text is never empty, so a
    // check that all of it is selected means something.
    QLineEdit *AddEdit(QVBoxLayout *Layout, const char *ObjectName)
    {
        auto *edit = new QLineEdit(QStringLiteral("text of ") + QLatin1String(ObjectName));
        edit->setObjectName(QLatin1String(ObjectName));
        Layout->addWidget(edit);
        return edit;
    }

    QGroupBox *Group;
    QLineEdit *Name;
    QLineEdit *City;
    QLineEdit *Note;
    QTabWidget *Tabs;
    QPushButton *Button;
};

QRect WorkArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

// The tests share one settings store: initTestCase redirects it once, and init empties it before
// each test. Most tests write keys or let one form save them, then show a form and compare what it
// restored.
class BaseFormTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        // Must run before any settings object is created, because setPath does not affect existing
        // ones. It keeps the tests out of the user's own settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Dir.path());
    }

    void init()
    {
        // Every test starts without remembered values.
        QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("KetraBry"));
        // Removing the group key drops everything below it, so a later read with default -1 shows
        // whether the test itself caused a value to be stored.
        store.remove(QStringLiteral("settings"));
        store.sync();
    }

    void placementComesBack()
    {
        const QRect area = WorkArea();
        // Offset from the work area's corner rather than from 0,0, since the area need not start
        // at the screen's origin.
        const QPoint where = area.topLeft() + QPoint(40, 30);
        {
            TFrmSample form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.move(where);
            form.resize(350, 250);
            form.hide();
        }
        TBrySettings &s = BrySettings();
        QCOMPARE(s.ReadInteger("FrmSample.Left", -1), where.x());
        QCOMPARE(s.ReadInteger("FrmSample.Top", -1), where.y());
        // Stored independent of resolution.
        QCOMPARE(s.ReadInteger("FrmSample.Width", -1), 36458);
        QCOMPARE(s.ReadSize("FrmSample.Height", -1), 250);

        TFrmSample again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.pos(), where);
        QCOMPARE(again.size(), QSize(350, 250));
    }

    void placementFromALargerScreenIsFitted()
    {
        // Saved on a screen far larger than the one present now.
        const QRect area = WorkArea();
        TBrySettings &s = BrySettings();
        // Position and width are both impossible here, the window starting 500 pixels beyond the
        // right edge and being 400 too wide, but half the area's height fits.
        s.WriteInteger("FrmSample.Left", area.right() + 500);
        s.WriteInteger("FrmSample.Top", area.bottom() + 300);
        s.WriteSize("FrmSample.Width", area.width() + 400);
        s.WriteSize("FrmSample.Height", area.height() / 2);

        TFrmSample form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect frame = form.frameGeometry();
        QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        // The width is cut to the whole area. The height is kept, so the window only moves up
        // until its bottom edge meets the area's.
        QCOMPARE(frame.width(), area.width());
        QCOMPARE(form.height(), area.height() / 2);
        QCOMPARE(frame.bottom(), area.bottom());
    }

    void offScreenWindowIsPulledBack()
    {
        const QRect area = WorkArea();
        TBrySettings &s = BrySettings();
        s.WriteInteger("FrmSample.Left", area.left() - 3000);
        s.WriteInteger("FrmSample.Top", area.top() - 200);
        TFrmSample form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.frameGeometry().topLeft(), area.topLeft());
        // Only the position was stored, so the size remains the one the constructor set.
        QCOMPARE(form.size(), QSize(300, 260));
    }

    // Calls the fitting rule directly with invented screens, so the result does not depend on the
    // real one. In the last case the window covers 120 by 1040 pixels of the first area but all
    // 1280 by 1024 of the second, so it takes the second area's exact size.
    void fitChoosesTheScreenTheWindowIsOn()
    {
        // The first entry serves as the primary screen. The second ends at x = 3200, so a window
        // 400 wide at 3000 moves to 2800; one beyond both areas lands at 1920 - 400 = 1520 and
        // 1040 - 300 = 740.
        const QList<QRect> screens = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
        // Mostly on the second screen: kept there.
        QCOMPARE(TCustomSettings::FitToWorkArea(QRect(3000, 100, 400, 300), screens), QRect(2800, 100, 400, 300));
        // On a screen no longer present: back on the primary one.
        QCOMPARE(TCustomSettings::FitToWorkArea(QRect(4000, 2000, 400, 300), screens), QRect(1520, 740, 400, 300));
        // This one touches neither area, so it goes to the first: x is raised from -900 to 0,
        // while y = 10 already fits and stays.
        QCOMPARE(TCustomSettings::FitToWorkArea(QRect(-900, 10, 400, 300), screens), QRect(0, 10, 400, 300));
        // Larger than any screen: shrunk to the one it covers most.
        QCOMPARE(TCustomSettings::FitToWorkArea(QRect(1800, 0, 2000, 2000), screens), QRect(1920, 0, 1280, 1024));
    }

    void savedSizesFollowSaveWidthAndSaveHeight()
    {
        {
            TFrmSample form;
            form.SetSaveHeight(false);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.resize(320, 260);
            form.hide();
        }
        TBrySettings &s = BrySettings();
        QCOMPARE(s.ReadSize("FrmSample.Width", -1), 320);
        // The default comes back because the height key was never written, although the form had a
        // height of 260.
        QCOMPARE(s.ReadInteger("FrmSample.Height", -1), -1);
        {
            TFrmSample form;
            form.SetSaveWidth(false);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // SetSaveWidth(false) stops only the saving: the stored width 320 is still applied.
            // The height 260 is the constructor's, as none was stored.
            QCOMPARE(form.size(), QSize(320, 260));
            // Both sizes change, so the checks below can tell them apart: the width key must keep
            // 320 and the height key must become 242.
            form.resize(400, 242);
        }
        // Destroyed while shown: still saved.
        QCOMPARE(s.ReadSize("FrmSample.Width", -1), 320);
        QCOMPARE(s.ReadSize("FrmSample.Height", -1), 242);
    }

    void sizeLimitsHold()
    {
        TBrySettings &s = BrySettings();
        s.WriteSize("FrmSample.Width", 700);
        s.WriteSize("FrmSample.Height", 100);
        TFrmSample form;
        // The limits are in place before show, and the stored size has to yield to them: 700 is
        // cut to 400 and 100 is raised to 240.
        form.setMaximumWidth(400);
        form.setMinimumHeight(240);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.size(), QSize(400, 240));
    }

    void maximizedKeepsItsNormalPlacement()
    {
        const QRect area = WorkArea();
        const QPoint where = area.topLeft() + QPoint(10, 20);
        {
            // Qt::Window gives the form a maximize button; the plain sample at the end of this
            // test has none and keeps no state.
            TFrmSample form(false, Qt::Window);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // Moved while still normal, so this is the placement that must survive. The maximized
            // geometry must not replace it in the settings.
            form.move(where);
            form.hide();
            form.showMaximized();
            QTRY_VERIFY(form.isMaximized());
            form.hide();
        }
        TBrySettings &s = BrySettings();
        QCOMPARE(s.ReadInteger("FrmSample.WindowState", -1), 2);
        QCOMPARE(s.ReadInteger("FrmSample.Left", -1), where.x());
        QCOMPARE(s.ReadSize("FrmSample.Width", -1), 300);

        TFrmSample again(false, Qt::Window);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QVERIFY(again.isMaximized());
        // Leaving the maximized state reveals the normal position underneath, which must be the
        // one saved by the first form.
        again.showNormal();
        QTRY_COMPARE(again.pos(), where);

        // A dialog without minimize or maximize buttons has no state to keep.
        s.WriteInteger("FrmSample.WindowState", 7);
        TFrmSample dialog;
        dialog.show();
        dialog.hide();
        // A state saved by the dialog would replace the 7, so finding it unchanged shows that
        // neither show nor hide wrote the key.
        QCOMPARE(s.ReadInteger("FrmSample.WindowState", -1), 7);
    }

    void focusedControlIsRemembered()
    {
        {
            TFrmSample form(true);
            form.ExcludeFromFocus(form.City);
            form.show();
            // Focus moves only within an active window, so the focus tests wait for activation,
            // not just exposure.
            QVERIFY(QTest::qWaitForWindowActive(&form));
            // The page has to be current first, because a control on a hidden page cannot take the
            // focus.
            form.Tabs->setCurrentIndex(1);
            form.Note->setFocus();
            QTRY_COMPARE(form.LastFocused(), form.Note);
            // Buttons and excluded controls do not count.
            form.Button->setFocus();
            QTRY_VERIFY(form.Button->hasFocus());
            form.City->setFocus();
            QTRY_VERIFY(form.City->hasFocus());
            QCOMPARE(form.LastFocused(), form.Note);
            // Note is now on a hidden page, yet its name must still be the one saved.
            form.Tabs->setCurrentIndex(0);
            form.hide();
        }
        QCOMPARE(BrySettings().ReadString("FrmSample.ActiveControl", ""), "edNote");

        TFrmSample again(true);
        again.show();
        QVERIFY(QTest::qWaitForWindowActive(&again));
        // A new form starts on page 0, so restoring the focus to Note must also have switched the
        // tab.
        QCOMPARE(again.Tabs->currentIndex(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), again.Note);
        QCOMPARE(again.Note->selectedText(), again.Note->text());
    }

    void focusIsNotRestoredWhereItCannotGo()
    {
        BrySettings().WriteString("FrmSample.ActiveControl", "edCity");
        TFrmSample form(true);
        // The remembered control exists but is disabled before the form is shown, so the restore
        // has to leave it alone.
        form.City->setEnabled(false);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(!form.City->hasFocus());

        // Without RememberFocus nothing is read or written.
        BrySettings().WriteString("FrmSample.ActiveControl", "edNote");
        TFrmSample plain(false);
        plain.show();
        QVERIFY(QTest::qWaitForWindowActive(&plain));
        // Restoring edNote would have switched to page 1, so page 0 shows that the stored name was
        // not used.
        QCOMPARE(plain.Tabs->currentIndex(), 0);
        plain.City->setFocus();
        plain.hide();
        // City had the focus when the form was hidden; edNote still being stored shows that
        // nothing was written.
        QCOMPARE(BrySettings().ReadString("FrmSample.ActiveControl", ""), "edNote");
    }

    void f1AsksForTheNearestHelpContext()
    {
        TFrmSample form;
        SetHelpContext(&form, 300);
        // City and Name lie inside Group and find 120 first. Note has no such parent, so its
        // search goes on up to the form's 300.
        SetHelpContext(form.Group, 120);
        int viewed = 0;
        // The viewer only records the number. It refers to the local variable, so the previous
        // viewer is put back at the end of the test.
        const THelpViewer previous = SetHelpViewer([&](int Context) { viewed = Context; });
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));

        form.City->setFocus();
        QTRY_VERIFY(form.City->hasFocus());
        QTest::keyClick(form.City, Qt::Key_F1);
        QCOMPARE(viewed, 120);
        QCOMPARE(LastHelpContext(), 120);

        form.Tabs->setCurrentIndex(1);
        form.Note->setFocus();
        QTRY_VERIFY(form.Note->hasFocus());
        QTest::keyClick(form.Note, Qt::Key_F1);
        QCOMPARE(viewed, 300);

        SetHelpContext(&form, 0);
        QTest::keyClick(form.Note, Qt::Key_F1);
        // With the form's context set to 0 no parent of Note has one, and the viewer is asked for
        // 1 instead.
        QCOMPARE(viewed, 1);
        // Asking directly for a control follows the same search as F1: Name has no context of its
        // own and takes Group's 120.
        form.ShowHelp(form.Name);
        QCOMPARE(viewed, 120);
        SetHelpViewer(previous);
    }

    void minimizingADialogMinimizesTheApplication()
    {
        TFrmSample main(false, Qt::Window);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // The dialog belongs to main and has a minimize button, so minimizing it can carry main
        // along.
        TCustomBaseForm dialog(&main, Qt::Dialog | Qt::WindowMinimizeButtonHint);
        QCOMPARE(dialog.MinimizeApp(), true);
        QCOMPARE(dialog.DPI(), 1.0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        dialog.setWindowState(Qt::WindowMinimized);
        QVERIFY(dialog.isMinimized());
        // Only the dialog was told to minimize; main follows because MinimizeApp is on by default.
        QVERIFY(main.isMinimized());
        // Bringing back one window brings back all.
        main.setWindowState(Qt::WindowNoState);
        QVERIFY(!dialog.isMinimized());
        QVERIFY(!main.isMinimized());

        // With the option off the same step must affect the dialog alone, which is why both
        // windows were restored first.
        dialog.SetMinimizeApp(false);
        dialog.setWindowState(Qt::WindowMinimized);
        QVERIFY(dialog.isMinimized());
        QVERIFY(!main.isMinimized());
    }

    void damagedPlacementStaysOnScreen()
    {
        // Hand-edited or damaged values: numbers at the ends of the range,
        // text where a number belongs (0 stands for it here).
        const std::array<int, 4> cases[] = {
            {INT_MAX, INT_MAX, 0, 0},
            {INT_MIN, INT_MIN, 0, 0},
            {INT_MAX - 100, 5, INT_MAX, INT_MAX},
            {10, 10, INT_MIN, INT_MIN},
        };
        const QRect area = WorkArea();
        TBrySettings &s = BrySettings();
        // Each round rewrites all four keys, since init clears them only between tests and the
        // previous round's form may have saved its own placement. In the third case left plus
        // width exceeds INT_MAX, so plain int arithmetic on the edges would overflow.
        for (const auto &[left, top, width, height] : cases) {
            s.WriteInteger("FrmSample.Left", left);
            s.WriteInteger("FrmSample.Top", top);
            for (auto [name, value] : {std::pair {"FrmSample.Width", width}, std::pair {"FrmSample.Height", height}}) {
                // A 0 in the table selects the text "x", stored where a number is expected; other
                // values are written raw, without the conversion WriteSize makes.
                if (value)
                    s.WriteInteger(name, value);
                else
                    s.WriteString(name, "x");
            }
            TFrmSample form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // The left value is printed on failure because it differs in every case and so names
            // the one that failed.
            QVERIFY2(area.contains(form.frameGeometry()), qPrintable(QString::number(left)));
            QVERIFY(!form.size().isEmpty());
        }
    }

private:
    // Holds the redirected settings files for the whole run and removes them when the test object
    // is destroyed.
    QTemporaryDir Dir;
};

// Creates the QApplication the widgets need and runs the private slots. The .moc file has to be
// included below because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(BaseFormTest)
#include "baseform_qtest.moc"
