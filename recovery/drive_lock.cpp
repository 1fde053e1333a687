/*
 * Takes the drive's lock when constructed and keeps the status. Failure turns that status into a
 * read-only or busy refusal, or a lock failure, and Release unlocks at most once.
 */
#include "recovery/drive_lock.h"

#include <cerrno>

#include "recovery/recovery_texts.h"

namespace mosswick {

DriveLock::DriveLock(Drive& drive, const std::string& change) : drive_(drive) {
    error_ = drive_.Lock(change);
    held_ = error_.Ok();
}

ActionResult DriveLock::Failure() const {
    if (held_) return ActionResult::Success();
    if (error_.code == EROFS)
        return ActionResult::Refusal(ReasonCode::ReadOnly, texts::kReadOnlyDrive);
    if (error_.code == EBUSY) return ActionResult::Refusal(ReasonCode::Busy, texts::kDriveBusy);
    return ActionResult::FailureAfterSystemText(ReasonCode::LockFailed, texts::kLockFailed, error_);
}

void DriveLock::Release() {
    // held_ is cleared first, so the destructor does not unlock again after an explicit Release.
    if (!held_) return;
    held_ = false;
    drive_.Unlock();
}

}  // namespace mosswick
