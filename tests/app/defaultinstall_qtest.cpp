// The main window on the default installation the build lays out
// (BRY_APPDIR): its definition file and application script load, and a copy
// of the demo association opens without a single message.

#include "uBryApplication.h"
#include "uBryDatabase.h"
#include "uBryStart.h"
#include "uCodec.h"
#include "uFrmMain.h"
#include "uMainSettings.h"
#include "uMainStatusBar.h"
#include "uMessageBox.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

// Needs the installed files named by BRY_APPDIR and skips itself when the demo is not there.
class TDefaultInstallTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir Dir;

private slots:
    void demoOpensWithoutMessages()
    {
        const QString AppDir = QString::fromLocal8Bit(qgetenv("BRY_APPDIR"));
        const QString Demo = QDir(AppDir).filePath(QString::fromUtf8("demo/Ukážka.bry"));
        if (!QFile::exists(Demo))
            QSKIP("the default installation is not built");
        // The test works on a copy, so nothing that opening writes can change the installation.
        const QString Copy = Dir.filePath(QString::fromUtf8("Ukážka.bry"));
        QVERIFY(QFile::copy(Demo, Copy));
        // QFile::copy takes over the permissions of the source, and an installed file may be
        // read-only.
        QFile::setPermissions(Copy, QFile::ReadOwner | QFile::WriteOwner);

        // Installed before the library is loaded, so that messages from loading the definition and
        // the script count too.
        TMessageBoxSpy Spy;
        QVERIFY(LoadBryLibrary());
        BrySettings().SetAppDir(cp1250::FromQString(AppDir) + "/");
        {
            // The block destroys the window before the library is unloaded.
            TFrmMain Window(Copy);
            Window.show();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY(BryDatabase().Opened());
            const int Year = static_cast<int>(BryDatabase().QueryInt64("SELECT [Rok] FROM [bry];"));
            QCOMPARE(Window.windowTitle(), QString::fromUtf8("Ukážka (%1) - Ketra Bry 0.1").arg(Year));
            QCOMPARE(Window.stbMain->PanelText(3), QDate::currentDate().toString(QStringLiteral("d.M.yyyy")));
            QVERIFY(Window.mnuFClose->isEnabled());
            // Printed before the check, so that a failure shows what the boxes said.
            for (const TMessageBoxCall &Call : Spy.Calls)
                qWarning("box: %s", cp1250::ToUtf8(Call.Text).c_str());
            QVERIFY(Spy.Calls.empty());
            QVERIFY(Window.grab().save(QStringLiteral("/tmp/h10-main-demo.png")));
        }
        UnloadBryLibrary();
    }
};

int main(int Argc, char **Argv)
{
    // The platform plugin is chosen when the application object is created, so this has to be set
    // earlier.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir Settings;
    // Keeps the test away from the user's real settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Settings.path());
    TBryApplication App(Argc, Argv);
    // On Unix the application object adopts the locale of the environment. This restores the
    // decimal point for number conversions.
    std::setlocale(LC_NUMERIC, "C");
    TDefaultInstallTest Test;
    return QTest::qExec(&Test, Argc, Argv);
}

#include "defaultinstall_qtest.moc"
