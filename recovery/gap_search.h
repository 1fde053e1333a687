// The search of a whole gap for lost volumes, and the restore of one volume
// it found: what the dialog's search window and `mosswick-cli search` /
// `restore --offset` share.
//
// A run goes in three steps:
//   1. PrepareGapSearch: a gap of the drive's region list, checked against
//      the table as the restore checks it.
//   2. SearchPreparedGap, or LookUpCandidate for one place the user names
//      (the command line's `restore --offset`) (any thread): reads the gap.
//   3. RestoreCandidate: the chosen volume goes back, with the restore's
//      checks; a volume found through its backup is asked about first.
//
// Threads. Step 2 opens a drive of its own through Devices::OpenDrive,
// reads through it only (never writes), closes it before it returns, and
// speaks only through the callbacks of GapSearchOptions, which it calls on
// its own thread; the Devices back ends allow this next to the front end's
// own use (disk/drive.h). Its reads go through the finder's SectorReader
// (recovery/drive_reader.h). Cancel by setting the flag in the options;
// the search stops within one read (4 MiB).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/action_result.h"
#include "common/messages.h"
#include "disk/drive.h"
#include "disk/regions.h"
#include "finder/candidate.h"
#include "finder/gap_search.h"
#include "recovery/drive_ref.h"

namespace mosswick {

// A gap ready to be searched, as the layout showed it when it was prepared.
struct GapSearchPlan {
    std::string devicePath;
    int region = -1;                 // the gap's index in the region list
    finder::ByteRange gap;           // where a restored volume may lie: from the scan
                                     // base to the next partition or table sector,
                                     // the extended container's end, or the drive's end
    std::uint64_t driveBytes = 0;    // the drive's real size
    std::uint32_t sectorSize = 512;  // the drive's: the unit of table entries
    // The kind of table slot a restore into this gap fills, which decides
    // FAT32's type byte (0x0C in the MBR, 0x0B in an EBR): `slot`, but for a
    // volume that starts in `logicalArea`, the part of the gap inside an
    // extended partition, which comes back as a logical partition.
    finder::Slot slot = finder::Slot::Primary;
    std::optional<finder::ByteRange> logicalArea;

    finder::Slot SlotFor(std::uint64_t start) const {
        return logicalArea && logicalArea->Contains(start) ? finder::Slot::Logical : slot;
    }
    // The alignment grid the disk's partitions show (recovery/partition_length.h).
    std::uint64_t layoutGrid = 0;
};

struct GapSearchOptions {
    // Bytes of the gap done, out of `total`, after every read.
    std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;
    // A part of the gap that could not be read; the search goes on past it.
    std::function<void(const finder::ReadFailure& failure)> onReadFailure;
    // The count of volumes found so far, when it grew.
    std::function<void(std::size_t volumes)> onFound;
    // Looked at before every read.
    const std::atomic<bool>* cancel = nullptr;
};

struct GapSearchOutcome {
    // Done: the whole gap was read (read failures apart). Cancelled. Failed:
    // the drive could not be opened or vanished; the report says so (the
    // system's text first).
    ActionResult result;
    // Offered for the gap, in start order, each with the length and type a
    // restore would give it; those found so far when the search did not end.
    std::vector<finder::Candidate> candidates;
    std::vector<finder::ReadFailure> readFailures;
    std::uint64_t bytesDone = 0;
    std::optional<finder::ReadFailure> driveLost;  // where the drive went
};

struct CandidateLookup {
    ActionResult result;  // as for the search; Failed also when nothing starts there
    std::optional<finder::Candidate> candidate;
};

// Step 1. Region `index` must be a gap that matches the table just read.
// On failure `result` says why (the restore's texts: "Unable to open",
// "メディア未挿入!!", the layout read's, a stale region).
std::optional<GapSearchPlan> PrepareGapSearch(const DriveRef& target, const RegionList& regions,
                                              int index, ActionResult& result);

// Step 2: every sector of the gap, read once in large sequential reads,
// holes of an image skipped.
GapSearchOutcome SearchPreparedGap(Devices& devices, const GapSearchPlan& plan,
                                   const GapSearchOptions& options = {});

// Step 2 for one place: the volume that starts `offset` bytes into the
// drive, found by its own boot sector, or, where that sector is gone,
// through its backup where the file system keeps one (FAT32 6 sectors on,
// exFAT 12 sectors on, ext in block group 1; NTFS at its end, looked for
// by reading on from `offset` until an NTFS backup that points back at it
// turns up or the gap ends). Reads far less than a search of the gap,
// but for an NTFS volume whose first sector is gone.
CandidateLookup LookUpCandidate(Devices& devices, const GapSearchPlan& plan, std::uint64_t offset,
                                const GapSearchOptions& options = {});

// Step 3. Restores `candidate` (from step 2 on the same gap) into gap
// `index` of `regions`, with the restore's checks: the table is read
// again, the volume is checked again at its place, and a candidate that
// would overlap a partition or end past the drive is refused. A volume
// found through its backup is first asked about through `asker`
// (OK/Cancel): the backup is then copied over its first sector, which
// must be all zeros; that sector is the only byte of the volume a restore
// ever writes. Done with "パーティションを復元しました" in its report.
ActionResult RestoreCandidate(const DriveRef& target, const RegionList& regions, int index,
                              const finder::Candidate& candidate, Asker& asker);

}  // namespace mosswick
