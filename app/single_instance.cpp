#include "app/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace mosswick {

SingleInstanceLock::SingleInstanceLock(uid_t uid, std::string runtimeDir)
    : useFile_(!runtimeDir.empty()) {
    if (useFile_)
        name_ = runtimeDir + "/" + kSingleInstanceEventName + ".lock";
    else
        name_ = std::string(kSingleInstanceEventName) + "/" + std::to_string(uid);
}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

SingleInstanceLock::Result SingleInstanceLock::Acquire() {
    if (fd_ >= 0) return Result::Acquired;
    return useFile_ ? AcquireFile() : AcquireSocket();
}

SingleInstanceLock::Result SingleInstanceLock::AcquireFile() {
    // Read-only and world-readable: a copy relaunched as root and the user's
    // own copies must all be able to open the same file to lock it.
    const int fd = ::open(name_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return Result::Acquired;
    }
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Result::HeldByAnother : Result::Failed;
}

SingleInstanceLock::Result SingleInstanceLock::AcquireSocket() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Result::Failed;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract namespace: a leading NUL, then the name, no terminator.
    const std::size_t length = std::min(name_.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name_.data(), length);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);

    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
        fd_ = fd;
        return Result::Acquired;
    }
    const int error = errno;
    ::close(fd);
    return error == EADDRINUSE ? Result::HeldByAnother : Result::Failed;
}

void SingleInstanceLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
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

std::string RuntimeDirFor(uid_t uid) {
    if (uid == ::getuid()) {
        const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        if (xdg && *xdg == '/') return xdg;
    }
    const std::string dir = "/run/user/" + std::to_string(uid);
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid) return dir;
    return {};
}

}  // namespace mosswick
