// Base classes of the program's windows.
//
// Both are QDialogs: most of the program's windows are shown modally and end
// with a modal result (OK 1, Cancel 2, ... through done()), and a QDialog can
// equally be shown modeless as a top-level window (the main window sets
// Qt::Window flags and keeps Esc from closing it).
//
// TCustomBaseForm routes F1 to the help viewer (uHelp) and, while
// MinimizeApp is set, turns minimizing the window into minimizing the whole
// application, so that a modal dialog never hides alone behind the windows it
// blocks. TBaseForm adds the memory of the window's placement and of its
// focused control, kept in the settings under the window's name.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

#include <string>

class TCustomBaseForm : public QDialog
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TCustomBaseForm")
    Q_PROPERTY(bool MinimizeApp READ MinimizeApp WRITE SetMinimizeApp)
    Q_PROPERTY(double DPI READ DPI)

public:
    explicit TCustomBaseForm(QWidget *Parent = nullptr, Qt::WindowFlags Flags = {});
    ~TCustomBaseForm() override;

    bool MinimizeApp() const { return FMinimizeApp; }
    void SetMinimizeApp(bool Value) { FMinimizeApp = Value; }
    // The screen's pixels per inch / 96: the scale for sizes designed at 96.
    double DPI() const;

    // Opens the help for Control (the form when none): the help context of
    // the control or of its nearest parent that has one, else 1.
    void ShowHelp(QWidget *Control = nullptr);

    // Minimizes every visible window of the application; restoring any of
    // them later restores them all.
    static void MinimizeApplication();

protected:
    void changeEvent(QEvent *Event) override;

private:
    bool FMinimizeApp = true;
};

class TBaseForm : public TCustomBaseForm
{
    Q_OBJECT
    Q_CLASSINFO("ClassName", "TBaseForm")

public:
    // Name is the window's object name and the key its placement is kept
    // under ("FrmMain" keeps "FrmMain.Left", ...).
    explicit TBaseForm(const QString &Name, QWidget *Parent = nullptr, Qt::WindowFlags Flags = {});
    ~TBaseForm() override;

    bool SaveWidth() const { return FSaveWidth; }
    void SetSaveWidth(bool Value) { FSaveWidth = Value; }
    bool SaveHeight() const { return FSaveHeight; }
    void SetSaveHeight(bool Value) { FSaveHeight = Value; }
    // Whether the focused control is remembered; subclasses may decide it
    // themselves.
    virtual bool RememberFocus() const { return FRememberFocus; }
    void SetRememberFocus(bool Value) { FRememberFocus = Value; }
    // Focus on Control is never remembered.
    void ExcludeFromFocus(QWidget *Control);

    // Windows-1250, the prefix of every value the window stores.
    const std::string &SettingsKey() const { return FKey; }
    QWidget *LastFocused() const { return FLastFocused; }

    // The first showing loads the placement: only then has the subclass laid
    // the window out. Hiding saves the placement and the focused control.
    void setVisible(bool Visible) override;

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void FocusChanged(QWidget *Now);
    void SaveState();
    void RestoreFocus();

    bool FSaveWidth = true;
    bool FSaveHeight = true;
    bool FRememberFocus = false;
    bool FPlacementLoaded = false;
    std::string FKey;
    QPointer<QWidget> FLastFocused;
    QList<QPointer<QWidget>> FExcluded;
};
