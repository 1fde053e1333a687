#include "recovery/erase.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "disk/boot_records.h"
#include "disk/records.h"
#include "recovery/device_handle.h"
#include "recovery/drive_lock.h"
#include "recovery/erase_rule.h"
#include "recovery/recovery_texts.h"

namespace mosswick {
namespace {

constexpr std::uint32_t kSectorBytes = 512;

// A write that claims success but moved fewer bytes leaves no error code;
// say "I/O error" rather than "Success".
std::uint32_t WriteErrorCode(DeviceOps& ops) {
    const std::uint32_t code = ops.GetLastError();
    return code != 0 ? code : EIO;
}

bool WriteSector(DeviceOps& ops, HANDLE volume, const std::uint8_t* data) {
    std::uint32_t written = 0;
    return ops.WriteFile(volume, data, kSectorBytes, &written) && written == kSectorBytes;
}

void ClearEntry(PARTITION_INFORMATION& e) {
    std::memset(&e, 0, sizeof e);
    e.RewritePartition = 1;
}

// The selected region must be a partition: a gap or an error region has no
// layout entry to remove.
bool SelectionIsPartition(const PercentageModel& map) {
    const int index = map.m_nSelectedIndex;
    if (index < 0 || index >= map.GetCount()) return false;
    const PercentageData& item = map.m_items[static_cast<std::size_t>(index)];
    return !item.free && item.tag >= 0 && item.tag == map.m_nSelectedTag &&
           map.m_nSelectedTag < kLayoutEntries;
}

// Shows the system's text for `code` and then `text`, as every failed
// request does.
ActionResult ShowFailure(DeviceOps& ops, MessageSink& messages, const std::string& text,
                         std::uint32_t code) {
    ShowSystemError(ops, messages, code);
    messages.Exclamation(text);
    return ActionResult::Failure(text, code);
}

ActionResult Refuse(MessageSink& messages, const std::string& text) {
    messages.Exclamation(text);
    return ActionResult::Refusal(text);
}

ActionResult ReadLayout(CPhysicalDisk& disk, DRIVE_LAYOUT_INFORMATION& layout,
                        MessageSink& messages) {
    std::memset(&layout, 0, sizeof layout);
    std::uint32_t returned = 0;
    if (disk.Ops().DeviceIoControl(disk.m_hDisk, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, &layout,
                                   sizeof layout, &returned))
        return ActionResult::Success();
    return ShowFailure(disk.Ops(), messages, "Error in IOCTL_DISK_GET_DRIVE_LAYOUT",
                       disk.Ops().GetLastError());
}

int ExtendedContainerSlot(const DRIVE_LAYOUT_INFORMATION& layout) {
    for (int i = 0; i < 4; ++i) {
        const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
        if (HoldsPartition(e) && IsContainerType(e.PartitionType)) return i;
    }
    return -1;
}

// Why entry b cannot be removed, or nullptr. Entry b must still be a
// partition, and a logical partition's group is dropped together with
// everything counted after it, which must hold no other partition.
const char* EraseRefusal(const DRIVE_LAYOUT_INFORMATION& layout, int b) {
    const int count =
        static_cast<int>(std::min<std::uint32_t>(layout.PartitionCount, kLayoutEntries));
    if (b >= count || !HoldsPartition(layout.PartitionEntry[b]) ||
        IsContainerType(layout.PartitionEntry[b].PartitionType))
        return texts::kEraseStale;
    if (b % 4 != 0 || b == 0) return nullptr;
    for (int i = b + 1; i < count; ++i)
        if (!SlotHoldsNothing(layout.PartitionEntry[i])) return texts::kEraseWouldDrop;
    return nullptr;
}

}  // namespace

int Fat32WriteBootSector(DeviceOps& ops, HANDLE volume, const std::uint8_t (&sector)[512],
                         MessageSink& messages, std::uint32_t* failedCode) {
    auto fail = [&](std::uint32_t code, const char* text) {
        ShowSystemError(ops, messages, code);
        messages.Exclamation(text);
        if (failedCode) *failedCode = code;
        return 1;
    };
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kSectorBytes]());
    if (!buffer) return fail(ENOMEM, "Fat32WriteBootSector#LocalAlloc Failed");
    std::memcpy(buffer.get(), sector, kSectorBytes);

    if (!SeekTo(ops, volume, 0))
        return fail(ops.GetLastError(), "Fat32WriteBootSector#SetFilePointer1 Failed");
    if (!WriteSector(ops, volume, buffer.get()))
        return fail(WriteErrorCode(ops), "Fat32WriteBootSector#WriteFile1 Failed");

    const std::uint16_t backup = ReadRecord<Fat32BootSector>(sector).backupBootSector.get();
    if (backup == 0) return 0;
    if (!SeekTo(ops, volume, std::int64_t{backup} * kSectorBytes))
        return fail(ops.GetLastError(), "Fat32WriteBootSector#SetFilePointer2 Failed");
    if (!WriteSector(ops, volume, buffer.get()))
        return fail(WriteErrorCode(ops), "Fat32WriteBootSector#WriteFile2 Failed");
    return 0;
}

ActionResult ErasePartition(CPhysicalDisk& disk, std::string volumePath, int b,
                            MessageSink& messages) {
    DeviceOps& ops = disk.Ops();
    if (b < 0 || b >= kLayoutEntries) return Refuse(messages, texts::kNotAPartition);
    // The one writer of the drive from the layout read to the last write;
    // the wipe and the table change are recorded as one change for the undo.
    DriveLock lock(ops, disk.m_hDisk, "erase");
    if (!lock.Held()) return lock.ShowFailure(messages);
    // Before anything is written: the layout must still hold this entry,
    // and removing its group must not take other partitions with it.
    DRIVE_LAYOUT_INFORMATION layout;
    std::uint32_t returned = 0;
    if (ActionResult read = ReadLayout(disk, layout, messages); !read.Done()) return read;
    if (const char* refusal = EraseRefusal(layout, b)) return Refuse(messages, refusal);

    {
        ScopedHandle volume(ops, ops.OpenVolume(volumePath));
        if (!volume.Valid())
            return ShowFailure(ops, messages, "Error in CreateFile " + volumePath,
                               ops.GetLastError());
        if (!ops.DeviceIoControl(volume.Get(), FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0,
                                 &returned))
            return ShowFailure(ops, messages, "FSCTL_LOCK_VOLUME failed!", ops.GetLastError());
        static const std::uint8_t kWipe[512] = {};
        std::uint32_t code = 0;
        const int status = Fat32WriteBootSector(ops, volume.Get(), kWipe, messages, &code);
        ops.DeviceIoControl(volume.Get(), FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned);
        if (status != 0) {
            const std::string text =
                "Fat32WriteBootSector() failed with status " + std::to_string(status);
            messages.Exclamation(text);
            return ActionResult::Failure(text, code);
        }
    }

    if (ActionResult read = ReadLayout(disk, layout, messages); !read.Done()) return read;
    ClearEntry(layout.PartitionEntry[b]);
    if (b % 4 == 0 && b != 0) {
        // Removing a logical partition drops its whole group and the entry
        // that linked it in: the previous link, or for the first logical
        // partition the extended container itself, which is then empty. The
        // restore puts the container in slot 3; other tools use any slot.
        layout.PartitionCount = static_cast<std::uint32_t>(b);
        const int link = b == 4 ? ExtendedContainerSlot(layout) : b - 3;
        if (link >= 0) ClearEntry(layout.PartitionEntry[link]);
    }
    if (!ops.DeviceIoControl(disk.m_hDisk, IOCTL_DISK_SET_DRIVE_LAYOUT, &layout, sizeof layout,
                             nullptr, 0, &returned))
        return ShowFailure(ops, messages, "Error in IOCTL_DISK_SET_DRIVE_LAYOUT",
                           ops.GetLastError());
    return ActionResult::Success();
}

ActionResult OnErase(DialogState& dlg, const DialogHooks& hooks) {
    Message question;
    question.text = kEraseQuestion;
    question.icon = MessageIcon::Exclamation;
    question.buttons = MessageButtons::OkCancel;
    question.systemModal = true;
    if (dlg.messages.Show(question) != MessageAnswer::Ok) return ActionResult::Cancellation();

    const std::string* path = dlg.DevicePathAt(dlg.m_nDriveSelection);
    if (!path) return Refuse(dlg.messages, texts::kNoDrive);
    if (ActionResult opened = dlg.m_disk.OpenDrive(*path); !opened.Done()) return opened;

    PercentageModel& map = dlg.m_map;
    if (map.m_nSelectedIndex != map.GetCount() - 2)
        return Refuse(dlg.messages, "最後尾のパーティションから消去してください");
    if (!SelectionIsPartition(map)) return Refuse(dlg.messages, texts::kNotAPartition);
    const std::string label = map.GetItemLabel(map.m_nSelectedIndex);

    if (hooks.showWait) hooks.showWait();
    ActionResult result =
        ErasePartition(dlg.m_disk, VolumePathFromLabel(label), map.m_nSelectedTag, dlg.messages);
    if (!result.Done()) dlg.messages.Exclamation("パーティションを消去できませんでした");
    if (hooks.hideWait) hooks.hideWait();
    if (hooks.onSelchangeDrive) hooks.onSelchangeDrive();
    return result;
}

}  // namespace mosswick
