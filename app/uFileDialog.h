// The program's file dialogs: Qt's own (not the desktop's), so they behave
// the same everywhere and the program can refuse a name before the dialog
// closes (CanClose), with filters written as the program's texts give them,
// "Description|*.ext|Description|*.ext".
//
// Tests answer the dialogs through a hook instead of the user.
#pragma once

#include <QFileDialog>

#include <functional>
#include <string>
#include <string_view>

class TFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    enum TKind {
        fdOpen, // path and file must exist
        fdSave,
    };

    TFileDialog(TKind Kind, QWidget *Parent = nullptr);

    TKind Kind() const { return FKind; }
    // Texts are Windows-1250.
    void SetTitle(std::string_view Title);
    void SetFilter(std::string_view Filter);
    // From 1, as the filter lists its entries.
    int FilterIndex() const;
    void SetFilterIndex(int Index);
    void SetInitialDir(const std::string &Dir);
    void SetFileName(const std::string &Name);
    // The chosen file (Windows-1250), empty when none.
    std::string FileName() const;

    // Asked with the chosen name before the dialog closes with OK; false
    // keeps it open.
    std::function<bool(TFileDialog &Dialog, const std::string &FileName)> OnCanClose;

    // Shows the dialog modally (or hands it to the test hook); true for OK.
    bool Execute();

    // Test hook: gets every dialog instead of the user and returns its result
    // (QDialog::Accepted or Rejected), typically after selectFile and accept.
    using THook = std::function<int(TFileDialog &Dialog)>;
    static THook SetHook(THook Hook);

    void accept() override;

private:
    TKind FKind;
    QStringList FFilters;
};
