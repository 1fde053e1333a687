// What the restore button, the search of a gap and the restore of a volume
// the search found share: the chosen gap opened and planned, a found volume
// fitted to it, placed and written. Each step returns what it came to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/action_result.h"
#include "common/messages.h"
#include "disk/records.h"
#include "disk/regions.h"
#include "finder/candidate.h"
#include "finder/sector_reader.h"
#include "recovery/action_drive.h"
#include "recovery/drive_ref.h"
#include "recovery/gpt_actions.h"
#include "recovery/partition_length.h"
#include "recovery/restore_plan.h"

namespace mosswick {

// The chosen gap of a drive, read and planned for a restore.
struct OpenGap {
    ActionDrive drive;
    // The table's record as read; PlaceVolume puts the volume's entries in.
    DRIVE_LAYOUT_INFORMATION layout{};
    // Of a GPT disk instead: the table as read, which PlaceVolume puts the
    // volume's entry into, and the gap and slot planned.
    std::optional<GptTable> gpt;
    GptGap gptGap;
    // plan.scanBase is the windows' base on either label.
    RestorePlan plan;
    finder::ByteRange gap;  // GapExtent
    // Where a volume restored for this gap may start: the gap, and the
    // partition before it, over whose start a newer entry may have been made
    // (GapReach).
    finder::ByteRange reach;
    std::uint64_t layoutGrid = kNoGrid;
    // What the placement did besides its task (the partition marked active),
    // for the result of the write.
    std::vector<ActionNote> notes;
};

// The restore's first steps: the drive opened, its size and table read,
// region `index` of `regions` checked against the table and the placement
// planned ("Unable to open", "メディア未挿入!!", the layout read's texts, a
// stale region, no room). Nothing of the gap is read yet. With `lockFor`
// (the change's name), the drive's writer lock is taken right after
// opening, and a drive that is read-only or held by another writer is
// refused there; a search passes none and never locks.
ActionResult OpenSelectedGap(const DriveRef& target, const RegionList& regions, int index,
                             OpenGap& out, const char* lockFor = nullptr);

// Where a volume restored into the gap that starts at `scanBase` may lie:
// up to the next partition or link EBR the layout holds, the end of the
// extended container the gap lies in, or the drive's end. The head of an
// extended container that starts in the gap belongs to it, as in the map.
finder::ByteRange GapExtent(const DRIVE_LAYOUT_INFORMATION& layout, std::uint64_t scanBase,
                            std::uint64_t driveBytes);

// Where a volume restored for the gap may start: from the start of the
// partition `before` (none: the gap's start) to the gap's end.
finder::ByteRange GapReach(const DRIVE_LAYOUT_INFORMATION& layout, int before,
                           finder::ByteRange gap);

// The length a restore gives the candidate in this gap (partition_length.h)
// and whether it then fits.
void FitToGap(finder::Candidate& candidate, finder::ByteRange gap, std::uint64_t layoutGrid,
              std::uint32_t sectorSize, const StartsIn& startsIn);

// A candidate as the table entries take it.
FoundVolume FoundVolumeOf(const finder::Candidate& volume, std::int64_t scanBase,
                          std::uint32_t sectorSize);

// The restore's decision for the candidate (DecideRestore), its answers put
// on the candidate: `fits` (the restore would write it as it stands),
// `collidesWith`, `mayReplace` and `restoredType`. `holdsNoFileSystem` says
// it of a partition of the table by its entry.
RestoreDecision JudgeCandidate(finder::Candidate& candidate, const DRIVE_LAYOUT_INFORMATION& layout,
                               const RestorePlan& plan, const DriveSizes& sizes,
                               const std::function<bool(int entry)>& holdsNoFileSystem);

// Whether the partition `entry` of the table holds the candidate's own
// volume: it starts where the candidate does and its first sectors show the
// candidate's file system (`fileSystemIn` names what a partition holds, by
// its entry). Such a candidate is that partition seen again, not a lost
// volume under it; under a partition formatted with another file system it
// is a lost volume all the same.
bool IsTheLivePartition(const finder::Candidate& candidate, const DRIVE_LAYOUT_INFORMATION& layout,
                        int entry,
                        const std::function<std::optional<std::string>(int entry)>& fileSystemIn);

// Checks the volume against the plan and the drive and puts its entries
// into opened.layout, marked active when it is the bootable primary a disk
// lacks. A volume that overlaps one partition which holds no file system may
// take its place when `asker` is given and the user agrees to the question
// that names it. On a GPT disk the volume's entry goes into the lowest
// unused entry of opened.gpt instead. A refusal (naming the partition in the
// way, where one is) changes nothing.
ActionResult PlaceVolume(OpenGap& opened, const finder::Candidate& volume, Asker* asker = nullptr);

// Whether the volume's first sector is all zeros or cannot be read (EIO), as
// it must be before a backup is copied over it.
ActionResult CheckFirstSectorEmpty(OpenGap& opened, const finder::Candidate& volume);
// The same as a plain answer: false also when the sector cannot be read.
bool FirstSectorEmpty(Drive& drive, const finder::Candidate& volume);

// The one write of volume bytes a restore makes: `sector` (the backup's
// bytes) over the volume's first sector at `start`, as a plan of one
// sector (recorded in the undo journal and flushed like a table write).
Status CopyBackupOverFirstSector(Drive& drive, std::uint64_t start,
                                 std::span<const std::byte> sector);

// After PlaceVolume, under the lock OpenSelectedGap took: the backup copied
// over the first sector when the volume has one, then the table written;
// the drive closed; "パーティションを復元しました".
ActionResult WriteRestore(OpenGap& opened, const finder::Candidate& volume);

}  // namespace mosswick
