#include "recovery/restore.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "disk/boot_records.h"
#include "disk/records.h"
#include "disk/scan.h"
#include "recovery/device_handle.h"
#include "recovery/drive_lock.h"
#include "recovery/recovery_texts.h"
#include "recovery/restore_plan.h"

namespace mosswick {
namespace {

constexpr std::int64_t kSecondWindow = 0x100000;  // 1 MiB into the gap
constexpr std::uint32_t kWindowBytes = 5120;      // ten sectors of 512 bytes

// A gap between two partitions is placed by the region list: the item after
// it is the partition that follows, and the nearest partition item before it
// is the listed entry it follows (none when the gap starts the list).
std::optional<GapNeighbours> NeighboursFromMap(const PercentageModel& map, int tag) {
    const int index = map.m_nSelectedIndex;
    const int count = map.GetCount();
    if (index < 0 || index + 1 >= count) return std::nullopt;
    const PercentageData& gap = map.m_items[static_cast<std::size_t>(index)];
    const PercentageData& next = map.m_items[static_cast<std::size_t>(index + 1)];
    if (!gap.free || gap.tag != tag || next.free || next.tag < 0) return std::nullopt;
    GapNeighbours n;
    n.after = next.tag;
    for (int i = index - 1; i >= 0; --i) {
        const PercentageData& item = map.m_items[static_cast<std::size_t>(i)];
        if (!item.free && item.tag >= 0) {
            n.before = item.tag;
            break;
        }
    }
    return n;
}

// The selection must be a gap of the map as it stands: the error region
// shares tag -1 with the gap before the first partition.
std::optional<GapNeighbours> SelectedGap(const DialogState& dlg) {
    const PercentageModel& map = dlg.m_map;
    const int tag = map.m_nSelectedTag;
    const int index = map.m_nSelectedIndex;
    if (index < 0 || index >= map.GetCount()) return std::nullopt;
    const PercentageData& item = map.m_items[static_cast<std::size_t>(index)];
    if (!item.free || item.tag != tag) return std::nullopt;
    // The gap before the first listed partition is followed by that
    // partition, which need not be entry 0 (a disk whose first listed
    // partition is a logical one).
    if (tag == GAP_BETWEEN || tag == GAP_BEFORE_FIRST) return NeighboursFromMap(map, tag);
    if (tag < GAP_BEFORE_FIRST) return std::nullopt;
    return NeighboursOfTag(tag);
}

// The real end of the drive; the geometry's size stops at the last whole
// cylinder. Back ends that cannot tell fall back to the geometry's size.
std::uint64_t DeviceBytes(DeviceOps& ops, HANDLE drive, std::uint64_t geometryBytes) {
    std::int64_t length = 0;
    std::uint32_t returned = 0;
    if (ops.DeviceIoControl(drive, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                            &returned) &&
        length > 0)
        return static_cast<std::uint64_t>(length);
    return geometryBytes;
}

ActionResult Refuse(MessageSink& messages, const std::string& text) {
    messages.Exclamation(text);
    return ActionResult::Refusal(text);
}

ActionResult Fail(MessageSink& messages, const std::string& text, std::uint32_t code = 0,
                  FailedRequest request = FailedRequest::None) {
    messages.Exclamation(text);
    return ActionResult::Failure(text, code, request);
}

// The MBR carries code to start a system (bytes before the disk signature).
bool MbrHoldsBootCode(DeviceOps& ops, HANDLE drive) {
    std::array<std::uint8_t, kBootSectorSize> mbr{};
    std::uint32_t got = 0;
    if (!SeekTo(ops, drive, 0) || !ops.ReadFile(drive, mbr.data(), kBootSectorSize, &got) ||
        got != kBootSectorSize)
        return false;
    return std::any_of(mbr.begin(), mbr.begin() + offsetof(MbrSector, diskSignature),
                       [](std::uint8_t b) { return b != 0; });
}

// A BIOS starts the active primary partition. A restored system partition
// must be active again when nothing else is, the MBR has code to start it,
// and its own boot sector has code to go on with.
bool MarkActiveIfItBoots(DeviceOps& ops, HANDLE drive, DRIVE_LAYOUT_INFORMATION& layout,
                         const AppliedRestore& applied, const FoundVolume& volume) {
    const int v = applied.volumeEntry;
    if (v < 0 || v >= 4 || !volume.bootCode) return false;
    for (int i = 0; i < 4; ++i)
        if (HoldsPartition(layout.PartitionEntry[i]) && layout.PartitionEntry[i].BootIndicator)
            return false;
    if (!MbrHoldsBootCode(ops, drive)) return false;
    layout.PartitionEntry[v].BootIndicator = TRUE_BYTE;
    return true;
}

// What the search found, or the failure it has already shown.
struct SearchResult {
    ActionResult failure = ActionResult::Success();  // shown already
    std::optional<FoundVolume> volume;
};

SearchResult SearchWindows(DialogState& dlg, HANDLE drive, std::int64_t scanBase) {
    DeviceOps& ops = dlg.ops;
    std::array<std::uint8_t, kWindowBytes> window{};
    for (const std::int64_t w : {std::int64_t{0}, kSecondWindow}) {
        if (!SeekTo(ops, drive, scanBase + w))
            return {Fail(dlg.messages, "SetFilePointer Failed!!", ops.GetLastError()), {}};
        window.fill(0);
        std::uint32_t got = 0;
        if (!ops.ReadFile(drive, window.data(), kWindowBytes, &got)) {
            const std::uint32_t code = ops.GetLastError();
            ActionResult failure = Fail(dlg.messages, "ReadFile Failed!!", code);
            ShowSystemError(ops, dlg.messages, code);
            return {failure, {}};
        }
        VolumeKind kind = VolumeKind::Ntfs;
        const long i = FindBootSector(window.data(), std::min(got, kWindowBytes), kind);
        if (i < 0) continue;
        FoundVolume v;
        v.fields = ReadBootSectorFields(kind, window.data() + i);
        v.bootCode = HoldsBootCode(kind, window.data() + i);
        v.distance = w + i;
        v.offset = scanBase + v.distance;
        const std::uint64_t length = VolumeLengthBytes(v.fields);
        v.length =
            length > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(length);
        return {ActionResult::Success(), v};
    }
    return {ActionResult::Success(), std::nullopt};
}

}  // namespace

ActionResult OnRestore(DialogState& dlg, const DialogHooks& hooks) {
    DeviceOps& ops = dlg.ops;
    MessageSink& messages = dlg.messages;
    const std::string* path = dlg.DevicePathAt(dlg.m_nDriveSelection);
    if (!path) return Refuse(messages, texts::kNoDrive);

    ScopedHandle drive(ops, ops.OpenPhysicalDrive(*path));
    if (!drive.Valid())
        return Fail(messages, "Unable to open" + *path, ops.GetLastError(),
                    FailedRequest::OpenDrive);
    // From before the layout is read until the new table is on the disk, no
    // other writer may change the drive.
    DriveLock writer(ops, drive.Get(), "restore");
    if (!writer.Held()) return writer.ShowFailure(messages);
    DISK_GEOMETRY geometry{};
    std::uint32_t returned = 0;
    if (!ops.DeviceIoControl(drive.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                             sizeof geometry, &returned))
        return Fail(messages, "メディア未挿入!!", ops.GetLastError(), FailedRequest::Geometry);
    DriveSizes sizes;
    sizes.geometryBytes = DiskSizeBytes(geometry);
    sizes.bytesPerSector = geometry.BytesPerSector ? geometry.BytesPerSector : 512;

    DRIVE_LAYOUT_INFORMATION layout;
    std::memset(&layout, 0, sizeof layout);
    if (!ops.DeviceIoControl(drive.Get(), IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, &layout,
                             sizeof layout, &returned)) {
        const std::uint32_t code = ops.GetLastError();
        ShowSystemError(ops, messages, code);
        return Fail(messages, "Error in IOCTL_DISK_GET_DRIVE_LAYOUT", code,
                    FailedRequest::LayoutRead);
    }
    sizes.deviceBytes = DeviceBytes(ops, drive.Get(), sizes.geometryBytes);

    // Refuse before reading anything when the layout has no place for a
    // volume in this gap.
    std::string refusal;
    const std::optional<GapNeighbours> gap = SelectedGap(dlg);
    if (!gap) return Refuse(messages, texts::kGapUnknown);
    const std::optional<RestorePlan> plan = PlanRestore(layout, *gap, refusal);
    if (!plan) return Refuse(messages, refusal);

    const SearchResult found = SearchWindows(dlg, drive.Get(), plan->scanBase);
    if (!found.failure.Done()) return found.failure;
    if (!found.volume) return Fail(messages, "ブートセクタが見つかりませんでした");
    ActionResult result = ActionResult::Success();
    DRIVE_LAYOUT_INFORMATION next = layout;
    AppliedRestore applied;
    if (!ApplyRestore(next, *plan, *found.volume, sizes, refusal, &applied))
        return Refuse(messages, refusal);
    // A partition in use is never moved: the volume takes a free slot then,
    // and the partitions keep their numbers.
    if (applied.placement == Placement::PrimaryShift && !ops.CheckDriveLayout(drive.Get(), next) &&
        ops.GetLastError() == EBUSY) {
        RestorePlan inPlace = *plan;
        inPlace.avoidShift = true;
        next = layout;
        if (!ApplyRestore(next, inPlace, *found.volume, sizes, refusal, &applied))
            return Refuse(messages, refusal);
        result.notes.push_back(ActionNote::KeptInPlace);
    }
    if (MarkActiveIfItBoots(ops, drive.Get(), next, applied, *found.volume))
        result.notes.push_back(ActionNote::MarkedActive);

    if (!ops.DeviceIoControl(drive.Get(), IOCTL_DISK_SET_DRIVE_LAYOUT, &next, sizeof next, nullptr,
                             0, &returned)) {
        const std::uint32_t code = ops.GetLastError();
        // Someone wrote the table without taking the lock since it was read:
        // the plan is void, and nothing was written.
        if (code == ERROR_DRIVE_CHANGED) return Refuse(messages, texts::kDriveChanged);
        ShowSystemError(ops, messages, code);
        return Fail(messages, "Error in IOCTL_DISK_SET_DRIVE_LAYOUT", code,
                    FailedRequest::LayoutWrite);
    }
    // The re-read opens the drive itself; this run's handle is done.
    writer.Release();
    ops.CloseHandle(drive.Get());
    drive.Release();
    if (hooks.onSelchangeDrive) hooks.onSelchangeDrive();
    messages.Exclamation(kRestoredText);
    return result;
}

}  // namespace mosswick
