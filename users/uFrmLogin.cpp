/*
 * Decides how a user gets into an opened database. Logon first tries the silent login with the
 * default account and, when that does not apply or fails, runs a modal form. The form keeps only a
 * reference to the login object and hands it the typed name and password as Windows-1250 bytes.
 * The check, and remembering the name for next time, happen in that object. The form is accepted
 * only after a successful check, so its result is also Logon's result.
 */
#include "uFrmLogin.h"

#include "uCodec.h"
#include "uMainSettings.h"
#include "uMessageBox.h"
#include "uUserLogin.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

const char *const kLoginCaption = "Prihlásenie k databáze"_cp;
const char *const kWrongPasswordText = "Zadané heslo nie je správne. Databázu nie je možné otvoriť."_cp;
const char *const kWrongPasswordCaption = "Nesprávne heslo"_cp;

namespace {

// Literals without the _cp suffix must stay pure ASCII: those bytes are the same in Windows-1250,
// so both kinds can pass through here.
QString Text(const char *Cp1250)
{
    return cp1250::ToQString(Cp1250);
}

// A key, 32 x 32, for installations without the program's icon set.
QPixmap DrawKey()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor gold(0xD4, 0xA0, 0x17);
    const QColor edge(0x7A, 0x5A, 0x0A);
    p.setPen(QPen(edge, 1.5));
    p.setBrush(gold);
    QPainterPath bow;
    bow.addEllipse(QRectF(2, 2, 14, 14));
    bow.addEllipse(QRectF(6.5, 6.5, 5, 5));
    // Under the odd-even rule the area inside both circles counts as outside, which leaves the
    // hole in the key's bow.
    bow.setFillRule(Qt::OddEvenFill);
    p.drawPath(bow);
    // From here the origin is (13, 13) and the x axis points to the lower right, so shaft and
    // teeth can be given as upright rectangles. The shaft's end at (19, 0) lands near (26.4,
    // 26.4), since 19 x cos 45° is about 13.4.
    p.translate(13, 13);
    p.rotate(45);
    p.drawRect(QRectF(0, -2, 19, 4));
    p.drawRect(QRectF(11, 2, 3, 4));
    p.drawRect(QRectF(16, 2, 3, 5));
    return pixmap;
}

} // namespace

QPixmap PasswordIcon()
{
    const QString resource = QStringLiteral(":/icons/ICO_PASSWORD.png");
    if (QFile::exists(resource))
        return QPixmap(resource);
    return DrawKey();
}

// Login is kept by reference and must outlive the form.
TFrmLogin::TFrmLogin(TUserLogin &Login, QWidget *Parent)
    : TCustomBaseForm(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      FLogin(Login)
{
    setObjectName(QStringLiteral("FrmLogin"));
    setWindowTitle(Text(kLoginCaption));
    const QPixmap icon = PasswordIcon();
    setWindowIcon(icon);

    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setPixmap(icon);
    imgIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    lblName = new QLabel(Text("Prihlasovacie meno"), this);
    lblName->setObjectName(QStringLiteral("lblName"));
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    lblName->setBuddy(edName);
    lblPassword = new QLabel(Text("Heslo"), this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    lblPassword->setBuddy(edPassword);

    btnOK = new QPushButton(Text("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // As the default button it is also pressed by Enter in either edit field.
    btnOK->setDefault(true);
    btnCancel = new QPushButton(Text("Späť"_cp), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &TFrmLogin::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *fields = new QGridLayout;
    fields->addWidget(lblName, 0, 0);
    fields->addWidget(edName, 1, 0);
    fields->addWidget(lblPassword, 2, 0);
    fields->addWidget(edPassword, 3, 0);
    fields->setColumnMinimumWidth(0, 200);

    auto *top = new QHBoxLayout;
    top->addWidget(imgIcon);
    top->addSpacing(8);
    top->addLayout(fields, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFrmLogin::showEvent(QShowEvent *Event)
{
    TCustomBaseForm::showEvent(Event);
    // Spontaneous events come from the window system, for example when the window is restored
    // after being minimized. Going on then would overwrite a name the user has already typed.
    if (Event->spontaneous())
        return;
    edName->setText(cp1250::ToQString(BrySettings().LastUser()));
    if (edName->text().isEmpty())
        edName->setFocus(Qt::OtherFocusReason);
    else
        edPassword->setFocus(Qt::OtherFocusReason);
}

// Only a successful login closes the dialog. After a failure it stays open for another try, with
// the password selected so that typing replaces it.
void TFrmLogin::btnOKClick()
{
    if (FLogin.Login(cp1250::FromQString(edName->text()), cp1250::FromQString(edPassword->text()))) {
        accept();
        return;
    }
    ErrorBox(kWrongPasswordText, kWrongPasswordCaption, this);
    edPassword->setFocus(Qt::OtherFocusReason);
    edPassword->selectAll();
}

// A database without the user table never takes the silent way, because HasDefaultAccountOnly is
// false for it; its password is asked for in the dialog.
bool Logon(TUserLogin &Login, QWidget *Parent)
{
    if (Login.HasDefaultAccountOnly() && Login.Login(kDefaultUser, ""))
        return true;
    TFrmLogin form(Login, Parent);
    return form.exec() == QDialog::Accepted;
}

bool Logon(TBryDatabase &Database, QWidget *Parent)
{
    return Logon(TUserLogin::Of(Database), Parent);
}
