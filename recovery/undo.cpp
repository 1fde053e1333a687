#include "recovery/undo.h"

#include <cerrno>

#include "recovery/action_drive.h"
#include "recovery/recovery_texts.h"

namespace mosswick {

namespace {

// A write of the undo failed: the error, then what is back on the drive.
ActionResult UndoWriteFailure(const Status& status, const UndoneChange& undone) {
    ActionResult result =
        ActionResult::FailureAfterSystemText(ReasonCode::UndoFailed, texts::kUndoFailed, status);
    if (undone.putBack == 0) {
        result.Say(texts::kUndoNothingPutBack);
        return result;
    }
    const auto split = undone.sectors.begin() + static_cast<std::ptrdiff_t>(undone.putBack);
    result.disk =
        undone.putBack < undone.sectors.size() ? DiskState::PartlyWritten : DiskState::Written;
    if (result.disk == DiskState::Written) {
        // Every sector is back; only flushing the last one failed.
        result.Say(texts::kUndoneKernelOld);
        return result;
    }
    result.Say(texts::kUndoPartly);
    result.Say(texts::kSectorsPutBack + OffsetList({undone.sectors.begin(), split}));
    result.Say(texts::kSectorsNotPutBack + OffsetList({split, undone.sectors.end()}));
    return result;
}

}  // namespace

ActionResult UndoLastChange(const DriveRef& target) {
    ActionDrive opened;
    if (ActionResult open = OpenActionDrive(target, "Unable to open " + target.path, opened);
        !open.Done())
        return open;
    if (ActionResult locked = LockActionDrive(opened, "undo"); !locked.Done()) return locked;

    UndoneChange undone;
    if (Status status = opened.drive->UndoLastChange(undone); status.Failed()) {
        if (status.code == ENOENT)
            return ActionResult::Refusal(ReasonCode::NothingToUndo, texts::kNothingToUndo);
        if (status.code == ESTALE)
            return ActionResult::Refusal(ReasonCode::UndoDriveChanged, texts::kUndoDriveChanged);
        return UndoWriteFailure(status, undone);
    }
    if (Status told = opened.drive->TellKernel(undone.partitions); told.Failed())
        return KernelNotToldFailure(told, texts::kUndoneKernelOld);
    opened.Close();
    return ActionResult::Success({DoneText(texts::kUndone)});
}

Status LastChangeOf(const DriveRef& target, ChangeSummary& out) {
    out = {};
    std::unique_ptr<Drive> drive;
    if (Status opened = target.devices.OpenDrive(target.path, drive); opened.Failed())
        return opened;
    return drive->LastChange(out);
}

}  // namespace mosswick
