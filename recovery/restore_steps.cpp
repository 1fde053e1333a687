#include "recovery/restore_steps.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "disk/boot_records.h"
#include "finder/restore_facts.h"
#include "recovery/drive_reader.h"
#include "recovery/recovery_texts.h"
#include "recovery/restore.h"

namespace mosswick {
namespace {

// The gap's neighbours as the region list gives them: the partition after
// it, and the nearest one before it (none when the gap starts the list).
// The region must be a gap.
std::optional<GapNeighbours> ChosenGap(const RegionList& regions, int index) {
    if (index < 0 || index >= static_cast<int>(regions.size())) return std::nullopt;
    const Region& region = regions[static_cast<std::size_t>(index)];
    if (!region.IsGap()) return std::nullopt;
    return GapNeighbours{region.before, region.after};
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
    v.primaryHidden =
        volume.HiddenSectors(finder::Slot::Primary, opened.drive.sizes.bytesPerSector);
    v.logicalHidden =
        volume.HiddenSectors(finder::Slot::Logical, opened.drive.sizes.bytesPerSector);
    return v;
}

// The bytes of the volume's first sector: the file system's own sector.
std::size_t FirstSectorBytes(const finder::Candidate& volume) {
    return std::max<std::size_t>(volume.bytesPerSector, 512);
}

// All of `bytes` at `offset`; EIO for a short read. Past the page cache, as
// the finder reads: a bad sector next to the one asked for (a volume's lost
// first sector beside its backup) fails only itself.
Status ReadAt(Drive& drive, std::uint64_t offset, std::vector<std::byte>& bytes) {
    std::size_t done = 0;
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return Status::Error(EINVAL);
    if (Status read = drive.ReadUncached(offset, bytes, done); read.Failed()) return read;
    return done == bytes.size() ? Status{} : Status::Error(EIO);
}

// The boot sector the volume will have after the restore (its own, or the
// backup copied over it) carries code to start a system, as its file system
// judges it. File systems without a boot-code area never do.
bool VolumeHoldsBootCode(Drive& drive, const finder::Candidate& volume) {
    const finder::BootCodeArea& area = volume.Restore().bootCode;
    if (area.size == 0) return false;
    std::vector<std::byte> sector(FirstSectorBytes(volume));
    if (ReadAt(drive, volume.firstSectorCopy.value_or(volume.start), sector).Failed()) return false;
    return area.HoldsCode(sector);
}

// The MBR carries code to start a system (bytes before the disk signature).
bool MbrHoldsBootCode(Drive& drive) {
    std::vector<std::byte> mbr(sizeof(MbrSector));
    if (ReadAt(drive, 0, mbr).Failed()) return false;
    return std::any_of(mbr.begin(), mbr.begin() + offsetof(MbrSector, diskSignature),
                       [](std::byte b) { return b != std::byte{0}; });
}

// A BIOS starts the active primary partition. A restored system partition
// must be active again when nothing else is, the MBR has code to start it,
// and its own boot sector has code to go on with.
bool MarkActiveIfItBoots(Drive& drive, DRIVE_LAYOUT_INFORMATION& layout,
                         const AppliedRestore& applied, const finder::Candidate& volume) {
    const int v = applied.volumeEntry;
    if (v < 0 || v >= 4) return false;
    for (int i = 0; i < 4; ++i)
        if (HoldsPartition(layout.PartitionEntry[i]) && layout.PartitionEntry[i].BootIndicator)
            return false;
    if (!VolumeHoldsBootCode(drive, volume) || !MbrHoldsBootCode(drive)) return false;
    layout.PartitionEntry[v].BootIndicator = TRUE_BYTE;
    return true;
}

// The sectors that write `next` over the table as it was read.
Status PlanTable(OpenGap& opened, const DRIVE_LAYOUT_INFORMATION& next, WritePlan& plan) {
    MbrTable table = opened.drive.Mbr();
    table.SetRecord(next);
    return table.PlanWrite(opened.drive.View(), plan);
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

ActionResult OpenSelectedGap(const DriveRef& target, const RegionList& regions, int index,
                             OpenGap& out, const char* lockFor) {
    ActionDrive& drive = out.drive;
    if (ActionResult opened =
            OpenActionDrive(target, texts::kRestoreCannotOpen + target.path, drive);
        !opened.Done())
        return opened;
    // From before the table is read until the new table is on the disk, no
    // other writer may change the drive.
    if (lockFor)
        if (ActionResult locked = LockActionDrive(drive, lockFor); !locked.Done()) return locked;
    if (ActionResult described = DescribeActionDrive(drive); !described.Done()) return described;
    if (ActionResult read = ReadActionTable(drive); !read.Done()) return read;
    out.layout = drive.Mbr().AsRead();

    const std::optional<GapNeighbours> gap = ChosenGap(regions, index);
    if (!gap) return ActionResult::Refusal(ReasonCode::RegionStale, texts::kGapUnknown);
    std::string refusal;
    const std::optional<RestorePlan> plan = PlanRestore(out.layout, *gap, refusal);
    if (!plan)
        return ActionResult::Refusal(
            refusal == texts::kGapUnknown ? ReasonCode::RegionStale : ReasonCode::NoRoom, refusal);
    out.plan = *plan;
    out.gap =
        GapExtent(out.layout, static_cast<std::uint64_t>(std::max<std::int64_t>(plan->scanBase, 0)),
                  drive.sizes.deviceBytes);
    out.layoutGrid = LayoutGrid(out.layout, drive.sizes.bytesPerSector);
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

ActionResult PlaceVolume(OpenGap& opened, const finder::Candidate& volume) {
    Drive& drive = *opened.drive.drive;
    const FoundVolume found = FoundVolumeOf(volume, opened);
    std::string refusal;
    DRIVE_LAYOUT_INFORMATION next = opened.layout;
    AppliedRestore applied;
    if (!ApplyRestore(next, opened.plan, found, opened.drive.sizes, refusal, &applied))
        return ActionResult::Refusal(ReasonCode::NoRoom, refusal);
    // A partition in use is never moved: the volume takes a free slot then,
    // and the partitions keep their numbers.
    if (applied.placement == Placement::PrimaryShift) {
        WritePlan shift;
        Status checked = PlanTable(opened, next, shift);
        if (checked.Ok()) checked = drive.Check(shift);
        if (checked.code == EBUSY) {
            RestorePlan inPlace = opened.plan;
            inPlace.avoidShift = true;
            next = opened.layout;
            if (!ApplyRestore(next, inPlace, found, opened.drive.sizes, refusal, &applied))
                return ActionResult::Refusal(ReasonCode::NoRoom, refusal);
            opened.notes.push_back(ActionNote::KeptInPlace);
        }
    }
    if (MarkActiveIfItBoots(drive, next, applied, volume))
        opened.notes.push_back(ActionNote::MarkedActive);
    opened.layout = next;
    return ActionResult::Success();
}

ActionResult CheckFirstSectorEmpty(OpenGap& opened, const finder::Candidate& volume) {
    std::vector<std::byte> first(FirstSectorBytes(volume));
    const Status read = ReadAt(*opened.drive.drive, volume.start, first);
    // A bad first sector holds nothing a copy over it could lose: that copy
    // is what brings the volume back (and what makes a drive remap it).
    if (read.code == EIO) return ActionResult::Success();
    if (read.Failed())
        return ActionResult::FailureBeforeSystemText(ReasonCode::ReadFailed, "ReadFile Failed!!",
                                                     read);
    if (std::any_of(first.begin(), first.end(), [](std::byte b) { return b != std::byte{0}; }))
        return ActionResult::Refusal(ReasonCode::FirstSectorNotEmpty, texts::kFirstSectorNotEmpty);
    return ActionResult::Success();
}

Status CopyBackupOverFirstSector(Drive& drive, std::uint64_t start,
                                 std::span<const std::byte> sector) {
    if (start > static_cast<std::uint64_t>(INT64_MAX)) return Status::Error(EINVAL);
    WritePlan copy;
    copy.sectors.push_back({start, {sector.begin(), sector.end()}, true});
    return drive.Write(copy);
}

ActionResult WriteRestore(OpenGap& opened, const finder::Candidate& volume) {
    Drive& drive = *opened.drive.drive;
    WritePlan table;
    if (Status planned = PlanTable(opened, opened.layout, table); planned.Failed())
        return ActionResult::FailureAfterSystemText(ReasonCode::LayoutWrite, kLayoutWriteFailed,
                                                    planned);
    if (volume.firstSectorCopy) {
        // The table write is checked first (another writer, a partition in
        // use), so that the copy is never made for a table that cannot follow.
        if (ActionResult checked = CheckTablePlan(drive, table); !checked.Done()) return checked;
        std::vector<std::byte> backup(FirstSectorBytes(volume));
        if (Status read = ReadAt(drive, *volume.firstSectorCopy, backup); read.Failed())
            return ActionResult::FailureBeforeSystemText(ReasonCode::ReadFailed,
                                                         "ReadFile Failed!!", read);
        // The copy goes first: should the table write fail, the volume has
        // its first sector back and no partition, which a restore can mend.
        if (Status copied = CopyBackupOverFirstSector(drive, volume.start, backup); copied.Failed())
            return ActionResult::FailureAfterSystemText(ReasonCode::CopyFailed,
                                                        texts::kCopyWriteFailed, copied);
    }
    if (ActionResult written = WriteTablePlan(drive, table); !written.Done()) return written;
    // The re-read opens the drive itself; this run's drive is done.
    opened.drive.Close();
    ActionResult result = ActionResult::Success();
    result.SayDone(kRestoredText);
    result.notes = opened.notes;
    return result;
}

}  // namespace mosswick
