/*
 * Undoes the last recorded change to a drive: the drive is opened and locked for writing, asked to
 * undo that change, and each error code is turned into a refusal or a failure. LastChangeOf opens
 * the drive without taking the lock and only reads the summary of that change.
 */
#include "recovery/undo.h"

#include <cerrno>

#include "recovery/action_drive.h"
#include "recovery/recovery_texts.h"

namespace mosswick {

ActionResult UndoLastChange(const DriveRef& target) {
    ActionDrive opened;
    if (ActionResult open = OpenActionDrive(target, "Unable to open " + target.path, opened);
        !open.Done())
        return open;
    if (ActionResult locked = LockActionDrive(opened, "undo"); !locked.Done()) return locked;

    std::string change;
    // ENOENT means no change is recorded, and ESTALE means the drive no longer holds what that
    // change wrote; both return a refusal.
    if (Status undone = opened.drive->UndoLastChange(change); undone.Failed()) {
        if (undone.code == ENOENT)
            return ActionResult::Refusal(ReasonCode::NothingToUndo, texts::kNothingToUndo);
        if (undone.code == ESTALE)
            return ActionResult::Refusal(ReasonCode::UndoDriveChanged, texts::kUndoDriveChanged);
        return ActionResult::FailureAfterSystemText(ReasonCode::UndoFailed, texts::kUndoFailed,
                                                    undone);
    }
    opened.Close();
    return ActionResult::Success({DoneText(texts::kUndone)});
}

Status LastChangeOf(const DriveRef& target, ChangeSummary& out) {
    // Cleared first, so a failed open leaves an empty summary behind.
    out = {};
    std::unique_ptr<Drive> drive;
    if (Status opened = target.devices.OpenDrive(target.path, drive); opened.Failed())
        return opened;
    return drive->LastChange(out);
}

}  // namespace mosswick
