// What the restore and the erase do on a GPT disk: the chosen gap checked
// against the table and the entry a volume will take, the volume's entry
// written, and the check before the last partition's entry is cleared.
// The dos label's counterparts are restore_plan.*, placements.* and the
// erase's own rules.
#pragma once

#include <cstdint>
#include <optional>

#include "common/action_result.h"
#include "disk/gpt_table.h"
#include "disk/regions.h"
#include "finder/candidate.h"

namespace mosswick {

struct GptGap {
    // Where the restore's windows are measured from: the end of the
    // partition before the gap, or the disk's start (as on an MBR disk).
    std::uint64_t scanBase = 0;
    // Where the volume may lie: the gap inside the usable range.
    finder::ByteRange gap;
    int slot = -1;  // the lowest unused entry, which the volume takes
};

// Region `index` of `regions` (a gap of the scan) as the table now has it:
// the partitions on either side of it still there and next to each other
// in the order of their starts, and a free entry. Refused with the
// restore's texts otherwise.
ActionResult PlanGptGap(const GptTable& table, const RegionList& regions, int index, GptGap& out);

// Puts `volume` into `gap.slot` of `table`: its type GUID follows its file
// system, its unique GUID is new, its name is the volume's label, its
// attributes 0, and it covers the volume's sectors, which must lie inside
// the gap and overlap no entry. A refusal leaves `table` as it was.
ActionResult PlaceGptVolume(GptTable& table, const GptGap& gap, const finder::Candidate& volume);

// Why entry `slot` may not be erased: it holds no partition (any more), or
// it is not the partition that starts last on the disk.
std::optional<ActionResult> GptEraseRefusal(const GptTable& table, int slot);

// A new random (version 4) GUID, from the kernel's random source.
Status NewUniqueGuid(Guid& out);

}  // namespace mosswick
