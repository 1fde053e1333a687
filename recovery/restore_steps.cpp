#include "recovery/restore_steps.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "disk/boot_records.h"
#include "finder/restore_facts.h"
#include "recovery/drive_reader.h"
#include "recovery/partition_content.h"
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

std::string Gigabytes(std::int64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.2f GB", static_cast<double>(bytes) / double(1 << 30));
    return text;
}

// Partition `entry` as a message names it: the kernel's number (its device
// name), its start sector, size, type byte and the type's name.
struct NamedEntry {
    int number = 0;
    unsigned long long startSector = 0;
    std::string size;
    unsigned type = 0;
    std::string typeName;
};
NamedEntry NameEntry(const DRIVE_LAYOUT_INFORMATION& layout, int entry, std::uint32_t sectorSize) {
    const PARTITION_INFORMATION& e = layout.PartitionEntry[entry];
    NamedEntry named;
    for (const NumberedPartition& p : KernelPartitionsOf(layout, sectorSize))
        if (!p.container && p.start == static_cast<std::uint64_t>(e.StartingOffset))
            named.number = p.number;
    named.startSector = static_cast<unsigned long long>(e.StartingOffset) / sectorSize;
    named.size = Gigabytes(e.PartitionLength);
    named.type = e.PartitionType;
    TableEntry typed;
    typed.typeByte = e.PartitionType;
    named.typeName = NamePartition(Label::Dos, typed, std::nullopt).text;
    return named;
}

// The refusal of a volume that overlaps a partition, naming it.
std::string OverlapText(const DRIVE_LAYOUT_INFORMATION& layout, int entry,
                        std::uint32_t sectorSize) {
    const NamedEntry e = NameEntry(layout, entry, sectorSize);
    char text[1024];
    std::snprintf(text, sizeof text, texts::kOverlapsPartitionFormat, e.number, e.startSector,
                  e.size.c_str(), e.type, e.typeName.c_str());
    return text;
}

// The question before the volume takes the place of partition `entry`.
Message ReplaceQuestion(const DRIVE_LAYOUT_INFORMATION& layout, int entry,
                        const finder::Candidate& volume, std::uint32_t sectorSize) {
    const NamedEntry e = NameEntry(layout, entry, sectorSize);
    char text[1024];
    std::snprintf(text, sizeof text, texts::kReplaceQuestionFormat,
                  static_cast<unsigned long long>(volume.start / sectorSize),
                  Gigabytes(static_cast<std::int64_t>(volume.length)).c_str(), e.number,
                  e.startSector, e.size.c_str(), e.type, e.typeName.c_str());
    Message question = ProgramText(text);
    question.buttons = MessageButtons::OkCancel;
    return question;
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
// backup copied over it) starts a system, as its file system judges it: its
// code names a loader. File systems without boot code never do.
bool VolumeLoadsSystem(Drive& drive, const finder::Candidate& volume) {
    const finder::BootCodeArea& area = volume.Restore().bootCode;
    if (area.size == 0 || area.loaders.empty()) return false;
    std::vector<std::byte> sector(FirstSectorBytes(volume));
    if (ReadAt(drive, volume.firstSectorCopy.value_or(volume.start), sector).Failed()) return false;
    return area.LoadsSystem(sector);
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
// and its own boot sector loads a system. Every formatter writes code into a
// boot sector, so a card or a stick is never marked for its code alone.
bool MarkActiveIfItBoots(Drive& drive, DRIVE_LAYOUT_INFORMATION& layout,
                         const AppliedRestore& applied, const finder::Candidate& volume) {
    const int v = applied.volumeEntry;
    if (v < 0 || v >= 4) return false;
    for (int i = 0; i < 4; ++i)
        if (HoldsPartition(layout.PartitionEntry[i]) && layout.PartitionEntry[i].BootIndicator)
            return false;
    if (!VolumeLoadsSystem(drive, volume) || !MbrHoldsBootCode(drive)) return false;
    layout.PartitionEntry[v].BootIndicator = TRUE_BYTE;
    return true;
}

// Whether the partition `entry` of the opened drive's table holds no file
// system of its own.
std::function<bool(int)> NoFileSystemOn(OpenGap& opened) {
    return [&opened](int entry) {
        const PARTITION_INFORMATION& e = opened.layout.PartitionEntry[entry];
        return HoldsNoFileSystem(*opened.drive.drive, opened.drive.sizes.deviceBytes,
                                 static_cast<std::uint64_t>(e.StartingOffset),
                                 static_cast<std::uint64_t>(e.PartitionLength));
    };
}

// The sectors that write `next` over the table as it was read; on a GPT
// disk, the entries PlaceVolume made.
Status PlanTable(OpenGap& opened, const DRIVE_LAYOUT_INFORMATION& next, WritePlan& plan) {
    if (opened.gpt) return opened.gpt->PlanWrite(opened.drive.View(), plan);
    MbrTable table = opened.drive.Mbr();
    table.SetRecord(next);
    return table.PlanWrite(opened.drive.View(), plan);
}

}  // namespace

FoundVolume FoundVolumeOf(const finder::Candidate& volume, std::int64_t scanBase,
                          std::uint32_t sectorSize) {
    FoundVolume v;
    const auto toSigned = [](std::uint64_t value) {
        return value > static_cast<std::uint64_t>(INT64_MAX) ? -1
                                                             : static_cast<std::int64_t>(value);
    };
    v.offset = toSigned(volume.start);
    v.distance = v.offset - scanBase;
    v.length = toSigned(volume.length);
    v.primaryType = volume.PartitionType(finder::Slot::Primary);
    v.logicalType = volume.PartitionType(finder::Slot::Logical);
    v.primaryHidden = volume.HiddenSectors(finder::Slot::Primary, sectorSize);
    v.logicalHidden = volume.HiddenSectors(finder::Slot::Logical, sectorSize);
    return v;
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
    if (ActionResult whole = RefuseDamagedTable(drive); !whole.Done()) return whole;
    if (const GptTable* gpt = AsGpt(*drive.table)) {
        out.gpt = *gpt;
        if (ActionResult planned = PlanGptGap(*gpt, regions, index, out.gptGap); !planned.Done())
            return planned;
        out.plan.scanBase = static_cast<std::int64_t>(out.gptGap.scanBase);
        out.gap = out.gptGap.gap;
        out.reach = out.gap;
        std::vector<std::uint64_t> starts;
        for (const TableEntry& entry : gpt->Entries()) starts.push_back(entry.start);
        out.layoutGrid = LayoutGrid(starts, drive.sizes.bytesPerSector);
        return ActionResult::Success();
    }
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
    out.reach = GapReach(out.layout, gap->before, out.gap);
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
        } else if (entryEnd > scanBase && !mbrContainer) {
            // Only the MBR's extended container may hold the gap's start (a
            // volume behind its end is a primary, or grows it). Anything
            // else there leaves no room.
            end = std::min(end, scanBase);
        }
    }
    return {scanBase, std::max(end, scanBase)};
}

finder::ByteRange GapReach(const DRIVE_LAYOUT_INFORMATION& layout, int before,
                           finder::ByteRange gap) {
    if (before < 0 || before >= kLayoutEntries) return gap;
    const std::int64_t start = layout.PartitionEntry[before].StartingOffset;
    if (start <= 0 || static_cast<std::uint64_t>(start) > gap.start) return gap;
    return {static_cast<std::uint64_t>(start), gap.end};
}

void FitToGap(finder::Candidate& candidate, finder::ByteRange gap, std::uint64_t layoutGrid,
              std::uint32_t sectorSize, const StartsIn& startsIn) {
    candidate.length =
        RestoreLength(candidate, gap, GridFor(candidate.start, layoutGrid, sectorSize), startsIn);
    candidate.fits = gap.Holds(candidate.start, candidate.length);
}

RestoreDecision JudgeCandidate(finder::Candidate& candidate, const DRIVE_LAYOUT_INFORMATION& layout,
                               const RestorePlan& plan, const DriveSizes& sizes,
                               const std::function<bool(int entry)>& holdsNoFileSystem) {
    const FoundVolume found = FoundVolumeOf(candidate, plan.scanBase, sizes.bytesPerSector);
    RestoreDecision decision = DecideRestore(layout, plan, found, sizes, holdsNoFileSystem);
    candidate.fits = decision.placed;
    candidate.mayReplace = decision.mayReplace;
    candidate.collidesWith.reset();
    if (decision.collidesWith != kNoEntry) candidate.collidesWith = decision.collidesWith;
    // The type its entry gets: where the decision put it, else where the
    // plan would put a volume there.
    int entry = decision.applied.volumeEntry;
    if (entry == kNoEntry) {
        const bool logical = plan.inContainer && StartsInContainer(layout, found.offset);
        const bool logicalPlacement = plan.placement && *plan.placement != Placement::Primary;
        entry = logical || (!plan.inContainer && logicalPlacement) ? 4 : 0;
    }
    candidate.restoredType = entry < 4 ? found.primaryType : found.logicalType;
    return decision;
}

bool IsTheLivePartition(const finder::Candidate& candidate, const DRIVE_LAYOUT_INFORMATION& layout,
                        int entry,
                        const std::function<std::optional<std::string>(int entry)>& fileSystemIn) {
    if (entry < 0 || entry >= kLayoutEntries) return false;
    const PARTITION_INFORMATION& e = layout.PartitionEntry[entry];
    return e.StartingOffset >= 0 &&
           static_cast<std::uint64_t>(e.StartingOffset) == candidate.start &&
           fileSystemIn(entry) == candidate.fileSystem;
}

ActionResult PlaceVolume(OpenGap& opened, const finder::Candidate& volume, Asker* asker) {
    if (opened.gpt) {
        // The volume's entry goes into a copy: a refusal leaves the table.
        GptTable next = *opened.gpt;
        ActionResult placed = PlaceGptVolume(next, opened.gptGap, volume);
        if (placed.Done()) *opened.gpt = std::move(next);
        return placed;
    }
    Drive& drive = *opened.drive.drive;
    const std::uint32_t sectorSize = opened.drive.sizes.bytesPerSector;
    finder::Candidate judged = volume;
    const RestoreDecision decision =
        JudgeCandidate(judged, opened.layout, opened.plan, opened.drive.sizes,
                       asker ? NoFileSystemOn(opened) : std::function<bool(int)>{});
    if (!decision.placed && !decision.mayReplace) {
        const int inTheWay = decision.applied.overlapsEntry;
        return ActionResult::Refusal(ReasonCode::NoRoom,
                                     inTheWay == kNoEntry
                                         ? decision.refusal
                                         : OverlapText(opened.layout, inTheWay, sectorSize));
    }
    if (!decision.placed && asker->Ask(ReplaceQuestion(opened.layout, decision.collidesWith, volume,
                                                       sectorSize)) != MessageAnswer::Ok)
        return ActionResult::Cancellation();
    DRIVE_LAYOUT_INFORMATION next = decision.next;
    if (MarkActiveIfItBoots(drive, next, decision.applied, volume))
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

bool FirstSectorEmpty(Drive& drive, const finder::Candidate& volume) {
    std::vector<std::byte> first(FirstSectorBytes(volume));
    if (ReadAt(drive, volume.start, first).Failed()) return false;
    return std::all_of(first.begin(), first.end(), [](std::byte b) { return b == std::byte{0}; });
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
    const char* nothingWritten =
        volume.firstSectorCopy ? texts::kCopiedTableNotWritten : texts::kTableNotWritten;
    if (ActionResult written = WriteTablePlan(drive, table, nothingWritten); !written.Done()) {
        // A copy made is on the volume whatever became of the table.
        if (volume.firstSectorCopy && written.disk == DiskState::Unchanged)
            written.disk = DiskState::PartlyWritten;
        return written;
    }
    // The re-read opens the drive itself; this run's drive is done.
    opened.drive.Close();
    ActionResult result = ActionResult::Success();
    result.SayDone(kRestoredText);
    result.notes = opened.notes;
    return result;
}

}  // namespace mosswick
