// The program as it is started: the launcher bry with libbry.so beside it,
// on the default installation the build lays out (BRY_APPDIR). The batch
// mode on a copy of the demo association, the hand-over to a running
// instance, and the library's single export.

#include "uCodec.h"
#include "uInstanceMessage.h"
#include "uUserLogin.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// ExitCode stays -1 when the program crashed or had to be killed, a value that no test expects.
struct TRun
{
    int ExitCode = -1;
    QString Out;
    QString Err;
};

QString Q(const char *Utf8)
{
    return QString::fromUtf8(Utf8);
}

// Opens without the create flag, so a wrong path fails instead of leaving an empty database
// behind. The handle is closed after a failed open too, since SQLite usually hands one out even
// then.
bool Exec(const QString &Path, const std::string &Sql)
{
    sqlite3 *Db = nullptr;
    bool Ok = sqlite3_open_v2(Path.toUtf8().constData(), &Db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
              && sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(Db);
    return Ok;
}

std::string Value(const QString &Path, const std::string &Sql)
{
    sqlite3 *Db = nullptr;
    std::string Result = "<none>";
    if (sqlite3_open_v2(Path.toUtf8().constData(), &Db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *Statement = nullptr;
        if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &Statement, nullptr) == SQLITE_OK
            && sqlite3_step(Statement) == SQLITE_ROW)
            Result = reinterpret_cast<const char *>(sqlite3_column_text(Statement, 0));
        // The statement has to go before the connection: sqlite3_close refuses to close while one
        // is unfinished.
        sqlite3_finalize(Statement);
    }
    sqlite3_close(Db);
    return Result;
}

} // namespace

class TLauncherTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir Dir;
    QString Demo;
    QString Runtime;

    // The child runs without a display, and its settings, home and runtime directory all lie in
    // the temporary directory. This keeps it from the user's own configuration and from an
    // instance that the user has running.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.filePath(QStringLiteral("config")));
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
        Env.insert(QStringLiteral("HOME"), Dir.path());
        return Env;
    }

    TRun Run(const QStringList &Arguments, const QString &WorkingDir = QString())
    {
        QProcess Process;
        Process.setProcessEnvironment(Environment());
        if (!WorkingDir.isEmpty())
            Process.setWorkingDirectory(WorkingDir);
        Process.start(QStringLiteral(BRY_LAUNCHER), Arguments);
        TRun Result;
        // After a minute the child is killed and waited for, so it is gone before Process is
        // destroyed. The untouched Result with -1 then fails the calling test.
        if (!Process.waitForFinished(60000)) {
            Process.kill();
            Process.waitForFinished();
            return Result;
        }
        // The exit code means something only after a normal exit; a crash is turned into -1.
        Result.ExitCode = Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
        Result.Out = QString::fromUtf8(Process.readAllStandardOutput());
        Result.Err = QString::fromUtf8(Process.readAllStandardError());
        return Result;
    }

    QString Write(const QString &Name, const QString &Text)
    {
        const QString Path = Dir.filePath(Name);
        QFile File(Path);
        File.open(QIODevice::WriteOnly | QIODevice::Truncate);
        File.write(Text.toUtf8());
        return Path;
    }

    // A fresh copy of the demo association.
    QString Copy(const QString &Name)
    {
        const QString Path = Dir.filePath(Name);
        // QFile::copy does not overwrite, so a copy left by an earlier call has to go first.
        QFile::remove(Path);
        QFile::copy(Demo, Path);
        // The copy takes over the permissions of the original, which may be read-only in an
        // installation, while the tests need to write to it.
        QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner);
        return Path;
    }

private slots:
    // Runs before the other tests, which rely on Demo and Runtime. A skip in here skips all of
    // them.
    void initTestCase()
    {
        const QString AppDir = QString::fromLocal8Bit(qgetenv("BRY_APPDIR"));
        Demo = QDir(AppDir).filePath(Q("demo/Ukážka.bry"));
        if (!QFile::exists(Demo))
            QSKIP("the default installation is not built");
        Runtime = Dir.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(Runtime));
        // A runtime directory is meant to be open to its owner alone, and Qt checks this.
        QFile::setPermissions(Runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void helpAndWrongCommandLines()
    {
        const TRun Help = Run({QStringLiteral("--help")});
        QCOMPARE(Help.ExitCode, 0);
        QVERIFY(Help.Out.contains(QStringLiteral("bry --batch SCRIPT.lua DATABASE.bry")));
        // The database is missing after the script. The exit codes keep the causes apart: 64 for a
        // wrong command line, 2 for a database or login that fails, 1 for a script that fails.
        const TRun Wrong = Run({QStringLiteral("--batch"), QStringLiteral("only-one.lua")});
        QCOMPARE(Wrong.ExitCode, 64);
        QVERIFY(Wrong.Err.contains(QStringLiteral("needs a script and a database")));
    }

    void batchReadsATableAndPrints()
    {
        // The accented file name also checks that such paths pass through the command line intact.
        const QString Db = Copy(Q("Účtovníctvo.bry"));
        const QString Script = Write(QStringLiteral("read.lua"), Q(R"lua(
local t = db:table("SELECT COUNT(*), MIN([Meno]) FROM [partner]")
local count, first = t:Field(0), t:Field(1)
print("partnerov", count)
print("prvý", first, Settings.Year > 2000)
)lua"));
        const TRun Result = Run({QStringLiteral("--batch"), Script, Db});
        QCOMPARE(Result.ExitCode, 0);
        const std::string Count = Value(Db, "SELECT COUNT(*) FROM partner;");
        // Text in the database is Windows-1250 while the program prints UTF-8, so the expected
        // value is converted before the comparison.
        const QString First = cp1250::ToQString(Value(Db, "SELECT MIN(Meno) FROM partner;"));
        QCOMPARE(Result.Out, QStringLiteral("partnerov\t%1\nprvý\t%2\ttrue\n").arg(QString::fromStdString(Count), First));
    }

    // The script deletes all partners in a transaction it never commits and leaves its progress
    // open. The run still counts as successful, but the deletion must be gone afterwards, so the
    // count is compared with the one taken before.
    void batchScriptLeavesNothingOpen()
    {
        const QString Db = Copy(Q("Otvorená.bry"));
        const std::string Before = Value(Db, "SELECT COUNT(*) FROM partner;");
        const QString Script = Write(QStringLiteral("open.lua"), QStringLiteral(R"lua(
db:begin()
db:exec("DELETE FROM [partner]")
progress.init(10, "x")
print("deleted")
)lua"));
        const TRun Result = Run({QStringLiteral("--batch"), Script, Db});
        QCOMPARE(Result.ExitCode, 0);
        QCOMPARE(Result.Out, QStringLiteral("deleted\n"));
        QCOMPARE(Value(Db, "SELECT COUNT(*) FROM partner;"), Before);
    }

    void batchFailingScript()
    {
        const QString Db = Copy(Q("Chyba.bry"));
        // The error is raised in the second line of the script, which is the 2 looked for in the
        // message. What was printed before the failure must still reach the output.
        const QString Script = Write(QStringLiteral("fail.lua"), Q("print('pred')\nerror('zlý krok')\n"));
        const TRun Result = Run({QStringLiteral("--batch"), Script, Db});
        QCOMPARE(Result.ExitCode, 1);
        QCOMPARE(Result.Out, QStringLiteral("pred\n"));
        QVERIFY2(Result.Err.contains(Q("fail\"]:2: zlý krok")), qPrintable(Result.Err));
    }

    // Kind tells the test below how to prepare the file, Message is the text that must appear on
    // the error output.
    void batchDatabaseThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("Kind");
        QTest::addColumn<QString>("Message");
        QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("does not exist");
        QTest::newRow("damaged") << QStringLiteral("damaged") << Q("Nepodarilo sa otvoriť databázu.");
        QTest::newRow("older") << QStringLiteral("older") << Q("Povoliť prevod? (answered No)");
        QTest::newRow("newer") << QStringLiteral("newer") << Q("Príliš starý program");
    }

    void batchDatabaseThatCannotBeOpened()
    {
        QFETCH(QString, Kind);
        QFETCH(QString, Message);
        QString Db = Dir.filePath(Kind + QStringLiteral(".bry"));
        QFile::remove(Db);
        std::string Version;
        // A file of 5000 letters x is no SQLite database. For a missing file nothing is prepared,
        // and Version stays empty in both cases, which skips the last check.
        if (Kind == u"damaged") {
            Write(Kind + QStringLiteral(".bry"), QString(5000, QLatin1Char('x')));
        } else if (Kind != u"missing") {
            Db = Copy(Kind + QStringLiteral(".bry"));
            Version = Value(Db, "SELECT Verzia FROM bry;");
            // Moves the stored version one step off the current one: a 7 would become 6 for older
            // and 8 for newer.
            const int Stored = std::stoi(Version) + (Kind == u"older" ? -1 : 1);
            QVERIFY(Exec(Db, "UPDATE bry SET Verzia = " + std::to_string(Stored) + ";"));
            Version = std::to_string(Stored);
        }
        const QString Script = Write(QStringLiteral("noop.lua"), QStringLiteral("print('ran')\n"));
        const TRun Result = Run({QStringLiteral("--batch"), Script, Db});
        QCOMPARE(Result.ExitCode, 2);
        // Empty output proves that the script did not start.
        QCOMPARE(Result.Out, QString());
        QVERIFY2(Result.Err.contains(Message), qPrintable(Result.Err));
        // SQLite creates a missing file by default when it opens one, so its absence has to be
        // checked.
        if (Kind == u"missing")
            QVERIFY(!QFile::exists(Db));
        // The version must be the one written above, which shows that the refused conversion left
        // the file alone.
        if (!Version.empty())
            QCOMPARE(Value(Db, "SELECT Verzia FROM bry;"), Version);
    }

    void batchLogsInAsTheGivenUser()
    {
        const QString Db = Copy(Q("Užívatelia.bry"));
        // The digest is made from the Windows-1250 form of the password, but the password file
        // below is UTF-8 and ends with a line break. The login succeeds only if the program
        // converts the one and drops the other.
        const std::string Digest = TUserLogin::PasswordDigest(cp1250::FromUtf8("tajné heslo"));
        QVERIFY(Exec(Db, "INSERT INTO user(Nazov, Name, Password, Forbidden) VALUES ('U', 'uctovnik', '" + Digest
                             + "', ''), ('S', 'stazista', '" + Digest + "', '.lua_modules');"));
        const QString Script = Write(QStringLiteral("who.lua"), QStringLiteral("print(db.UserID > 0)\n"));
        const QString Password = Write(QStringLiteral("password"), Q("tajné heslo\n"));
        const QString Wrong = Write(QStringLiteral("wrong"), QStringLiteral("nie\n"));

        const TRun Right = Run({QStringLiteral("--batch"), Script, Db, QStringLiteral("--user"),
                                QStringLiteral("uctovnik"), QStringLiteral("--password-file"), Password});
        QCOMPARE(Right.ExitCode, 0);
        QCOMPARE(Right.Out, QStringLiteral("true\n"));

        const TRun Refused = Run({QStringLiteral("--batch"), Script, Db, QStringLiteral("--user"),
                                  QStringLiteral("uctovnik"), QStringLiteral("--password-file"), Wrong});
        QCOMPARE(Refused.ExitCode, 2);
        QVERIFY(Refused.Err.contains(QStringLiteral("wrong user name or password")));
        // The message must not repeat the password that was tried.
        QVERIFY(!Refused.Err.contains(QStringLiteral("nie")));

        // More users than the default account: nobody logs in unasked.
        const TRun Nobody = Run({QStringLiteral("--batch"), Script, Db});
        QCOMPARE(Nobody.ExitCode, 2);

        // A user without the right to run scripts.
        const TRun NoRight = Run({QStringLiteral("--batch"), Script, Db, QStringLiteral("--user"),
                                  QStringLiteral("stazista"), QStringLiteral("--password-file"), Password});
        // The login itself succeeds here, so the code is 1 as for a failing script and not 2 as
        // for a refused login.
        QCOMPARE(NoRight.ExitCode, 1);
        QCOMPARE(NoRight.Out, QString());
        QVERIFY(NoRight.Err.contains(Q("Na túto akciu nemáte oprávnenie.")));
    }

    void secondLaunchHandsItsFileOver()
    {
        // This test plays the running instance of the child's user.
        const QString Channel = QDir(Runtime).filePath(QStringLiteral("xBryKetraMutx%1").arg(::getuid()));
        TInstanceServer Server(Channel);
        QVERIFY(Server.Listening());
        QStringList Received;
        Server.OnRequest = [&](const QString &File) { Received << File; };
        const QString Db = Copy(Q("Odovzdaná.bry"));

        // Run cannot be used here: it blocks while waiting, and the server in this same thread
        // could not answer the child. The QTRY macros keep the event loop going.
        QProcess Process;
        Process.setProcessEnvironment(Environment());
        Process.setWorkingDirectory(Dir.path());
        // The file is given relative to the child's working directory, yet the server must receive
        // the full path, since the running instance may have another one.
        Process.start(QStringLiteral(BRY_LAUNCHER), {Q("Odovzdaná.bry")});
        QTRY_VERIFY_WITH_TIMEOUT(Process.state() == QProcess::NotRunning, 20000);
        QCOMPARE(Process.exitCode(), 0);
        QTRY_COMPARE(Received, QStringList{Db});
    }

    void libraryExportsOnlyRunBry()
    {
        // RTLD_NOW resolves the functions at once, so an unresolved one fails here with a message
        // and not later at a call.
        void *Library = ::dlopen(BRY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(Library, ::dlerror());
        QVERIFY(::dlsym(Library, "RunBry"));
        // These are the C++ link names of LoadBryLibrary() and RunBryMain(const QStringList &).
        // They have to stay hidden, while RunBry is found under its plain name.
        QVERIFY(!::dlsym(Library, "_Z14LoadBryLibraryv"));
        QVERIFY(!::dlsym(Library, "_Z10RunBryMainRK11QStringList"));
        ::dlclose(Library);
    }
};

// The test process needs an event loop for the instance server but no windows, so it gets an
// application object without a GUI.
QTEST_GUILESS_MAIN(TLauncherTest)

#include "bry_qtest.moc"
