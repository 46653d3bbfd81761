// The login dialog, and the login flow after a database has been opened.
#pragma once

#include "uFrm_Base.h"

#include <QPixmap>

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class TBryDatabase;
class TUserLogin;

// Texts of the dialog (Windows-1250).
extern const char *const kLoginCaption;        // "Prihlásenie k databáze"
extern const char *const kWrongPasswordText;   // "Zadané heslo nie je správne. ..."
extern const char *const kWrongPasswordCaption; // "Nesprávne heslo"

// The program's password icon (resource ":/icons/ICO_PASSWORD.png" when the
// program carries one, else drawn here).
QPixmap PasswordIcon();

class TFrmLogin : public TCustomBaseForm
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TFrmLogin")

public:
    explicit TFrmLogin(TUserLogin &Login, QWidget *Parent = nullptr);

    QLabel *imgIcon;
    QLabel *lblName;
    QLineEdit *edName;
    QLabel *lblPassword;
    QLineEdit *edPassword;
    QPushButton *btnOK;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void btnOKClick();

    TUserLogin &FLogin;
};

// Logs in to the database the login object belongs to: silently while it has
// only the default account without a password, otherwise through the dialog.
// False when the user cancelled (the caller closes the database).
bool Logon(TUserLogin &Login, QWidget *Parent = nullptr);
// The same for the application database (its own login object).
bool Logon(TBryDatabase &Database, QWidget *Parent = nullptr);
