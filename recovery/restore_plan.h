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
#include "recovery/boot_sector.h"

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
    Primary,        // a free master-boot-record slot, nothing moves
    PrimaryShift,   // the slots from `slot` up to `freeSlot` move up one, the volume takes `slot`
    NewExtended,    // container in slot 3, the volume its first logical partition
    AppendLogical,  // a new group linked behind the last logical partition
    InsertLogical,  // a new group linked in behind the logical partition `before`
    EmptyExtended,  // the first logical partition of an extended partition that has none:
                    // a new extended boot record at the container's start
    FirstLogical,   // in front of the first logical partition: the volume takes the
                    // container's first extended boot record, linked on to the next one
};

struct RestorePlan {
    GapNeighbours gap;
    std::int64_t scanBase = 0;

    // For a volume outside the extended partition (all of them when there is
    // none); unset with `refusal` when the gap offers no such place.
    std::optional<Placement> placement;
    int slot = 0;      // Primary/PrimaryShift: the volume's slot; AppendLogical: the link slot
    int freeSlot = 0;  // PrimaryShift: the free slot the shift ends in
    std::uint32_t partitionNumber = 0;
    std::string refusal;

    // For a volume that starts inside the extended partition, when the gap
    // reaches into it: EmptyExtended or FirstLogical.
    std::optional<Placement> inContainer;

    // Put the volume into `freeSlot` rather than move the slots before it
    // (a partition that would move is in use).
    bool avoidShift = false;
};

struct FoundVolume {
    BootSectorFields fields;
    std::int64_t offset = 0;    // P, on the drive
    std::int64_t distance = 0;  // d, from the scan base
    std::int64_t length = 0;    // L
    bool bootCode = false;      // the boot sector carries code to start a system
};

struct DriveSizes {
    std::uint64_t geometryBytes = 0;  // the cylinder-rounded size the layout requests use
    std::uint64_t deviceBytes = 0;    // the real end of the drive
    std::uint32_t bytesPerSector = 512;
};

// What ApplyRestore did.
struct AppliedRestore {
    Placement placement = Placement::Primary;
    int volumeEntry = kNoEntry;  // the layout entry that holds the volume
    bool grewContainer = false;
};

std::int64_t EntryEnd(const PARTITION_INFORMATION& e);

// The neighbours of a trailing-gap tag (0 and up).
GapNeighbours NeighboursOfTag(int tag);

// Chooses the placement; std::nullopt with `refusal` set when the layout has
// no room for a volume in this gap or the gap no longer matches the layout.
std::optional<RestorePlan> PlanRestore(const DRIVE_LAYOUT_INFORMATION& layout,
                                       const GapNeighbours& gap, std::string& refusal);

// Checks the found volume against the plan and the drive, then writes the
// entries into `layout`. false with `refusal` set leaves `layout` unchanged.
bool ApplyRestore(DRIVE_LAYOUT_INFORMATION& layout, const RestorePlan& plan,
                  const FoundVolume& volume, const DriveSizes& sizes, std::string& refusal,
                  AppliedRestore* applied = nullptr);

// The last byte an MBR entry can reach, counted from the disk's start: the
// 32-bit sector fields give 2^32 - 1 sectors.
std::int64_t MbrAddressableBytes(std::uint32_t bytesPerSector);

}  // namespace mosswick
