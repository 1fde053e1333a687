// What the restore button, the search of a gap and the restore of a volume
// the search found share: the selected gap opened and planned, a found
// volume fitted to it, and the writes. Each step shows its own messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/action_result.h"
#include "disk/dialog_state.h"
#include "disk/records.h"
#include "finder/candidate.h"
#include "finder/sector_reader.h"
#include "recovery/device_handle.h"
#include "recovery/drive_lock.h"
#include "recovery/partition_length.h"
#include "recovery/restore_plan.h"

namespace mosswick {

// The selected gap of the dialog's drive, read and planned for a restore.
struct OpenGap {
    explicit OpenGap(DeviceOps& ops) : drive(ops, INVALID_HANDLE_VALUE) {}

    ScopedHandle drive;
    // The writer's lock, for a restore: taken before the layout is read and
    // held until the new table is on the disk. Declared after `drive` so
    // that it is released before the handle closes.
    std::optional<DriveLock> writer;
    DriveSizes sizes;
    DRIVE_LAYOUT_INFORMATION layout{};
    RestorePlan plan;
    finder::ByteRange gap;  // GapExtent
    std::uint64_t layoutGrid = kNoGrid;
    // What the placement did besides its task (a free slot taken, the
    // partition marked active), for the result of the write.
    std::vector<ActionNote> notes;

    // The table slot the plan fills for a volume that starts at `start`:
    // an EBR's for a logical partition.
    finder::Slot SlotFor(std::uint64_t start) const;
    // The part of the gap where a volume comes back as a logical partition
    // although the plan's placement is a primary one: inside the extended
    // partition the gap reaches into.
    std::optional<finder::ByteRange> LogicalArea() const;
};

// The restore's first steps: the drive opened, geometry, layout and real
// size read, the selection checked against the layout and the placement
// planned, with the restore's messages ("Unable to open", "メディア未挿入!!",
// the layout read's, a stale map, no room). Nothing of the gap is read yet.
// With `lockFor` (the change's name), the drive's writer lock is taken
// right after opening, and a drive that is read-only or held by another
// writer is refused there; a search passes none and never locks.
ActionResult OpenSelectedGap(DialogState& dlg, OpenGap& out, const char* lockFor = nullptr);

// Where a volume restored into the gap that starts at `scanBase` may lie:
// up to the next partition or link EBR the layout holds, the end of the
// extended container the gap lies in, or the drive's end. The head of an
// extended container that starts in the gap belongs to it, as in the map.
finder::ByteRange GapExtent(const DRIVE_LAYOUT_INFORMATION& layout, std::uint64_t scanBase,
                            std::uint64_t driveBytes);

// The length a restore gives the candidate in this gap (partition_length.h)
// and whether it then fits.
void FitToGap(finder::Candidate& candidate, finder::ByteRange gap, std::uint64_t layoutGrid,
              std::uint32_t sectorSize, const StartsIn& startsIn);

// Checks the volume against the plan and the drive and puts its entries
// into opened.layout: into a free slot when a partition that would move is
// in use, marked active when it is the bootable primary a disk lacks. A
// refusal is shown and changes nothing.
ActionResult PlaceVolume(DialogState& dlg, OpenGap& opened, const finder::Candidate& volume);

// Whether the volume's first sector is all zeros, as it must be before a
// backup is copied over it; a read failure is shown.
ActionResult CheckFirstSectorEmpty(DialogState& dlg, OpenGap& opened,
                                   const finder::Candidate& volume);

// The one write of volume bytes a restore makes: `sector` (the backup's
// bytes) over the volume's first sector at `start`. 0 or an errno value.
int CopyBackupOverFirstSector(DeviceOps& ops, HANDLE drive, std::uint64_t start,
                              std::span<const std::byte> sector);

// After PlaceVolume, under the lock OpenSelectedGap took: the backup copied
// over the first sector when the volume has one (journalled and flushed
// like a table write), then the layout written; the drive closed and re-read
// through hooks.onSelchangeDrive; "パーティションを復元しました".
ActionResult WriteRestore(DialogState& dlg, const DialogHooks& hooks, OpenGap& opened,
                          const finder::Candidate& volume);

}  // namespace mosswick
