// Where a found volume goes in the drive layout, and the entries written.
//
// Pure functions over the layout record: the restore action reads the
// layout, plans before it searches (so a gap with no room is refused before
// anything is read), then checks the found volume against the plan and
// changes the record in place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disk/records.h"

namespace mosswick {
inline constexpr BOOLEAN TRUE_BYTE = 1;
}

namespace mosswick {

inline constexpr int kNoEntry = -1;

// The partitions on either side of the selected gap on the disk.
struct GapNeighbours {
    int before = kNoEntry;  // the partition the gap follows; none: it starts at 0
    int after = kNoEntry;   // the partition that follows the gap; none: trailing gap
};

enum class Placement {
    Primary,        // the lowest free master-boot-record slot; nothing moves
    NewExtended,    // a container in the last free MBR slot, the volume its first logical
                    // partition
    AppendLogical,  // a new group linked behind the last logical partition
    InsertLogical,  // a new group linked in behind the logical partition `before`
    EmptyExtended,  // the first logical partition of an extended partition that has none:
                    // a new extended boot record at the container's start
    FirstLogical,   // in front of the first logical partition: the volume takes the
                    // container's first extended boot record, linked on to the next one
    Replacing,      // in the slot of an empty partition it overlaps, which goes
};

struct RestorePlan {
    GapNeighbours gap;
    std::int64_t scanBase = 0;

    // For a volume outside the extended partition (all of them when there is
    // none); unset with `refusal` when the gap offers no such place.
    std::optional<Placement> placement;
    int slot = 0;  // Primary: the volume's slot; NewExtended: the container's;
                   // AppendLogical: the link slot
    std::uint32_t partitionNumber = 0;
    std::string refusal;

    // For a volume that starts inside the extended partition, when the gap
    // reaches into it: EmptyExtended or FirstLogical.
    std::optional<Placement> inContainer;

    // A free MBR slot the volume becomes a primary in when the logical
    // placement cannot be made (kNoEntry: none is free).
    int primaryFallback = kNoEntry;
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
    bool bootCode = false;            // the boot sector carries code to start a system
};

struct DriveSizes {
    std::uint64_t geometryBytes = 0;  // the cylinder-rounded size the layout requests use
    std::uint64_t deviceBytes = 0;    // the real end of the drive
    std::uint32_t bytesPerSector = 512;
};

// What ApplyRestore did, or why it did not.
struct AppliedRestore {
    Placement placement = Placement::Primary;
    int volumeEntry = kNoEntry;  // the layout entry that holds the volume
    bool grewContainer = false;
    // Refused because the volume overlaps this partition (its layout entry);
    // kNoEntry for any other refusal.
    int overlapsEntry = kNoEntry;
};

std::int64_t EntryEnd(const PARTITION_INFORMATION& e);

// The MBR slot of the extended partition; kNoEntry when there is none.
int FindExtendedContainer(const DRIVE_LAYOUT_INFORMATION& layout);

// Whether `offset` lies inside the MBR's extended partition.
bool StartsInContainer(const DRIVE_LAYOUT_INFORMATION& layout, std::int64_t offset);

// The lowest-numbered free MBR slot; kNoEntry when all four are in use.
int LowestFreePrimarySlot(const DRIVE_LAYOUT_INFORMATION& layout);

// Chooses the placement; std::nullopt with `refusal` set when the layout has
// no room for a volume in this gap or the gap no longer matches the layout.
// A partition that is in the table keeps its slot, and so its number: a
// primary takes the lowest free MBR slot; a new extended partition is made
// (in a trailing gap, with no extended partition yet) only for the last free
// slot, which a primary would fill; a logical placement that cannot be made
// falls back to a free MBR slot.
std::optional<RestorePlan> PlanRestore(const DRIVE_LAYOUT_INFORMATION& layout,
                                       const GapNeighbours& gap, std::string& refusal);

// Checks the found volume against the plan and the drive, then writes the
// entries into `layout`. false with `refusal` set leaves `layout` unchanged
// (`applied->overlapsEntry` names the partition in the way, when one is).
// What the restore writes and what the search lists as fitting both come
// from here.
bool ApplyRestore(DRIVE_LAYOUT_INFORMATION& layout, const RestorePlan& plan,
                  const FoundVolume& volume, const DriveSizes& sizes, std::string& refusal,
                  AppliedRestore* applied = nullptr);

// Puts the volume into the slot of partition `entry`, which it overlaps and
// which goes: the volume must overlap nothing else, and a logical one must
// lie behind its group's EBR and inside the extended partition. false with
// `refusal` set leaves `layout` unchanged.
bool ApplyReplacing(DRIVE_LAYOUT_INFORMATION& layout, int entry, const FoundVolume& volume,
                    const DriveSizes& sizes, std::string& refusal,
                    AppliedRestore* applied = nullptr);

// The partitions (non-container entries) that [offset, offset + length)
// overlaps, in table order, and whether it reaches a table sector.
struct Collisions {
    std::vector<int> partitions;
    bool tableSector = false;
};
Collisions CollisionsOf(const DRIVE_LAYOUT_INFORMATION& layout, std::int64_t offset,
                        std::int64_t length, std::uint32_t sectorSize);

// The one decision of what a restore of `volume` writes, behind both the
// restore and the search list's `fits` (so a volume is listed as fitting
// exactly when its restore would be written).
struct RestoreDecision {
    bool placed = false;  // ApplyRestore places it as the plan says
    std::string refusal;  // why not, when not placed
    // The first partition the volume overlaps (its layout entry); kNoEntry
    // when it overlaps none.
    int collidesWith = kNoEntry;
    // Not placed, but it overlaps that one partition alone, which holds no
    // file system of its own: it may take that partition's slot
    // (ApplyReplacing), once the user agrees.
    bool mayReplace = false;
    // The table with the volume in it, placed or replacing.
    DRIVE_LAYOUT_INFORMATION next{};
    AppliedRestore applied;
};
RestoreDecision DecideRestore(const DRIVE_LAYOUT_INFORMATION& layout, const RestorePlan& plan,
                              const FoundVolume& volume, const DriveSizes& sizes,
                              const std::function<bool(int entry)>& holdsNoFileSystem);

// The last byte an MBR entry can reach, counted from the disk's start: the
// 32-bit sector fields give 2^32 - 1 sectors.
std::int64_t MbrAddressableBytes(std::uint32_t bytesPerSector);

}  // namespace mosswick
