// Which copy of its boot sector a prober is looking at: the volume's first
// sector, or the backup that lies a fixed distance into the volume (FAT32's
// BPB_BkBootSec, NTFS's last sector, exFAT's backup boot region).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "finder/candidate.h"
#include "finder/probe_reads.h"
#include "finder/prober.h"

namespace mosswick::finder {

// Decides with IsBackupCopy whether the sector at ctx.offset is the copy
// `distance` bytes into its volume, and sets `found`'s start and how it was
// found accordingly. `witness(start)` checks the structure that lies at a
// fixed place from a volume's start (the first FAT, the MFT); it is asked
// for both possible starts, and its answer for the chosen one is returned.
// `ignored` are the bytes the file system changes in its first copy only.
template <typename Witness>
CheckState PlaceBootSectorCopy(const ProbeContext& ctx, std::uint64_t distance, Witness witness,
                               std::optional<std::uint64_t> recordedStart, Candidate& found,
                               std::initializer_list<std::size_t> ignored = {}) {
    const bool roomBehind = distance != 0 && ctx.offset >= distance;
    const CheckState here = witness(ctx.offset);
    const CheckState behind = roomBehind ? witness(ctx.offset - distance) : CheckState::Failed;
    const bool twinBehind =
        roomBehind && SameSectorAt(ctx.reader, ctx.offset - distance, ctx.sector, ignored);
    const bool backup = IsBackupCopy(ctx.offset, distance, here, behind, twinBehind, recordedStart);

    found.start = backup ? ctx.offset - distance : ctx.offset;
    found.foundBy = backup ? FoundBy::Backup : FoundBy::BootSector;
    found.foundAt = ctx.offset;
    if (backup) found.firstSectorCopy = ctx.offset;
    return backup ? behind : here;
}

}  // namespace mosswick::finder
