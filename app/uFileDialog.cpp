/*
 * Adapts Qt's file dialog to callers that work with Windows-1250 strings and number their filters
 * from 1. The setters convert the text and pass it on, and Execute either runs the dialog or gives
 * it to a hook. A hook that calls accept passes the same check as a user pressing OK.
 * SetFilterIndex looks in the list SetFilter has built, so the filter has to be set first.
 */
#include "uFileDialog.h"

#include "uCodec.h"

namespace {

TFileDialog::THook &Hook()
{
    static TFileDialog::THook hook;
    return hook;
}

} // namespace

TFileDialog::TFileDialog(TKind Kind, QWidget *Parent)
    : QFileDialog(Parent),
      FKind(Kind)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setSizeGripEnabled(true);
    if (Kind == fdOpen) {
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::ExistingFile);
    } else {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        // The program asks (or refuses) itself.
        setOption(QFileDialog::DontConfirmOverwrite, true);
    }
}

void TFileDialog::SetTitle(std::string_view Title)
{
    setWindowTitle(cp1250::ToQString(Title));
}

void TFileDialog::SetFilter(std::string_view Filter)
{
    const QStringList Parts = cp1250::ToQString(Filter).split(QLatin1Char('|'));
    FFilters.clear();
    // The texts are taken in pairs, and an odd one at the end is dropped. "A|*.x;*.y" becomes "A
    // (*.x *.y)", the form in which Qt finds the patterns.
    for (qsizetype i = 0; i + 1 < Parts.size(); i += 2) {
        QString Entry = Parts[i] + QStringLiteral(" (") + QString(Parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '))
                        + QLatin1Char(')');
        // Qt tells entries apart by their text only.
        while (FFilters.contains(Entry))
            Entry += QLatin1Char(' ');
        FFilters += Entry;
    }
    setNameFilters(FFilters);
}

int TFileDialog::FilterIndex() const
{
    // indexOf gives -1 for a filter that is not in the list, so that case comes out as 0.
    return static_cast<int>(FFilters.indexOf(selectedNameFilter())) + 1;
}

void TFileDialog::SetFilterIndex(int Index)
{
    if (Index >= 1 && Index <= FFilters.size())
        selectNameFilter(FFilters[Index - 1]);
}

void TFileDialog::SetInitialDir(const std::string &Dir)
{
    setDirectory(cp1250::ToQString(Dir));
}

void TFileDialog::SetFileName(const std::string &Name)
{
    selectFile(cp1250::ToQString(Name));
}

std::string TFileDialog::FileName() const
{
    const QStringList Files = selectedFiles();
    return Files.isEmpty() ? std::string() : cp1250::FromQString(Files.first());
}

bool TFileDialog::Execute()
{
    if (Hook())
        return Hook()(*this) == QDialog::Accepted;
    return exec() == QDialog::Accepted;
}

TFileDialog::THook TFileDialog::SetHook(THook NewHook)
{
    THook Previous = std::move(Hook());
    Hook() = std::move(NewHook);
    return Previous;
}

void TFileDialog::accept()
{
    const std::string Name = FileName();
    // With no name chosen the owner is not asked, and Qt decides for itself.
    if (OnCanClose && !Name.empty() && !OnCanClose(*this, Name))
        return;
    QFileDialog::accept();
}
