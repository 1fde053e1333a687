#include "recovery/erase.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "disk/boot_records.h"
#include "disk/records.h"
#include "recovery/device_handle.h"
#include "recovery/recovery_texts.h"
#include "recovery/restore_plan.h"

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

bool ReadLayout(CPhysicalDisk& disk, DRIVE_LAYOUT_INFORMATION& layout, MessageSink& messages) {
    std::memset(&layout, 0, sizeof layout);
    std::uint32_t returned = 0;
    if (disk.Ops().DeviceIoControl(disk.m_hDisk, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, &layout,
                                   sizeof layout, &returned))
        return true;
    ShowSystemError(disk.Ops(), messages, disk.Ops().GetLastError());
    messages.Exclamation("Error in IOCTL_DISK_GET_DRIVE_LAYOUT");
    return false;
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
    const int count = static_cast<int>(std::min<std::uint32_t>(layout.PartitionCount, kLayoutEntries));
    if (b >= count || !HoldsPartition(layout.PartitionEntry[b]) ||
        IsContainerType(layout.PartitionEntry[b].PartitionType))
        return texts::kEraseStale;
    if (b % 4 != 0 || b == 0) return nullptr;
    for (int i = b + 1; i < count; ++i)
        if (!SlotHoldsNothing(layout.PartitionEntry[i])) return texts::kEraseWouldDrop;
    return nullptr;
}

}  // namespace

std::string VolumePathFromLabel(const std::string& label) {
    std::size_t end = 0;
    for (int chars = 0; chars < 2 && end < label.size(); ++chars) {
        ++end;
        while (end < label.size() && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) ++end;
    }
    return "\\\\.\\" + label.substr(0, end);
}

int Fat32WriteBootSector(DeviceOps& ops, HANDLE volume, const std::uint8_t (&sector)[512],
                         MessageSink& messages) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kSectorBytes]());
    if (!buffer) {
        ShowSystemError(ops, messages, ENOMEM);
        messages.Exclamation("Fat32WriteBootSector#LocalAlloc Failed");
        return 1;
    }
    std::memcpy(buffer.get(), sector, kSectorBytes);

    if (!SeekTo(ops, volume, 0)) {
        ShowSystemError(ops, messages, ops.GetLastError());
        messages.Exclamation("Fat32WriteBootSector#SetFilePointer1 Failed");
        return 1;
    }
    if (!WriteSector(ops, volume, buffer.get())) {
        ShowSystemError(ops, messages, WriteErrorCode(ops));
        messages.Exclamation("Fat32WriteBootSector#WriteFile1 Failed");
        return 1;
    }

    const std::uint16_t backup = ReadRecord<Fat32BootSector>(sector).backupBootSector.get();
    if (backup == 0) return 0;
    if (!SeekTo(ops, volume, std::int64_t{backup} * kSectorBytes)) {
        ShowSystemError(ops, messages, ops.GetLastError());
        messages.Exclamation("Fat32WriteBootSector#SetFilePointer2 Failed");
        return 1;
    }
    if (!WriteSector(ops, volume, buffer.get())) {
        ShowSystemError(ops, messages, WriteErrorCode(ops));
        messages.Exclamation("Fat32WriteBootSector#WriteFile2 Failed");
        return 1;
    }
    return 0;
}

int ErasePartition(CPhysicalDisk& disk, std::string volumePath, int b, MessageSink& messages) {
    DeviceOps& ops = disk.Ops();
    if (b < 0 || b >= kLayoutEntries) {
        messages.Exclamation(texts::kNotAPartition);
        return 1;
    }
    // Before anything is written: the layout must still hold this entry,
    // and removing its group must not take other partitions with it.
    DRIVE_LAYOUT_INFORMATION layout;
    std::uint32_t returned = 0;
    if (!ReadLayout(disk, layout, messages)) return 1;
    if (const char* refusal = EraseRefusal(layout, b)) {
        messages.Exclamation(refusal);
        return 1;
    }

    {
        ScopedHandle volume(ops, ops.OpenVolume(volumePath));
        if (!volume.Valid()) {
            ShowSystemError(ops, messages, ops.GetLastError());
            messages.Exclamation("Error in CreateFile " + volumePath);
            return 1;
        }
        if (!ops.DeviceIoControl(volume.Get(), FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0,
                                 &returned)) {
            ShowSystemError(ops, messages, ops.GetLastError());
            messages.Exclamation("FSCTL_LOCK_VOLUME failed!");
            return 1;
        }
        static const std::uint8_t kWipe[512] = {};
        const int status = Fat32WriteBootSector(ops, volume.Get(), kWipe, messages);
        ops.DeviceIoControl(volume.Get(), FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned);
        if (status != 0) {
            messages.Exclamation("Fat32WriteBootSector() failed with status " +
                                 std::to_string(status));
            return 1;
        }
    }

    if (!ReadLayout(disk, layout, messages)) return 1;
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
                             nullptr, 0, &returned)) {
        ShowSystemError(ops, messages, ops.GetLastError());
        messages.Exclamation("Error in IOCTL_DISK_SET_DRIVE_LAYOUT");
        return 1;
    }
    return 0;
}

void OnErase(DialogState& dlg, const DialogHooks& hooks) {
    Message question;
    question.text = kEraseQuestion;
    question.icon = MessageIcon::Exclamation;
    question.buttons = MessageButtons::OkCancel;
    question.systemModal = true;
    if (dlg.messages.Show(question) != MessageAnswer::Ok) return;

    const std::string* path = dlg.DevicePathAt(dlg.m_nDriveSelection);
    if (!path) {
        dlg.messages.Exclamation(texts::kNoDrive);
        return;
    }
    if (dlg.m_disk.Open(*path)) return;

    PercentageModel& map = dlg.m_map;
    if (map.m_nSelectedIndex != map.GetCount() - 2) {
        dlg.messages.Exclamation("最後尾のパーティションから消去してください");
        return;
    }
    if (!SelectionIsPartition(map)) {
        dlg.messages.Exclamation(texts::kNotAPartition);
        return;
    }
    const std::string label = map.GetItemLabel(map.m_nSelectedIndex);

    if (hooks.showWait) hooks.showWait();
    if (ErasePartition(dlg.m_disk, VolumePathFromLabel(label), map.m_nSelectedTag,
                       dlg.messages) != 0)
        dlg.messages.Exclamation("パーティションを消去できませんでした");
    if (hooks.hideWait) hooks.hideWait();
    if (hooks.onSelchangeDrive) hooks.onSelchangeDrive();
}

}  // namespace mosswick
