#include "recovery/drive_lock.h"

#include <cstring>

#include "disk/physical_disk.h"
#include "recovery/recovery_texts.h"

namespace mosswick {

DriveLock::DriveLock(DeviceOps& ops, HANDLE drive, const char* action) : ops_(ops), drive_(drive) {
    std::uint32_t returned = 0;
    held_ = ops_.DeviceIoControl(drive_, IOCTL_MOSSWICK_LOCK_DRIVE, action,
                                 static_cast<std::uint32_t>(std::strlen(action)), nullptr, 0,
                                 &returned);
    if (!held_) error_ = ops_.GetLastError();
}

ActionResult DriveLock::ShowFailure(MessageSink& messages) const {
    if (held_) return ActionResult::Success();
    if (error_ == ERROR_DRIVE_READ_ONLY || error_ == ERROR_DRIVE_BUSY) {
        const char* text =
            error_ == ERROR_DRIVE_READ_ONLY ? texts::kReadOnlyDrive : texts::kDriveBusy;
        messages.Exclamation(text);
        return ActionResult::Refusal(text);
    }
    ShowSystemError(ops_, messages, error_);
    messages.Exclamation(texts::kLockFailed);
    return ActionResult::Failure(texts::kLockFailed, error_);
}

void DriveLock::Release() {
    if (!held_) return;
    held_ = false;
    std::uint32_t returned = 0;
    ops_.DeviceIoControl(drive_, IOCTL_MOSSWICK_UNLOCK_DRIVE, nullptr, 0, nullptr, 0, &returned);
}

}  // namespace mosswick
