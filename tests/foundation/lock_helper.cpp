// A second user of a lock file, driven by the locking tests.
//
// Interactive: one command per line on stdin, one answer per line on stdout.
//   file NAME | timeout MS | close | exit
//   lockrow NAME ROW | unlockrow NAME ROW | locktable NAME | unlocktable NAME
//   lockdb | unlockdb | enter | leave | present | claim
//   hold START LENGTH [MS]   exclusive lock through a raw descriptor of the
//                            file (answered at once; dropped after MS if given)
//   release                  drops the raw lock
// Lock commands answer with the result code, the others with "ok".
//
// Stress: lock_helper stress LOCKFILE RECORDFILE SEED OPERATIONS
//   random locks and unlocks; every grant is entered in a shared record
//   mapped from RECORDFILE (4096 zero bytes), which shows whether anybody else holds a matching
//   lock at the same moment. Prints "ops grants conflicts busy errors doubles".
#include "uLocking.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The shared record of the stress run; the test hands over a zeroed file of
// kRecordFileSize bytes.
constexpr int kRecordTables = 3;
constexpr int kRecordRows = 6;
constexpr const char *kRecordNames[kRecordTables] = {"byt", "osoba", "sluzba"};
constexpr size_t kRecordFileSize = 4096;

struct TLockRecord {
    std::atomic<int32_t> Database;
    std::atomic<int32_t> Tables[kRecordTables];
    std::atomic<int32_t> Rows[kRecordTables][kRecordRows];
};
static_assert(sizeof(TLockRecord) <= kRecordFileSize);
static_assert(std::atomic<int32_t>::is_always_lock_free);

int RawLock(const std::string &FileName, int64_t Start, int64_t Length)
{
    const int Handle = ::open(FileName.c_str(), O_RDWR | O_CLOEXEC);
    if (Handle < 0)
        return -1;
    struct flock Lock {};
    Lock.l_type = F_WRLCK;
    Lock.l_whence = SEEK_SET;
    Lock.l_start = Start;
    Lock.l_len = Length;
    if (::fcntl(Handle, F_OFD_SETLK, &Lock) != 0) {
        ::close(Handle);
        return -1;
    }
    return Handle;
}

int Interactive()
{
    TLocking Locking;
    int Raw = -1;
    std::string Line;
    while (std::getline(std::cin, Line)) {
        std::istringstream In(Line);
        std::string Command, Name;
        In >> Command;
        std::string Answer = "ok";
        auto Code = [&](int Result) { Answer = std::to_string(Result); };
        if (Command == "file") {
            // The rest of the line, as bytes: names may hold Windows-1250 text.
            Locking.SetFileName(Line.size() > 5 ? Line.substr(5) : std::string());
        } else if (Command == "timeout") {
            In >> Locking.Timeout;
        } else if (Command == "close") {
            Locking.Close();
        } else if (Command == "exit") {
            std::cout << "ok" << std::endl;
            return 0;
        } else if (Command == "lockrow" || Command == "unlockrow") {
            int64_t Row = 0;
            In >> Name >> Row;
            Code(Command == "lockrow" ? Locking.LockRow(Name, Row) : Locking.UnlockRow(Name, Row));
        } else if (Command == "locktable") {
            In >> Name;
            Code(Locking.LockTable(Name));
        } else if (Command == "unlocktable") {
            In >> Name;
            Code(Locking.UnlockTable(Name));
        } else if (Command == "lockdb") {
            Code(Locking.LockDatabase());
        } else if (Command == "unlockdb") {
            Code(Locking.UnlockDatabase());
        } else if (Command == "enter") {
            Code(Locking.EnterPresence());
        } else if (Command == "leave") {
            Code(Locking.LeavePresence());
        } else if (Command == "present") {
            Code(Locking.OthersPresent());
        } else if (Command == "claim") {
            Code(Locking.ClaimPresence());
        } else if (Command == "hold") {
            int64_t Start = 0, Length = 0, Ms = -1;
            In >> Start >> Length >> Ms;
            if (Raw >= 0)
                ::close(Raw);
            Raw = RawLock(Locking.FileName(), Start, Length);
            std::cout << (Raw >= 0 ? 1 : 0) << std::endl;
            if (Raw >= 0 && Ms >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
                ::close(Raw);
                Raw = -1;
            }
            continue;
        } else if (Command == "release") {
            if (Raw >= 0)
                ::close(Raw);
            Raw = -1;
        } else {
            Answer = "?";
        }
        std::cout << Answer << std::endl;
    }
    return 0;
}

struct THeld {
    int Kind;    // 0 row, 1 table, 2 database
    int Table;
    int Row;
    bool operator==(const THeld &) const = default;
};

int Stress(const std::string &LockFile, const std::string &RecordFile, unsigned Seed, long Operations)
{
    const int Fd = ::open(RecordFile.c_str(), O_RDWR | O_CLOEXEC);
    if (Fd < 0)
        return 2;
    void *Map = ::mmap(nullptr, sizeof(TLockRecord), PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
    ::close(Fd);
    if (Map == MAP_FAILED)
        return 2;
    auto &Record = *static_cast<TLockRecord *>(Map);

    TLocking Locking;
    Locking.SetFileName(LockFile);
    std::mt19937 Random(Seed);
    auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<unsigned>(N)); };

    long Grants = 0, Conflicts = 0, Busy = 0, Errors = 0, Doubles = 0;
    std::vector<THeld> Held;

    auto Counter = [&](const THeld &H) -> std::atomic<int32_t> & {
        if (H.Kind == 0)
            return Record.Rows[H.Table][H.Row];
        if (H.Kind == 1)
            return Record.Tables[H.Table];
        return Record.Database;
    };
    // Run after this process entered its own grant: anybody else's matching
    // grant is then visible here or ours is visible there.
    auto Overlaps = [&](const THeld &H) {
        if (Record.Database.load() > (H.Kind == 2 ? 1 : 0))
            return true;
        for (int t = 0; t < kRecordTables; ++t) {
            if (H.Kind != 2 && t != H.Table)
                continue;
            if (Record.Tables[t].load() > (H.Kind == 1 ? 1 : 0))
                return true;
            for (int r = 0; r < kRecordRows; ++r) {
                const bool Own = H.Kind == 0 && r == H.Row;
                if (H.Kind == 0 && !Own)
                    continue;
                if (Record.Rows[t][r].load() > (Own ? 1 : 0))
                    return true;
            }
        }
        return false;
    };
    auto Call = [&](const THeld &H, bool Acquire) {
        const std::string Name = kRecordNames[H.Table];
        switch (H.Kind) {
        case 0:
            return Acquire ? Locking.LockRow(Name, H.Row) : Locking.UnlockRow(Name, H.Row);
        case 1:
            return Acquire ? Locking.LockTable(Name) : Locking.UnlockTable(Name);
        default:
            return Acquire ? Locking.LockDatabase() : Locking.UnlockDatabase();
        }
    };
    auto Release = [&](size_t Index) {
        const THeld H = Held[Index];
        Held.erase(Held.begin() + static_cast<long>(Index));
        Counter(H).fetch_sub(1);
        // A header busy beyond Timeout (a loaded machine) answers 4 and the
        // lock stays held; the application asks the user and tries again.
        int Result;
        while ((Result = Call(H, false)) == TLocking::lrBusy)
            ++Busy;
        if (Result != TLocking::lrDone)
            ++Errors;
    };

    for (long Op = 0; Op < Operations; ++Op) {
        const bool HoldsDatabase = !Held.empty() && Held.front().Kind == 2;
        if (!Held.empty() && (HoldsDatabase || Held.size() >= 3 || Pick(2) == 0)) {
            Release(static_cast<size_t>(Pick(static_cast<int>(Held.size()))));
            continue;
        }
        const int Dice = Pick(100);
        THeld H {Dice < 2 ? 2 : Dice < 20 ? 1 : 0, Pick(kRecordTables), Pick(kRecordRows)};
        const bool Again = std::find(Held.begin(), Held.end(), H) != Held.end();
        const int Result = Call(H, true);
        if (Result == TLocking::lrDone) {
            ++Grants;
            if (Again)
                ++Doubles;
            Held.insert(H.Kind == 2 ? Held.begin() : Held.end(), H);
            Counter(H).fetch_add(1);
            if (Overlaps(H))
                ++Doubles;
        } else if (Result == TLocking::lrConflict) {
            ++Conflicts;
        } else if (Result == TLocking::lrBusy) {
            ++Busy;
        } else {
            ++Errors;
        }
    }
    while (!Held.empty())
        Release(Held.size() - 1);
    std::cout << Operations << ' ' << Grants << ' ' << Conflicts << ' ' << Busy << ' ' << Errors << ' '
              << Doubles << std::endl;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && std::string(argv[1]) == "stress")
        return Stress(argv[2], argv[3], static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)),
                      std::strtol(argv[5], nullptr, 10));
    return Interactive();
}
