#include "uRunBry.h"

#include "uBryStart.h"

#include <QCoreApplication>
#include <QStringList>

extern "C" int RunBry()
{
    // The arguments as the application object left them (Qt's own options
    // taken out), without the program's name.
    return RunBryMain(QCoreApplication::arguments().mid(1));
}
