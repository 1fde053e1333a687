// The search of a whole gap for lost volumes, and the restore of one volume
// it found: what the dialog's search window and `mosswick-cli search` /
// `restore --offset` share.
//
// A run goes in three steps:
//   1. PrepareGapSearch (the dialog's thread): the selected gap of a
//      DialogState, checked against the layout as the restore checks it.
//   2. SearchPreparedGap, or LookUpCandidate for one place the user names
//      (the command line's `restore --offset`) (any thread): reads the gap.
//   3. RestoreCandidate (the dialog's thread): the chosen volume goes back,
//      with the restore's checks and messages.
//
// Threads. Steps 1 and 3 read the map's selection, show messages through
// dlg.messages and call the hooks, so they run where the DialogState lives.
// Step 2 touches no DialogState and no MessageSink: it opens a drive handle
// of its own with ops.OpenPhysicalDrive, reads through it only (never
// writes), closes it before it returns, and speaks only through the
// callbacks of GapSearchOptions, which it calls on its own thread. The
// DeviceOps back ends allow this next to the dialog's own use (see
// disk/device_ops.h: LinuxDeviceOps guards its handle table and keeps the
// last error per thread). Cancel by setting the flag in the options; the
// search stops within one read (4 MiB).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/action_result.h"
#include "disk/device_ops.h"
#include "disk/dialog_state.h"
#include "finder/candidate.h"
#include "finder/gap_search.h"

namespace mosswick {

// A gap ready to be searched, as the layout showed it when it was prepared.
struct GapSearchPlan {
    std::string devicePath;
    int region = -1;                 // the map index of the gap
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
    // Looked at before every read.
    const std::atomic<bool>* cancel = nullptr;
};

struct GapSearchOutcome {
    // Done: the whole gap was read (read failures apart). Cancelled. Failed:
    // the drive could not be opened or vanished; `reason` is the text to
    // show and `systemError` the errno, whose system text comes first.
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

// Step 1. The selection must be a gap of the map that matches the layout
// just read. On failure the messages have been shown (the restore's texts:
// "Unable to open", "メディア未挿入!!", the layout read's, a stale map) and
// `result` says why.
std::optional<GapSearchPlan> PrepareGapSearch(DialogState& dlg, ActionResult& result);

// Step 2: every sector of the gap, read once in large sequential reads,
// holes of an image skipped.
GapSearchOutcome SearchPreparedGap(DeviceOps& ops, const GapSearchPlan& plan,
                                   const GapSearchOptions& options = {});

// Step 2 for one place: the volume that starts `offset` bytes into the
// drive, found by its own boot sector, or, where that sector is gone,
// through its backup where the file system keeps one (FAT32 6 sectors on,
// exFAT 12 sectors on, ext in block group 1; NTFS at its end, looked for
// by reading on from `offset` until an NTFS backup that points back at it
// turns up or the gap ends). Reads far less than a search of the gap,
// but for an NTFS volume whose first sector is gone.
CandidateLookup LookUpCandidate(DeviceOps& ops, const GapSearchPlan& plan, std::uint64_t offset,
                                const GapSearchOptions& options = {});

// Shows the messages for a search or look-up that did not end well: the
// system text (stop icon) when there is one, then the reason. Nothing for
// Done or Cancelled.
void ShowSearchFailure(DeviceOps& ops, MessageSink& messages, const ActionResult& result);

// Step 3. Restores `candidate` (from step 2 on the same gap) into the gap
// selected in dlg, with the restore's checks and messages: the layout is
// read again, the volume is checked again at its place, and a candidate
// that would overlap a partition or end past the drive is refused. A volume
// found through its backup is first asked about (OK/Cancel): the backup is
// then copied over its first sector, which must be all zeros; that sector
// is the only byte of the volume a restore ever writes. On success the
// drive is re-read through hooks.onSelchangeDrive before
// "パーティションを復元しました".
ActionResult RestoreCandidate(DialogState& dlg, const DialogHooks& hooks,
                              const finder::Candidate& candidate);

}  // namespace mosswick
