// The single-copy rule: one running copy per user.
//
// The lock is an flock on a file named after the event text, in a folder
// where only that user (and root) can create files: the user's home
// directory as the password database gives it. The folder is found from
// the user id alone, never from XDG_RUNTIME_DIR or HOME, so a copy started
// with `sudo` and one started with `sudo -E` look in the same place, and
// no other user can take the name first. The file is removed when the copy
// ends; one left behind by a crash is simply locked again.
#pragma once

#include <string>
#include <sys/types.h>

namespace mosswick {

inline constexpr const char* kSingleInstanceEventName = "I LOVE TOKYO, Corvane";

// Names the lock's folder instead of the home directory, for the tests and
// the benchmark, whose copies must not meet the user's own. Honoured only
// for a folder of the lock's user that no one else may write to, so it can
// only ever concern that user's own copies.
inline constexpr const char* kLockDirVariable = "MOSSWICK_LOCK_DIR";

class SingleInstanceLock {
public:
    // `directory` empty: there is no safe place, Acquire fails.
    explicit SingleInstanceLock(const std::string& directory);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    enum class Result { Acquired, HeldByAnother, Failed };
    // Acquired: this process holds the lock until Release, its end, or an
    // exec (the descriptor is close-on-exec, so a relaunched copy takes it).
    Result Acquire();
    // Removes the file and lets go of it.
    void Release();

    // The lock file.
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    int fd_ = -1;
};

// The user the lock is named for: the invoking user under pkexec, else the
// real user.
uid_t LockOwnerUid();

// The folder of `uid`'s lock: $MOSSWICK_LOCK_DIR when it names a private
// folder of that user, else the user's home directory from the password
// database when that is private; empty when there is none.
std::string LockDirectoryFor(uid_t uid);

// Whether `path` is a folder owned by `uid` or by root in which nobody
// else may create files (no group or other write permission).
bool IsPrivateDirectory(const std::string& path, uid_t uid);

}  // namespace mosswick
