#include "uLocking.h"

#include "uCodec.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSignature[4] = {'l', 'o', 'c', 'k'};
// Entries read per system call while searching the table.
constexpr int64_t kChunkEntries = 4096;

struct TEntryBytes {
    unsigned char b[TLocking::kEntrySize];
};

void EncodeKey(uint16_t Hash, int64_t RowID, TEntryBytes &Out)
{
    const auto Id = static_cast<uint64_t>(RowID);
    Out.b[0] = static_cast<unsigned char>(Hash);
    Out.b[1] = static_cast<unsigned char>(Hash >> 8);
    for (int i = 0; i < 8; ++i)
        Out.b[2 + i] = static_cast<unsigned char>(Id >> (8 * i));
}

void DecodeKey(const unsigned char *In, uint16_t &Hash, int64_t &RowID)
{
    Hash = static_cast<uint16_t>(In[0] | (In[1] << 8));
    uint64_t Id = 0;
    for (int i = 7; i >= 0; --i)
        Id = (Id << 8) | In[2 + i];
    RowID = static_cast<int64_t>(Id);
}

// Equal hashes and either equal RowIDs or exactly one whole-table entry.
bool KeysMatch(uint16_t HashA, int64_t RowA, uint16_t HashB, int64_t RowB)
{
    return HashA == HashB && (RowA == RowB || ((RowA == -1) != (RowB == -1)));
}

bool IsFree(const unsigned char *Entry)
{
    for (int i = 0; i < TLocking::kEntrySize; ++i)
        if (Entry[i] != 0)
            return false;
    return true;
}

int64_t SlotOffset(int64_t Slot)
{
    return TLocking::kHeaderSize + TLocking::kEntrySize * Slot;
}

bool IsConflictErrno(int Error)
{
    return Error == EAGAIN || Error == EACCES;
}

struct flock MakeLock(short Type, int64_t Start, int64_t Length)
{
    struct flock Lock;
    std::memset(&Lock, 0, sizeof Lock);
    Lock.l_type = Type;
    Lock.l_whence = SEEK_SET;
    Lock.l_start = Start;
    Lock.l_len = Length;
    Lock.l_pid = 0;   // required for open-file-description locks
    return Lock;
}

bool WriteAll(int Handle, const void *Data, size_t Size, int64_t Offset)
{
    ssize_t Written;
    do
        Written = pwrite(Handle, Data, Size, Offset);
    while (Written < 0 && errno == EINTR);
    return Written == static_cast<ssize_t>(Size);
}

} // namespace

TLocking::~TLocking()
{
    Close();
}

uint16_t TLocking::KeyHash(std::string_view Name)
{
    uint32_t H = 0;
    for (unsigned char C : Name)
        H = ((H * 2) ^ H ^ C) & 0xFFFF;
    return static_cast<uint16_t>(H);
}

void TLocking::SetFileName(const std::string &Name)
{
    Close();
    FFileName = Name;
}

bool TLocking::Close()
{
    if (FHandle >= 0) {
        // Closing the only descriptor of the open file drops all its locks.
        ::close(FHandle);
        FHandle = -1;
    }
    FHeld.clear();
    FDatabaseLocked = false;
    FPresence = TPresence::None;
    return true;
}

// The file is opened on first use and then checked on every call: a lock
// file deleted or replaced meanwhile is not the one the other users see, so
// locking on in it would guard nothing.
bool TLocking::EnsureOpen()
{
    if (FHandle >= 0) {
        struct stat Now;
        return ::stat(FPath.c_str(), &Now) == 0 && static_cast<uint64_t>(Now.st_dev) == FDevice
               && static_cast<uint64_t>(Now.st_ino) == FInode;
    }
    if (FFileName.empty())
        return false;
    FPath = cp1250::ToUtf8(FFileName);
    const int Handle = ::open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (Handle < 0)
        return false;
    struct stat Info;
    bool Ok = ::fstat(Handle, &Info) == 0 && S_ISREG(Info.st_mode);
    if (Ok && Info.st_size < kHeaderSize)
        Ok = WriteAll(Handle, kSignature, sizeof kSignature, 0);
    if (!Ok) {
        ::close(Handle);
        return false;
    }
    FHandle = Handle;
    FDevice = static_cast<uint64_t>(Info.st_dev);
    FInode = static_cast<uint64_t>(Info.st_ino);
    return true;
}

TLocking::TRange TLocking::SetLock(short Type, int64_t Start, int64_t Length)
{
    struct flock Lock = MakeLock(Type, Start, Length);
    int Rc;
    do
        Rc = ::fcntl(FHandle, F_OFD_SETLK, &Lock);
    while (Rc < 0 && errno == EINTR);
    if (Rc == 0)
        return TRange::Done;
    return IsConflictErrno(errno) ? TRange::Busy : TRange::Error;
}

// Whether another open file holds a lock of the range that Type would
// conflict with; this object's own locks are not seen.
TLocking::TRange TLocking::ProbeOthers(short Type, int64_t Start, int64_t Length)
{
    struct flock Lock = MakeLock(Type, Start, Length);
    if (::fcntl(FHandle, F_OFD_GETLK, &Lock) != 0)
        return TRange::Error;
    return Lock.l_type == F_UNLCK ? TRange::Done : TRange::Busy;
}

TLocking::TRange TLocking::LockWithRetries(int64_t Start, int64_t Length)
{
    // 64 bits: the waits grow by half, past 32 bits for a Timeout near its end.
    int64_t Waited = 0;
    int64_t Wait = 1;
    for (;;) {
        const TRange Result = SetLock(F_WRLCK, Start, Length);
        if (Result != TRange::Busy || Waited >= Timeout)
            return Result;
        if (OnWait)
            OnWait(this, Wait);
        std::this_thread::sleep_for(std::chrono::milliseconds(Wait));
        Waited += Wait;
        Wait += Wait / 2 + 1;
    }
}

int TLocking::Lock(std::string_view Name, bool Acquire, int64_t RowID)
{
    if (!EnsureOpen())
        return lrFileError;
    if (Name.empty())
        return lrMisuse;
    // The database range covers the header: the holder would wait for itself.
    if (FDatabaseLocked)
        return lrBusy;
    switch (LockWithRetries(0, kHeaderSize)) {
    case TRange::Done:
        break;
    case TRange::Busy:
        return lrBusy;
    case TRange::Error:
        return lrFileError;
    }
    const int Result = LockUnderHeader(KeyHash(Name), Acquire, RowID);
    SetLock(F_UNLCK, 0, kHeaderSize);
    return Result;
}

int TLocking::LockUnderHeader(uint16_t Hash, bool Acquire, int64_t RowID)
{
    if (!Acquire) {
        for (auto It = FHeld.begin(); It != FHeld.end(); ++It) {
            if (It->second.Hash != Hash || It->second.RowID != RowID)
                continue;
            const int64_t Offset = SlotOffset(It->first);
            if (SetLock(F_UNLCK, Offset, kEntrySize) != TRange::Done)
                return lrConflict;
            FHeld.erase(It);
            const TEntryBytes Free {};
            WriteAll(FHandle, Free.b, kEntrySize, Offset);
            return lrDone;
        }
    }

    struct stat Info;
    if (::fstat(FHandle, &Info) != 0)
        return lrFileError;
    int64_t Count = std::max<int64_t>(0, (static_cast<int64_t>(Info.st_size) - kHeaderSize) / kEntrySize);

    // Every matching entry is looked at, not only the first: a stale one may
    // stand before a live one, and taking it over must not hide the live one.
    int64_t FirstMatch = -1;
    int64_t FirstFree = -1;
    std::vector<unsigned char> Chunk;
    for (int64_t Base = 0; Base < Count; Base += kChunkEntries) {
        const int64_t N = std::min(kChunkEntries, Count - Base);
        Chunk.resize(static_cast<size_t>(N * kEntrySize));
        ssize_t Read;
        do
            Read = ::pread(FHandle, Chunk.data(), Chunk.size(), SlotOffset(Base));
        while (Read < 0 && errno == EINTR);
        if (Read < 0)
            return lrFileError;
        const int64_t Got = Read / kEntrySize;
        for (int64_t i = 0; i < Got; ++i) {
            const unsigned char *Entry = Chunk.data() + i * kEntrySize;
            const int64_t Slot = Base + i;
            if (FirstFree < 0 && IsFree(Entry))
                FirstFree = Slot;
            uint16_t EntryHash;
            int64_t EntryRow;
            DecodeKey(Entry, EntryHash, EntryRow);
            if (!KeysMatch(Hash, RowID, EntryHash, EntryRow))
                continue;
            if (!Acquire)
                return lrConflict;   // recorded, but not by this object
            switch (SlotState(Slot)) {
            case TRange::Done:
                break;
            case TRange::Busy:
                return lrConflict;
            case TRange::Error:
                return lrFileError;
            }
            if (FirstMatch < 0)
                FirstMatch = Slot;
        }
        if (Got < N) {
            Count = Base + Got;   // cut short by a foreign writer: its end is here
            break;
        }
    }
    if (!Acquire)
        return lrMisuse;

    const int64_t Slot = FirstMatch >= 0 ? FirstMatch : FirstFree >= 0 ? FirstFree : Count;
    const int64_t Offset = SlotOffset(Slot);
    if (Offset + kEntrySize > kDatabaseLength)
        return lrConflict;   // the table cannot grow into the presence byte
    // Nobody may write an entry under a live entry lock, its holder included.
    if (SlotState(Slot) != TRange::Done)
        return lrConflict;
    TEntryBytes Key;
    EncodeKey(Hash, RowID, Key);
    if (!WriteAll(FHandle, Key.b, kEntrySize, Offset))
        return lrConflict;
    if (SetLock(F_RDLCK, Offset, kEntrySize) != TRange::Done)
        return lrConflict;
    FHeld.emplace(Slot, TKey {Hash, RowID});
    return lrDone;
}

// The answer of a whole-database or presence request.
int TLocking::Outcome(TRange Range)
{
    switch (Range) {
    case TRange::Done:
        return lrDone;
    case TRange::Busy:
        return lrConflict;
    case TRange::Error:
        break;
    }
    return lrFileError;
}

// Done when nobody holds the entry lock of Slot, Busy when this object or
// another one does.
TLocking::TRange TLocking::SlotState(int64_t Slot)
{
    if (FHeld.count(Slot))
        return TRange::Busy;
    return ProbeOthers(F_WRLCK, SlotOffset(Slot), kEntrySize);
}

int TLocking::LockDatabase()
{
    if (!EnsureOpen())
        return lrFileError;
    // The range covers this object's own entries, and locks of one open file
    // would merge instead of conflicting.
    if (FDatabaseLocked || !FHeld.empty())
        return lrConflict;
    const TRange Range = LockWithRetries(0, kDatabaseLength);
    if (Range == TRange::Done)
        FDatabaseLocked = true;
    return Outcome(Range);
}

int TLocking::UnlockDatabase()
{
    if (!EnsureOpen())
        return lrFileError;
    if (!FDatabaseLocked || SetLock(F_UNLCK, 0, kDatabaseLength) != TRange::Done)
        return lrConflict;
    FDatabaseLocked = false;
    return lrDone;
}

int TLocking::EnterPresence()
{
    return TakePresence(F_RDLCK, TPresence::Shared);
}

int TLocking::LeavePresence()
{
    if (!EnsureOpen())
        return lrFileError;
    if (FPresence == TPresence::None)
        return lrMisuse;
    if (SetLock(F_UNLCK, kPresenceByte, 1) != TRange::Done)
        return lrFileError;
    FPresence = TPresence::None;
    return lrDone;
}

int TLocking::OthersPresent()
{
    if (!EnsureOpen())
        return lrFileError;
    switch (ProbeOthers(F_WRLCK, kPresenceByte, 1)) {
    case TRange::Done:
        return 0;
    case TRange::Busy:
        return 1;
    case TRange::Error:
        break;
    }
    return lrFileError;
}

int TLocking::ClaimPresence()
{
    return TakePresence(F_WRLCK, TPresence::Claimed);
}

// Shared (entering) or exclusive (claiming) presence; a byte this object
// already holds changes its kind in place.
int TLocking::TakePresence(short Type, TPresence Presence)
{
    if (!EnsureOpen())
        return lrFileError;
    const TRange Range = SetLock(Type, kPresenceByte, 1);
    if (Range == TRange::Done)
        FPresence = Presence;
    return Outcome(Range);
}
