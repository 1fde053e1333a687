#include "platform/change_journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <sstream>
#include <vector>

#include "common/fd_io.h"
#include "platform/change_journal_codec.h"

namespace mosswick {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
}

int OwnedFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

std::string Mode(mode_t mode) {
    std::ostringstream text;
    text << std::oct << (mode & 07777);
    return "0" + text.str();
}

std::string Owner(uid_t uid) { return "user " + std::to_string(uid); }

// Whom a folder on the way to the journal may belong to: root, whose
// folders hold everyone's, or the effective user. The journal's own folder
// and files must be the effective user's.
bool TrustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

std::string NotTrusted(const std::string& path, const struct stat& st, bool own) {
    const uid_t euid = ::geteuid();
    if (own ? st.st_uid != euid : !TrustedOwner(st.st_uid))
        return path + " belongs to " + Owner(st.st_uid) + ", not to " +
               (euid == 0 ? std::string("root") : Owner(euid));
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // In a sticky folder others may add entries but not rename or remove
    // ours, and the next step checks the entry itself.
    if (othersWrite && (own || (st.st_mode & S_ISVTX) == 0))
        return "others may write to " + path + " (mode " + Mode(st.st_mode) + ")";
    return {};
}

// Splits an absolute path into its names; false for a relative one or one
// that climbs with "..".
bool PathNames(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    if (path.empty() || path[0] != '/') return false;
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(at, end - at);
        if (name == "..") return false;
        if (!name.empty() && name != ".") names.push_back(name);
        at = end + 1;
    }
    return true;
}

// Opens folder `name` in `parent` without following a link; EPERM (with
// `why`) when it is one.
int OpenFolderAt(int parent, const std::string& name, const std::string& path, bool last,
                 OwnedFd& out, std::string& why) {
    // The journal's own folder is flushed after a rename, which takes a
    // descriptor opened for reading; the others are only passed through.
    const int access = last ? O_RDONLY : O_PATH;
    const int fd = ::openat(parent, name.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        out = OwnedFd(fd);
        return 0;
    }
    const int rc = errno;
    struct stat st {};
    if ((rc == ELOOP || rc == ENOTDIR) &&
        ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        why = path + " is a symbolic link";
        return EPERM;
    }
    return rc;
}

// Checks and opens regular file `name` in `folder` for reading.
int OpenOwnFile(int folder, const std::string& name, const std::string& path, OwnedFd& out,
                struct stat& st, std::string& why) {
    // O_NONBLOCK: a FIFO put here must not hang the open.
    const int fd =
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int rc = errno;
        if (rc == ELOOP) {
            why = path + " is a symbolic link";
            return EPERM;
        }
        return rc;
    }
    out = OwnedFd(fd);
    if (::fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) {
        why = path + " is not a regular file";
        return EPERM;
    }
    if (std::string problem = NotTrusted(path, st, true); !problem.empty()) {
        why = problem;
        return EPERM;
    }
    // Another name for the same file could be anywhere, and could change it.
    if (st.st_nlink != 1) {
        why = path + " has " + std::to_string(st.st_nlink) + " names (hard links)";
        return EPERM;
    }
    return 0;
}

int ReadCapped(int fd, const std::string& path, const struct stat& st, std::string& text,
               std::string& why) {
    const auto tooLarge = [&](std::uint64_t size) {
        why = path + " has " + std::to_string(size) + " bytes, more than the " +
              std::to_string(kJournalMaxBytes) + " a drive's journal may have";
        return EFBIG;
    };
    if (static_cast<std::uint64_t>(st.st_size) > kJournalMaxBytes)
        return tooLarge(static_cast<std::uint64_t>(st.st_size));
    // One byte more than allowed tells a file that grew since its size was
    // taken from one that did not.
    std::vector<std::byte> buffer(kJournalMaxBytes + 1);
    std::size_t done = 0;
    if (int rc = ReadFully(fd, 0, buffer, done); rc != 0) return rc;
    if (done > kJournalMaxBytes) return tooLarge(done);
    text.assign(reinterpret_cast<const char*>(buffer.data()), done);
    return 0;
}

// A temporary file a crash left in the folder is removed, whatever it is
// (a link is removed itself, never what it points at); a folder there is
// not ours to remove.
int RemoveLeftover(int folder, const std::string& name, const std::string& path, std::string& why) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) {
        why = path + " is a folder";
        return EEXIST;
    }
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return errno;
    return 0;
}

int WriteNewFile(int folder, const std::string& name, const std::string& text) {
    const int fd = ::openat(folder, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    const OwnedFd file(fd);
    // The umask may have taken bits away; it may not have added any.
    if (::fchmod(fd, 0600) != 0) return errno;
    if (int rc = WriteFully(fd, 0, std::as_bytes(std::span(text.data(), text.size()))); rc != 0)
        return rc;
    if (::fsync(fd) != 0) return errno;
    return 0;
}

}  // namespace

int OpenPrivateFolder(const std::string& path, bool create, OwnedFd& out, std::string& why) {
    why.clear();
    std::vector<std::string> names;
    if (!PathNames(path, names)) {
        why = path + " is not an absolute path without \"..\"";
        return EPERM;
    }
    OwnedFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) return errno;
    std::string reached = "/";
    for (std::size_t i = 0;; ++i) {
        const bool last = i + 1 >= names.size();
        struct stat st {};
        if (::fstat(folder.Get(), &st) != 0) return errno;
        if (std::string problem = NotTrusted(reached, st, i == names.size()); !problem.empty()) {
            why = problem;
            return EPERM;
        }
        if (i == names.size()) break;
        reached = (reached == "/" ? "" : reached) + "/" + names[i];
        OwnedFd next;
        int rc = OpenFolderAt(folder.Get(), names[i], reached, last, next, why);
        if (rc == ENOENT && create) {
            if (::mkdirat(folder.Get(), names[i].c_str(), 0700) != 0 && errno != EEXIST)
                return errno;
            rc = OpenFolderAt(folder.Get(), names[i], reached, last, next, why);
        }
        if (rc != 0) return rc;
        folder = std::move(next);
    }
    out = std::move(folder);
    return 0;
}

std::string JournalPath(const std::string& folder, const std::string& key) {
    return folder + "/" + key + ".json";
}

int LoadJournal(const std::string& folder, const std::string& key, DriveJournal& out,
                std::string& why) {
    out = DriveJournal{};
    OwnedFd dir;
    if (int rc = OpenPrivateFolder(folder, false, dir, why); rc != 0) return rc;
    const std::string path = JournalPath(folder, key);
    OwnedFd file;
    struct stat st {};
    if (int rc = OpenOwnFile(dir.Get(), key + ".json", path, file, st, why); rc != 0) return rc;
    std::string text;
    if (int rc = ReadCapped(file.Get(), path, st, text, why); rc != 0) return rc;
    std::string problem;
    if (int rc = DecodeJournal(text, out, problem); rc != 0) {
        why = path + " is damaged: " + problem;
        return rc;
    }
    if (out.identity != key) {
        why = path + " is damaged: it is the journal of drive " + out.identity;
        out = DriveJournal{};
        return EBADMSG;
    }
    return 0;
}

int SaveJournal(const std::string& folder, const std::string& key, const DriveJournal& journal,
                std::string& why) {
    OwnedFd dir;
    if (int rc = OpenPrivateFolder(folder, true, dir, why); rc != 0) return rc;
    const std::string name = key + ".json";
    const std::string temporary = name + ".new";
    if (journal.changes.empty()) {
        if (::unlinkat(dir.Get(), name.c_str(), 0) != 0 && errno != ENOENT) return errno;
        return ::fsync(dir.Get()) == 0 ? 0 : errno;
    }
    const std::string text = EncodeJournal(journal);
    if (text.size() > kJournalMaxBytes) {
        why = "the record would have " + std::to_string(text.size()) + " bytes, more than the " +
              std::to_string(kJournalMaxBytes) + " a drive's journal may have";
        return EFBIG;
    }
    if (int rc = RemoveLeftover(dir.Get(), temporary, folder + "/" + temporary, why); rc != 0)
        return rc;
    int rc = WriteNewFile(dir.Get(), temporary, text);
    if (rc == 0 && ::renameat(dir.Get(), temporary.c_str(), dir.Get(), name.c_str()) != 0)
        rc = errno;
    if (rc != 0) {
        ::unlinkat(dir.Get(), temporary.c_str(), 0);
        return rc;
    }
    // The rename is only lasting once the folder is on the medium too.
    return ::fsync(dir.Get()) == 0 ? 0 : errno;
}

}  // namespace mosswick
