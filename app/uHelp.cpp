/*
 * Keeps the installed viewer and the last requested context for the whole process, and each
 * control's own context in a property on the widget.
 */
#include "uHelp.h"

#include <QVariant>
#include <QWidget>

#include <utility>

namespace {

THelpViewer Viewer;
int LastContext = 0;

constexpr const char *kHelpContextProperty = "HelpContext";

} // namespace

THelpViewer SetHelpViewer(THelpViewer NewViewer)
{
    return std::exchange(Viewer, std::move(NewViewer));
}

void ShowHelpContext(int HelpContext)
{
    // Recorded before the viewer runs, so the request counts without one too.
    LastContext = HelpContext;
    if (Viewer)
        Viewer(HelpContext);
}

int LastHelpContext()
{
    return LastContext;
}

void SetHelpContext(QWidget *Control, int HelpContext)
{
    if (Control)
        Control->setProperty(kHelpContextProperty, HelpContext);
}

int HelpContextOf(const QWidget *Control)
{
    return Control ? Control->property(kHelpContextProperty).toInt() : 0;
}
