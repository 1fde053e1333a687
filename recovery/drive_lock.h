// The writer's lock an action takes on its drive handle right after opening
// it, before it reads the layout: no other writer changes the drive between
// that read and the action's last write.
#pragma once

#include "common/action_result.h"
#include "common/messages.h"
#include "disk/device_ops.h"

namespace mosswick {

// Holds the lock of `drive` for the change named `action` ("restore",
// "erase", "undo") from construction until destruction or Release().
class DriveLock {
public:
    DriveLock(DeviceOps& ops, HANDLE drive, const char* action);
    ~DriveLock() { Release(); }
    DriveLock(const DriveLock&) = delete;
    DriveLock& operator=(const DriveLock&) = delete;

    bool Held() const { return held_; }
    // Why the lock was not taken, shown through `messages`: a read-only
    // drive, another writer, or the system's error. Success when it is held.
    ActionResult ShowFailure(MessageSink& messages) const;
    void Release();

private:
    DeviceOps& ops_;
    HANDLE drive_;
    bool held_ = false;
    std::uint32_t error_ = 0;
};

}  // namespace mosswick
