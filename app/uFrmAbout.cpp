/*
 * Fills a dialog once, in its constructor, from static methods that work without a window too. A
 * link carries the full file URL behind a directory as its text; activating it turns the URL back
 * into a local path for ShowFileInFileManager. That function goes to the hook if one is set,
 * otherwise to the D-Bus call where it is built in, and last to QDesktopServices.
 */
#include "uFrmAbout.h"

#include "uAppIcons.h"
#include "uCodec.h"
#include "uDateTime.h"
#include "uFileRoutines.h"
#include "uFileVersion.h"
#include "uMainSettings.h"
#include "uParsingMisc.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#if defined(BRY_HAVE_DBUS)
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace {

TShowFileHook &ShowFileHook()
{
    static TShowFileHook hook;
    return hook;
}

QString LinkText(const std::string &Text, const std::string &File)
{
    // Both texts go through a single arg call: an encoded space is "%20", and a second call would
    // take its "%2" for the placeholder. The visible text is escaped because a directory such as
    // "A&B" would otherwise be read as markup.
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(QUrl::fromLocalFile(cp1250::ToQString(File)).toString(QUrl::FullyEncoded),
             cp1250::ToQString(Text).toHtmlEscaped());
}

QLabel *LinkLabel(const std::string &Dir, const std::string &File, QWidget *Parent)
{
    auto *Label = new QLabel(LinkText(Dir, File), Parent);
    Label->setTextFormat(Qt::RichText);
    Label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QObject::connect(Label, &QLabel::linkActivated, Label,
                     [](const QString &Link) { ShowFileInFileManager(QUrl(Link).toLocalFile()); });
    return Label;
}

} // namespace

TFrmAbout::TFrmAbout(const std::string &Caption, QWidget *Parent)
    : TCustomBaseForm(Parent)
{
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(cp1250::ToQString(Caption));

    imgIcon = new QLabel(this);
    imgIcon->setPixmap(MainIconPixmap(false, 48));
    imgIcon->setFixedSize(48, 48);

    const std::string ProgramFile = ProgramLinkFile();
    const std::string DataFile = DataLinkFile();
    txtVersion = new QLabel(cp1250::ToQString(VersionText()), this);
    txtVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    txtProgram = LinkLabel(ExtractDir(ProgramFile), ProgramFile, this);
    // Without a usable last file DataLinkFile gives the data directory itself, which is then shown
    // whole instead of being cut to its parent.
    txtData = LinkLabel(FileExists(DataFile) ? ExtractDir(DataFile) : DataFile, DataFile, this);
    lblVersion = new QLabel(QStringLiteral("&Verzia:"), this);
    lblVersion->setBuddy(txtVersion);
    lblProgram = new QLabel(QStringLiteral("&Program:"), this);
    lblProgram->setBuddy(txtProgram);
    lblData = new QLabel(QStringLiteral("&Dáta:"), this);
    lblData->setBuddy(txtData);

    auto *Title = new QLabel(QStringLiteral("<b>Ketra Bry</b>"), this);
    auto *Grid = new QGridLayout;
    Grid->addWidget(Title, 0, 0, 1, 2);
    Grid->addWidget(lblVersion, 1, 0);
    Grid->addWidget(txtVersion, 1, 1);
    Grid->addWidget(lblProgram, 2, 0);
    Grid->addWidget(txtProgram, 2, 1);
    Grid->addWidget(lblData, 3, 0);
    Grid->addWidget(txtData, 3, 1);
    Grid->setColumnStretch(1, 1);

    auto *Top = new QHBoxLayout;
    Top->addWidget(imgIcon, 0, Qt::AlignTop);
    Top->addSpacing(12);
    Top->addLayout(Grid, 1);

    btnClose = new QPushButton(QStringLiteral("Zavrieť"), this);
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    auto *Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(btnClose);

    auto *Layout = new QVBoxLayout(this);
    Layout->addLayout(Top);
    Layout->addSpacing(8);
    Layout->addLayout(Buttons);
    setSizeGripEnabled(false);
}

std::string TFrmAbout::VersionText()
{
    uint64_t Library = 0;
    uint64_t Launcher = 0;
    // Library is read from the module and Launcher from the program file; %1 and %2 below follow
    // that order.
    if (!GetFileVersion(ModuleFile(), Library) || !GetFileVersion(::ProgramFile(), Launcher))
        return "verzia nezistená"_cp;
    return ExpandString("jadro: %1; modul: %2", {VersionToText(Library), VersionToText(Launcher)});
}

std::string TFrmAbout::ProgramLinkFile()
{
    return ::ProgramFile();
}

std::string TFrmAbout::DataLinkFile()
{
    const std::string Last = BrySettings().LastFile();
    // The remembered file may have been moved or deleted since, so it counts only while it exists.
    return !Last.empty() && FileExists(Last) ? Last : BrySettings().DataDir();
}

TShowFileHook SetShowFileHook(TShowFileHook Hook)
{
    // The old hook is moved out before the new one takes its place, so the caller can put it back
    // later.
    TShowFileHook Previous = std::move(ShowFileHook());
    ShowFileHook() = std::move(Hook);
    return Previous;
}

void ShowFileInFileManager(const QString &File)
{
    if (ShowFileHook()) {
        ShowFileHook()(File);
        return;
    }
    const QUrl Url = QUrl::fromLocalFile(File);
#if defined(BRY_HAVE_DBUS)
    QDBusMessage Call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    Call << QStringList{Url.toString(QUrl::FullyEncoded)} << QString();
    // Blocks for 3000 ms at the most. An error or a timeout comes back as a message of another
    // type, and the code goes on to open the directory instead.
    const QDBusMessage Reply = QDBusConnection::sessionBus().call(Call, QDBus::Block, 3000);
    if (Reply.type() == QDBusMessage::ReplyMessage)
        return;
#endif
    const QFileInfo Info(File);
    // openUrl on a file would start the application that handles it, so a file is replaced by its
    // directory. A directory is opened itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(Info.isDir() ? Info.absoluteFilePath() : Info.absolutePath()));
}
