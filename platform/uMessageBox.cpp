/*
 * Turns a Windows-style box type number into a modal QMessageBox and the pressed button back into
 * a Windows button number. The shorthands and both MessageBox overloads end in the one with an
 * owner, which resolves that owner and then lets either the installed hook or Show answer. Show
 * and DefaultMessageBoxResult read the same button table, so the answer given without a screen
 * matches the default of a shown box. The hook is a single process-wide value without a lock;
 * spies save and restore it, so nested spies must end in reverse order.
 */
#include "uMessageBox.h"

#include "uCodec.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <utility>

namespace {

// Built on first use, so a hook can be set at any point of start-up; returned by reference so that
// SetMessageBoxHook can swap it in place.
TMessageBoxHook &Hook()
{
    static TMessageBoxHook hook;
    return hook;
}

struct TButton {
    QMessageBox::StandardButton Button;
    int Result;
};

// The buttons of each box type in the order the default-button flags count them.
std::vector<TButton> ButtonsOf(unsigned Type)
{
    switch (Type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_CANCELTRYCONTINUE:
        // Qt has no standard Try Again or Continue button: Retry and Ignore stand in for them but
        // return 10 and 11, not 4 and 5.
        return {{QMessageBox::Cancel, IDCANCEL}, {QMessageBox::Retry, IDTRYAGAIN}, {QMessageBox::Ignore, IDCONTINUE}};
    default:
        return {{QMessageBox::Ok, IDOK}};
    }
}

// MB_YESNO | MB_DEFBUTTON2 is 0x104: masked 0x100, shifted 1, so No. An index the box does not
// have, such as MB_DEFBUTTON3 on Yes/No, falls back to the first button.
std::size_t DefaultIndex(unsigned Type, std::size_t Count)
{
    const std::size_t index = (Type & MB_DEFMASK) >> 8;
    return index < Count ? index : 0;
}

QMessageBox::Icon IconOf(unsigned Type)
{
    switch (Type & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Esc (and the close box) answer Cancel where the box has it, OK on a box with
// only OK. Elsewhere Qt picks the button itself: No on Yes/No, Abort on
// Abort/Retry/Ignore (the safe answers).
int EscapeResult(const std::vector<TButton> &Buttons)
{
    for (const TButton &b : Buttons) {
        if (b.Result == IDCANCEL)
            return IDCANCEL;
    }
    // 0 is no button number; Show then sets no escape button.
    return Buttons.size() == 1 ? Buttons.front().Result : 0;
}

int Show(const TMessageBoxCall &Call)
{
    const std::vector<TButton> buttons = ButtonsOf(Call.Type);
    const int fallback = buttons[DefaultIndex(Call.Type, buttons.size())].Result;
    // The cast gives null both without an application object and with a plain QCoreApplication; Qt
    // aborts when a widget is created in either case.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Nobody to ask (a tool or test without widgets): say what the box said.
        std::fprintf(stderr, "%s: %s\n", cp1250::ToUtf8(Call.Caption).c_str(), cp1250::ToUtf8(Call.Text).c_str());
        return fallback;
    }

    QMessageBox box(IconOf(Call.Type), cp1250::ToQString(Call.Caption), cp1250::ToQString(Call.Text),
                    QMessageBox::NoButton, Call.Owner);
    box.setTextFormat(Qt::PlainText);
    std::vector<std::pair<QAbstractButton *, int>> made;
    const int escape = EscapeResult(buttons);
    for (const TButton &b : buttons) {
        QPushButton *button = box.addButton(b.Button);
        made.emplace_back(button, b.Result);
        if (b.Result == escape)
            box.setEscapeButton(button);
    }
    // made has the order of ButtonsOf, so the same index finds the default button here and the
    // fallback above.
    box.setDefaultButton(static_cast<QPushButton *>(made[DefaultIndex(Call.Type, made.size())].first));
    box.exec();
    for (const auto &[button, result] : made) {
        if (box.clickedButton() == button)
            return result;
    }
    // Reached when none of the made buttons counts as clicked.
    return escape ? escape : fallback;
}

} // namespace

int DefaultMessageBoxResult(unsigned Type)
{
    const std::vector<TButton> buttons = ButtonsOf(Type);
    return buttons[DefaultIndex(Type, buttons.size())].Result;
}

int MessageBox(QWidget *Owner, std::string_view Text, std::string_view Caption, unsigned Type)
{
    TMessageBoxCall call {std::string(Text), std::string(Caption), Type, Owner};
    // Resolved before the hook is asked, so a hook sees the owner a shown box would get.
    if (!call.Owner && qobject_cast<QApplication *>(QCoreApplication::instance()))
        call.Owner = QApplication::activeWindow();
    if (Hook())
        return Hook()(call);
    return Show(call);
}

int MessageBox(std::string_view Text, std::string_view Caption, unsigned Type)
{
    return MessageBox(nullptr, Text, Caption, Type);
}

void ErrorBox(std::string_view Text, std::string_view Caption, QWidget *Owner)
{
    MessageBox(Owner, Text, Caption.empty() ? std::string_view("Chyba") : Caption, MB_OK | MB_ICONERROR);
}

void WarningBox(std::string_view Text, std::string_view Caption, QWidget *Owner)
{
    MessageBox(Owner, Text, Caption.empty() ? std::string_view("Upozornenie") : Caption, MB_OK | MB_ICONWARNING);
}

void InfoBox(std::string_view Text, std::string_view Caption, QWidget *Owner)
{
    // An empty caption stays empty here; errors and warnings replace it with a standard one.
    MessageBox(Owner, Text, Caption, MB_OK | MB_ICONINFORMATION);
}

bool AskYesNo(std::string_view Text, std::string_view Caption, bool DefaultYes, QWidget *Owner)
{
    const unsigned type = MB_YESNO | MB_ICONQUESTION | (DefaultYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2);
    // Any answer but IDYES counts as no, including an odd number from a hook.
    return MessageBox(Owner, Text, Caption, type) == IDYES;
}

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook NewHook)
{
    return std::exchange(Hook(), std::move(NewHook));
}

TMessageBoxSpy::TMessageBoxSpy(int Answer)
    : Answer(Answer)
{
    // The hook holds this, so the spy must stay at its address while installed. this->Answer is
    // read at each box, so a test may change it between two boxes.
    FPrevious = SetMessageBoxHook([this](const TMessageBoxCall &Call) {
        Calls.push_back(Call);
        return this->Answer ? this->Answer : DefaultMessageBoxResult(Call.Type);
    });
}

TMessageBoxSpy::~TMessageBoxSpy()
{
    SetMessageBoxHook(std::move(FPrevious));
}
