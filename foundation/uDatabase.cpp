/*
 * Engine-independent database layer: runs SQL through cursors and executers supplied by a derived
 * class, counts nested transactions and keeps result rows in memory. A query yields a cursor; a
 * table loads from it by copying each current row into one compact block, normally placed in the
 * table's arena. Rows are then read through typed accessors that decode that block. The
 * transaction count is shared by begin, commit, rollback and close. Numbers shown as text use a
 * process-wide buffer map under a mutex, and a row's destructor removes its entry.
 */
#include "uDatabase.h"

#include "uCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include <sys/mman.h>

namespace {

// Compares byte by byte through the Windows-1250 lower-case table. One byte is one character
// there, so different lengths can never match.
bool SameTextAnsi(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (cp1250::kLower[static_cast<unsigned char>(A[i])] != cp1250::kLower[static_cast<unsigned char>(B[i])])
            return false;
    return true;
}

// Round half to even whatever the floating-point environment says.
int64_t RoundToInt64(double Value)
{
    // NaN and values outside the 64-bit range are settled first, since casting them to an integer
    // is undefined.
    if (std::isnan(Value))
        return 0;
    if (Value >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (Value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    double r = std::round(Value);
    // std::round takes halves away from zero, so exact halves are redone on half the value: 2.5
    // gives 2 * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
    if (std::fabs(Value - std::trunc(Value)) == 0.5)
        r = 2.0 * std::round(Value / 2.0);
    return static_cast<int64_t>(r);
}

// The number-to-text buffers of rows, kept beside the rows so that a row
// that is never shown as text carries no buffer at all.
struct TConversionBuffers {
    // Guards Map for all rows of the process. The map's nodes keep their address when it grows, so
    // a buffer handed out stays in place until its row is destroyed.
    std::mutex Lock;
    std::unordered_map<const void *, std::array<char, 32>> Map;
};

TConversionBuffers &ConversionBuffers()
{
    // Never destroyed: rows of static tables may go after it.
    static auto *Buffers = new TConversionBuffers;
    return *Buffers;
}

} // namespace

// ---------------------------------------------------------------------------
// TSqlData, TSqlBinder, cursors, executers

bool TSqlData::IsNull(int32_t Column) const
{
    // TSqlCustomRow reports sqlNone for a column outside the row, so such a column reads as null
    // here too.
    TSqlType Type = ColumnType(Column);
    return Type == sqlNone || Type == sqlNull;
}

// Text and blob cells only borrow the source's pointer; the caller must copy the bytes before the
// source moves on. The size of a text includes its terminating zero, so "abc" gives 4.
void TSqlData::ReadCell(int32_t Column, TSqlCell &Cell) const
{
    Cell.Type = ColumnType(Column);
    switch (Cell.Type) {
    case sqlInteger:
        Cell.Integer = AsInt64(Column);
        break;
    case sqlFloat:
        Cell.Float = AsFloat(Column);
        break;
    case sqlText:
        Cell.Data = AsText(Column);
        Cell.Size = std::strlen(static_cast<const char *>(Cell.Data)) + 1;
        break;
    case sqlBlob: {
        TSqlBlob Blob;
        AsBlob(Column, Blob);
        Cell.Data = Blob.Data;
        // A missing pointer or a size of zero or less becomes an empty blob, so the copying code
        // never sees a negative length.
        Cell.Size = Blob.Data && Blob.Size > 0 ? static_cast<std::size_t>(Blob.Size) : 0;
        break;
    }
    default:
        break;
    }
}

// The first match wins when several columns share a name; -1 means there is none.
int32_t TSqlData::ColumnIndex(std::string_view Name) const
{
    int32_t Count = ColumnCount();
    for (int32_t i = 0; i < Count; ++i)
        if (SameTextAnsi(ColumnName(i), Name))
            return i;
    return -1;
}

int32_t TSqlBinder::ParamIndex(std::string_view Name) const
{
    int32_t Count = ParamCount();
    for (int32_t i = 0; i < Count; ++i)
        if (SameTextAnsi(ParamName(i), Name))
            return i;
    return -1;
}

TSqlIterator::TSqlIterator(TSqlDatabase *Database, std::string Sql)
    : FDatabase(Database), FSql(std::move(Sql))
{
}

// Defaults for cursors without these features: no parameters to bind, no abort or failure to
// report, and no way to start over.
TSqlBinder *TSqlIterator::Binder() { return nullptr; }
bool TSqlIterator::Aborted() const { return false; }
bool TSqlIterator::Failed() const { return false; }
bool TSqlIterator::Reset() { return false; }

TSqlExecuter::TSqlExecuter(TSqlDatabase *Database, std::string Sql)
    : FDatabase(Database), FSql(std::move(Sql))
{
}

// The same defaults for executers. Execute checks the binder for null before it binds a blob.
TSqlBinder *TSqlExecuter::Binder() { return nullptr; }
bool TSqlExecuter::Aborted() const { return false; }
bool TSqlExecuter::Failed() const { return false; }
bool TSqlExecuter::Restart() { return false; }

// ---------------------------------------------------------------------------
// TSqlDatabase

TSqlDatabase::TSqlDatabase() = default;
TSqlDatabase::~TSqlDatabase() = default;

bool TSqlDatabase::Configure() { return true; }
bool TSqlDatabase::InitNewDatabase() { return true; }
void *TSqlDatabase::GetHandle() { return nullptr; }
std::string TSqlDatabase::GetVersion() { return {}; }
int32_t TSqlDatabase::GetChanges() { return 0; }
void TSqlDatabase::SetOnProgress(TSqlProgressEvent Event) { FOnProgress = std::move(Event); }
// An engine that does not override these refuses transactions: the outermost begin and the
// outermost end both report false.
bool TSqlDatabase::DoBegin() { return false; }
bool TSqlDatabase::DoCommit() { return false; }
bool TSqlDatabase::DoRollback() { return false; }

// Takes over only the four event handlers. The progress handler, the open file and the transaction
// count stay as they are.
void TSqlDatabase::Assign(const TSqlDatabase &Source)
{
    OnTrace = Source.OnTrace;
    OnError = Source.OnError;
    OnOpen = Source.OnOpen;
    OnClose = Source.OnClose;
}

// Does nothing without a handler. Engine details are appended when there is a code or a message:
// code 5 with "busy" turns the text into "Failed to open database (5 - busy)", while code 0 leaves
// the number out.
void TSqlDatabase::Error(const std::string &Message, const std::string &Sql)
{
    if (!OnError)
        return;
    int32_t Code = GetErrorCode();
    std::string EngineMessage = GetErrorMessage();
    std::string Text = Message;
    if (Code != 0 || !EngineMessage.empty()) {
        Text += " (";
        if (Code != 0)
            Text += std::to_string(Code);
        Text += " - ";
        Text += EngineMessage;
        Text += ")";
    }
    OnError(this, Text, Sql);
}

bool TSqlDatabase::Attach(const std::string &, const std::string &) { return false; }
bool TSqlDatabase::Detach(const std::string &) { return false; }
std::vector<std::string> TSqlDatabase::TableColumns(const std::string &) { return {}; }
std::vector<std::string> TSqlDatabase::ListObjects(TSqlObjectKinds, const std::string &) { return {}; }
bool TSqlDatabase::TableExists(const std::string &) { return false; }
bool TSqlDatabase::LockTable(const std::string &) { return false; }
bool TSqlDatabase::LockRow(const std::string &, int64_t) { return false; }
bool TSqlDatabase::LockDatabase() { return false; }
bool TSqlDatabase::UnlockTable(const std::string &) { return false; }
bool TSqlDatabase::UnlockRow(const std::string &, int64_t) { return false; }
bool TSqlDatabase::UnlockDatabase() { return false; }

bool TSqlDatabase::Open(const std::string &FileName, bool ConfigureIt, bool CreateNew)
{
    // An object holds one connection at a time, so an earlier one is closed with its events and
    // rollback first.
    if (FOpened)
        Close();
    FFileName = FileName;
    FOpened = DoOpen(FileName);
    bool Result = FOpened;
    if (Result && CreateNew)
        Result = InitNewDatabase();
    if (Result && ConfigureIt)
        Result = Configure();
    // Tests FOpened rather than Result: if initialising or configuring failed, the Close below
    // will raise OnClose, and the two events stay paired.
    if (FOpened && OnOpen)
        OnOpen(this);
    if (!Result) {
        Close();
        Error("Failed to open database", std::string());
    }
    return Result;
}

// The order matters: handlers run while the connection is still open, then open transactions are
// rolled back, and only then does the engine close. The last two steps also run after a failed
// open.
void TSqlDatabase::Close()
{
    if (FOpened && OnClose)
        OnClose(this);
    RollbackAll();
    DoClose();
    FFileName.clear();
    FOpened = false;
}

// With FetchFirst the cursor comes back on its first row, or at Eof when there is none. Otherwise
// the caller has to call Next before reading.
std::unique_ptr<TSqlIterator> TSqlDatabase::Query(const std::string &Sql, bool FetchFirst)
{
    auto Cursor = IteratorClass(Sql);
    if (FetchFirst && !Cursor->Failed())
        Cursor->Next();
    return Cursor;
}

std::unique_ptr<TSqlTable> TSqlDatabase::QueryTable(const std::string &Sql)
{
    return QueryTable<TSqlTable>(Sql);
}

std::unique_ptr<TSqlExecuter> TSqlDatabase::CreateExecuter(const std::string &Sql)
{
    return ExecuterClass(Sql);
}

// Runs each statement in Sql in turn and stops at the first that fails; earlier ones are not
// undone here. Text without any statement returns false, because the loop never sets a result.
bool TSqlDatabase::Execute(const std::string &Sql, const TSqlBlob *Blob, const TSqlBindEvent &OnBind)
{
    if (!FOpened)
        return false;
    try {
        auto Executer = ExecuterClass(Sql);
        bool Result = false;
        while (!Executer->Done()) {
            // Cleared on each round, so a failed Prepare is reported as false even when the
            // statement before it succeeded.
            Result = false;
            if (!Executer->Prepare())
                break;
            if (OnBind)
                OnBind(Executer.get());
            if (Blob) {
                // Runs after OnBind, and for each statement, so the blob goes to parameter 0 last.
                if (TSqlBinder *Binder = Executer->Binder())
                    Binder->BindBlob(0, *Blob);
            }
            Result = Executer->Step();
            Executer->Finalize();
            if (!Result)
                break;
        }
        return Result;
    } catch (...) {
        // Exceptions, including those thrown by OnBind, end here and reach the caller as false
        // plus an error event.
        Error("Exception executing SQL", Sql);
        return false;
    }
}

namespace {

// Shared by the three typed queries below. Value is written only on success, so the caller's
// default survives an empty result, a NULL or an unwanted second row.
template <class T, class Read>
bool TryQueryValue(TSqlDatabase &Database, const std::string &Sql, T &Value, bool AllowMore, Read ReadValue)
{
    auto Cursor = Database.Query(Sql, true);
    if (Cursor->Eof() || Cursor->IsNull(0))
        return false;
    // Read before the Next below, which moves the cursor off this row.
    T Found = ReadValue(*Cursor);
    // Without AllowMore the result must be exactly one row; a second one makes the query fail.
    if (!AllowMore && Cursor->Next())
        return false;
    Value = std::move(Found);
    return true;
}

} // namespace

bool TSqlDatabase::TryQueryInt64(const std::string &Sql, int64_t &Value, bool AllowMore)
{
    return TryQueryValue(*this, Sql, Value, AllowMore, [](TSqlIterator &C) { return C.AsInt64(0); });
}

bool TSqlDatabase::TryQueryFloat(const std::string &Sql, double &Value, bool AllowMore)
{
    return TryQueryValue(*this, Sql, Value, AllowMore, [](TSqlIterator &C) { return C.AsFloat(0); });
}

bool TSqlDatabase::TryQueryText(const std::string &Sql, std::string &Value, bool AllowMore)
{
    return TryQueryValue(*this, Sql, Value, AllowMore, [](TSqlIterator &C) { return std::string(C.AsText(0)); });
}

// No row, NULL and a real 0 look alike here; use TryQueryInt64 to tell a value from its absence.
int64_t TSqlDatabase::QueryInt64(const std::string &Sql, bool AllowMore)
{
    int64_t Value = 0;
    return TryQueryInt64(Sql, Value, AllowMore) ? Value : 0;
}

double TSqlDatabase::QueryFloat(const std::string &Sql, bool AllowMore)
{
    double Value = 0.0;
    return TryQueryFloat(Sql, Value, AllowMore) ? Value : 0.0;
}

std::string TSqlDatabase::QueryText(const std::string &Sql, bool AllowMore)
{
    std::string Value;
    return TryQueryText(Sql, Value, AllowMore) ? Value : std::string();
}

// Only the outermost level reaches the engine. Begin, Begin, Commit, Commit takes the count 1, 2,
// 1, 0, with DoBegin on the first call and DoCommit on the last.
bool TSqlDatabase::BeginTransaction()
{
    // Counted also when the engine refused: the caller's matching Commit or
    // Rollback must still bring the count back.
    bool Result = FTransactionCount == 0 ? DoBegin() : true;
    ++FTransactionCount;
    return Result;
}

bool TSqlDatabase::Commit()
{
    return EndTransaction(true);
}

bool TSqlDatabase::Rollback()
{
    return EndTransaction(false);
}

bool TSqlDatabase::EndTransaction(bool CommitIt)
{
    // Without an open level there is nothing to end; the counter never goes
    // below 0, so a stray call cannot make later levels skip BEGIN.
    if (FTransactionCount <= 0)
        return false;
    // An inner level merely lowers the count, for commit and rollback alike. The call that brings
    // it to 0 decides what happens to the whole transaction.
    if (--FTransactionCount > 0)
        return true;
    return CommitIt ? DoCommit() : DoRollback();
}

void TSqlDatabase::RollbackAll()
{
    if (FTransactionCount > 0) {
        // Dropping straight to one level makes the single Rollback below reach the engine, however
        // deep the nesting was.
        FTransactionCount = 1;
        Rollback();
    }
}

// Tests by taking the lock and giving it back, so the answer holds only for that moment. False can
// also mean that the unlock failed.
bool TSqlDatabase::IsRowFree(const std::string &Table, int64_t RowID)
{
    return LockRow(Table, RowID) && UnlockRow(Table, RowID);
}

// ---------------------------------------------------------------------------
// Rows
//
// Block layout for n columns: n type bytes, n cells of 8 bytes (unaligned,
// read with memcpy), then the text and blob bytes. A text or blob cell holds
// the signed offset of its bytes from the start of that byte area (low 32
// bits; rows of a table may keep some bytes under their header) and their
// count (high 32 bits).

namespace {

// Offset from the start of the byte area: negative for bytes under the header.
inline uint64_t MakeBytesCell(std::ptrdiff_t Offset, std::size_t Count)
{
    // The offset passes through a signed 32-bit value, so its sign survives in the low half.
    // Offset -5 with count 5 becomes 0x00000005FFFFFFFB.
    return static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(Offset)))
           | (static_cast<uint64_t>(Count) << 32);
}

// Largest value of a signed 32-bit integer, which keeps offsets and blob sizes representable.
constexpr std::size_t kMaxRowBytes = 0x7FFFFFFF;

} // namespace

// Frees memory only and runs no row destructors; the owner must have destroyed its rows before.
// Chunks allocated with an alignment must be released with the same one, hence the flag kept per
// chunk.
TRowArena::~TRowArena()
{
    for (std::size_t i = 0; i < FChunks.size(); ++i) {
        if (FLargeChunks[i])
            ::operator delete(FChunks[i], std::align_val_t(kLargeChunk));
        else
            ::operator delete(FChunks[i]);
    }
}

void *TRowArena::NewChunk(std::size_t Size)
{
    bool Large = Size == kLargeChunk;
    void *Chunk = Large ? ::operator new(Size, std::align_val_t(kLargeChunk)) : ::operator new(Size);
#ifdef MADV_HUGEPAGE
    // A big result fills many of these; on huge pages it takes a fault per
    // 2 MB instead of one per 4 KB.
    if (Large)
        madvise(Chunk, Size, MADV_HUGEPAGE);
#endif
    FChunks.push_back(Chunk);
    FLargeChunks.push_back(Large);
    FReserved += Size;
    return Chunk;
}

// Packs chunk index and offset into 32 bits. Blocks lie on 8-byte boundaries, so the offset is
// stored divided by 8: 40 becomes 5. A chunk index that no longer fits yields kNoRef.
void *TRowArena::Remember(void *Block, std::size_t Chunk, std::size_t Offset)
{
    FLast = Block;
    FLastRef = Chunk < kMaxChunks ? static_cast<uint32_t>((Chunk << kOffsetBits) | (Offset >> 3)) : kNoRef;
    return Block;
}

void *TRowArena::Allocate(std::size_t Size)
{
    return Place(0, Size);
}

// Returns an address on an 8-byte boundary with Below usable bytes directly under it and Above
// from it upwards. If the free space starts at an address ending in 3, Below = 5 gives (3 + 5 + 7)
// & ~7 = 8, with no gap; Below = 0 also gives 8 but wastes five bytes.
unsigned char *TRowArena::Place(std::size_t Below, std::size_t Above)
{
    auto AnchorAbove = [Below](std::uintptr_t From) { return (From + Below + 7) & ~std::uintptr_t(7); };
    std::uintptr_t Anchor = AnchorAbove(reinterpret_cast<std::uintptr_t>(FNext));
    if (!FNext || Anchor + Above > reinterpret_cast<std::uintptr_t>(FEnd)) {
        // The 7 covers the worst alignment gap, so whatever address the new chunk has, the block
        // fits.
        std::size_t Need = Below + 7 + Above;
        if (Need > FChunkSize / 2) {
            // A large row gets a chunk of its own; the current one goes on.
            auto *Chunk = static_cast<unsigned char *>(NewChunk(Need));
            auto *Block = reinterpret_cast<unsigned char *>(AnchorAbove(reinterpret_cast<std::uintptr_t>(Chunk)));
            return static_cast<unsigned char *>(
                Remember(Block, FChunks.size() - 1, static_cast<std::size_t>(Block - Chunk)));
        }
        // What was left of the previous chunk stays unused. Need is at most half the chunk size
        // here, so the block is sure to fit.
        void *Chunk = NewChunk(FChunkSize);
        FCurrent = FChunks.size() - 1;
        FNext = static_cast<unsigned char *>(Chunk);
        FEnd = FNext + FChunkSize;
        // Doubled only after FEnd was set, so the new size applies to the next chunk. Growth stops
        // once kLargeChunk is reached.
        if (FChunkSize < kLargeChunk)
            FChunkSize *= 2;
        Anchor = AnchorAbove(reinterpret_cast<std::uintptr_t>(FNext));
    }
    auto *Block = reinterpret_cast<unsigned char *>(Anchor);
    FNext = Block + Above;
    return static_cast<unsigned char *>(Remember(
        Block, FCurrent, static_cast<std::size_t>(Block - static_cast<unsigned char *>(FChunks[FCurrent]))));
}

TSqlCustomRow::~TSqlCustomRow()
{
    // The flag spares rows that were never converted the global lock. The entry must go because
    // the map is keyed by address, and a later row may be placed at the same one.
    if (FHeader & kConverted) {
        auto &Buffers = ConversionBuffers();
        std::lock_guard Guard(Buffers.Lock);
        Buffers.Map.erase(this);
    }
}

// A destroying delete lets the same delete expression, and so unique_ptr, serve both kinds of row.
// Arena rows are only destructed; their memory belongs to the arena.
void TSqlCustomRow::operator delete(TSqlCustomRow *Row, std::destroying_delete_t)
{
    // Has to be read before the destructor runs, as the header is gone afterwards.
    bool InArena = Row->FHeader & kArena;
    Row->~TSqlCustomRow();
    if (!InArena)
        ::operator delete(static_cast<void *>(Row));
}

const unsigned char *TSqlCustomRow::Block() const
{
    return (FHeader & kInline) ? FData : ExternalBlock();
}

// The range check for the read accessors: Cell and Bytes do not test the column themselves, so
// call this first.
TSqlType TSqlCustomRow::Type(int32_t Column) const
{
    if (Column < 0 || Column >= Count())
        return sqlNone;
    return static_cast<TSqlType>(Block()[Column]);
}

// With three columns, the cell of column 1 starts at byte 3 + 8 = 11, which is unaligned.
uint64_t TSqlCustomRow::Cell(int32_t Column) const
{
    uint64_t Value;
    std::memcpy(&Value, Block() + Count() + 8 * std::size_t(Column), 8);
    return Value;
}

// The byte area starts after n type bytes and 8n cell bytes, hence 9n. The low half is
// sign-extended, so an offset may also point below that start, to bytes under the header.
const char *TSqlCustomRow::Bytes(int32_t Column, uint32_t &ByteCount) const
{
    uint64_t Value = Cell(Column);
    ByteCount = static_cast<uint32_t>(Value >> 32);
    return reinterpret_cast<const char *>(Block() + 9 * std::ptrdiff_t(Count())
                                          + static_cast<int32_t>(static_cast<uint32_t>(Value)));
}

int32_t TSqlCustomRow::ColumnCount() const { return Count(); }

std::string TSqlCustomRow::ColumnName(int32_t) const
{
    throw std::runtime_error("Cannot implement");
}

TSqlType TSqlCustomRow::ColumnType(int32_t Column) const { return Type(Column); }

// NULL reads as 0, but text, blobs and columns outside the row throw; text is not parsed as a
// number.
int64_t TSqlCustomRow::AsInt64(int32_t Column) const
{
    switch (Type(Column)) {
    case sqlInteger:
        return static_cast<int64_t>(Cell(Column));
    case sqlFloat:
        return RoundToInt64(std::bit_cast<double>(Cell(Column)));
    case sqlNull:
        return 0;
    default:
        throw ESqlException("Not an integer or numeric field");
    }
}

double TSqlCustomRow::AsFloat(int32_t Column) const
{
    switch (Type(Column)) {
    case sqlInteger:
        return static_cast<double>(static_cast<int64_t>(Cell(Column)));
    case sqlFloat:
        return std::bit_cast<double>(Cell(Column));
    case sqlNull:
        return 0.0;
    default:
        throw ESqlException("Not an integer or numeric field");
    }
}

// Text is returned straight from the row's block. A number is written into the one buffer the row
// has, so the next numeric AsText on the same row overwrites the previous result. NULL, blobs and
// columns outside the row give an empty string.
const char *TSqlCustomRow::AsText(int32_t Column) const
{
    TSqlType T = Type(Column);
    if (T == sqlText) {
        uint32_t Count;
        return Bytes(Column, Count);
    }
    if (T != sqlInteger && T != sqlFloat)
        return "";
    auto &Buffers = ConversionBuffers();
    std::lock_guard Guard(Buffers.Lock);
    auto &Buffer = Buffers.Map[this];
    // Tells the destructor that there is a map entry to remove.
    FHeader |= kConverted;
    std::to_chars_result Done;
    if (T == sqlInteger)
        Done = std::to_chars(Buffer.data(), Buffer.data() + Buffer.size() - 1, static_cast<int64_t>(Cell(Column)));
    else
        Done = std::to_chars(Buffer.data(), Buffer.data() + Buffer.size() - 1, std::bit_cast<double>(Cell(Column)));
    *Done.ptr = '\0';
    return Buffer.data();
}

// Text is accepted as well, and its size then counts the terminating zero. The pointer refers to
// the row's own bytes and lives no longer than the row. NULL throws.
void TSqlCustomRow::AsBlob(int32_t Column, TSqlBlob &Blob) const
{
    TSqlType T = Type(Column);
    if (T != sqlText && T != sqlBlob)
        throw ESqlException("Not a blob field");
    uint32_t Count;
    Blob.Data = Bytes(Column, Count);
    Blob.Size = static_cast<int32_t>(Count);
}

// Replaces type and cell in place, so the block keeps its size. If the column held text or a blob,
// its old bytes stay in the block but nothing refers to them any more.
void TSqlCustomRow::SetInt64(int32_t Column, int64_t Value)
{
    if (Column < 0 || Column >= Count())
        throw std::out_of_range("SetInt64: no such column");
    unsigned char *B = MutableBlock();
    B[Column] = sqlInteger;
    uint64_t Raw = static_cast<uint64_t>(Value);
    std::memcpy(B + Count() + 8 * std::size_t(Column), &Raw, 8);
}

// Reads all cells first to learn the exact size, then allocates once and fills the block. The
// pointers collected in the first pass must stay valid until the second pass has copied from them,
// so a source may not reuse a buffer between columns.
template <class TRow>
std::unique_ptr<TRow> TSqlRow::Copy(const TSqlData &Source, TRowArena *Arena)
{
    static_assert(sizeof(TRow) == 16, "a row header is 11 bytes plus the start of its block");
    int32_t Count = Source.ColumnCount();
    if (Count < 0)
        Count = 0;
    if (Count > kMaxColumns)
        throw std::length_error("Too many columns in a row");

    // First every value, then one exact block.
    constexpr int32_t kLocal = 64;
    // Rows of up to 64 columns need no heap allocation for the collected values.
    TSqlCell LocalCells[kLocal];
    std::vector<TSqlCell> HeapCells;
    TSqlCell *Values = LocalCells;
    if (Count > kLocal) {
        HeapCells.resize(Count);
        Values = HeapCells.data();
    }
    std::size_t ByteCount = 0;
    for (int32_t c = 0; c < Count; ++c) {
        Values[c].Size = 0;
        Source.ReadCell(c, Values[c]);
        if (Values[c].Type == sqlText || Values[c].Type == sqlBlob)
            ByteCount += Values[c].Size;
        else
            Values[c].Size = 0;
    }
    // Beyond this limit the 32-bit offsets in the cells could not address the bytes.
    if (ByteCount > kMaxRowBytes)
        throw std::length_error("Row too large");

    // In an arena, the pieces (of the first few small ones) that bring the
    // header onto its 8-byte boundary with the least gap go under it.
    uint32_t Under = 0;   // bit i: the i-th candidate goes under the header
    int32_t Candidates[4];
    int CandidateCount = 0;
    std::size_t Below = 0;
    if (Arena) {
        // Only the first four non-empty pieces of at most 4096 bytes are tried, which limits the
        // search to 15 combinations.
        for (int32_t c = 0; c < Count && CandidateCount < 4; ++c)
            if (Values[c].Size > 0 && Values[c].Size <= 4096)
                Candidates[CandidateCount++] = c;
        std::size_t Residue = Arena->Residue();
        std::size_t BestGap = (8 - Residue) & 7;
        std::size_t Sums[16];
        Sums[0] = 0;
        for (uint32_t Mask = 1; Mask < (1u << CandidateCount) && BestGap; ++Mask) {
            // Mask & (Mask - 1) drops the lowest bit, so each sum builds on one already computed.
            // With residue 3 and pieces of 6 and 7 bytes, the gap is 5 with none, 7 or 6 with one,
            // and 0 with both (3 + 13 = 16), so both go under.
            Sums[Mask] = Sums[Mask & (Mask - 1)] + Values[Candidates[std::countr_zero(Mask)]].Size;
            std::size_t Gap = (8 - ((Residue + Sums[Mask]) & 7)) & 7;
            if (Gap < BestGap) {
                BestGap = Gap;
                Under = Mask;
                Below = Sums[Mask];
            }
        }
    }

    // Never less than the row object itself, which matters for rows with few or no columns. Bytes
    // placed under the header are not counted again.
    std::size_t Above = std::max(sizeof(TRow), kBlockOffset + 9 * std::size_t(Count) + ByteCount - Below);
    void *Memory = Arena ? Arena->Place(Below, Above) : ::operator new(Above);
    TRow *Row = new (Memory) TRow(static_cast<uint16_t>(Count), Arena ? kInline | kArena : kInline);

    unsigned char *B = Row->FData;
    unsigned char *Cells = B + Count;
    unsigned char *Bytes = Cells + 8 * std::size_t(Count);
    // Start of the space reserved under the header; it is filled upwards and ends exactly where
    // the row begins.
    unsigned char *Low = static_cast<unsigned char *>(Memory) - Below;
    std::size_t Offset = 0;
    int NextCandidate = 0;
    for (int32_t c = 0; c < Count; ++c) {
        const TSqlCell &Value = Values[c];
        B[c] = Value.Type;
        uint64_t Cell = 0;
        switch (Value.Type) {
        case sqlInteger:
            Cell = static_cast<uint64_t>(Value.Integer);
            break;
        case sqlFloat:
            Cell = std::bit_cast<uint64_t>(Value.Float);
            break;
        case sqlText:
        case sqlBlob: {
            // Candidates were gathered in column order, so one running index is enough. It
            // advances only when the current column is a candidate, whether or not that piece was
            // chosen.
            bool GoesUnder = NextCandidate < CandidateCount && Candidates[NextCandidate] == c
                             && (Under & (1u << NextCandidate++));
            unsigned char *Target = GoesUnder ? Low : Bytes + Offset;
            // The difference is negative for a piece under the header, which is what Bytes
            // expects.
            Cell = MakeBytesCell(Target - Bytes, Value.Size);
            if (Value.Size)
                std::memcpy(Target, Value.Data, Value.Size);
            if (GoesUnder)
                Low += Value.Size;
            else
                Offset += Value.Size;
            break;
        }
        default:
            break;
        }
        // NULL cells are stored as zero, so no byte of the cell area is left uninitialised.
        std::memcpy(Cells + 8 * std::size_t(c), &Cell, 8);
    }
    return std::unique_ptr<TRow>(Row);
}

std::unique_ptr<TSqlRow> TSqlRow::Create(const TSqlData &Source, TRowArena *Arena)
{
    return Copy<TSqlRow>(Source, Arena);
}

std::unique_ptr<TSqlWritableRow> TSqlWritableRow::Create(const TSqlData &Source, TRowArena *Arena)
{
    return Copy<TSqlWritableRow>(Source, Arena);
}

// Inserts into the type bytes, the cells and the byte area. Older offsets stay right because they
// count from the start of the byte area, which moves as a whole. For a third column, the type goes
// to index 2 and the cell to 9 * 2 + 1 = 19, the 1 being the type byte just inserted.
void TSqlDataRow::Append(TSqlType Type, uint64_t Cell, std::string_view Data)
{
    std::size_t Count = ColumnCount();
    if (Count >= static_cast<std::size_t>(kMaxColumns))
        throw std::length_error("Too many columns in a row");
    std::size_t ByteStart = 9 * Count;
    // Also the offset at which the new bytes will start, since they are appended at the end.
    std::size_t ByteSize = FBlock.size() - ByteStart;
    if (Type == sqlText || Type == sqlBlob) {
        if (ByteSize + Data.size() > kMaxRowBytes)
            throw std::length_error("Row too large");
        Cell = MakeBytesCell(ByteSize, Data.size());
    }
    unsigned char Raw[8];
    std::memcpy(Raw, &Cell, 8);
    FBlock.insert(FBlock.begin() + Count, static_cast<unsigned char>(Type));
    FBlock.insert(FBlock.begin() + ByteStart + 1, Raw, Raw + 8);
    FBlock.insert(FBlock.end(), Data.begin(), Data.end());
    SetCount(static_cast<uint16_t>(Count + 1));
}

void TSqlDataRow::AddNull() { Append(sqlNull, 0, {}); }
void TSqlDataRow::AddInt64(int64_t Value) { Append(sqlInteger, static_cast<uint64_t>(Value), {}); }
void TSqlDataRow::AddFloat(double Value) { Append(sqlFloat, std::bit_cast<uint64_t>(Value), {}); }

void TSqlDataRow::AddText(std::string_view Text)
{
    // The copy supplies a terminating zero, which a string_view need not have. AsText returns a
    // bare pointer and depends on it.
    std::string Bytes(Text);
    Append(sqlText, 0, std::string_view(Bytes.c_str(), Bytes.size() + 1));
}

// ---------------------------------------------------------------------------
// Tables

TSqlCustomTable::TSqlCustomTable() = default;

TSqlCustomTable::~TSqlCustomTable()
{
    // Runs first, while the rows can still be read.
    if (OnDestroy)
        OnDestroy(this);
    // Rows in the arena are destroyed here, their memory goes with the arena.
    for (uint32_t Ref : FRows)
        if (!(Ref & kHeapRow))
            delete static_cast<TSqlCustomRow *>(FArena.Resolve(Ref));
}

std::string TSqlCustomTable::ColumnName(int32_t Column) const
{
    if (Column < 0 || Column >= ColumnCount())
        return {};
    return FColumns[Column];
}

int32_t TSqlCustomTable::ColumnIndex(std::string_view Name) const
{
    for (std::size_t i = 0; i < FColumns.size(); ++i)
        if (SameTextAnsi(FColumns[i], Name))
            return static_cast<int32_t>(i);
    return -1;
}

// Decides which kind of row Load stores; a derived table overrides it to get another one.
std::unique_ptr<TSqlCustomRow> TSqlCustomTable::RowClass(const TSqlData &Source)
{
    return TSqlRow::Create(Source, &FArena);
}

// Takes ownership; a null row is ignored. An arena row is kept as a bare 32-bit reference, any
// other as a unique_ptr, with its index stored in FRows so that the order of rows is preserved.
void TSqlCustomTable::AddRow(std::unique_ptr<TSqlCustomRow> Row)
{
    if (!Row)
        return;
    uint32_t Ref = FArena.RefOf(Row.get());
    // A reference that has the kHeapRow bit set would later be read as an index into FHeapRows, so
    // such a row takes the other path.
    if (Ref != TRowArena::kNoRef && !(Ref & kHeapRow)) {
        FRows.push_back(Ref);
        Row.release();   // owned through the reference now
        return;
    }
    FRows.push_back(kHeapRow | static_cast<uint32_t>(FHeapRows.size()));
    FHeapRows.push_back(std::move(Row));
}

void TSqlCustomTable::AddColumn(std::string Name)
{
    FColumns.push_back(std::move(Name));
}

// The row still belongs to the table. An index past the end gives null.
TSqlCustomRow *TSqlCustomTable::Rows(uint32_t Index) const
{
    if (Index >= FRows.size())
        return nullptr;
    uint32_t Ref = FRows[Index];
    if (Ref & kHeapRow)
        return FHeapRows[Ref & ~kHeapRow].get();
    return static_cast<TSqlCustomRow *>(FArena.Resolve(Ref));
}

// On an empty table this returns false and leaves the index alone, as Last does.
bool TSqlCustomTable::First()
{
    if (FRows.empty())
        return false;
    FIndex = 0;
    return true;
}

bool TSqlCustomTable::Last()
{
    if (FRows.empty())
        return false;
    FIndex = RowCount() - 1;
    return true;
}

// True says that the index moved. Eof is tested before the step, so test it again before reading a
// row.
bool TSqlCustomTable::Next()
{
    if (Eof())
        return false;
    ++FIndex;
    return true;
}

// After a search that found nothing, the index equals the row count, and this steps back onto the
// last row.
bool TSqlCustomTable::Prior()
{
    if (FIndex == 0)
        return false;
    --FIndex;
    return true;
}

bool TSqlCustomTable::MoveTo(uint32_t Index)
{
    if (Index >= RowCount())
        return false;
    FIndex = Index;
    return true;
}

// Searches with the table's own index: a hit leaves the table on that row, a miss leaves it past
// the end. The comparison is exact and case-sensitive. Numbers are compared in text form, so 42 is
// found as "42", at the cost of a conversion buffer for each row visited.
int32_t TSqlCustomTable::FindText(int32_t Column, std::string_view Text)
{
    for (FIndex = 0; FIndex < RowCount(); ++FIndex)
        if (std::string_view(Rows(FIndex)->AsText(Column)) == Text)
            return static_cast<int32_t>(FIndex);
    return -1;
}

// Moves the index just as FindText does. A NULL matches 0, and a text or blob met on the way
// throws.
int32_t TSqlCustomTable::FindInt64(int32_t Column, int64_t Value)
{
    for (FIndex = 0; FIndex < RowCount(); ++FIndex)
        if (Rows(FIndex)->AsInt64(Column) == Value)
            return static_cast<int32_t>(FIndex);
    return -1;
}

// Expects the cursor to stand on its first row already and reads on from there to the end. Column
// names are taken only when there is a row, so an empty result leaves the table without columns.
void TSqlTable::Load(TSqlIterator &Iterator)
{
    FSql = Iterator.Sql();
    if (!Iterator.Eof() && !Iterator.Aborted()) {
        int32_t Count = Iterator.ColumnCount();
        for (int32_t c = 0; c < Count; ++c)
            AddColumn(Iterator.ColumnName(c));
        // (A cursor with a current row is never aborted.)
        while (!Iterator.Eof()) {
            // The row must be copied before Next, because its cells point into the cursor's
            // current data.
            AddRow(RowClass(Iterator));
            Iterator.Next();
        }
    }
    // Read after the loop, so that a load cut short can be told from a complete one; the rows
    // fetched until then are kept.
    Aborted = Iterator.Aborted();
}

// Uses the table's arena like the base version, so storing and destroying the rows works the same
// way.
std::unique_ptr<TSqlCustomRow> TSqlWritableTable::RowClass(const TSqlData &Source)
{
    return TSqlWritableRow::Create(Source, &Arena());
}
