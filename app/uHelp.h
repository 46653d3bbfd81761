// Help requests of the program's windows.
//
// A window asks for the page of a help context (a number); the shell installs
// the viewer that maps contexts to the help pages beside the program and
// opens them. Until a viewer is installed a request is only remembered, which
// is also what tests look at.
#pragma once

#include <functional>

class QWidget;

using THelpViewer = std::function<void(int HelpContext)>;

// Returns the viewer it replaces.
THelpViewer SetHelpViewer(THelpViewer Viewer);
void ShowHelpContext(int HelpContext);
// The context of the last request, 0 before the first.
int LastHelpContext();

// A control's own help context, 0 when it has none (then its parent's counts).
void SetHelpContext(QWidget *Control, int HelpContext);
int HelpContextOf(const QWidget *Control);
