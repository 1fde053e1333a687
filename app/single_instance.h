// The single-copy rule: one running copy per user.
//
// The lock is named after the event text. Where the user has a runtime
// directory (XDG_RUNTIME_DIR, or /run/user/UID), it is an flock on a file
// there: only that user's programs can reach it. Elsewhere it is an abstract
// Unix socket named after the event text and the user. Both vanish with the
// last descriptor, so a copy that crashed never leaves the lock behind.
#pragma once

#include <string>
#include <sys/types.h>

namespace mosswick {

inline constexpr const char* kSingleInstanceEventName = "I LOVE TOKYO, Corvane";

class SingleInstanceLock {
public:
    // `runtimeDir` empty: the abstract socket.
    SingleInstanceLock(uid_t uid, std::string runtimeDir);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    enum class Result { Acquired, HeldByAnother, Failed };
    // Acquired: this process holds the lock until Release, its end, or an
    // exec (the descriptor is close-on-exec, so a relaunched copy takes it).
    Result Acquire();
    void Release();

    // The lock file, or the socket's abstract name.
    const std::string& Name() const { return name_; }

private:
    Result AcquireFile();
    Result AcquireSocket();

    bool useFile_;
    std::string name_;
    int fd_ = -1;
};

// The user the lock is named for: the invoking user under pkexec, else the
// real user.
uid_t LockOwnerUid();

// The runtime directory of `uid`: XDG_RUNTIME_DIR for the current user,
// else /run/user/UID when it exists and belongs to that user; empty when
// there is none.
std::string RuntimeDirFor(uid_t uid);

}  // namespace mosswick
