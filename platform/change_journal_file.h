// The journal's folder and files. Mosswick runs as root, so nothing on the
// way to a journal may be something another user could have prepared: the
// folders are opened one at a time from "/", never through a link, and
// each is checked on its descriptor; a file is opened beside them the same
// way and must be the effective user's own.
#pragma once

#include <string>

#include "platform/change_journal.h"

namespace mosswick {

// A descriptor that is closed with its owner.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.Release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd();
    int Get() const { return fd_; }
    int Release();

private:
    int fd_ = -1;
};

// Opens the folder `path` (absolute) from "/", one folder at a time and
// never through a link. Each folder on the way must be owned by root or
// by the effective user and writable by nobody else, except a sticky one
// such as /tmp (others may add entries there but not move ours); `path`
// itself must be the effective user's own and writable by nobody else.
// With `create`, missing folders are made, private (0700). 0, or EPERM with
// `why` when a folder fails the check, or the failing step's errno.
int OpenPrivateFolder(const std::string& path, bool create, OwnedFd& out, std::string& why);

// Where a drive's journal is: FOLDER/KEY.json (for messages).
std::string JournalPath(const std::string& folder, const std::string& key);

// Reads the drive's journal from `folder`: the file is opened without
// following a link and must be a regular file of the effective user's,
// writable by nobody else and of at most kJournalMaxBytes, which is all
// that is read. ENOENT when the drive has no journal (or the folder is not
// there yet); EPERM for a file or folder that fails the checks, EFBIG for
// one that is too large, EBADMSG for a damaged one, or a belonging to
// another drive; `why` says which.
int LoadJournal(const std::string& folder, const std::string& key, DriveJournal& out,
                std::string& why);

// Replaces the file as a whole: written to FOLDER/KEY.json.new (created
// new, never through a link; one a crash left is removed first), flushed,
// renamed over KEY.json, then the folder is flushed. The folders are made
// first where missing. A journal without changes removes the file. EFBIG
// when the encoded journal is over kJournalMaxBytes (see FitJournal).
int SaveJournal(const std::string& folder, const std::string& key, const DriveJournal& journal,
                std::string& why);

}  // namespace mosswick
