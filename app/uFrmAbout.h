// The About box: the application icon, the versions of the program's
// library and launcher, and the program's and the data's directories as
// links that show the launcher and the last database in the file manager.
#pragma once

#include "uFrm_Base.h"

#include <QString>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

class TFrmAbout : public TCustomBaseForm
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TFrmAbout")

public:
    // Caption: the title (Windows-1250).
    explicit TFrmAbout(const std::string &Caption, QWidget *Parent = nullptr);

    QLabel *imgIcon;
    QLabel *lblVersion;
    QLabel *txtVersion;
    QLabel *lblProgram;
    QLabel *txtProgram;
    QLabel *lblData;
    QLabel *txtData;
    QPushButton *btnClose;

    // "jadro: <library version>; modul: <launcher version>", or "verzia
    // nezistená" when either cannot be read.
    static std::string VersionText();
    // The files the two links show.
    static std::string ProgramLinkFile();
    static std::string DataLinkFile();
};

// Shows File selected in the desktop's file manager (its D-Bus interface),
// or opens its directory when the desktop offers no such interface. Tests
// replace it.
using TShowFileHook = std::function<void(const QString &File)>;
TShowFileHook SetShowFileHook(TShowFileHook Hook);
void ShowFileInFileManager(const QString &File);
