// The lock file between separate programs: the other user is lock_helper,
// started as its own process and driven over pipes.
#include "uLocking.h"

#include "uCodec.h"
#include "uCoreRoutines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One lock_helper process: a line out, a line back.
class THelper
{
public:
    // AsUser >= 0: the program runs as that user (the caller being root).
    explicit THelper(const std::vector<std::string> &Args = {}, int AsUser = -1)
    {
        int ToChild[2], FromChild[2];
        if (::pipe2(ToChild, O_CLOEXEC) != 0 || ::pipe2(FromChild, O_CLOEXEC) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(ToChild[0], 0);
            ::dup2(FromChild[1], 1);
            if (AsUser >= 0 && (::setgid(static_cast<gid_t>(AsUser)) != 0 || ::setuid(static_cast<uid_t>(AsUser)) != 0))
                ::_exit(126);
            std::vector<char *> Argv {const_cast<char *>(LOCK_HELPER)};
            for (const auto &A : Args)
                Argv.push_back(const_cast<char *>(A.c_str()));
            Argv.push_back(nullptr);
            ::execv(LOCK_HELPER, Argv.data());
            ::_exit(127);
        }
        ::close(ToChild[0]);
        ::close(FromChild[1]);
        FOut = ToChild[1];
        FIn = FromChild[0];
    }
    ~THelper()
    {
        if (FPid > 0 && FOut >= 0)
            Ask("exit");
        Reap();
        if (FOut >= 0)
            ::close(FOut);
        if (FIn >= 0)
            ::close(FIn);
    }

    // The answer line, or "timeout"/"eof" when none comes.
    std::string Ask(const std::string &Line, int TimeoutMs = 10000)
    {
        const std::string Out = Line + "\n";
        if (::write(FOut, Out.data(), Out.size()) != static_cast<ssize_t>(Out.size()))
            return "eof";
        return ReadLine(TimeoutMs);
    }
    int Code(const std::string &Line)
    {
        const std::string Answer = Ask(Line);
        return Answer.empty() || !std::isdigit(static_cast<unsigned char>(Answer[0])) ? -1 : std::stoi(Answer);
    }

    std::string ReadLine(int TimeoutMs = 10000)
    {
        for (;;) {
            const auto End = FBuffer.find('\n');
            if (End != std::string::npos) {
                std::string Line = FBuffer.substr(0, End);
                FBuffer.erase(0, End + 1);
                return Line;
            }
            struct pollfd P {FIn, POLLIN, 0};
            if (::poll(&P, 1, TimeoutMs) <= 0)
                return "timeout";
            char Chunk[256];
            const ssize_t N = ::read(FIn, Chunk, sizeof Chunk);
            if (N <= 0)
                return "eof";
            FBuffer.append(Chunk, static_cast<size_t>(N));
        }
    }

    void Kill()
    {
        if (FPid > 0)
            ::kill(FPid, SIGKILL);
        Reap();
    }
    // The exit status, once the process has ended.
    int Wait()
    {
        int Status = 0;
        if (FPid > 0 && ::waitpid(FPid, &Status, 0) == FPid)
            FPid = -1;
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }

private:
    void Reap()
    {
        if (FPid > 0) {
            ::waitpid(FPid, nullptr, 0);
            FPid = -1;
        }
    }

    pid_t FPid = -1;
    int FOut = -1;
    int FIn = -1;
    std::string FBuffer;
};

std::string ReadBytes(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

// An entry as the file stores it, written out by hand.
std::string Entry(uint16_t Hash, int64_t RowID)
{
    const auto Id = static_cast<uint64_t>(RowID);
    std::string E;
    E += static_cast<char>(Hash & 0xFF);
    E += static_cast<char>(Hash >> 8);
    for (int i = 0; i < 8; ++i)
        E += static_cast<char>((Id >> (8 * i)) & 0xFF);
    return E;
}

const std::string kFree(10, '\0');

double MsSince(Clock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

class LockingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string Pattern = (fs::temp_directory_path() / "bry-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(Pattern.data()), nullptr);
        Dir = Pattern;
        LockName = Dir + "/data.lock";
    }
    void TearDown() override
    {
        std::error_code Ignored;
        fs::remove_all(Dir, Ignored);
    }

    // A helper with the lock file named and a short Timeout.
    std::unique_ptr<THelper> Other(int Timeout = 100)
    {
        auto H = std::make_unique<THelper>();
        EXPECT_EQ(H->Ask("file " + LockName), "ok");
        EXPECT_EQ(H->Ask("timeout " + std::to_string(Timeout)), "ok");
        return H;
    }

    std::string Dir;
    std::string LockName;
};

TEST(LockingKeyHash, FollowsTheFileFormat)
{
    // h := ((h * 2) xor h xor c) and 65535, worked out by hand.
    EXPECT_EQ(TLocking::KeyHash("a"), 0x61);
    EXPECT_EQ(TLocking::KeyHash("ab"), 193);              // (194 ^ 97) ^ 98
    EXPECT_EQ(TLocking::KeyHash("zaznamy_poplatkov"), 61039);   // wraps at 16 bits
    EXPECT_EQ(TLocking::KeyHash("\xC8\xED"), 0x1B5);   // (400 ^ 200) ^ 237: bytes unsigned
}

TEST_F(LockingTest, StoredEntriesByteForByte)
{
    TLocking L;
    L.SetFileName(LockName);
    EXPECT_FALSE(L.Opened());
    ASSERT_EQ(L.LockRow("byt", 5), 1);
    EXPECT_TRUE(L.Opened());
    ASSERT_EQ(L.LockRow("osoba", 0x123456789ALL), 1);
    ASSERT_EQ(L.LockTable("sluzba"), 1);
    ASSERT_EQ(L.LockRow("ucet", -2), 1);
    const uint16_t Byt = TLocking::KeyHash("byt");
    const uint16_t Osoba = TLocking::KeyHash("osoba");
    const uint16_t Sluzba = TLocking::KeyHash("sluzba");
    const uint16_t Ucet = TLocking::KeyHash("ucet");
    EXPECT_EQ(ReadBytes(LockName), "lock" + Entry(Byt, 5) + Entry(Osoba, 0x123456789ALL)
                                       + Entry(Sluzba, -1) + Entry(Ucet, -2));
    EXPECT_EQ(Entry(Sluzba, -1).substr(2), std::string(8, '\xFF'));

    // Released entries are zeroed and the first free one is taken next.
    ASSERT_EQ(L.UnlockRow("osoba", 0x123456789ALL), 1);
    ASSERT_EQ(L.UnlockRow("byt", 5), 1);
    EXPECT_EQ(ReadBytes(LockName), "lock" + kFree + kFree + Entry(Sluzba, -1) + Entry(Ucet, -2));
    ASSERT_EQ(L.LockRow("byt", 7), 1);
    EXPECT_EQ(ReadBytes(LockName), "lock" + Entry(Byt, 7) + kFree + Entry(Sluzba, -1) + Entry(Ucet, -2));

    // Closing drops the locks but never removes the file or its entries.
    EXPECT_TRUE(L.Close());
    EXPECT_FALSE(L.Opened());
    EXPECT_TRUE(L.Close());
    EXPECT_EQ(ReadBytes(LockName), "lock" + Entry(Byt, 7) + kFree + Entry(Sluzba, -1) + Entry(Ucet, -2));
}

TEST_F(LockingTest, SignatureOnlyForAShortFile)
{
    struct TCase {
        std::string Before;
        std::string After;
    } Cases[] = {
        {"", "lock"},
        {"lo", "lock"},
        {"LOCK" + kFree, "LOCK" + kFree},   // long enough: left as it is
    };
    for (const auto &C : Cases) {
        {
            std::ofstream Out(LockName, std::ios::binary | std::ios::trunc);
            Out << C.Before;
        }
        TLocking L;
        L.SetFileName(LockName);
        EXPECT_EQ(L.LockDatabase(), 1);
        EXPECT_EQ(ReadBytes(LockName), C.After) << C.Before.size();
    }
    // A missing file is created.
    fs::remove(LockName);
    TLocking L;
    L.SetFileName(LockName);
    EXPECT_EQ(L.UnlockRow("byt", 1), 2);
    EXPECT_EQ(ReadBytes(LockName), "lock");
}

TEST_F(LockingTest, TwoProgramsShareRowsAndTables)
{
    auto First = Other();
    ASSERT_EQ(First->Code("lockrow byt 5"), 1);

    TLocking Second;
    Second.SetFileName(LockName);
    EXPECT_EQ(Second.LockRow("byt", 5), 0);
    EXPECT_EQ(Second.LockRow("byt", 6), 1);
    EXPECT_EQ(Second.LockTable("byt"), 0);
    EXPECT_EQ(Second.LockRow("osoba", 5), 1);
    // A release must first drop one's own lock: somebody else's cannot go.
    EXPECT_EQ(Second.UnlockRow("byt", 5), 0);
    EXPECT_EQ(Second.UnlockRow("byt", 9), 2);
    EXPECT_EQ(First->Code("lockrow byt 6"), 0);
    EXPECT_EQ(First->Code("locktable osoba"), 0);

    ASSERT_EQ(First->Code("unlockrow byt 5"), 1);
    EXPECT_EQ(Second.LockRow("byt", 5), 1);
    ASSERT_EQ(Second.UnlockRow("byt", 5), 1);
    ASSERT_EQ(Second.UnlockRow("byt", 6), 1);
    EXPECT_EQ(Second.LockTable("byt"), 1);
    EXPECT_EQ(First->Code("lockrow byt 5"), 0);
    EXPECT_EQ(First->Code("locktable byt"), 0);
    EXPECT_EQ(First->Code("lockrow osoba 6"), 1);
}

TEST_F(LockingTest, TableLockKeepsRowsOut)
{
    auto First = Other();
    ASSERT_EQ(First->Code("locktable byt"), 1);
    TLocking Second;
    Second.SetFileName(LockName);
    EXPECT_EQ(Second.LockRow("byt", 5), 0);
    EXPECT_EQ(Second.LockRow("byt", -1), 0);   // the same as the table
    EXPECT_EQ(Second.LockTable("byt"), 0);
    EXPECT_EQ(Second.LockRow("osoba", 5), 1);
    EXPECT_EQ(Second.UnlockTable("byt"), 0);
    EXPECT_EQ(First->Code("unlocktable byt"), 1);
    EXPECT_EQ(First->Code("unlocktable byt"), 2);
    EXPECT_EQ(Second.LockRow("byt", 5), 1);
}

TEST_F(LockingTest, KilledHoldersLockIsTakenOverAtOnce)
{
    auto First = Other();
    ASSERT_EQ(First->Code("lockrow byt 5"), 1);
    ASSERT_EQ(First->Code("locktable osoba"), 1);
    First->Kill();

    TLocking Second;
    Second.SetFileName(LockName);
    Second.Timeout = 1000;
    const auto Start = Clock::now();
    EXPECT_EQ(Second.LockRow("byt", 5), 1);
    EXPECT_EQ(Second.LockRow("osoba", 3), 1);
    EXPECT_LT(MsSince(Start), 500);
    // The stale entries were overwritten in place.
    EXPECT_EQ(ReadBytes(LockName),
              "lock" + Entry(TLocking::KeyHash("byt"), 5) + Entry(TLocking::KeyHash("osoba"), 3));
}

TEST_F(LockingTest, StaleEntryDoesNotHideALiveOne)
{
    // Slot 0: row 6 of a program that died; slot 1: row 5 of a live one.
    auto Dead = Other();
    auto Live = Other();
    ASSERT_EQ(Dead->Code("lockrow byt 6"), 1);
    ASSERT_EQ(Live->Code("lockrow byt 5"), 1);
    Dead->Kill();

    TLocking L;
    L.SetFileName(LockName);
    EXPECT_EQ(L.LockTable("byt"), 0);
    EXPECT_EQ(L.LockRow("byt", 6), 1);   // the stale entry is free to take
    ASSERT_EQ(L.UnlockRow("byt", 6), 1);
    ASSERT_EQ(Live->Code("unlockrow byt 5"), 1);
    EXPECT_EQ(L.LockTable("byt"), 1);
}

TEST_F(LockingTest, OneProgramConflictsWithItself)
{
    TLocking A, B;
    A.SetFileName(LockName);
    B.SetFileName(LockName);
    ASSERT_EQ(A.LockRow("byt", 5), 1);
    EXPECT_EQ(A.LockRow("byt", 5), 0);   // the holder may not write under its own lock
    EXPECT_EQ(A.LockTable("byt"), 0);
    EXPECT_EQ(B.LockRow("byt", 5), 0);   // a second object is a second user
    EXPECT_EQ(B.LockTable("byt"), 0);
    EXPECT_EQ(B.UnlockRow("byt", 5), 0);
    ASSERT_EQ(A.UnlockRow("byt", 5), 1);
    EXPECT_EQ(A.UnlockRow("byt", 5), 2);
    EXPECT_EQ(B.LockRow("byt", 5), 1);
    EXPECT_EQ(A.LockRow("byt", 5), 0);
    EXPECT_TRUE(B.Close());
    EXPECT_EQ(A.LockRow("byt", 5), 1);

    // The same in another program: the second request of row 5 is refused.
    auto H = Other();
    EXPECT_EQ(H->Code("lockrow byt 8"), 1);
    EXPECT_EQ(H->Code("lockrow byt 8"), 0);
    EXPECT_EQ(H->Code("unlockrow byt 8"), 1);
}

TEST_F(LockingTest, DatabaseLockAndEntriesDoNotMerge)
{
    TLocking L;
    L.SetFileName(LockName);
    L.Timeout = 10;
    ASSERT_EQ(L.LockRow("byt", 5), 1);
    EXPECT_EQ(L.LockDatabase(), 0);   // over this object's own entry
    ASSERT_EQ(L.UnlockRow("byt", 5), 1);
    EXPECT_EQ(L.UnlockDatabase(), 0);   // not held
    ASSERT_EQ(L.LockDatabase(), 1);
    EXPECT_EQ(L.LockDatabase(), 0);
    EXPECT_EQ(L.LockRow("byt", 5), 4);   // its header lies in the database range
    EXPECT_EQ(L.UnlockRow("byt", 5), 4);

    // The failed requests left the whole range locked.
    auto H = Other(10);
    EXPECT_EQ(H->Code("lockrow byt 5"), 4);
    EXPECT_EQ(H->Code("lockrow osoba 1000000"), 4);
    EXPECT_EQ(H->Code("lockdb"), 0);
    ASSERT_EQ(L.UnlockDatabase(), 1);
    EXPECT_EQ(L.UnlockDatabase(), 0);

    EXPECT_EQ(H->Code("lockrow byt 5"), 1);
    EXPECT_EQ(L.LockDatabase(), 0);   // somebody's entry lies in the range
    EXPECT_EQ(H->Code("unlockrow byt 5"), 1);
    EXPECT_EQ(H->Code("lockdb"), 1);
    EXPECT_EQ(L.LockRow("byt", 6), 4);
    EXPECT_EQ(L.LockDatabase(), 0);
    EXPECT_EQ(H->Ask("close"), "ok");
    EXPECT_EQ(L.LockDatabase(), 1);
}

TEST_F(LockingTest, BusyHeaderIsRetriedOnSchedule)
{
    auto H = Other();
    ASSERT_EQ(H->Code("lockrow byt 1"), 1);   // creates the file
    ASSERT_EQ(H->Code("hold 0 4"), 1);        // the header, as a writer holds it

    // Waits of 1, 2, 4, 7, 11, 17, 26, 40 ms while the total is below Timeout.
    struct TCase {
        int32_t Timeout;
        std::vector<int64_t> Waits;
    } Cases[] = {
        {0, {}},
        {1, {1}},
        {3, {1, 2}},
        {4, {1, 2, 4}},
        {14, {1, 2, 4, 7}},
        {15, {1, 2, 4, 7, 11}},
        {100, {1, 2, 4, 7, 11, 17, 26, 40}},
        {109, {1, 2, 4, 7, 11, 17, 26, 40, 61}},
    };
    TLocking L;
    L.SetFileName(LockName);
    std::vector<int64_t> Waits;
    L.OnWait = [&](TLocking *Sender, int64_t Wait) {
        EXPECT_EQ(Sender, &L);
        Waits.push_back(Wait);
    };
    for (const auto &C : Cases) {
        L.Timeout = C.Timeout;
        double Total = 0;
        for (int64_t W : C.Waits)
            Total += W;
        Waits.clear();
        auto Start = Clock::now();
        EXPECT_EQ(L.LockRow("byt", 2), 4) << C.Timeout;
        EXPECT_GE(MsSince(Start), Total) << C.Timeout;
        EXPECT_EQ(Waits, C.Waits) << C.Timeout;

        Waits.clear();
        Start = Clock::now();
        EXPECT_EQ(L.LockDatabase(), 0) << C.Timeout;
        EXPECT_GE(MsSince(Start), Total) << C.Timeout;
        EXPECT_EQ(Waits, C.Waits) << C.Timeout;
    }
    L.OnWait = nullptr;

    // A header that comes free during the waits is taken.
    L.Timeout = 1000;
    ASSERT_EQ(H->Code("hold 0 4 30"), 1);
    const auto Start = Clock::now();
    EXPECT_EQ(L.LockRow("byt", 2), 1);
    EXPECT_LT(MsSince(Start), 900);
}

TEST_F(LockingTest, MisuseAndFileErrors)
{
    ASSERT_EQ(::close(::open((Dir + "/plain").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    ASSERT_TRUE(fs::create_directory(Dir + "/sub.lock"));
    const std::string Broken[] = {"", Dir + "/plain/data.lock", Dir + "/missing/data.lock", Dir + "/sub.lock"};
    for (const auto &Name : Broken) {
        TLocking L;
        L.SetFileName(Name);
        EXPECT_EQ(L.LockRow("byt", 5), 3) << Name;
        EXPECT_EQ(L.UnlockRow("byt", 5), 3) << Name;
        EXPECT_EQ(L.LockTable("byt"), 3) << Name;
        EXPECT_EQ(L.UnlockTable("byt"), 3) << Name;
        EXPECT_EQ(L.LockRow("", 5), 3) << Name;
        EXPECT_EQ(L.LockDatabase(), 3) << Name;
        EXPECT_EQ(L.UnlockDatabase(), 3) << Name;
        EXPECT_EQ(L.EnterPresence(), 3) << Name;
        EXPECT_EQ(L.OthersPresent(), 3) << Name;
        EXPECT_FALSE(L.Opened());
        EXPECT_TRUE(L.Close());
    }

    TLocking L;
    L.SetFileName(LockName);
    EXPECT_EQ(L.LockRow("", 5), 2);
    EXPECT_EQ(L.LockTable(""), 2);
    EXPECT_EQ(L.UnlockTable(""), 2);
    EXPECT_EQ(L.UnlockRow("byt", 5), 2);
    EXPECT_EQ(L.UnlockTable("byt"), 2);
    ASSERT_EQ(L.LockRow("byt", 5), 1);
    EXPECT_EQ(L.UnlockTable("byt"), 0);   // recorded, but as a row
    EXPECT_EQ(L.UnlockRow("byt", 6), 2);

    // Renaming the object closes it and drops its locks.
    L.SetFileName(Dir + "/other.lock");
    EXPECT_FALSE(L.Opened());
    TLocking M;
    M.SetFileName(LockName);
    EXPECT_EQ(M.LockRow("byt", 5), 1);
}

TEST_F(LockingTest, UnwritableLockFile)
{
    std::ofstream(LockName) << "lock";
    ASSERT_EQ(::chmod(LockName.c_str(), 0444), 0);
    if (::geteuid() != 0) {
        TLocking L;
        L.SetFileName(LockName);
        EXPECT_EQ(L.LockRow("byt", 5), 3);
        return;
    }
    // Root may write any file: ask as somebody else.
    ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
    THelper Nobody({}, 65534);
    ASSERT_EQ(Nobody.Ask("file " + LockName), "ok");
    EXPECT_EQ(Nobody.Code("lockrow byt 5"), 3);
    EXPECT_EQ(Nobody.Code("present"), 3);
}

TEST_F(LockingTest, TableNamesDifferingInCase)
{
    // The object hashes the bytes it is given: names differing in case are
    // different keys...
    EXPECT_NE(TLocking::KeyHash("Byt"), TLocking::KeyHash("byt"));
    auto H = Other();
    ASSERT_EQ(H->Code("lockrow byt 5"), 1);
    TLocking L;
    L.SetFileName(LockName);
    EXPECT_EQ(L.LockRow("Byt", 5), 1);
    EXPECT_EQ(L.UnlockRow("BYT", 5), 2);
    ASSERT_EQ(L.UnlockRow("Byt", 5), 1);
    // ...and the database lower-cases ASCII letters before it asks, which
    // makes them one lock for every user.
    EXPECT_EQ(L.LockRow(AsciiLowerCase("BYT"), 5), 0);
    EXPECT_EQ(L.LockTable(AsciiLowerCase("Byt")), 0);
    EXPECT_EQ(H->Code("lockrow " + AsciiLowerCase("OsOba") + " 1"), 1);
    EXPECT_EQ(L.LockRow(AsciiLowerCase("OSOBA"), 1), 0);
}

TEST_F(LockingTest, WindowsNameReachesTheFileSystemAsUtf8)
{
    const std::string Name = Dir + "/" + "účty.lock"_cp;
    TLocking L;
    L.SetFileName(Name);
    ASSERT_EQ(L.LockRow("byt", 5), 1);
    EXPECT_TRUE(fs::exists(Dir + "/účty.lock"));
    EXPECT_EQ(L.FileName(), Name);
    THelper H;
    ASSERT_EQ(H.Ask("file " + Name), "ok");
    EXPECT_EQ(H.Code("lockrow byt 5"), 0);
    EXPECT_EQ(H.Code("lockrow byt 6"), 1);
}

TEST_F(LockingTest, ReplacedLockFileIsAnError)
{
    TLocking L;
    L.SetFileName(LockName);
    ASSERT_EQ(L.LockRow("byt", 5), 1);
    ASSERT_EQ(L.EnterPresence(), 1);

    // Another lock file put in its place: the other users now meet there.
    const std::string Fresh = Dir + "/fresh";
    std::ofstream(Fresh) << "lock";
    ASSERT_EQ(::rename(Fresh.c_str(), LockName.c_str()), 0);
    EXPECT_EQ(L.LockRow("byt", 6), 3);
    EXPECT_EQ(L.UnlockRow("byt", 5), 3);
    EXPECT_EQ(L.LockDatabase(), 3);
    EXPECT_EQ(L.OthersPresent(), 3);
    EXPECT_TRUE(L.Opened());

    // Deleted while another program holds a lock in it.
    auto H = Other();
    ASSERT_EQ(H->Code("lockrow byt 5"), 1);
    ASSERT_TRUE(fs::remove(LockName));
    EXPECT_EQ(H->Code("lockrow byt 6"), 3);
    EXPECT_EQ(H->Code("unlockrow byt 5"), 3);
    TLocking Newcomer;
    Newcomer.SetFileName(LockName);
    EXPECT_EQ(Newcomer.LockRow("byt", 5), 1);   // a new file knows nothing of the old locks
    EXPECT_EQ(H->Code("lockrow byt 7"), 3);

    // Opening afresh finds the file that is there now.
    L.SetFileName(LockName);
    EXPECT_EQ(L.LockRow("byt", 5), 0);
    EXPECT_EQ(L.LockRow("byt", 6), 1);
}

TEST_F(LockingTest, PresenceSeenFromAnotherProgram)
{
    TLocking L;
    L.SetFileName(LockName);
    EXPECT_EQ(L.OthersPresent(), 0);
    EXPECT_EQ(L.LeavePresence(), 2);
    ASSERT_EQ(L.EnterPresence(), 1);
    EXPECT_EQ(L.OthersPresent(), 0);   // oneself does not count

    auto H = Other();
    EXPECT_EQ(H->Code("present"), 1);
    ASSERT_EQ(H->Code("enter"), 1);
    EXPECT_EQ(L.OthersPresent(), 1);
    EXPECT_EQ(L.ClaimPresence(), 0);
    // The byte lies outside the database range.
    EXPECT_EQ(L.LockDatabase(), 1);
    EXPECT_EQ(L.UnlockDatabase(), 1);
    ASSERT_EQ(H->Code("leave"), 1);
    EXPECT_EQ(H->Code("leave"), 2);
    EXPECT_EQ(L.OthersPresent(), 0);

    // A claim keeps newcomers out until it is given up.
    ASSERT_EQ(L.ClaimPresence(), 1);
    EXPECT_EQ(H->Code("enter"), 0);
    EXPECT_EQ(H->Code("present"), 1);
    ASSERT_EQ(L.EnterPresence(), 1);   // back to shared
    EXPECT_EQ(H->Code("enter"), 1);
    EXPECT_EQ(L.OthersPresent(), 1);

    // A program that ends is gone.
    H->Kill();
    EXPECT_EQ(L.OthersPresent(), 0);

    // A second object of this program counts as somebody else.
    TLocking M;
    M.SetFileName(LockName);
    ASSERT_EQ(M.EnterPresence(), 1);
    EXPECT_EQ(L.OthersPresent(), 1);
    EXPECT_TRUE(M.Close());
    EXPECT_EQ(L.OthersPresent(), 0);
}

// Eight programs lock and unlock at random: rows of three tables, the tables
// themselves and now and then the whole database. Each grant is entered in a
// shared record where any matching grant held at the same time shows.
TEST_F(LockingTest, StressNoDoubleGrants)
{
    constexpr int kPrograms = 8;
    constexpr long kOperations = 10000;
    const std::string Record = Dir + "/record";
    {
        std::ofstream Out(Record, std::ios::binary);
        Out << std::string(4096, '\0');
    }
    const auto Start = Clock::now();
    std::vector<std::unique_ptr<THelper>> Programs;
    for (int i = 0; i < kPrograms; ++i)
        Programs.push_back(std::make_unique<THelper>(std::vector<std::string> {
            "stress", LockName, Record, std::to_string(1000 + i), std::to_string(kOperations)}));

    long Total[6] = {};
    for (auto &P : Programs) {
        std::istringstream In(P->ReadLine(120000));
        long Figures[6] = {-1, -1, -1, -1, -1, -1};
        for (long &F : Figures)
            In >> F;
        EXPECT_EQ(P->Wait(), 0);
        EXPECT_EQ(Figures[0], kOperations);
        for (int k = 0; k < 6; ++k)
            Total[k] += Figures[k];
    }
    const double Seconds = MsSince(Start) / 1000;
    std::cout << "stress: " << kPrograms << " programs, " << Total[0] << " operations, " << Total[1]
              << " grants, " << Total[2] << " conflicts, " << Total[3] << " busy, " << Total[4]
              << " errors, " << Total[5] << " double grants, " << Seconds << " s" << std::endl;
    EXPECT_EQ(Total[5], 0);
    EXPECT_EQ(Total[4], 0);
    EXPECT_GT(Total[1], kPrograms * kOperations / 10);
    EXPECT_GT(Total[2], 0);

    // Everything was released: only free entries are left.
    const std::string Bytes = ReadBytes(LockName);
    ASSERT_GE(Bytes.size(), 4u);
    EXPECT_EQ(Bytes.substr(0, 4), "lock");
    EXPECT_EQ(Bytes.substr(4), std::string(Bytes.size() - 4, '\0'));
    EXPECT_EQ((Bytes.size() - 4) % 10, 0u);
}

} // namespace
