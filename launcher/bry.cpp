// The launcher: creates the application object, hands the file to the
// program when it already runs for this user, and otherwise calls RunBry
// of libbry.so.

#include "uBryApplication.h"
#include "uBryCommandLine.h"
#include "uInstanceMessage.h"
#include "uRunBry.h"

#include <QFileInfo>
#include <QStringList>

#include <clocale>
#include <cstdio>

namespace {

QStringList Words(int Argc, char **Argv)
{
    QStringList Result;
    for (int i = 1; i < Argc; ++i)
        Result += QString::fromLocal8Bit(Argv[i]);
    return Result;
}

} // namespace

int main(int Argc, char **Argv)
{
    const TBryCommandLine CommandLine = ParseBryCommandLine(Words(Argc, Argv));
    switch (CommandLine.Mode) {
    case TBryCommandLine::cmHelp:
        std::fputs(BryUsageText().toUtf8().constData(), stdout);
        return 0;
    case TBryCommandLine::cmError:
        std::fprintf(stderr, "bry: %s\n%s", CommandLine.Error.toUtf8().constData(),
                     BryUsageText().toUtf8().constData());
        return kBatchUsage;
    case TBryCommandLine::cmBatch:
        // No window ever: the offscreen platform needs no display, and a
        // script that builds a form still finds the widgets it needs.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        break;
    case TBryCommandLine::cmWindow:
        break;
    }

    TBryApplication App(Argc, Argv);
    // Lua and the C library read and write numbers with ".".
    std::setlocale(LC_NUMERIC, "C");

    if (CommandLine.Mode == TBryCommandLine::cmWindow) {
        const QStringList Arguments = QCoreApplication::arguments().mid(1);
        // The running program has its own working directory.
        const QString File = Arguments.isEmpty() ? QString() : QFileInfo(Arguments.last()).absoluteFilePath();
        if (HandOverToRunningInstance(File))
            return 0;
    }
    return RunBry();
}
