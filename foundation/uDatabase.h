// The engine-neutral SQL layer: connections, forward-only cursors, statement
// executers with parameter binders, and in-memory result tables.
//
// SQL failures are never exceptions. Each one is reported once through the
// database's OnError event and the operation answers false, an empty result
// or a default. ESqlException is thrown only when a stored value is read as
// a type it cannot be converted to.
//
// Virtual operations are declared in their slot order; a descendant engine
// overrides single slots. "Virtual constructors" are factory functions:
// IteratorClass/ExecuterClass build the engine's cursor and executer,
// TSqlCustomTable::RowClass builds the table's row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Value type codes: those of SQLite's fundamental types, plus 0.
enum TSqlType : uint8_t {
    sqlNone = 0,     // no value (treated as null)
    sqlInteger = 1,
    sqlFloat = 2,
    sqlText = 3,
    sqlBlob = 4,
    sqlNull = 5,
};

// A blob passed in or out; the bytes belong to whoever handed them over.
struct TSqlBlob {
    const void *Data = nullptr;
    int32_t Size = 0;
};

class ESqlException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Object kinds for ListObjects, in bit order.
enum TSqlObjectKind : uint32_t {
    okTable = 1u << 0,
    okView = 1u << 1,
    okTrigger = 1u << 2,
    okIndex = 1u << 3,
    okMain = 1u << 4,   // search the main schema table
    okTemp = 1u << 5,   // search the temporary schema table
};
using TSqlObjectKinds = uint32_t;

class TSqlDatabase;
class TSqlIterator;
class TSqlExecuter;
class TSqlCustomTable;
class TSqlTable;
// The engine's call context of an application SQL function (defined by the engine).
struct TSqlFunctionContext;

using TSqlNotifyEvent = std::function<void(TSqlDatabase *Sender)>;
using TSqlTraceEvent = std::function<void(TSqlDatabase *Sender, const std::string &Sql)>;
using TSqlProgressEvent = std::function<void(TSqlDatabase *Sender, bool &Abort)>;
using TSqlErrorEvent =
    std::function<void(TSqlDatabase *Sender, const std::string &Message, const std::string &Sql)>;
using TSqlBindEvent = std::function<void(TSqlExecuter *Executer)>;
using TSqlFunctionEvent = std::function<void(TSqlFunctionContext *Context, TSqlDatabase *Database,
                                             int32_t Tag, int32_t ArgCount)>;
using TSqlTableNotifyEvent = std::function<void(TSqlCustomTable *Sender)>;

// One value as copied into a stored row: Integer, Float, or Data and Size
// (the terminating zero included) for text and blob; the other fields are
// left as they were. (A plain record: rows keep a few on the stack.)
struct TSqlCell {
    TSqlType Type;
    int64_t Integer;
    double Float;
    const void *Data;
    std::size_t Size;
};

// ---------------------------------------------------------------------------
// One row of values, columns indexed from 0.

class TSqlData
{
public:
    virtual ~TSqlData() = default;

    virtual int32_t ColumnCount() const = 0;                          // 0
    virtual std::string ColumnName(int32_t Column) const = 0;         // 1
    virtual TSqlType ColumnType(int32_t Column) const = 0;            // 2
    virtual int64_t AsInt64(int32_t Column) const = 0;                // 3
    virtual double AsFloat(int32_t Column) const = 0;                 // 4
    // Zero-terminated; never null.
    virtual const char *AsText(int32_t Column) const = 0;             // 5
    virtual void AsBlob(int32_t Column, TSqlBlob &Blob) const = 0;    // 6
    // Not a slot of its own: the type and the value at once, for copying
    // rows (built from the operations above; an engine may read it faster).
    virtual void ReadCell(int32_t Column, TSqlCell &Cell) const;

    bool IsNull(int32_t Column) const;
    // The first column whose name equals Name ignoring case (Windows-1250
    // rules), or -1.
    int32_t ColumnIndex(std::string_view Name) const;
};

// Binds values to the parameters of one prepared statement, indexed from 0.
class TSqlBinder
{
public:
    virtual ~TSqlBinder() = default;

    // Empty for a nameless parameter.
    virtual std::string ParamName(int32_t Index) const = 0;             // 0
    virtual bool BindInt64(int32_t Index, int64_t Value) = 0;           // 1
    virtual bool BindFloat(int32_t Index, double Value) = 0;            // 2
    // The engine copies the text.
    virtual bool BindText(int32_t Index, std::string_view Text) = 0;    // 3
    // The bytes are not copied: they must live until the statement is stepped.
    virtual bool BindBlob(int32_t Index, const TSqlBlob &Blob) = 0;     // 4
    virtual bool BindNull(int32_t Index) = 0;                           // 5
    virtual int32_t ParamCount() const = 0;                             // 6

    // The first index whose name (prefix included, ":id") equals Name
    // ignoring case, or -1.
    int32_t ParamIndex(std::string_view Name) const;
};

// A forward-only cursor over the first statement of a text. Built by
// TSqlDatabase::IteratorClass (the engine prepares the statement there).
class TSqlIterator : public TSqlData
{
public:
    TSqlIterator(TSqlDatabase *Database, std::string Sql);

    TSqlDatabase *Database() const { return FDatabase; }
    const std::string &Sql() const { return FSql; }

    // Created on first use, owned by the cursor.
    virtual TSqlBinder *Binder();         // 7
    // (slot 8, the constructor, is IteratorClass)
    virtual bool Aborted() const;         // 9: the last step was interrupted
    virtual bool Failed() const;          // 10: the last step or the preparation failed
    virtual bool Eof() const = 0;         // 11: no current row
    virtual bool Next() = 0;              // 12: true when a row is current
    virtual bool Reset();                 // 13: rewinds the statement

protected:
    TSqlDatabase *FDatabase;
    std::string FSql;
};

// Runs a text of one or more statements, one statement at a time. Built by
// TSqlDatabase::ExecuterClass, positioned at the first statement.
class TSqlExecuter
{
public:
    TSqlExecuter(TSqlDatabase *Database, std::string Sql);
    virtual ~TSqlExecuter() = default;

    TSqlDatabase *Database() const { return FDatabase; }
    const std::string &Sql() const { return FSql; }

    // The binder of the current statement; created on first use, owned here.
    virtual TSqlBinder *Binder();         // 0
    // (slot 1, the constructor, is ExecuterClass)
    virtual bool Prepare() = 0;           // 2: prepares the next statement
    virtual bool Finalize() = 0;          // 3: releases it and moves past it
    virtual bool Aborted() const;         // 4
    virtual bool Failed() const;          // 5
    virtual bool Step() = 0;              // 6
    virtual bool Done() const = 0;        // 7: no statement text left
    virtual bool Reset() = 0;             // 8
    virtual bool Restart();               // 9: back to the start of the text

protected:
    TSqlDatabase *FDatabase;
    std::string FSql;
};

// ---------------------------------------------------------------------------
// Connections.

class TSqlDatabase
{
public:
    TSqlDatabase();
    // An engine class closes its connection in its own destructor.
    virtual ~TSqlDatabase();
    TSqlDatabase(const TSqlDatabase &) = delete;
    TSqlDatabase &operator=(const TSqlDatabase &) = delete;

    const std::string &FileName() const { return FFileName; }
    bool Opened() const { return FOpened; }
    bool Transaction() const { return FTransactionCount > 0; }
    int32_t TransactionCount() const { return FTransactionCount; }
    int32_t Changes() { return GetChanges(); }
    std::string Version() { return GetVersion(); }
    const TSqlProgressEvent &OnProgress() const { return FOnProgress; }

    TSqlTraceEvent OnTrace;      // every statement the engine runs
    TSqlErrorEvent OnError;
    TSqlNotifyEvent OnOpen;
    TSqlNotifyEvent OnClose;

    // Virtual operations in slot order.
    virtual bool DoOpen(const std::string &FileName) = 0;                 // 0
    virtual bool DoClose() = 0;                                           // 1
    virtual bool Configure();                                             // 2
    virtual bool InitNewDatabase();                                       // 3
    virtual void *GetHandle();                                            // 4
    virtual std::string GetVersion();                                     // 5
    virtual int32_t GetChanges();                                         // 6
    virtual int32_t GetErrorCode() = 0;                                   // 7: 0 when the last call did not fail
    virtual std::string GetErrorMessage() = 0;                            // 8: empty for none
    virtual void SetOnProgress(TSqlProgressEvent Event);                  // 9
    virtual bool DoBegin();                                               // 10
    virtual bool DoCommit();                                              // 11
    virtual bool DoRollback();                                            // 12
    virtual std::unique_ptr<TSqlIterator> IteratorClass(const std::string &Sql) = 0;   // 13
    virtual std::unique_ptr<TSqlExecuter> ExecuterClass(const std::string &Sql) = 0;   // 14
    // A new, closed database object of the same class.
    virtual std::unique_ptr<TSqlDatabase> Create() const = 0;            // 15
    // Copies OnTrace, OnError, OnOpen and OnClose (not the progress event).
    virtual void Assign(const TSqlDatabase &Source);                      // 16
    virtual void Error(const std::string &Message, const std::string &Sql);   // 17
    virtual bool Attach(const std::string &FileName, const std::string &Alias);   // 18
    virtual bool Detach(const std::string &Alias);                        // 19
    // OnFinal unset: a scalar function; set: an aggregate. OnStep unset
    // removes the function of that name and argument count.
    virtual bool CreateFunction(const std::string &Name, int32_t ArgCount,
                                TSqlFunctionEvent OnStep, int32_t StepTag,
                                TSqlFunctionEvent OnFinal, int32_t FinalTag) = 0;   // 20
    virtual void ResultText(TSqlFunctionContext *Context, std::string_view Text) = 0;   // 21
    virtual void ResultInt64(TSqlFunctionContext *Context, int64_t Value) = 0;          // 22
    virtual void ResultFloat(TSqlFunctionContext *Context, double Value) = 0;           // 23
    virtual void ResultNull(TSqlFunctionContext *Context) = 0;                          // 24
    // Never null.
    virtual const char *ValueText(TSqlFunctionContext *Context, int32_t Index) = 0;     // 25
    virtual int64_t ValueInt64(TSqlFunctionContext *Context, int32_t Index) = 0;        // 26
    virtual double ValueFloat(TSqlFunctionContext *Context, int32_t Index) = 0;         // 27
    virtual TSqlType ValueType(TSqlFunctionContext *Context, int32_t Index) = 0;        // 28
    virtual std::vector<std::string> TableColumns(const std::string &Table);            // 29
    virtual std::vector<std::string> ListObjects(TSqlObjectKinds Kinds, const std::string &Schema);   // 30
    virtual bool TableExists(const std::string &Table);                   // 31
    virtual bool LockTable(const std::string &Table);                     // 32
    virtual bool LockRow(const std::string &Table, int64_t RowID);        // 33
    virtual bool LockDatabase();                                          // 34
    virtual bool UnlockTable(const std::string &Table);                   // 35
    virtual bool UnlockRow(const std::string &Table, int64_t RowID);      // 36
    virtual bool UnlockDatabase();                                        // 37
    // Not a slot of its own (it comes after the numbered ones so that their
    // order stays): makes the registered function's call fail with Text,
    // which the statement then reports as its error.
    virtual void ResultError(TSqlFunctionContext *Context, std::string_view Text) = 0;

    bool Open(const std::string &FileName, bool Configure, bool CreateNew);
    void Close();

    // Always a cursor; when FetchFirst and the preparation did not fail, the
    // first row is current.
    std::unique_ptr<TSqlIterator> Query(const std::string &Sql, bool FetchFirst = true);
    std::unique_ptr<TSqlTable> QueryTable(const std::string &Sql);
    // A table of another class (TSqlWritableTable, a browser's table...).
    template <class TTable>
    std::unique_ptr<TTable> QueryTable(const std::string &Sql);
    std::unique_ptr<TSqlExecuter> CreateExecuter(const std::string &Sql);

    // Runs every statement of Sql; stops at the first failure. Blob, when
    // given, is bound to the first parameter of every statement; OnBind is
    // called after each statement is prepared.
    bool Execute(const std::string &Sql, const TSqlBlob *Blob = nullptr, const TSqlBindEvent &OnBind = {});

    // Found: a first row whose first column is not null, and (unless
    // AllowMore) no second row.
    bool TryQueryInt64(const std::string &Sql, int64_t &Value, bool AllowMore = false);
    bool TryQueryFloat(const std::string &Sql, double &Value, bool AllowMore = false);
    bool TryQueryText(const std::string &Sql, std::string &Value, bool AllowMore = false);
    int64_t QueryInt64(const std::string &Sql, bool AllowMore = false);
    double QueryFloat(const std::string &Sql, bool AllowMore = false);
    std::string QueryText(const std::string &Sql, bool AllowMore = false);

    // Transactions nest by a counter; only the outermost level reaches the engine.
    bool BeginTransaction();
    bool Commit();
    bool Rollback();
    bool EndTransaction(bool Commit);
    void RollbackAll();

    // LockRow and, when it succeeded, UnlockRow.
    bool IsRowFree(const std::string &Table, int64_t RowID);

protected:
    std::string FFileName;
    bool FOpened = false;
    int32_t FTransactionCount = 0;
    TSqlProgressEvent FOnProgress;
};

// ---------------------------------------------------------------------------
// Stored rows.
//
// A row is one compact block: an 11-byte header (vtable pointer, column
// count with mode bits, Flags), a type byte per column, an 8-byte cell per
// column (integer, double, or offset and count of its bytes) and the text
// and blob bytes, allocated exactly (some of them may sit right under the
// header, where they fill what aligning the header would waste). Rows of a table live in the table's
// arena and are referred to by 32 bits; numbers become text only on demand,
// into a buffer of the row (kept beside it, so that rows never shown as text
// carry none).

class TRowArena
{
public:
    // A block of the arena as 32 bits: its chunk and its offset / 8.
    static constexpr uint32_t kNoRef = 0xFFFFFFFFu;

    TRowArena() = default;
    ~TRowArena();
    TRowArena(const TRowArena &) = delete;
    TRowArena &operator=(const TRowArena &) = delete;

    // 8-byte aligned; lives as long as the arena.
    void *Allocate(std::size_t Size);
    // An 8-byte aligned anchor with Below bytes right under it and Above
    // bytes from it on, in one chunk. Only the anchor needs aligning: what
    // lies below it can fill the gap a row before left.
    unsigned char *Place(std::size_t Below, std::size_t Above);
    // Where the next block would start, modulo 8.
    std::size_t Residue() const { return reinterpret_cast<std::uintptr_t>(FNext) & 7; }
    // The reference of Block when it is the block handed out last, else kNoRef.
    uint32_t RefOf(const void *Block) const { return Block && Block == FLast ? FLastRef : kNoRef; }
    void *Resolve(uint32_t Ref) const
    {
        return static_cast<unsigned char *>(FChunks[Ref >> kOffsetBits]) + (std::size_t(Ref & kOffsetMask) << 3);
    }
    // Bytes taken from the system.
    std::size_t Reserved() const { return FReserved; }

private:
    static constexpr unsigned kOffsetBits = 18;   // chunks of at most 2 MB
    static constexpr uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
    static constexpr std::size_t kMaxChunks = std::size_t(1) << 13;   // the top bit stays free
    static constexpr std::size_t kLargeChunk = std::size_t(1) << 21;

    void *Remember(void *Block, std::size_t Chunk, std::size_t Offset);
    void *NewChunk(std::size_t Size);

    std::vector<void *> FChunks;
    std::vector<bool> FLargeChunks;   // 2 MB aligned, on huge pages where the system has them
    std::size_t FCurrent = 0;   // the chunk FNext points into
    unsigned char *FNext = nullptr;
    unsigned char *FEnd = nullptr;
    std::size_t FChunkSize = 4096;
    std::size_t FReserved = 0;
    const void *FLast = nullptr;
    uint32_t FLastRef = kNoRef;
};

class TSqlCustomRow : public TSqlData
{
public:
    ~TSqlCustomRow() override;
    // Frees a row whatever its storage (heap or a table's arena).
    void operator delete(TSqlCustomRow *Row, std::destroying_delete_t);

    int32_t ColumnCount() const override;
    // Rows keep no names (their table does): throws std::runtime_error.
    std::string ColumnName(int32_t Column) const override;
    TSqlType ColumnType(int32_t Column) const override;
    // Floating cells round half to even; null gives 0; text and blob throw.
    int64_t AsInt64(int32_t Column) const override;
    double AsFloat(int32_t Column) const override;
    // Numbers are written into the row's text buffer, valid until the next
    // conversion on this row; blob and null give "".
    const char *AsText(int32_t Column) const override;
    // Text and blob cells (a text's count includes its zero); others throw.
    void AsBlob(int32_t Column, TSqlBlob &Blob) const override;

    // The cell becomes an integer cell holding Value.
    void SetInt64(int32_t Column, int64_t Value);

    static void *operator new(std::size_t Size) { return ::operator new(Size); }
    static void *operator new(std::size_t, void *Place) noexcept { return Place; }

    // SQLite gives at most 2000 columns; a row holds up to this many.
    static constexpr int32_t kMaxColumns = 0x0FFF;

protected:
    // Mode bits, kept above the column count in one 16-bit field.
    enum : uint16_t { kInline = 1u << 12, kArena = 1u << 13, kConverted = 1u << 14 };
    // Where an inline block starts: right after the 11-byte header.
    static constexpr std::size_t kBlockOffset = 11;

    TSqlCustomRow(uint16_t Count, uint16_t Mode) : FHeader(static_cast<uint16_t>(Count | Mode)) {}
    // Storage of rows whose block is not inline (TSqlDataRow).
    virtual const unsigned char *ExternalBlock() const { return nullptr; }
    const unsigned char *Block() const;
    unsigned char *MutableBlock() { return const_cast<unsigned char *>(Block()); }
    uint16_t Count() const { return FHeader & kMaxColumns; }
    void SetCount(uint16_t Count) { FHeader = static_cast<uint16_t>((FHeader & ~kMaxColumns) | Count); }

private:
    TSqlType Type(int32_t Column) const;
    uint64_t Cell(int32_t Column) const;
    const char *Bytes(int32_t Column, uint32_t &ByteCount) const;

    // The header, in this order: vtable pointer, FHeader, Flags; an inline
    // block continues from FData over the rest of the allocation.
    mutable uint16_t FHeader;   // column count and mode bits

public:
    // Selection marks of the grid: bit 0 Selected, bit 1 Marked. (Kept in
    // the common header so that every row stays 11 bytes before its data.)
    uint8_t Flags = 0;

private:
    unsigned char FData[5];
    friend class TSqlRow;
};

// A copy of the current row of any TSqlData.
class TSqlRow : public TSqlCustomRow
{
public:
    // On the heap, or in Arena (which then must outlive the row).
    static std::unique_ptr<TSqlRow> Create(const TSqlData &Source, TRowArena *Arena = nullptr);
    // The values lie beyond the object: a copy would take the header alone.
    TSqlRow(const TSqlRow &) = delete;
    TSqlRow &operator=(const TSqlRow &) = delete;

protected:
    using TSqlCustomRow::TSqlCustomRow;
    template <class TRow>
    static std::unique_ptr<TRow> Copy(const TSqlData &Source, TRowArena *Arena);
};

// A row built value by value (the report engine's tables).
class TSqlDataRow : public TSqlCustomRow
{
public:
    TSqlDataRow() : TSqlCustomRow(0, 0) {}
    void AddNull();
    void AddInt64(int64_t Value);
    void AddFloat(double Value);
    void AddText(std::string_view Text);

protected:
    const unsigned char *ExternalBlock() const override { return FBlock.data(); }

private:
    void Append(TSqlType Type, uint64_t Cell, std::string_view Bytes);
    std::vector<unsigned char> FBlock;
};

// A row whose cells callers overwrite with SetInt64.
class TSqlWritableRow : public TSqlRow
{
public:
    static std::unique_ptr<TSqlWritableRow> Create(const TSqlData &Source, TRowArena *Arena = nullptr);

protected:
    using TSqlRow::TSqlRow;
    friend class TSqlRow;
};

// ---------------------------------------------------------------------------
// In-memory results.

class TSqlCustomTable
{
public:
    TSqlCustomTable();
    virtual ~TSqlCustomTable();
    TSqlCustomTable(const TSqlCustomTable &) = delete;
    TSqlCustomTable &operator=(const TSqlCustomTable &) = delete;

    virtual std::string ColumnName(int32_t Column) const;                           // 0
    virtual int32_t ColumnIndex(std::string_view Name) const;                       // 1
    // A row of this table's row class copied from Source (TSqlRow here).
    virtual std::unique_ptr<TSqlCustomRow> RowClass(const TSqlData &Source);       // 2

    void AddRow(std::unique_ptr<TSqlCustomRow> Row);
    void AddColumn(std::string Name);
    int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
    uint32_t RowCount() const { return static_cast<uint32_t>(FRows.size()); }
    const std::vector<std::string> &ColumnNames() const { return FColumns; }
    // Null when Index >= RowCount.
    TSqlCustomRow *Rows(uint32_t Index) const;
    TSqlCustomRow *Row() const { return Rows(FIndex); }
    uint32_t RowIndex() const { return FIndex; }
    bool Bof() const { return FIndex == 0; }
    bool Eof() const { return FIndex >= RowCount(); }
    bool First();
    bool Last();
    bool Next();
    bool Prior();
    bool MoveTo(uint32_t Index);
    // The first row (from the top) whose cell equals the value; the table
    // stays there. -1 (and the index at RowCount) when none does.
    int32_t FindText(int32_t Column, std::string_view Text);
    int32_t FindInt64(int32_t Column, int64_t Value);

    TSqlTableNotifyEvent OnDestroy;   // first thing in the destructor
    bool Aborted = false;             // the building query was interrupted

protected:
    TRowArena &Arena() { return FArena; }

private:
    static constexpr uint32_t kHeapRow = 0x80000000u;

    // Rows of the arena are kept as their 32-bit arena reference; any other
    // row (built elsewhere and handed over) as kHeapRow + its FHeapRows index.
    TRowArena FArena;
    std::vector<uint32_t> FRows;
    std::vector<std::unique_ptr<TSqlCustomRow>> FHeapRows;
    std::vector<std::string> FColumns;
    uint32_t FIndex = 0;
};

// The result of a query.
class TSqlTable : public TSqlCustomTable
{
public:
    TSqlTable() = default;
    explicit TSqlTable(TSqlIterator &Iterator) { Load(Iterator); }

    const std::string &Sql() const { return FSql; }
    // Reads every remaining row of Iterator (slot 3). A query without rows
    // gives no columns either.
    virtual void Load(TSqlIterator &Iterator);

private:
    std::string FSql;
};

// Built by hand from TSqlDataRow rows.
class TSqlDataTable : public TSqlCustomTable
{
};

class TSqlWritableTable : public TSqlTable
{
public:
    TSqlWritableTable() = default;
    explicit TSqlWritableTable(TSqlIterator &Iterator) { Load(Iterator); }
    std::unique_ptr<TSqlCustomRow> RowClass(const TSqlData &Source) override;
};

template <class TTable>
std::unique_ptr<TTable> TSqlDatabase::QueryTable(const std::string &Sql)
{
    auto Table = std::make_unique<TTable>();
    auto Cursor = Query(Sql, true);
    Table->Load(*Cursor);
    return Table;
}
