// Message boxes: the one layer through which the program asks and tells the
// user something in a standard box.
//
// Callers speak in the box types the program's texts and scripts use (the
// Windows MB_* flags: buttons, icon and default button in one number) and get
// the Windows button numbers back (IDOK 1, IDCANCEL 2 ... IDNO 7). The box is
// a QMessageBox with plain (never rich) text, owned by the given window or by
// the active window. Texts are Windows-1250.
//
// Tests install a hook (TMessageBoxSpy) that sees every box instead of the
// user and answers it; without a QApplication nothing can be shown, so the
// box then answers with its default button.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

// Buttons (low 4 bits).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
inline constexpr unsigned MB_TYPEMASK = 0xF;
// Icons.
inline constexpr unsigned MB_ICONERROR = 0x10; // also MB_ICONHAND, MB_ICONSTOP
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30; // also MB_ICONEXCLAMATION
inline constexpr unsigned MB_ICONINFORMATION = 0x40; // also MB_ICONASTERISK
inline constexpr unsigned MB_ICONMASK = 0xF0;
// Default button: the first, second, third or fourth of the box.
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFBUTTON4 = 0x300;
inline constexpr unsigned MB_DEFMASK = 0xF00;

// Results: the button the user pressed.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// One box as it was asked for.
struct TMessageBoxCall {
    std::string Text;    // Windows-1250
    std::string Caption; // Windows-1250
    unsigned Type = 0;
    QWidget *Owner = nullptr; // as resolved: the given owner or the active window
};

// Shows the box and returns the pressed button (IDOK ...). Owner none: the
// active window. Flags outside the three masks (MB_TOPMOST, MB_TASKMODAL, ...)
// are accepted and have no further effect.
int MessageBox(QWidget *Owner, std::string_view Text, std::string_view Caption, unsigned Type);
int MessageBox(std::string_view Text, std::string_view Caption, unsigned Type);

// Shorthands for the common kinds: an error ("Chyba"), a warning
// ("Upozornenie") and information with an OK button; a question with Yes and
// No, No being the default unless DefaultYes.
void ErrorBox(std::string_view Text, std::string_view Caption = {}, QWidget *Owner = nullptr);
void WarningBox(std::string_view Text, std::string_view Caption = {}, QWidget *Owner = nullptr);
void InfoBox(std::string_view Text, std::string_view Caption, QWidget *Owner = nullptr);
bool AskYesNo(std::string_view Text, std::string_view Caption, bool DefaultYes = false, QWidget *Owner = nullptr);

// The button the box answers with when nobody can be asked (Enter on the default).
int DefaultMessageBoxResult(unsigned Type);

// Test hook: while set, every box goes to the hook instead of the screen and
// the hook's answer is returned. Returns the hook it replaces.
using TMessageBoxHook = std::function<int(const TMessageBoxCall &Call)>;
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook Hook);

// Records every box shown while it lives and answers each with Answer (or,
// when Answer is 0, with the box's default button). Restores the previous hook.
class TMessageBoxSpy
{
public:
    explicit TMessageBoxSpy(int Answer = 0);
    ~TMessageBoxSpy();
    TMessageBoxSpy(const TMessageBoxSpy &) = delete;
    TMessageBoxSpy &operator=(const TMessageBoxSpy &) = delete;

    std::vector<TMessageBoxCall> Calls;
    int Answer;

private:
    TMessageBoxHook FPrevious;
};
