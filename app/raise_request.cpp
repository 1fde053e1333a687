/*
 * Uses a Unix stream socket as a doorbell. The lock holder binds a non-blocking listening socket,
 * a second copy connects and closes at once, and the holder accepts and closes each waiting
 * connection. No bytes are read or written either way.
 */
#include "app/raise_request.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace mosswick {

namespace {

bool AddressOf(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must both fit in sun_path, and an empty path is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string RaiseSocketPath(const std::string& lockName) {
    return lockName.empty() ? std::string() : lockName + ".raise";
}

RaiseListener::~RaiseListener() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

bool RaiseListener::Listen(const std::string& path, uid_t owner, std::string& error) {
    sockaddr_un address;
    if (!AddressOf(path, address)) {
        error = "the socket's path is empty or too long: " + path;
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Only the lock's holder gets here, so a socket at the path is a
    // crashed copy's. The mask keeps the socket closed to everybody until
    // it is handed to its owner.
    ::unlink(path.c_str());
    // With mask 0177 the socket file is created as mode 0600, so only the process's own user can
    // connect until the lchown hands it over.
    const mode_t mask = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Kept before umask runs again, so the error reported is bind's own.
    const int bindError = errno;
    ::umask(mask);
    if (!bound || ::lchown(path.c_str(), owner, static_cast<gid_t>(-1)) != 0 ||
        ::listen(fd, 4) != 0) {
        error = std::strerror(bound ? errno : bindError);
        ::close(fd);
        // The socket file is removed only when bind made it; a failed bind left nothing of this
        // process's at the path.
        if (bound) ::unlink(path.c_str());
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

bool RaiseListener::TakeRequests() {
    bool asked = false;
    for (;;) {
        // The socket is non-blocking, so accept4 fails once the queue is empty and the loop ends;
        // any other failure also ends it.
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) break;
        ::close(client);
        asked = true;
    }
    return asked;
}

bool AskRunningCopyToRaise(const std::string& path) {
    sockaddr_un address;
    if (!AddressOf(path, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int rc;
    // A connect cut short by a signal is tried again; a connect that succeeds is the whole
    // request.
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    ::close(fd);
    return rc == 0;
}

}  // namespace mosswick
