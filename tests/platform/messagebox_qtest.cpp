/*
 * Runs the message box functions against real Qt boxes and against the recording spy. MessageBox
 * blocks in a modal loop, so each test with a real box arms a BoxDriver first; its timer fires
 * inside that loop, finds the open box, checks it and answers it, and only then does MessageBox
 * return the number being tested. Tests that need just the arguments install a TMessageBoxSpy,
 * which takes the calls while it lives, so that no box opens. QTEST_MAIN supplies the application
 * object and runs the private slots.
 */
#include "uCodec.h"
#include "uMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

// Answers the next box that opens: Check sees the real QMessageBox, then Key
// is pressed on it (Enter takes the default button, Escape the escape button)
// or, when Key is 0, the button with the given standard role is clicked.
class BoxDriver
{
public:
    std::function<void(QMessageBox *)> Check;
    int Key = 0;
    QMessageBox::StandardButton Click = QMessageBox::NoButton;
    // Proves that a real box was open; without it a MessageBox that returned the right number by
    // itself would pass.
    bool Seen = false;

    void Arm()
    {
        // The timer can fire only once an event loop runs, which is the one MessageBox enters.
        // Arm() must therefore come before the blocking call, and the driver must outlive it,
        // since the lambda keeps this.
        QTimer::singleShot(0, [this] { Poll(); });
    }

private:
    void Poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // The box may not be up yet, so look again in 10 ms.
            QTimer::singleShot(10, [this] { Poll(); });
            return;
        }
        Seen = true;
        // A failing QCOMPARE in Check returns from that function alone, so the box is still
        // answered below and the blocked caller gets on.
        if (Check)
            Check(box);
        // Key wins over Click. Click has to name a button the box shows, as nothing else here
        // would end its loop.
        if (Key)
            QTest::keyClick(box, static_cast<Qt::Key>(Key));
        else if (QAbstractButton *b = box->button(Click))
            b->click();
    }
};

class MessageBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void mapsTypeOntoButtonsIconAndDefault_data()
    {
        // The columns are plain unsigned and int, hence the int() casts in the rows: QTest wants
        // each value to have its column's exact type.
        QTest::addColumn<unsigned>("type");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("enterResult");
        QTest::newRow("ok") << MB_OK << int(QMessageBox::Ok) << int(QMessageBox::NoIcon) << int(QMessageBox::Ok) << IDOK;
        QTest::newRow("okcancel error") << (MB_OKCANCEL | MB_ICONERROR) << int(QMessageBox::Ok | QMessageBox::Cancel)
                                        << int(QMessageBox::Critical) << int(QMessageBox::Ok) << IDOK;
        QTest::newRow("yesno question default no") << (MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
                                                   << int(QMessageBox::Yes | QMessageBox::No)
                                                   << int(QMessageBox::Question) << int(QMessageBox::No) << IDNO;
        QTest::newRow("yesnocancel warning third") << (MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3)
                                                   << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
                                                   << int(QMessageBox::Warning) << int(QMessageBox::Cancel) << IDCANCEL;
        QTest::newRow("abortretryignore info second") << (MB_ABORTRETRYIGNORE | MB_ICONINFORMATION | MB_DEFBUTTON2)
                                                      << int(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore)
                                                      << int(QMessageBox::Information) << int(QMessageBox::Retry) << IDRETRY;
        // Only two buttons exist, so a fourth default falls back to the first, Retry.
        QTest::newRow("retrycancel, default out of range") << (MB_RETRYCANCEL | MB_DEFBUTTON4)
                                                           << int(QMessageBox::Retry | QMessageBox::Cancel)
                                                           << int(QMessageBox::NoIcon) << int(QMessageBox::Retry) << IDRETRY;
    }

    void mapsTypeOntoButtonsIconAndDefault()
    {
        QFETCH(unsigned, type);
        QFETCH(int, buttons);
        QFETCH(int, icon);
        QFETCH(int, defaultButton);
        QFETCH(int, enterResult);
        BoxDriver driver;
        driver.Key = Qt::Key_Return;
        driver.Check = [&](QMessageBox *box) {
            QCOMPARE(int(box->standardButtons()), buttons);
            QCOMPARE(int(box->icon()), icon);
            QCOMPARE(int(box->standardButton(box->defaultButton())), defaultButton);
        };
        driver.Arm();
        QCOMPARE(MessageBox("Text", "Caption", type), enterResult);
        QVERIFY(driver.Seen);
        // The default computed without a box has to agree with what Enter gave on the real one.
        QCOMPARE(DefaultMessageBoxResult(type), enterResult);
    }

    void clickedButtonGivesItsNumber_data()
    {
        QTest::addColumn<unsigned>("type");
        QTest::addColumn<int>("click");
        QTest::addColumn<int>("result");
        QTest::newRow("ok") << MB_OK << int(QMessageBox::Ok) << IDOK;
        QTest::newRow("cancel") << MB_OKCANCEL << int(QMessageBox::Cancel) << IDCANCEL;
        QTest::newRow("abort") << MB_ABORTRETRYIGNORE << int(QMessageBox::Abort) << IDABORT;
        QTest::newRow("ignore") << MB_ABORTRETRYIGNORE << int(QMessageBox::Ignore) << IDIGNORE;
        QTest::newRow("yes") << MB_YESNO << int(QMessageBox::Yes) << IDYES;
        QTest::newRow("no") << MB_YESNOCANCEL << int(QMessageBox::No) << IDNO;
        QTest::newRow("retry") << MB_RETRYCANCEL << int(QMessageBox::Retry) << IDRETRY;
        // Qt has no Try Again or Continue button; Retry and Ignore stand in for them, so the type
        // decides whether Retry means IDRETRY or IDTRYAGAIN.
        QTest::newRow("try again") << MB_CANCELTRYCONTINUE << int(QMessageBox::Retry) << IDTRYAGAIN;
        QTest::newRow("continue") << MB_CANCELTRYCONTINUE << int(QMessageBox::Ignore) << IDCONTINUE;
    }

    void clickedButtonGivesItsNumber()
    {
        QFETCH(unsigned, type);
        QFETCH(int, click);
        QFETCH(int, result);
        BoxDriver driver;
        driver.Click = static_cast<QMessageBox::StandardButton>(click);
        driver.Arm();
        QCOMPARE(MessageBox("Text", "Caption", type), result);
    }

    void escapeAnswersCancelOrOk()
    {
        BoxDriver cancel;
        cancel.Key = Qt::Key_Escape;
        cancel.Arm();
        QCOMPARE(MessageBox("Text", "Caption", MB_YESNOCANCEL), IDCANCEL);

        BoxDriver ok;
        ok.Key = Qt::Key_Escape;
        ok.Arm();
        QCOMPARE(MessageBox("Text", "Caption", MB_OK | MB_ICONWARNING), IDOK);

        // Without Cancel or a lone OK: the safe answer.
        for (const auto &[type, result] : {std::pair {MB_YESNO, IDNO}, std::pair {MB_ABORTRETRYIGNORE, IDABORT}}) {
            BoxDriver safe;
            safe.Key = Qt::Key_Escape;
            safe.Arm();
            // For Abort/Retry/Ignore the second button, Retry, is the default, so IDABORT shows
            // that Escape does not simply follow the default.
            QCOMPARE(MessageBox("Text", "Caption", type | MB_DEFBUTTON2), result);
        }
    }

    void showsWindows1250TextAsPlainText()
    {
        // The tags must come out as typed; text taken for rich text would lose them and turn bold.
        const std::string text = std::string("<b>") + "Účet č. 5 je uzavretý"_cp + "</b>";
        BoxDriver driver;
        driver.Key = Qt::Key_Return;
        driver.Check = [&](QMessageBox *box) {
            QCOMPARE(box->text(), QStringLiteral("<b>Účet č. 5 je uzavretý</b>"));
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->windowTitle(), QStringLiteral("Lua chyba"));
            if (qEnvironmentVariableIsSet("BRY_SCREENSHOTS"))
                box->grab().save(qEnvironmentVariable("BRY_SCREENSHOTS") + QStringLiteral("/messagebox.png"));
        };
        driver.Arm();
        MessageBox(text, "Lua chyba", MB_OK | MB_ICONWARNING);
        QVERIFY(driver.Seen);
    }

    void ownerIsTheGivenOrActiveWindow()
    {
        QWidget window;
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        TMessageBoxSpy spy(IDOK);
        // No owner is passed, so the active window is expected; that is why the test waits for
        // activation first.
        MessageBox("a", "b", MB_OK);
        QWidget other;
        MessageBox(&other, "a", "b", MB_OK);
        QCOMPARE(spy.Calls.size(), size_t(2));
        QCOMPARE(spy.Calls[0].Owner, &window);
        QCOMPARE(spy.Calls[1].Owner, &other);
    }

    void spyRecordsAndAnswersAndRestores()
    {
        {
            TMessageBoxSpy outer(IDYES);
            {
                TMessageBoxSpy inner; // answers with each box's default
                // Without a third argument No is the default button, which the spy answers and
                // AskYesNo turns into false; with true it is Yes.
                QVERIFY(!AskYesNo("Zmazať?"_cp, "Upozornenie"));
                QVERIFY(AskYesNo("Uložiť?"_cp, "Upozornenie", true));
                ErrorBox("Zlé"_cp);
                WarningBox("Pozor", "Vlastný"_cp);
                QCOMPARE(inner.Calls.size(), size_t(4));
                QCOMPARE(inner.Calls[0].Type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
                QCOMPARE(inner.Calls[2].Caption, std::string("Chyba"));
                QCOMPARE(inner.Calls[2].Type, MB_OK | MB_ICONERROR);
                QCOMPARE(inner.Calls[3].Caption, std::string("Vlastný"_cp));
                QCOMPARE(inner.Calls[3].Type, MB_OK | MB_ICONWARNING);
            }
            // The inner spy is gone and the outer one answers again. It counts one call because
            // the four before went to the inner spy alone.
            QCOMPARE(MessageBox("x", "y", MB_YESNO), IDYES);
            QCOMPARE(outer.Calls.size(), size_t(1));
        }
        // No spy any more: a real box shows again.
        BoxDriver driver;
        driver.Click = QMessageBox::No;
        driver.Arm();
        QCOMPARE(MessageBox("x", "y", MB_YESNO), IDNO);
        QVERIFY(driver.Seen);
    }
};

QTEST_MAIN(MessageBoxTest)
#include "messagebox_qtest.moc"
