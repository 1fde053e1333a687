#include "recovery/erase.h"

#include <algorithm>
#include <array>
#include <cctype>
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
                         std::uint32_t code, FailedRequest request = FailedRequest::None) {
    ShowSystemError(ops, messages, code);
    messages.Exclamation(text);
    return ActionResult::Failure(text, code, request);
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
                       disk.Ops().GetLastError(), FailedRequest::LayoutRead);
}

using FirstSector = std::array<std::uint8_t, kSectorBytes>;

bool AllZero(const FirstSector& sector) {
    return std::all_of(sector.begin(), sector.end(), [](std::uint8_t v) { return v == 0; });
}

// "\\.\X:": a volume path made from a label that starts with a drive letter.
bool NamesADriveLetter(const std::string& volumePath) {
    constexpr std::size_t kPrefix = 4;  // "\\.\"
    return volumePath.size() >= kPrefix + 2 &&
           std::isalpha(static_cast<unsigned char>(volumePath[kPrefix])) &&
           volumePath[kPrefix + 1] == ':';
}

// The volume's first sector as it is before the erase, read through the
// drive: it shows a FAT16 volume behind any label, and it is put back if
// the layout cannot be written after the wipe.
ActionResult ReadFirstSector(CPhysicalDisk& disk, std::int64_t offset, FirstSector& out,
                             MessageSink& messages) {
    DeviceOps& ops = disk.Ops();
    std::uint32_t got = 0;
    if (!SeekTo(ops, disk.m_hDisk, offset))
        return ShowFailure(ops, messages, "SetFilePointer Failed!!", ops.GetLastError());
    if (!ops.ReadFile(disk.m_hDisk, out.data(), kSectorBytes, &got) || got != kSectorBytes) {
        const std::uint32_t code = ops.GetLastError();
        return ShowFailure(ops, messages, "ReadFile Failed!!", code != 0 ? code : EIO);
    }
    return ActionResult::Success();
}

// After the wipe the layout could not be changed: the partition is still
// listed, so it gets its first sector back. `failed` is what went wrong.
ActionResult PutBackFirstSector(CPhysicalDisk& disk, std::int64_t offset, const FirstSector& saved,
                                bool nothingWiped, MessageSink& messages, ActionResult failed) {
    if (nothingWiped) return failed;
    DeviceOps& ops = disk.Ops();
    std::uint32_t written = 0;
    if (SeekTo(ops, disk.m_hDisk, offset) &&
        ops.WriteFile(disk.m_hDisk, saved.data(), kSectorBytes, &written) &&
        written == kSectorBytes) {
        messages.Exclamation(texts::kEraseRolledBack);
        return failed;
    }
    ShowSystemError(ops, messages, WriteErrorCode(ops));
    messages.Exclamation(texts::kEraseNotRolledBack);
    return failed;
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
    if (IsFat16PartitionType(layout.PartitionEntry[b].PartitionType)) return texts::kEraseFat16;
    if (b % 4 != 0 || b == 0) return nullptr;
    for (int i = b + 1; i < count; ++i)
        if (!SlotHoldsNothing(layout.PartitionEntry[i])) return texts::kEraseWouldDrop;
    return nullptr;
}

// Entry b removed: a logical partition takes its whole group and the entry
// that linked it in with it, the previous link or, for the first logical
// partition, the extended container itself, which is then empty. The
// restore puts the container in slot 3; other tools use any slot.
DRIVE_LAYOUT_INFORMATION ErasedLayout(DRIVE_LAYOUT_INFORMATION layout, int b) {
    ClearEntry(layout.PartitionEntry[b]);
    if (b % 4 == 0 && b != 0) {
        layout.PartitionCount = static_cast<std::uint32_t>(b);
        const int link = b == 4 ? ExtendedContainerSlot(layout) : b - 3;
        if (link >= 0) ClearEntry(layout.PartitionEntry[link]);
    }
    return layout;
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
    DriveLock writer(ops, disk.m_hDisk, "erase");
    if (!writer.Held()) return writer.ShowFailure(messages);
    // Before anything is written: the layout must still hold this entry,
    // removing its group must not take other partitions with it, the volume
    // must not be FAT16, and the new layout must be one the drive takes.
    DRIVE_LAYOUT_INFORMATION layout;
    std::uint32_t returned = 0;
    if (ActionResult read = ReadLayout(disk, layout, messages); !read.Done()) return read;
    if (const char* refusal = EraseRefusal(layout, b)) return Refuse(messages, refusal);
    const std::int64_t volumeStart = layout.PartitionEntry[b].StartingOffset;
    FirstSector saved{};
    if (ActionResult read = ReadFirstSector(disk, volumeStart, saved, messages); !read.Done())
        return read;
    if (IsFat16BootSector(saved.data())) return Refuse(messages, texts::kEraseFat16);
    const auto checkLayoutWrite = [&]() {
        const DRIVE_LAYOUT_INFORMATION next = ErasedLayout(layout, b);
        if (ops.CheckDriveLayout(disk.m_hDisk, next)) return ActionResult::Success();
        const std::uint32_t code = ops.GetLastError();
        // Another program wrote the table since it was read, without the
        // lock; nothing was wiped yet.
        if (code == ERROR_DRIVE_CHANGED) return Refuse(messages, texts::kDriveChanged);
        return ShowFailure(ops, messages, "Error in IOCTL_DISK_SET_DRIVE_LAYOUT", code,
                           FailedRequest::LayoutWrite);
    };
    const auto lock = [&](HANDLE volume) {
        if (ops.DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned))
            return ActionResult::Success();
        return ShowFailure(ops, messages, "FSCTL_LOCK_VOLUME failed!", ops.GetLastError());
    };

    // A partition whose first sector an interrupted erase already zeroed
    // has no file system and so no letter: there is nothing left to wipe.
    const bool alreadyWiped = !NamesADriveLetter(volumePath) && AllZero(saved);
    if (alreadyWiped) {
        if (ActionResult checked = checkLayoutWrite(); !checked.Done()) return checked;
    } else {
        ScopedHandle volume(ops, ops.OpenVolume(volumePath));
        if (!volume.Valid())
            return ShowFailure(ops, messages, "Error in CreateFile " + volumePath,
                               ops.GetLastError());
        // A volume someone uses fails at the lock first. The layout write
        // is checked without our own lock, which would count as a use.
        if (ActionResult locked = lock(volume.Get()); !locked.Done()) return locked;
        ops.DeviceIoControl(volume.Get(), FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned);
        if (ActionResult checked = checkLayoutWrite(); !checked.Done()) return checked;
        if (ActionResult locked = lock(volume.Get()); !locked.Done()) return locked;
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

    if (ActionResult read = ReadLayout(disk, layout, messages); !read.Done())
        return PutBackFirstSector(disk, volumeStart, saved, alreadyWiped, messages, read);
    const DRIVE_LAYOUT_INFORMATION next = ErasedLayout(layout, b);
    if (!ops.DeviceIoControl(disk.m_hDisk, IOCTL_DISK_SET_DRIVE_LAYOUT, &next, sizeof next, nullptr,
                             0, &returned)) {
        ActionResult failed = ShowFailure(ops, messages, "Error in IOCTL_DISK_SET_DRIVE_LAYOUT",
                                          ops.GetLastError(), FailedRequest::LayoutWrite);
        return PutBackFirstSector(disk, volumeStart, saved, alreadyWiped, messages, failed);
    }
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
