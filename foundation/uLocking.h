// Record, table and database locks shared by every user of a database.
//
// The lock file beside the database holds a table of 10-byte entries (key
// hash of the table name, RowID; -1 for the whole table) after the signature
// "lock". Copies of the program on other computers read and write the same
// file, so its layout is fixed. A logical lock is an entry plus a shared
// byte-range lock on the entry's bytes; the byte-range lock vanishes with the
// process, which leaves the entry stale for the next taker.
//
// Locks are open-file-description locks: they belong to this object's open
// file, so two objects in one process conflict like two programs. Where the
// system's locks are more permissive than the file's other users expect (no
// write under a shared lock, no merging of overlapping ranges of one holder)
// the object enforces the stricter rule itself.
//
// Results of the lock operations: 0 conflict, 1 done, 2 misuse, 3 lock file
// error, 4 header busy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

class TLocking
{
public:
    // Bits of Options: attributes of a newly created lock file. The file
    // system here has no such attributes; the value is kept for the callers.
    enum TOption : uint8_t { loHidden = 0x1, loArchive = 0x2, loSystem = 0x4 };

    enum TResult : int {
        lrConflict = 0,
        lrDone = 1,
        lrMisuse = 2,
        lrFileError = 3,
        lrBusy = 4,
    };

    TLocking() = default;
    ~TLocking();
    TLocking(const TLocking &) = delete;
    TLocking &operator=(const TLocking &) = delete;

    const std::string &FileName() const { return FFileName; }
    bool Opened() const { return FHandle >= 0; }
    int Handle() const { return FHandle; }

    uint8_t Options = 0;
    // Milliseconds to keep retrying a busy header or database lock.
    int32_t Timeout = 100;
    // Told before each wait of a retry, with its length in milliseconds.
    std::function<void(TLocking *Sender, int64_t Wait)> OnWait;

    // Closes, then names the lock file (opened again on first use).
    void SetFileName(const std::string &Name);
    // Drops every lock this object holds; true when closed or not open.
    bool Close();

    // Name is hashed as given; callers that mean names without regard to
    // case lower-case them first. A second lock of the same key by the same
    // object is a conflict (0); a release finds only what this object took.
    // While this object holds the database lock these answer 4 at once.
    int LockTable(std::string_view Name) { return Lock(Name, true, -1); }
    int LockRow(std::string_view Name, int64_t RowID) { return Lock(Name, true, RowID); }
    int UnlockTable(std::string_view Name) { return Lock(Name, false, -1); }
    int UnlockRow(std::string_view Name, int64_t RowID) { return Lock(Name, false, RowID); }
    int Lock(std::string_view Name, bool Acquire, int64_t RowID);

    // 0 at once while this object holds entry locks or the database lock.
    int LockDatabase();
    // 0 when this object does not hold the database lock.
    int UnlockDatabase();

    // Presence: every program that has the database open holds a shared lock
    // on one byte past every range above, so that replacing, deleting or
    // upgrading the database can first make sure nobody else uses it.
    // EnterPresence: 1 done, 0 somebody holds the claim, 3 file error.
    int EnterPresence();
    // 1 done, 2 not present, 3 file error.
    int LeavePresence();
    // 1 somebody else is present, 0 nobody else, 3 file error.
    int OthersPresent();
    // Exclusive presence, which also keeps newcomers out until EnterPresence
    // (back to shared) or LeavePresence: 1 claimed, 0 somebody else is
    // present, 3 file error.
    int ClaimPresence();

    // Key hash of a table name, over its bytes as given.
    static uint16_t KeyHash(std::string_view Name);

    // Byte ranges of the file.
    static constexpr int64_t kHeaderSize = 4;
    static constexpr int64_t kEntrySize = 10;
    static constexpr int64_t kDatabaseLength = 2147483647;
    static constexpr int64_t kPresenceByte = 2147483647;

private:
    enum class TPresence { None, Shared, Claimed };
    // Outcome of one byte-range request: taken (or free), held by somebody,
    // or the system refused for another reason.
    enum class TRange { Done, Busy, Error };
    struct TKey {
        uint16_t Hash;
        int64_t RowID;
    };

    bool EnsureOpen();
    TRange SetLock(short Type, int64_t Start, int64_t Length);
    TRange ProbeOthers(short Type, int64_t Start, int64_t Length);
    TRange LockWithRetries(int64_t Start, int64_t Length);
    TRange SlotState(int64_t Slot);
    int LockUnderHeader(uint16_t Hash, bool Acquire, int64_t RowID);
    int TakePresence(short Type, TPresence Presence);
    static int Outcome(TRange Range);

    std::string FFileName;
    std::string FPath;   // FFileName in the file system's encoding
    int FHandle = -1;
    uint64_t FDevice = 0;
    uint64_t FInode = 0;
    // Entry slots this object holds: the system would let it write them.
    std::map<int64_t, TKey> FHeld;
    bool FDatabaseLocked = false;
    TPresence FPresence = TPresence::None;
};
