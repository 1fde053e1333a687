#include "app/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace mosswick {
namespace {

// The file's name in its folder: hidden, as it sits in a home directory.
std::string LockFileIn(const std::string& directory) {
    if (directory.empty()) return {};
    return directory + "/." + kSingleInstanceEventName + ".lock";
}

// The home directory of `uid` from the password database, or empty.
std::string HomeDirectoryOf(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir || found->pw_dir[0] != '/') return {};
    return found->pw_dir;
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(const std::string& directory)
    : name_(LockFileIn(directory)) {}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

SingleInstanceLock::Result SingleInstanceLock::Acquire() {
    if (fd_ >= 0) return Result::Acquired;
    if (name_.empty()) return Result::Failed;
    // A copy that is ending removes the file while it holds the lock; the
    // file locked here must still be the one under the name, else try again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Non-blocking and not following links: the folder may be another
        // user's under pkexec, and nothing planted there may hang or
        // redirect this open. Read-only and readable by all: a copy
        // relaunched as root and the user's own copies lock the same file.
        const int fd =
            ::open(name_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0) return Result::Failed;
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return Result::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Result::HeldByAnother : Result::Failed;
        }
        struct stat named {};
        if (::lstat(name_.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            fd_ = fd;
            return Result::Acquired;
        }
        ::close(fd);
    }
    return Result::Failed;
}

void SingleInstanceLock::Release() {
    if (fd_ < 0) return;
    // Removed while still locked, so no other copy can lock it in between.
    ::unlink(name_.c_str());
    ::close(fd_);
    fd_ = -1;
}

uid_t LockOwnerUid() {
    if (::geteuid() == 0) {
        if (const char* invoker = std::getenv("PKEXEC_UID")) {
            char* end = nullptr;
            const unsigned long uid = std::strtoul(invoker, &end, 10);
            if (end != invoker && *end == '\0') return static_cast<uid_t>(uid);
        }
    }
    return ::getuid();
}

bool IsPrivateDirectory(const std::string& path, uid_t uid) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != uid && info.st_uid != 0) return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string LockDirectoryFor(uid_t uid) {
    if (const char* chosen = std::getenv(kLockDirVariable);
        chosen && IsPrivateDirectory(chosen, uid))
        return chosen;
    const std::string home = HomeDirectoryOf(uid);
    return IsPrivateDirectory(home, uid) ? home : std::string();
}

}  // namespace mosswick
