// Putting a new file in the place of an old one without a moment where
// neither holds the data: the new content is written under a temporary name
// beside the target, flushed to disk, and renamed over the target in one
// step. A database that another program has open is never replaced (its
// later writes would go into a file nobody sees any more).
//
// Names are Windows-1250.
#pragma once

#include <memory>
#include <string>

class TLocking;

// Flushes a file's (a directory's) content to disk.
bool SyncFile(const std::string &Name);
bool SyncDirectory(const std::string &Dir);

// A free temporary name beside Target (Target + "001", "002", ...).
std::string TemporaryNameBeside(const std::string &Target);

// Writes a copy of Source (an empty file when Source is empty) to a
// temporary name beside Target, flushes it, makes it writable for its owner
// and renames it over Target. The temporary file never outlives a failure.
bool ReplaceFileWith(const std::string &Target, const std::string &Source);
// Renames the finished, flushed file Temporary over Target.
bool MoveIntoPlace(const std::string &Temporary, const std::string &Target);

// Holds the presence of a database exclusively, so that no program has it
// open (nor opens it) while it is being replaced. Claimed() is false when
// somebody has it open or its lock file cannot be used.
class TExclusiveDatabaseUse
{
public:
    explicit TExclusiveDatabaseUse(const std::string &DatabaseFile);
    ~TExclusiveDatabaseUse();
    TExclusiveDatabaseUse(const TExclusiveDatabaseUse &) = delete;
    TExclusiveDatabaseUse &operator=(const TExclusiveDatabaseUse &) = delete;

    bool Claimed() const { return FClaimed; }

private:
    std::unique_ptr<TLocking> FLocking;
    bool FClaimed = false;
};

// Replaces the database Target by a copy of Source (an empty file when
// Source is empty), refusing while another program has Target open. The
// journal of the old file is removed with it, so it can never be played
// back into the new one.
bool ReplaceDatabaseFile(const std::string &Target, const std::string &Source);
