/*
 * Puts new content under an existing name by copying, flushing and renaming, so that the name
 * leads either to the old content or to the complete new one. ReplaceDatabaseFile is the outer
 * layer: it claims the database's lock file, removes SQLite's side files and hands over to
 * ReplaceFileWith, which writes the temporary copy and moves it into place. Names stay in
 * Windows-1250 until SystemName converts them for a system call.
 */
#include "uReplaceFile.h"

#include "uCodec.h"
#include "uFileRoutines.h"
#include "uLocking.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SystemName(const std::string &Name)
{
    return cp1250::ToUtf8(NormalizePath(Name));
}

// Closes a descriptor on every way out.
class TDescriptor
{
public:
    explicit TDescriptor(int Handle) : FHandle(Handle) {}
    ~TDescriptor()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    // A copy would close the same descriptor number twice, the second time perhaps one that has
    // been reused.
    TDescriptor(const TDescriptor &) = delete;
    TDescriptor &operator=(const TDescriptor &) = delete;
    int Get() const { return FHandle; }
    // Lets the caller see an error from close, which the destructor drops. The field is cleared
    // first, so the destructor does not close again; with nothing left to close the result is
    // true.
    bool Close()
    {
        const int Handle = FHandle;
        FHandle = -1;
        return Handle < 0 || ::close(Handle) == 0;
    }

private:
    int FHandle;
};

// One write may take only part of the data: of 65536 bytes it may accept 40960, and the loop then
// goes on with the other 24576. A call interrupted by a signal is repeated.
bool WriteAll(int Handle, const char *Data, ssize_t Size)
{
    while (Size > 0) {
        const ssize_t Written = ::write(Handle, Data, static_cast<size_t>(Size));
        if (Written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Data += Written;
        Size -= Written;
    }
    return true;
}

// Copies Source (nothing when empty) into a new file Target, flushed.
bool WriteCopy(const std::string &Source, const std::string &Target)
{
    // O_EXCL makes the open fail when the name is already taken, so an existing file is not
    // overwritten.
    TDescriptor Out(::open(SystemName(Target).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (Out.Get() < 0)
        return false;
    if (!Source.empty()) {
        TDescriptor In(::open(SystemName(Source).c_str(), O_RDONLY | O_CLOEXEC));
        if (In.Get() < 0)
            return false;
        char Buffer[65536];
        for (;;) {
            const ssize_t Read = ::read(In.Get(), Buffer, sizeof Buffer);
            if (Read < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (Read == 0)
                break;
            if (!WriteAll(Out.Get(), Buffer, Read))
                return false;
        }
    }
    // A copy of a read-only template must still be a database one can write.
    struct stat Info {};
    // 07777 keeps the permission bits and drops the file type; a mode of 0444 becomes 0644.
    if (::fstat(Out.Get(), &Info) == 0)
        ::fchmod(Out.Get(), (Info.st_mode & 07777) | S_IWUSR);
    return ::fsync(Out.Get()) == 0 && Out.Close();
}

} // namespace

bool SyncFile(const std::string &Name)
{
    TDescriptor Handle(::open(SystemName(Name).c_str(), O_RDONLY | O_CLOEXEC));
    return Handle.Get() >= 0 && ::fsync(Handle.Get()) == 0;
}

bool SyncDirectory(const std::string &Dir)
{
    const std::string Name = Dir.empty() ? std::string(".") : ExcludeBackslashes(Dir);
    TDescriptor Handle(::open(SystemName(Name.empty() ? "/" : Name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return Handle.Get() >= 0 && ::fsync(Handle.Get()) == 0;
}

std::string TemporaryNameBeside(const std::string &Target)
{
    return UniqueFileName(Target, "", "000");
}

bool MoveIntoPlace(const std::string &Temporary, const std::string &Target)
{
    // A rename works only within one file system, which is why the temporary name lies beside the
    // target.
    if (::rename(SystemName(Temporary).c_str(), SystemName(Target).c_str()) != 0)
        return false;
    // Makes the rename itself durable. Its result is not passed on, because by now the target has
    // already been replaced.
    SyncDirectory(ExtractDir(Target));
    return true;
}

bool ReplaceFileWith(const std::string &Target, const std::string &Source)
{
    const std::string Temporary = TemporaryNameBeside(Target);
    if (WriteCopy(Source, Temporary) && MoveIntoPlace(Temporary, Target))
        return true;
    ::unlink(SystemName(Temporary).c_str());
    return false;
}

TExclusiveDatabaseUse::TExclusiveDatabaseUse(const std::string &DatabaseFile)
    : FLocking(std::make_unique<TLocking>())
{
    // For "program.bry" this is "program.lock" in the same directory.
    FLocking->SetFileName(ChangeExt(DatabaseFile, "lock"));
    FClaimed = FLocking->ClaimPresence() == TLocking::lrDone;
}

TExclusiveDatabaseUse::~TExclusiveDatabaseUse()
{
    if (FClaimed)
        FLocking->LeavePresence();
    FLocking->Close();
}

bool ReplaceDatabaseFile(const std::string &Target, const std::string &Source)
{
    if (!FileExists(Target))
        return ReplaceFileWith(Target, Source);
    // Lives until the function returns, so the claim is given up only after the replacement below
    // has finished.
    TExclusiveDatabaseUse Use(Target);
    if (!Use.Claimed())
        return false;
    // Left by a program that ended in the middle of a write to the old file.
    for (const char *Suffix : {"-journal", "-wal", "-shm"}) {
        // Done before the rename: if a side file cannot be deleted, the old database file stays in
        // place.
        const std::string Side = Target + Suffix;
        if (FileExists(Side) && !ForceDeleteFile(Side))
            return false;
    }
    return ReplaceFileWith(Target, Source);
}
