// Writing an in-memory result table to a text file: comma-separated values,
// or tab-separated values for a spreadsheet.
//
// The bytes written are the program's Windows-1250 text as stored. Only the
// decimal separator of floating values follows the user's regional settings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;
class TSqlCustomTable;
class TSqlData;

struct TSqlExportColumn {
    std::string Caption;     // the header text
    int32_t FieldIndex = 0;  // the value's index in each row
};

// The decimal separator of the user's regional settings, in Windows-1250.
std::string SystemDecimalSeparator();

class TSqlExport
{
public:
    using TRowEvent = std::function<void(TSqlExport *Sender, bool &Abort)>;

    TSqlExport();
    virtual ~TSqlExport();
    TSqlExport(const TSqlExport &) = delete;
    TSqlExport &operator=(const TSqlExport &) = delete;

    // Where the bytes go; not owned. ExportToFile sets it for one run.
    QIODevice *Stream = nullptr;
    // Asked before each row; setting Abort stops the export.
    TRowEvent OnRow;
    // Of floating values; SystemDecimalSeparator() unless set.
    std::string DecimalSeparator;

    // Virtual operations in slot order.
    virtual bool Start();                              // 0: position on the first row, write the header
    virtual bool Finish();                             // 1
    virtual bool BeginRow();                           // 2
    virtual bool EndRow();                             // 3
    virtual bool AtEnd() = 0;                          // 4
    virtual bool NextRow() = 0;                        // 5
    virtual const TSqlData *CurrentRow() = 0;          // 6
    virtual bool WriteValue(int32_t FieldIndex) = 0;   // 7

    void AddColumn(TSqlExportColumn Column);
    int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
    const TSqlExportColumn &Column(int32_t Index) const { return FColumns[static_cast<std::size_t>(Index)]; }

    // False without a stream or columns, when nothing could be positioned,
    // on a write failure and when OnRow stopped it. What was written stays.
    bool Export();
    // Creates FileName (Windows-1250) anew, overwriting an existing file, and
    // exports into it.
    bool ExportToFile(const std::string &FileName);
    // The bytes of Text; an empty Text succeeds without writing.
    bool Write(std::string_view Text);

    // An OnRow handler that advances the global progress by one row and
    // stops when the user asked to.
    static TRowEvent ProgressStep();

protected:
    // The value's text by the rules of both formats: integers in decimal,
    // floats with as many decimals as needed, texts and blobs as stored, null
    // and missing values empty.
    enum class TValueKind { Empty, Number, Float, Text };
    TValueKind ValueText(int32_t FieldIndex, std::string_view &Text);

private:
    bool Flush();

    std::vector<TSqlExportColumn> FColumns;
    std::string FBuffer;
    std::string FNumber;
    bool FFailed = false;
    bool FExporting = false;
};

// Writes the rows of a table, optionally only the marked ones.
class TSqlTableExport : public TSqlExport
{
public:
    TSqlCustomTable *Table = nullptr;   // not owned
    bool OnlyMarked = false;

    bool Start() override;
    bool AtEnd() override;
    bool NextRow() override;
    const TSqlData *CurrentRow() override;

private:
    void SkipUnmarked();
};

// Comma-separated values: captions and non-empty texts in double quotes.
class TTableToCsvExport : public TSqlTableExport
{
public:
    bool Start() override;
    bool BeginRow() override;
    bool EndRow() override;
    bool WriteValue(int32_t FieldIndex) override;

private:
    bool FFirstValue = true;
};

// Tab-separated values for a spreadsheet: every field ends with a tab.
class TTableToExcelExport : public TSqlTableExport
{
public:
    bool Start() override;
    bool EndRow() override;
    bool WriteValue(int32_t FieldIndex) override;
};
