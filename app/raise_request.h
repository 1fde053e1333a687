// A second copy asks the running one to show its window.
//
// The running copy listens on a socket beside its single-copy lock, in the
// same private folder (single_instance.h), owned by the lock's user so that
// a copy of that user reaches a copy that runs as root through pkexec. A
// request is one connection; whatever it carries is ignored, so nothing
// read from it can do more than bring the window to the front.
#pragma once

#include <string>
#include <sys/types.h>

namespace mosswick {

// The socket of the copy that holds the lock file `lockName`.
std::string RaiseSocketPath(const std::string& lockName);

class RaiseListener {
public:
    RaiseListener() = default;
    ~RaiseListener();
    RaiseListener(const RaiseListener&) = delete;
    RaiseListener& operator=(const RaiseListener&) = delete;

    // Listens at `path` (a socket left by a crashed copy is replaced: the
    // caller holds the lock), the socket owned by `owner` and only open to
    // it. False with `error` set when it cannot.
    bool Listen(const std::string& path, uid_t owner, std::string& error);
    // The descriptor to watch for readability; -1 when not listening.
    int Fd() const { return fd_; }
    // Takes every request waiting; true when there was one.
    bool TakeRequests();

private:
    int fd_ = -1;
    std::string path_;
};

// Asks the copy listening at `path` to show its window; false when none
// answers (no copy listens, or the socket is not its).
bool AskRunningCopyToRaise(const std::string& path);

}  // namespace mosswick
