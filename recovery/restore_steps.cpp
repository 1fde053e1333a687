#include "recovery/restore_steps.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "disk/boot_records.h"
#include "disk/scan.h"
#include "finder/restore_facts.h"
#include "recovery/drive_reader.h"
#include "recovery/recovery_texts.h"
#include "recovery/restore.h"

namespace mosswick {
namespace {

ActionResult Refuse(MessageSink& messages, const std::string& text) {
    messages.Exclamation(text);
    return ActionResult::Refusal(text);
}

ActionResult Fail(MessageSink& messages, const std::string& text, std::uint32_t code = 0,
                  FailedRequest request = FailedRequest::None) {
    messages.Exclamation(text);
    return ActionResult::Failure(text, code, request);
}

// The system's text (stop icon), then ours.
ActionResult FailWithSystemText(DeviceOps& ops, MessageSink& messages, const std::string& text,
                                std::uint32_t code, FailedRequest request = FailedRequest::None) {
    ShowSystemError(ops, messages, code);
    return Fail(messages, text, code, request);
}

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

FoundVolume FoundVolumeOf(const finder::Candidate& volume, const OpenGap& opened) {
    FoundVolume v;
    const auto toSigned = [](std::uint64_t value) {
        return value > static_cast<std::uint64_t>(INT64_MAX) ? -1
                                                             : static_cast<std::int64_t>(value);
    };
    v.offset = toSigned(volume.start);
    v.distance = v.offset - opened.plan.scanBase;
    v.length = toSigned(volume.length);
    v.primaryType = volume.PartitionType(finder::Slot::Primary);
    v.logicalType = volume.PartitionType(finder::Slot::Logical);
    v.primaryHidden = volume.HiddenSectors(finder::Slot::Primary, opened.sizes.bytesPerSector);
    v.logicalHidden = volume.HiddenSectors(finder::Slot::Logical, opened.sizes.bytesPerSector);
    return v;
}

// The bytes of the volume's first sector: the file system's own sector.
std::size_t FirstSectorBytes(const finder::Candidate& volume) {
    return std::max<std::size_t>(volume.bytesPerSector, 512);
}

bool ReadAt(DeviceOps& ops, HANDLE drive, std::uint64_t offset, std::vector<std::byte>& bytes,
            std::uint32_t& error) {
    DriveSectorReader reader(ops, drive, UINT64_MAX);
    std::size_t done = 0;
    const int rc = reader.ReadAt(offset, bytes, done);
    error = static_cast<std::uint32_t>(rc != 0 ? rc : EIO);
    return rc == 0 && done == bytes.size();
}

// The boot sector the volume will have after the restore (its own, or the
// backup copied over it) carries code to start a system, as its file system
// judges it. File systems without a boot-code area never do.
bool VolumeHoldsBootCode(DeviceOps& ops, HANDLE drive, const finder::Candidate& volume) {
    const finder::BootCodeArea& area = volume.Restore().bootCode;
    if (area.size == 0) return false;
    std::vector<std::byte> sector(FirstSectorBytes(volume));
    std::uint32_t error = 0;
    if (!ReadAt(ops, drive, volume.firstSectorCopy.value_or(volume.start), sector, error))
        return false;
    return area.HoldsCode(sector);
}

// The MBR carries code to start a system (bytes before the disk signature).
bool MbrHoldsBootCode(DeviceOps& ops, HANDLE drive) {
    std::array<std::uint8_t, sizeof(MbrSector)> mbr{};
    std::uint32_t got = 0;
    if (!SeekTo(ops, drive, 0) || !ops.ReadFile(drive, mbr.data(), sizeof(MbrSector), &got) ||
        got != sizeof(MbrSector))
        return false;
    return std::any_of(mbr.begin(), mbr.begin() + offsetof(MbrSector, diskSignature),
                       [](std::uint8_t b) { return b != 0; });
}

// A BIOS starts the active primary partition. A restored system partition
// must be active again when nothing else is, the MBR has code to start it,
// and its own boot sector has code to go on with.
bool MarkActiveIfItBoots(DeviceOps& ops, HANDLE drive, DRIVE_LAYOUT_INFORMATION& layout,
                         const AppliedRestore& applied, const finder::Candidate& volume) {
    const int v = applied.volumeEntry;
    if (v < 0 || v >= 4) return false;
    for (int i = 0; i < 4; ++i)
        if (HoldsPartition(layout.PartitionEntry[i]) && layout.PartitionEntry[i].BootIndicator)
            return false;
    if (!VolumeHoldsBootCode(ops, drive, volume) || !MbrHoldsBootCode(ops, drive)) return false;
    layout.PartitionEntry[v].BootIndicator = TRUE_BYTE;
    return true;
}

}  // namespace

finder::Slot OpenGap::SlotFor(std::uint64_t start) const {
    if (plan.inContainer &&
        (!plan.placement || StartsInContainer(layout, static_cast<std::int64_t>(start))))
        return finder::Slot::Logical;
    switch (plan.placement.value_or(Placement::Primary)) {
        case Placement::NewExtended:
        case Placement::AppendLogical:
        case Placement::InsertLogical: return finder::Slot::Logical;
        default: return finder::Slot::Primary;
    }
}

std::optional<finder::ByteRange> OpenGap::LogicalArea() const {
    const int c = FindExtendedContainer(layout);
    if (!plan.inContainer || !plan.placement || c == kNoEntry) return std::nullopt;
    const PARTITION_INFORMATION& e = layout.PartitionEntry[c];
    return finder::ByteRange{static_cast<std::uint64_t>(e.StartingOffset),
                             static_cast<std::uint64_t>(EntryEnd(e))};
}

ActionResult OpenSelectedGap(DialogState& dlg, OpenGap& out, const char* lockFor) {
    DeviceOps& ops = dlg.ops;
    MessageSink& messages = dlg.messages;
    const std::string* path = dlg.DevicePathAt(dlg.m_nDriveSelection);
    if (!path) return Refuse(messages, texts::kNoDrive);

    out.drive.Adopt(ops.OpenPhysicalDrive(*path));
    if (!out.drive.Valid())
        return Fail(messages, texts::kRestoreCannotOpen + *path, ops.GetLastError(),
                    FailedRequest::OpenDrive);
    // From before the layout is read until the new table is on the disk, no
    // other writer may change the drive.
    if (lockFor) {
        out.writer.emplace(ops, out.drive.Get(), lockFor);
        if (!out.writer->Held()) return out.writer->ShowFailure(messages);
    }
    DISK_GEOMETRY geometry{};
    std::uint32_t returned = 0;
    if (!ops.DeviceIoControl(out.drive.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                             sizeof geometry, &returned))
        return Fail(messages, "メディア未挿入!!", ops.GetLastError(), FailedRequest::Geometry);
    out.sizes.geometryBytes = DiskSizeBytes(geometry);
    out.sizes.bytesPerSector = geometry.BytesPerSector ? geometry.BytesPerSector : 512;

    std::memset(&out.layout, 0, sizeof out.layout);
    if (!ops.DeviceIoControl(out.drive.Get(), IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, &out.layout,
                             sizeof out.layout, &returned))
        return FailWithSystemText(ops, messages, "Error in IOCTL_DISK_GET_DRIVE_LAYOUT",
                                  ops.GetLastError(), FailedRequest::LayoutRead);
    out.sizes.deviceBytes = DriveBytes(ops, out.drive.Get(), out.sizes.geometryBytes);

    const std::optional<GapNeighbours> gap = SelectedGap(dlg);
    if (!gap) return Refuse(messages, texts::kGapUnknown);
    std::string refusal;
    const std::optional<RestorePlan> plan = PlanRestore(out.layout, *gap, refusal);
    if (!plan) return Refuse(messages, refusal);
    out.plan = *plan;
    out.gap =
        GapExtent(out.layout, static_cast<std::uint64_t>(std::max<std::int64_t>(plan->scanBase, 0)),
                  out.sizes.deviceBytes);
    out.layoutGrid = LayoutGrid(out.layout, out.sizes.bytesPerSector);
    return ActionResult::Success();
}

finder::ByteRange GapExtent(const DRIVE_LAYOUT_INFORMATION& layout, std::uint64_t scanBase,
                            std::uint64_t driveBytes) {
    std::uint64_t end = driveBytes;
    const auto count = std::min<std::uint32_t>(layout.PartitionCount, kLayoutEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
        const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
        if (e.PartitionLength <= 0 || e.StartingOffset < 0) continue;
        const auto start = static_cast<std::uint64_t>(e.StartingOffset);
        const std::uint64_t entryEnd = start + static_cast<std::uint64_t>(e.PartitionLength);
        const bool mbrContainer = IsContainerType(e.PartitionType) && i < 4;
        if (start >= scanBase) {
            // A partition or a link's EBR ends the gap. The extended
            // container's head is part of the gap as the map shows it: the
            // plan refuses a volume there, saying why.
            if (!mbrContainer) end = std::min(end, start);
        } else if (entryEnd > scanBase) {
            // Only the MBR's extended container may hold the gap's start:
            // then the gap ends with it. Anything else there leaves no room.
            end = std::min(end, mbrContainer ? entryEnd : scanBase);
        }
    }
    return {scanBase, std::max(end, scanBase)};
}

void FitToGap(finder::Candidate& candidate, finder::ByteRange gap, std::uint64_t layoutGrid,
              std::uint32_t sectorSize, const StartsIn& startsIn) {
    candidate.length =
        RestoreLength(candidate, gap, GridFor(candidate.start, layoutGrid, sectorSize), startsIn);
    candidate.fits = gap.Holds(candidate.start, candidate.length);
}

ActionResult PlaceVolume(DialogState& dlg, OpenGap& opened, const finder::Candidate& volume) {
    DeviceOps& ops = dlg.ops;
    const FoundVolume found = FoundVolumeOf(volume, opened);
    std::string refusal;
    DRIVE_LAYOUT_INFORMATION next = opened.layout;
    AppliedRestore applied;
    if (!ApplyRestore(next, opened.plan, found, opened.sizes, refusal, &applied))
        return Refuse(dlg.messages, refusal);
    // A partition in use is never moved: the volume takes a free slot then,
    // and the partitions keep their numbers.
    if (applied.placement == Placement::PrimaryShift &&
        !ops.CheckDriveLayout(opened.drive.Get(), next) && ops.GetLastError() == EBUSY) {
        RestorePlan inPlace = opened.plan;
        inPlace.avoidShift = true;
        next = opened.layout;
        if (!ApplyRestore(next, inPlace, found, opened.sizes, refusal, &applied))
            return Refuse(dlg.messages, refusal);
        opened.notes.push_back(ActionNote::KeptInPlace);
    }
    if (MarkActiveIfItBoots(ops, opened.drive.Get(), next, applied, volume))
        opened.notes.push_back(ActionNote::MarkedActive);
    opened.layout = next;
    return ActionResult::Success();
}

ActionResult CheckFirstSectorEmpty(DialogState& dlg, OpenGap& opened,
                                   const finder::Candidate& volume) {
    std::vector<std::byte> first(FirstSectorBytes(volume));
    std::uint32_t error = 0;
    if (!ReadAt(dlg.ops, opened.drive.Get(), volume.start, first, error)) {
        const ActionResult failure = Fail(dlg.messages, "ReadFile Failed!!", error);
        ShowSystemError(dlg.ops, dlg.messages, error);
        return failure;
    }
    if (std::any_of(first.begin(), first.end(), [](std::byte b) { return b != std::byte{0}; }))
        return Refuse(dlg.messages, texts::kFirstSectorNotEmpty);
    return ActionResult::Success();
}

int CopyBackupOverFirstSector(DeviceOps& ops, HANDLE drive, std::uint64_t start,
                              std::span<const std::byte> sector) {
    if (!SeekTo(ops, drive, static_cast<std::int64_t>(start)))
        return ops.GetLastError() != 0 ? static_cast<int>(ops.GetLastError()) : EINVAL;
    std::uint32_t written = 0;
    const auto n = static_cast<std::uint32_t>(sector.size());
    if (!ops.WriteFile(drive, sector.data(), n, &written) || written != n)
        return ops.GetLastError() != 0 ? static_cast<int>(ops.GetLastError()) : EIO;
    return 0;
}

ActionResult WriteRestore(DialogState& dlg, const DialogHooks& hooks, OpenGap& opened,
                          const finder::Candidate& volume) {
    DeviceOps& ops = dlg.ops;
    MessageSink& messages = dlg.messages;
    if (volume.firstSectorCopy) {
        // The table write is checked first (another writer, a partition in
        // use), so that the copy is never made for a table that cannot follow.
        if (!ops.CheckDriveLayout(opened.drive.Get(), opened.layout)) {
            const std::uint32_t code = ops.GetLastError();
            if (code == ERROR_DRIVE_CHANGED) return Refuse(messages, texts::kDriveChanged);
            return FailWithSystemText(ops, messages, "Error in IOCTL_DISK_SET_DRIVE_LAYOUT", code,
                                      FailedRequest::LayoutWrite);
        }
        std::vector<std::byte> backup(FirstSectorBytes(volume));
        std::uint32_t error = 0;
        if (!ReadAt(ops, opened.drive.Get(), *volume.firstSectorCopy, backup, error)) {
            const ActionResult failure = Fail(messages, "ReadFile Failed!!", error);
            ShowSystemError(ops, messages, error);
            return failure;
        }
        // The copy goes first: should the layout write fail, the volume has
        // its first sector back and no partition, which a restore can mend.
        if (const int rc = CopyBackupOverFirstSector(ops, opened.drive.Get(), volume.start, backup);
            rc != 0)
            return FailWithSystemText(ops, messages, texts::kCopyWriteFailed,
                                      static_cast<std::uint32_t>(rc));
    }
    std::uint32_t returned = 0;
    if (!ops.DeviceIoControl(opened.drive.Get(), IOCTL_DISK_SET_DRIVE_LAYOUT, &opened.layout,
                             sizeof opened.layout, nullptr, 0, &returned)) {
        const std::uint32_t code = ops.GetLastError();
        // Someone wrote the table without taking the lock since it was read:
        // the plan is void, and nothing was written.
        if (code == ERROR_DRIVE_CHANGED) return Refuse(messages, texts::kDriveChanged);
        return FailWithSystemText(ops, messages, "Error in IOCTL_DISK_SET_DRIVE_LAYOUT", code,
                                  FailedRequest::LayoutWrite);
    }
    // The re-read opens the drive itself; this run's handle is done.
    opened.writer.reset();
    opened.drive.Adopt(INVALID_HANDLE_VALUE);
    if (hooks.onSelchangeDrive) hooks.onSelchangeDrive();
    messages.Exclamation(kRestoredText);
    ActionResult result = ActionResult::Success();
    result.notes = opened.notes;
    return result;
}

}  // namespace mosswick
