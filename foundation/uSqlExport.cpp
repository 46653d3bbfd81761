/*
 * Writes the rows of a table as delimited text, with Export driving the run and the virtual
 * methods supplying the steps of a format. Start positions the table and writes the header; then a
 * row passes through OnRow, BeginRow, one WriteValue per column, EndRow and NextRow until AtEnd,
 * and Finish closes the run. The steps send their text through Write, which gathers it in FBuffer.
 * A failed write sets FFailed, which blocks further output until the next Export. Columns and a
 * stream must be set before Export.
 */
#include "uSqlExport.h"

#include "uCodec.h"
#include "uDatabase.h"
#include "uFileRoutines.h"
#include "uParsingMisc.h"
#include "uProgress.h"

#include <QFile>
#include <QLocale>

#include <charconv>

namespace {

// Bytes are collected and handed to the device in blocks of this size.
constexpr std::size_t kFlushSize = 1 << 16;

// Used for floats: with a comma as the decimal separator 1,5 would read as two CSV fields, so it
// is written as "1,5".
bool NeedsQuotes(std::string_view Text)
{
    return Text.find_first_of(",\" \t") != std::string_view::npos;
}

} // namespace

std::string SystemDecimalSeparator()
{
    return cp1250::FromQString(QLocale::system().decimalPoint());
}

// TSqlExport

TSqlExport::TSqlExport() : DecimalSeparator(SystemDecimalSeparator()) {}

TSqlExport::~TSqlExport() = default;

bool TSqlExport::Start()
{
    return true;
}

bool TSqlExport::Finish()
{
    return true;
}

bool TSqlExport::BeginRow()
{
    return true;
}

bool TSqlExport::EndRow()
{
    return true;
}

void TSqlExport::AddColumn(TSqlExportColumn Column)
{
    FColumns.push_back(std::move(Column));
}

bool TSqlExport::Write(std::string_view Text)
{
    if (FFailed)
        return false;
    FBuffer.append(Text);
    // Outside Export nothing would flush later: write through at once.
    return (FExporting && FBuffer.size() < kFlushSize) || Flush();
}

bool TSqlExport::Flush()
{
    if (FFailed)
        return false;
    if (FBuffer.empty())
        return true;
    const auto size = static_cast<qint64>(FBuffer.size());
    if (!Stream || Stream->write(FBuffer.data(), size) != size)
        FFailed = true;
    FBuffer.clear();
    return !FFailed;
}

bool TSqlExport::Export()
{
    if (!Stream || FColumns.empty())
        return false;
    FFailed = false;
    FBuffer.clear();
    FExporting = true;
    bool ok = Start();
    bool aborted = false;
    while (ok && !AtEnd()) {
        // Asked before the row is written, so an abort leaves whole rows in the output.
        if (OnRow) {
            OnRow(this, aborted);
            if (aborted)
                break;
        }
        ok = BeginRow();
        for (std::size_t i = 0; ok && i < FColumns.size(); ++i)
            ok = WriteValue(FColumns[i].FieldIndex);
        ok = ok && EndRow();
        if (ok)
            NextRow();
    }
    // Finish also runs after an abort or a failed step as long as no write has failed. FExporting
    // is still set, so its output is buffered and goes out with the Flush below, along with rows
    // gathered before an abort.
    const bool finished = !FFailed && Finish();
    FExporting = false;
    const bool flushed = Flush();
    return ok && !aborted && finished && flushed;
}

bool TSqlExport::ExportToFile(const std::string &FileName)
{
    QFile file(cp1250::ToQString(NormalizePath(FileName)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QIODevice *previous = Stream;
    Stream = &file;
    bool ok = Export();
    // The file is local, so Stream must get its old value back before the method returns.
    Stream = previous;
    // The flush stands first in the expression so that it runs even when Export failed. The error
    // check after close catches a failure while closing.
    ok = file.flush() && ok;
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

TSqlExport::TRowEvent TSqlExport::ProgressStep()
{
    return [](TSqlExport *, bool &Abort) {
        if (!Progress.Step())
            Abort = true;
    };
}

TSqlExport::TValueKind TSqlExport::ValueText(int32_t FieldIndex, std::string_view &Text)
{
    // Text may point into FNumber, which the next integer or float overwrites, so callers write it
    // out before asking for another value.
    Text = {};
    const TSqlData *row = CurrentRow();
    if (!row || FieldIndex < 0 || FieldIndex >= row->ColumnCount())
        return TValueKind::Empty;
    switch (row->ColumnType(FieldIndex)) {
    case sqlInteger: {
        // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so to_chars can't
        // run out of room.
        FNumber.resize(24);
        const auto res = std::to_chars(FNumber.data(), FNumber.data() + FNumber.size(), row->AsInt64(FieldIndex));
        Text = std::string_view(FNumber.data(), static_cast<std::size_t>(res.ptr - FNumber.data()));
        return TValueKind::Number;
    }
    case sqlFloat:
        FNumber.clear();
        AppendFormatNumber(FNumber, row->AsFloat(FieldIndex), -1, 0, DecimalSeparator, "-", {});
        Text = FNumber;
        return TValueKind::Float;
    case sqlText:
    case sqlBlob: {
        TSqlBlob blob;
        row->AsBlob(FieldIndex, blob);
        std::size_t size = blob.Size > 0 ? static_cast<std::size_t>(blob.Size) : 0;
        // A stored text's count includes its terminating zero.
        if (row->ColumnType(FieldIndex) == sqlText && size > 0)
            --size;
        Text = std::string_view(static_cast<const char *>(blob.Data), size);
        // An empty text counts as Empty, so in CSV both it and a null leave nothing between the
        // commas.
        return Text.empty() ? TValueKind::Empty : TValueKind::Text;
    }
    default:
        return TValueKind::Empty;
    }
}

// TSqlTableExport

bool TSqlTableExport::Start()
{
    // A table without rows, or with none marked under OnlyMarked, makes Start return false; the
    // derived formats then write no header and Export fails.
    if (!Table || !Table->First())
        return false;
    SkipUnmarked();
    return !Table->Eof();
}

bool TSqlTableExport::AtEnd()
{
    return !Table || Table->Eof();
}

bool TSqlTableExport::NextRow()
{
    if (!Table)
        return false;
    Table->Next();
    SkipUnmarked();
    return !Table->Eof();
}

const TSqlData *TSqlTableExport::CurrentRow()
{
    return Table ? Table->Row() : nullptr;
}

void TSqlTableExport::SkipUnmarked()
{
    if (!OnlyMarked)
        return;
    while (!Table->Eof() && Table->Row()->Flags == 0)
        Table->Next();
}

// TTableToCsvExport

bool TTableToCsvExport::Start()
{
    if (!TSqlTableExport::Start())
        return false;
    for (int32_t i = 0; i < ColumnCount(); ++i) {
        if ((i > 0 && !Write(",")) || !Write(QuoteString(Column(i).Caption, '"', !Column(i).Caption.empty())))
            return false;
    }
    return Write("\r\n");
}

bool TTableToCsvExport::BeginRow()
{
    FFirstValue = true;
    return true;
}

bool TTableToCsvExport::EndRow()
{
    return Write("\r\n");
}

bool TTableToCsvExport::WriteValue(int32_t FieldIndex)
{
    // The comma goes before a value, not after it, so a row gets no extra field at its end; a null
    // between 1 and 2 gives 1,,2.
    if (!FFirstValue && !Write(","))
        return false;
    FFirstValue = false;
    std::string_view text;
    switch (ValueText(FieldIndex, text)) {
    case TValueKind::Empty:
        return true;
    case TValueKind::Number:
        return Write(text);
    case TValueKind::Float:
        if (!NeedsQuotes(text))
            return Write(text);
        break;   // enclosed like a text, so a quote in the separator is doubled
    case TValueKind::Text:
        break;
    }
    if (!Write("\""))
        return false;
    // Runs between inner quotes, each quote doubled.
    for (std::size_t quote; (quote = text.find('"')) != std::string_view::npos; text.remove_prefix(quote + 1)) {
        // For a"b the pieces are a" and ", then b after the loop, which gives "a""b" with the
        // enclosing quotes.
        if (!Write(text.substr(0, quote + 1)) || !Write("\""))
            return false;
    }
    return Write(text) && Write("\"");
}

// TTableToExcelExport

bool TTableToExcelExport::Start()
{
    if (!TSqlTableExport::Start())
        return false;
    for (int32_t i = 0; i < ColumnCount(); ++i) {
        if (!Write(Column(i).Caption) || !Write("\t"))
            return false;
    }
    return Write("\r\n");
}

bool TTableToExcelExport::EndRow()
{
    return Write("\r\n");
}

bool TTableToExcelExport::WriteValue(int32_t FieldIndex)
{
    std::string_view text;
    ValueText(FieldIndex, text);
    // An empty value still writes its tab, which keeps the later columns in place.
    return Write(text) && Write("\t");
}
