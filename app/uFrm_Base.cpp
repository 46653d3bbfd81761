/*
 * Routes F1 to the help, minimizes and restores the application's windows together, and keeps a
 * window's placement and focused control in the settings. A window state change arrives in
 * changeEvent, which either minimizes the other windows or brings back those listed in
 * MinimizedWindows. In TBaseForm the first setVisible(true) loads the placement before the window
 * appears, and showEvent then puts the focus back. While the window is in use, the application's
 * focusChanged signal updates the last focused control, and hiding the window or destroying it
 * while shown saves the state.
 */
#include "uFrm_Base.h"

#include "uCodec.h"
#include "uHelp.h"
#include "uMainSettings.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QWindowStateChangeEvent>

namespace {

// The windows MinimizeApplication put away, to bring back together.
QList<QPointer<QWidget>> &MinimizedWindows()
{
    // A QPointer turns null when its window is destroyed, so the list may hold dead entries, which
    // RestoreApplication skips.
    static QList<QPointer<QWidget>> windows;
    return windows;
}

// True while the functions here set window states themselves; changeEvent then returns early, so
// one minimize or restore does not start another round.
bool ChangingAppState = false;

bool IsMinimized(const QWidget *W)
{
    return W->windowState() & Qt::WindowMinimized;
}

void RestoreApplication()
{
    QList<QPointer<QWidget>> windows;
    // The shared list is emptied before any window changes, so the next minimize starts afresh.
    windows.swap(MinimizedWindows());
    ChangingAppState = true;
    for (const QPointer<QWidget> &w : windows) {
        // Only the minimized bit is cleared: a window that was maximized and minimized comes back
        // maximized.
        if (w && IsMinimized(w))
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    }
    ChangingAppState = false;
}

// The control whose focus counts for Now: a composite's part stands for the
// composite, a grid for the panel it sits on.
QWidget *FocusOwner(QWidget *Now, QWidget *Form)
{
    QWidget *w = Now;
    // Climbs while the parent names this widget as its focus proxy, as when the line edit inside a
    // composite receives the composite's focus.
    while (w != Form && w->parentWidget() && w->parentWidget()->focusProxy() == w)
        w = w->parentWidget();
    for (QWidget *p = w; p && p != Form; p = p->parentWidget()) {
        if (p->inherits("TXGrid"))
            return p->parentWidget();
    }
    return w;
}

// Shown once its window is: hidden only as a page behind others.
bool CanBeShown(QWidget *Control, QWidget *Form)
{
    for (QWidget *w = Control; w && w != Form; w = w->parentWidget()) {
        // A page that is not current is hidden by its stack, which BringPagesToFront can undo; any
        // other hidden ancestor rules the control out.
        if (w->isHidden() && !qobject_cast<QStackedWidget *>(w->parentWidget()))
            return false;
    }
    return true;
}

void BringPagesToFront(QWidget *Control, QWidget *Form)
{
    for (QWidget *w = Control; w && w != Form; w = w->parentWidget()) {
        auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
        if (!stack)
            continue;
        // A QTabWidget keeps its pages in an inner QStackedWidget, so the switch goes through the
        // tab widget to keep the tab bar in step.
        if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
            tabs->setCurrentWidget(w);
        else
            stack->setCurrentWidget(w);
    }
}

void SelectAllText(QWidget *Control)
{
    if (auto *edit = qobject_cast<QLineEdit *>(Control))
        edit->selectAll();
    else if (auto *spin = qobject_cast<QAbstractSpinBox *>(Control))
        spin->selectAll();
    else if (auto *text = qobject_cast<QTextEdit *>(Control))
        text->selectAll();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(Control))
        plain->selectAll();
}

} // namespace

TCustomBaseForm::TCustomBaseForm(QWidget *Parent, Qt::WindowFlags Flags)
    : QDialog(Parent, Flags)
{
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { ShowHelp(QApplication::focusWidget()); });
}

TCustomBaseForm::~TCustomBaseForm() = default;

double TCustomBaseForm::DPI() const
{
    return TCustomSettings::PixelsPerInchScale();
}

void TCustomBaseForm::ShowHelp(QWidget *Control)
{
    if (!Control || Control->window() != this)
        Control = this;
    int context = 0;
    // Stops at the form itself, because a dialog's parentWidget is the window that owns it. A
    // field with 0 on a panel with 20 gives 20; 0 all the way up gives 1.
    for (QWidget *w = Control; w && !context; w = w == this ? nullptr : w->parentWidget())
        context = HelpContextOf(w);
    ShowHelpContext(context ? context : 1);
}

void TCustomBaseForm::MinimizeApplication()
{
    ChangingAppState = true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        const Qt::WindowType type = w->windowType();
        // Windows already minimized are not listed here, and popups, tool windows and other types
        // are left alone.
        if (!w->isVisible() || IsMinimized(w) || (type != Qt::Window && type != Qt::Dialog))
            continue;
        if (!MinimizedWindows().contains(w))
            MinimizedWindows().append(w);
        w->setWindowState(w->windowState() | Qt::WindowMinimized);
    }
    ChangingAppState = false;
}

void TCustomBaseForm::changeEvent(QEvent *Event)
{
    QDialog::changeEvent(Event);
    if (Event->type() != QEvent::WindowStateChange || ChangingAppState)
        return;
    const Qt::WindowStates old = static_cast<QWindowStateChangeEvent *>(Event)->oldState();
    const bool nowMinimized = IsMinimized(this);
    if (nowMinimized && !(old & Qt::WindowMinimized) && FMinimizeApp) {
        // The form is minimized by now, so MinimizeApplication would pass over it; it has to list
        // itself to return with the others.
        if (!MinimizedWindows().contains(this))
            MinimizedWindows().append(this);
        MinimizeApplication();
    } else if (!nowMinimized && (old & Qt::WindowMinimized)) {
        RestoreApplication();
    }
}

TBaseForm::TBaseForm(const QString &Name, QWidget *Parent, Qt::WindowFlags Flags)
    : TCustomBaseForm(Parent, Flags),
      FKey(cp1250::FromQString(Name))
{
    setObjectName(Name);
    // The signal covers the whole application, so FocusChanged filters out focus in other windows.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *Now) { FocusChanged(Now); });
}

TBaseForm::~TBaseForm()
{
    // A window destroyed while shown is never hidden through setVisible.
    if (isVisible())
        SaveState();
}

void TBaseForm::ExcludeFromFocus(QWidget *Control)
{
    if (Control)
        FExcluded.append(Control);
}

void TBaseForm::setVisible(bool Visible)
{
    const bool first = Visible && !FPlacementLoaded;
    if (first) {
        FPlacementLoaded = true;
        BrySettings().LoadPlacement(this, FKey);
    } else if (!Visible && isVisible()) {
        // Runs before the base class hides the window; hiding it again saves nothing, as isVisible
        // is then false.
        SaveState();
    }
    TCustomBaseForm::setVisible(Visible);
    // The frame may be known only now.
    if (first)
        TCustomSettings::KeepOnScreen(this);
}

void TBaseForm::showEvent(QShowEvent *Event)
{
    TCustomBaseForm::showEvent(Event);
    // Spontaneous show events come from the window system, for instance after un-minimizing, and
    // must not move the focus.
    if (!Event->spontaneous())
        RestoreFocus();
}

void TBaseForm::FocusChanged(QWidget *Now)
{
    if (!Now || Now->window() != this || !RememberFocus())
        return;
    QWidget *owner = FocusOwner(Now, this);
    // Buttons are passed over, so clicking OK leaves the field used before it as the remembered
    // one.
    if (!owner || qobject_cast<QAbstractButton *>(owner) || FExcluded.contains(owner))
        return;
    FLastFocused = owner;
}

void TBaseForm::SaveState()
{
    TBrySettings &settings = BrySettings();
    // With no control recorded, the entry from an earlier run stays as it was.
    if (RememberFocus() && FLastFocused)
        settings.WriteString(FKey + ".ActiveControl", cp1250::FromQString(FLastFocused->objectName()));
    settings.SavePlacement(this, FKey, FSaveWidth, FSaveHeight);
}

void TBaseForm::RestoreFocus()
{
    if (!RememberFocus())
        return;
    const std::string name = BrySettings().ReadString(FKey + ".ActiveControl", "");
    if (name.empty())
        return;
    QWidget *control = findChild<QWidget *>(cp1250::ToQString(name));
    if (!control || !control->isEnabled() || !CanBeShown(control, this))
        return;
    // The pages come first, since a control on a hidden page cannot take the focus at once.
    BringPagesToFront(control, this);
    control->setFocus(Qt::OtherFocusReason);
    SelectAllText(control);
}
