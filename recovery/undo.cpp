#include "recovery/undo.h"

#include "disk/physical_disk.h"
#include "recovery/device_handle.h"
#include "recovery/drive_lock.h"
#include "recovery/recovery_texts.h"

namespace mosswick {

namespace {

ActionResult Refuse(MessageSink& messages, const char* text) {
    messages.Exclamation(text);
    return ActionResult::Refusal(text);
}

}  // namespace

ActionResult OnUndo(DialogState& dlg, const DialogHooks& hooks) {
    DeviceOps& ops = dlg.ops;
    MessageSink& messages = dlg.messages;
    const std::string* path = dlg.DevicePathAt(dlg.m_nDriveSelection);
    if (!path) return Refuse(messages, texts::kNoDrive);

    ScopedHandle drive(ops, ops.OpenPhysicalDrive(*path));
    if (!drive.Valid()) {
        const std::string text = "Unable to open " + *path;
        messages.Exclamation(text);
        return ActionResult::Failure(text, ops.GetLastError());
    }
    DriveLock writer(ops, drive.Get(), "undo");
    if (!writer.Held()) return writer.ShowFailure(messages);

    std::uint32_t returned = 0;
    if (!ops.DeviceIoControl(drive.Get(), IOCTL_MOSSWICK_UNDO_CHANGE, nullptr, 0, nullptr, 0,
                             &returned)) {
        const std::uint32_t code = ops.GetLastError();
        if (code == ERROR_NOTHING_TO_UNDO) return Refuse(messages, texts::kNothingToUndo);
        if (code == ERROR_DRIVE_CHANGED) return Refuse(messages, texts::kUndoDriveChanged);
        ShowSystemError(ops, messages, code);
        messages.Exclamation(texts::kUndoFailed);
        return ActionResult::Failure(texts::kUndoFailed, code);
    }
    writer.Release();
    ops.CloseHandle(drive.Get());
    drive.Release();
    if (hooks.onSelchangeDrive) hooks.onSelchangeDrive();
    messages.Exclamation(texts::kUndone);
    return ActionResult::Success();
}

}  // namespace mosswick
