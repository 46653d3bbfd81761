// The login dialog as a user meets it, and the login flow around it.
#include "UsersFixture.h"

#include "uCodec.h"
#include "uFrmLogin.h"
#include "uMainSettings.h"
#include "uMessageBox.h"
#include "uUserLogin.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Message box texts are recorded as Windows-1250 bytes and need converting before they can be
// compared with Qt strings.
QString Q(const char *Cp1250)
{
    return cp1250::ToQString(Cp1250);
}

// Runs Action on the modal dialog once it is up (Logon shows it with exec).
void WhenModal(std::function<void(TFrmLogin *)> Action)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [Action, poll] {
        auto *form = qobject_cast<TFrmLogin *>(QApplication::activeModalWidget());
        if (form && form->isVisible())
            Action(form);
        else
            QTimer::singleShot(10, *poll);
    };
    // Has to be called before Logon, which blocks while the dialog is open: the timer then fires
    // inside the dialog's own event loop. The poll repeats every 10 ms until a visible TFrmLogin
    // is the active modal widget, runs Action once and stops.
    QTimer::singleShot(0, *poll);
}

} // namespace

// Qt Test calls init before and cleanup after each test slot, so each starts with a new database
// holding admin and peter. The remembered user name lives in the program settings, which outlast a
// single test, so tests that depend on it set it themselves first.
class FrmLoginTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        F = std::make_unique<TUsersFixture>();
        Users = std::make_unique<TUserLogin>(F->Db);
        // The fixture inserts admin first, so admin has row id 1 and peter the next one. His one
        // forbidden right lets a test see that his rights were loaded.
        PeterID = F->AddUser("peter", "tajne", ".lock_obdobie");
    }

    void cleanup()
    {
        // The login object was built over F->Db, so it must go before the database does.
        Users.reset();
        F.reset();
    }

    void textsAndFocus()
    {
        BrySettings().SetLastUser("peter");
        TFrmLogin form(*Users);
        form.show();
        // Focus can only be checked once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Prihlásenie k databáze"));
        QCOMPARE(form.lblName->text(), QStringLiteral("Prihlasovacie meno"));
        QCOMPARE(form.lblPassword->text(), QStringLiteral("Heslo"));
        QCOMPARE(form.btnOK->text(), QStringLiteral("&OK"));
        QCOMPARE(form.btnCancel->text(), QStringLiteral("Späť"));
        QVERIFY(form.btnOK->isDefault());
        QCOMPARE(form.edPassword->echoMode(), QLineEdit::Password);
        QVERIFY(!form.imgIcon->pixmap().isNull());
        QVERIFY(!form.windowIcon().isNull());
        QCOMPARE(form.edName->text(), QStringLiteral("peter"));
        // With a remembered name only the password is left to type, so the focus belongs there.
        // The check retries because focus may arrive through later events.
        QTRY_COMPARE(QApplication::focusWidget(), form.edPassword);

        // For a look at the layout.
        const QString shot = QDir::temp().filePath(QStringLiteral("bry-frmlogin.png"));
        QVERIFY(form.grab().save(shot));
    }

    void withoutLastUserTheNameComesFirst()
    {
        // An empty saved name counts as no last user, so the name field stays empty and takes the
        // focus.
        BrySettings().SetLastUser("");
        TFrmLogin form(*Users);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(form.edName->text(), QString());
        QTRY_COMPARE(QApplication::focusWidget(), form.edName);
    }

    void wrongPasswordThenTheRightOne()
    {
        BrySettings().SetLastUser("peter");
        // Collects the message box calls; it has to exist before the click that raises one.
        TMessageBoxSpy spy;
        TFrmLogin form(*Users);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_COMPARE(QApplication::focusWidget(), form.edPassword);

        QTest::keyClicks(form.edPassword, QStringLiteral("zle"));
        QTest::mouseClick(form.btnOK, Qt::LeftButton);
        QCOMPARE(spy.Calls.size(), size_t(1));
        QCOMPARE(Q(spy.Calls[0].Text.c_str()),
                 QStringLiteral("Zadané heslo nie je správne. Databázu nie je možné otvoriť."));
        QCOMPARE(Q(spy.Calls[0].Caption.c_str()), QStringLiteral("Nesprávne heslo"));
        QCOMPARE(spy.Calls[0].Type & MB_ICONMASK, MB_ICONERROR);
        QCOMPARE(spy.Calls[0].Owner, static_cast<QWidget *>(&form));
        // A failed attempt leaves the dialog open with nobody logged in, and the rejected password
        // selected so that typing overwrites it.
        QVERIFY(form.isVisible());
        QVERIFY(!Users->LoggedIn());
        QTRY_COMPARE(QApplication::focusWidget(), form.edPassword);
        QCOMPARE(form.edPassword->selectedText(), QStringLiteral("zle"));

        // Typing replaces the selected password; Enter presses OK.
        BrySettings().SetLastUser("admin");
        QTest::keyClicks(form.edPassword, QStringLiteral("tajne"));
        QCOMPARE(form.edPassword->text(), QStringLiteral("tajne"));
        QTest::keyClick(form.edPassword, Qt::Key_Return);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // Still the one call from the failed attempt: a successful login shows no message.
        QCOMPARE(spy.Calls.size(), size_t(1));
        QCOMPARE(Users->UserID(), PeterID);
        // The setting was changed to admin just before the second attempt, so finding peter here
        // proves that the login wrote it.
        QCOMPARE(BrySettings().LastUser(), std::string("peter"));
        QVERIFY(!Users->Rights().Has("lock_obdobie", -1));
        // No message ever carried the secret.
        for (const TMessageBoxCall &call : spy.Calls)
            QVERIFY(call.Text.find("tajne") == std::string::npos);
    }

    void anotherNameAtTheDialog()
    {
        BrySettings().SetLastUser("peter");
        TFrmLogin form(*Users);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.edName->setFocus();
        // The field already holds peter; selecting it lets the typed name replace it. The password
        // is left empty, which is what the fixture gives admin.
        form.edName->selectAll();
        QTest::keyClicks(form.edName, QStringLiteral("admin"));
        QTest::mouseClick(form.btnOK, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(Users->UserID(), int64_t(1));
        QCOMPARE(BrySettings().LastUser(), std::string("admin"));
    }

    void cancelLeavesNobodyLoggedIn()
    {
        TFrmLogin form(*Users);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::mouseClick(form.btnCancel, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(!Users->LoggedIn());
    }

    void logonIsSilentWithTheDefaultAccountOnly()
    {
        // The database from init also has peter and would bring up the dialog, so this test needs
        // one with nothing but the passwordless admin.
        TUsersFixture fresh;
        TUserLogin users(fresh.Db);
        bool dialogShown = false;
        WhenModal([&](TFrmLogin *form) {
            dialogShown = true;
            form->reject();
        });
        QVERIFY(Logon(users));
        QVERIFY(users.LoggedIn());
        QCOMPARE(users.UserID(), int64_t(1));
        QTest::qWait(30);
        QVERIFY(!dialogShown);
    }

    void logonAsksOnceASecondUserExists()
    {
        // The fixture's database has admin and peter.
        WhenModal([](TFrmLogin *form) {
            // Logon is blocked in the dialog while this runs; the click on OK is what lets it
            // return.
            form->edName->setText(QStringLiteral("peter"));
            form->edPassword->setText(QStringLiteral("tajne"));
            QTest::mouseClick(form->btnOK, Qt::LeftButton);
        });
        QVERIFY(Logon(*Users));
        QCOMPARE(Users->UserID(), PeterID);

        // Without logging out first, peter's earlier login would still count and the last check
        // could not show what Cancel does.
        Users->Logout();
        // The earlier action ran once and its polling ended, so a second dialog needs a new one.
        WhenModal([](TFrmLogin *form) { QTest::mouseClick(form->btnCancel, Qt::LeftButton); });
        QVERIFY(!Logon(*Users));
        QVERIFY(!Users->LoggedIn());
    }

    void logonOnTheApplicationDatabase()
    {
        // Here the database itself goes to Logon, and the test creates no TUserLogin for it.
        TUsersFixtureOf<TBryDatabase> f;
        QVERIFY(Logon(f.Db));
        QCOMPARE(f.Db.UserID(), int64_t(1));
        f.Db.Close();
        // The same object gets a second file. Adding eva makes two users there, so this time Logon
        // has to ask.
        f.Open(70, f.FileName("second.bry"));
        f.AddUser("eva", "x", "");
        WhenModal([](TFrmLogin *form) { QTest::mouseClick(form->btnCancel, Qt::LeftButton); });
        QVERIFY(!Logon(f.Db));
        // Zero means nobody: neither the closed file's user 1 nor the cancelled dialog may leave a
        // user behind.
        QCOMPARE(f.Db.LoggedInUser(), int64_t(0));
    }

private:
    std::unique_ptr<TUsersFixture> F;
    std::unique_ptr<TUserLogin> Users;
    int64_t PeterID = 0;
};

// Supplies the main function with the QApplication that widgets need. The moc file is included
// after it because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(FrmLoginTest)
#include "frmlogin_qtest.moc"
