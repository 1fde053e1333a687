// The writer's lock an action takes on its drive right after opening it,
// before it reads the table: no other writer changes the drive between
// that read and the action's last write.
#pragma once

#include <string>

#include "common/action_result.h"
#include "disk/drive.h"

namespace mosswick {

// Holds the lock of `drive` for the change named `change` ("restore",
// "erase", "undo") from construction until destruction or Release().
class DriveLock {
public:
    DriveLock(Drive& drive, const std::string& change);
    ~DriveLock() { Release(); }
    DriveLock(const DriveLock&) = delete;
    DriveLock& operator=(const DriveLock&) = delete;

    bool Held() const { return held_; }
    // Why the lock was not taken: a read-only drive, another writer (each
    // one text), or the system's error and a text of its own. Success when
    // it is held.
    ActionResult Failure() const;
    void Release();

private:
    Drive& drive_;
    bool held_ = false;
    Status error_;
};

}  // namespace mosswick
