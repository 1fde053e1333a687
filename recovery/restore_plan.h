// Where a found volume goes in the drive layout, and the entries written.
//
// Pure functions over the layout record: the restore action reads the
// layout, plans before it searches (so a gap with no room is refused before
// anything is read), then checks the found volume against the plan and
// changes the record in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "disk/records.h"

namespace mosswick {
inline constexpr BOOLEAN TRUE_BYTE = 1;
}

namespace mosswick {

inline constexpr int kNoEntry = -1;

// The listed entries on either side of the selected gap.
struct GapNeighbours {
    int before = kNoEntry;  // the listed entry the gap follows; none: it starts at 0
    int after = kNoEntry;   // the listed entry that follows the gap; none: trailing gap
};

enum class Placement {
    Primary,          // a free master-boot-record slot, nothing moves
    PrimaryShift,     // the slots from `slot` to 2 move up one, the volume takes `slot`
    NewExtended,      // container in slot 3, the volume first logical partition
    AppendLogical,    // a new group linked behind the last logical partition
    InsertLogical,    // a new group linked in behind the logical partition `before`
    PrimaryOrRefuse,  // between a primary slot and the first logical: decided by where
                      // the volume lies (before the extended container: primary)
};

struct RestorePlan {
    Placement placement = Placement::Primary;
    int slot = 0;  // Primary/PrimaryShift: the volume's slot; AppendLogical: the link slot
    GapNeighbours gap;
    std::int64_t scanBase = 0;
    std::uint32_t partitionNumber = 0;
    Placement primaryKind = Placement::Primary;  // for PrimaryOrRefuse
};

// A volume to restore, as the table entries take it.
struct FoundVolume {
    std::int64_t offset = 0;          // P, on the drive
    std::int64_t distance = 0;        // d, from the scan base
    std::int64_t length = 0;          // L; -1 when it does not fit the entry's field
    std::uint8_t primaryType = 0;     // PartitionType in an MBR slot
    std::uint8_t logicalType = 0;     // ... and in an EBR group
    std::uint32_t primaryHidden = 0;  // HiddenSectors in an MBR slot
    std::uint32_t logicalHidden = 0;  // ... and in an EBR group
};

struct DriveSizes {
    std::uint64_t geometryBytes = 0;  // the cylinder-rounded size the layout requests use
    std::uint64_t deviceBytes = 0;    // the real end of the drive
    std::uint32_t bytesPerSector = 512;
};

std::int64_t EntryEnd(const PARTITION_INFORMATION& e);

// The neighbours of a gap tag other than GAP_BETWEEN, which only the region
// list can place.
GapNeighbours NeighboursOfTag(int tag);

// Chooses the placement; std::nullopt with `refusal` set when the layout has
// no room for a volume in this gap or the gap no longer matches the layout.
std::optional<RestorePlan> PlanRestore(const DRIVE_LAYOUT_INFORMATION& layout,
                                       const GapNeighbours& gap, std::string& refusal);

// Checks the found volume against the plan and the drive, then writes the
// entries into `layout`. false with `refusal` set leaves `layout` unchanged.
bool ApplyRestore(DRIVE_LAYOUT_INFORMATION& layout, const RestorePlan& plan,
                  const FoundVolume& volume, const DriveSizes& sizes, std::string& refusal);

}  // namespace mosswick
