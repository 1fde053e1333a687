// The placements of a restored volume in the dos layout record, one small
// function each: a primary in a free slot, the first logical partition of a
// new container, a logical partition linked in behind another one, the
// first logical partition of an existing container, and a volume in the slot
// of an empty partition that lies over it. ApplyRestore (restore_plan.h) checks the
// volume, chooses the placement from the plan and calls one of them.
//
// Each checks the room the volume claims (with the EBR it needs) against
// the record and the drive, then writes the entries, marked to be written.
// A refusal names the text that says why and leaves the record unchanged.
#pragma once

#include <cstdint>

#include "disk/records.h"
#include "recovery/restore_plan.h"

namespace mosswick {

// What a placement works on: the record, the checked volume, the drive's
// sizes and the partition number the volume is given.
struct Placing {
    DRIVE_LAYOUT_INFORMATION& layout;
    const FoundVolume& volume;
    const DriveSizes& sizes;
    std::uint32_t number = 0;
};

// What a placement did, or why it could not.
struct Placed {
    const char* refusal = nullptr;  // one of texts::; nothing was written then
    int volumeEntry = kNoEntry;     // the entry that holds the volume
    bool grewContainer = false;     // the extended partition grew to hold it
    int overlapsEntry = kNoEntry;   // refused: the partition in the way (kOverlapsPartition)

    bool Ok() const { return refusal == nullptr; }
};

// Into free MBR slot `slot`; nothing moves.
Placed PlacePrimary(const Placing& p, int slot);

// As the first logical partition of a new extended container in free MBR
// slot `slot` that starts at `scanBase` (where its EBR goes) and reaches the
// drive's end or the last sector an MBR addresses, whichever comes first,
// and never ends short of the volume.
Placed PlaceInNewContainer(const Placing& p, int slot, std::int64_t scanBase);

// In a new EBR at `plan.scanBase`, linked in behind the logical partition
// `plan.gap.before`: behind the last one (AppendLogical, the link in slot
// `plan.slot`; the container grows to hold the volume when nothing is in
// the way), or between two (InsertLogical: the new group keeps the old link
// and the groups behind it move up one group).
Placed PlaceBehindLogical(const Placing& p, const RestorePlan& plan);

// As the first logical partition of the existing container: an empty one
// (EmptyExtended: a new EBR at the container's start, which grows to hold
// the volume when nothing is in the way), or in front of its first logical
// partition (FirstLogical: the volume takes the first EBR, and the logical
// partition there, if any, moves to an EBR of its own right behind the
// volume).
Placed PlaceFirstLogical(const Placing& p, Placement placement);

// Into the slot of partition `entry`, which is dropped: an MBR slot takes a
// primary; a logical partition's slot takes the volume when it lies behind
// that group's EBR and inside the container, and the link to the group is
// made to cover it. The volume must keep clear of everything else.
Placed PlaceReplacing(const Placing& p, int entry);

}  // namespace mosswick
