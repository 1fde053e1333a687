// What the restore's planning and its placements ask of the slots of a dos
// layout record.
#pragma once

#include <algorithm>
#include <cstdint>

#include "disk/records.h"

namespace mosswick::slots {

inline constexpr int kMbrSlots = 4;
inline constexpr int kGroupSize = 4;
inline constexpr int kFirstLogicalGroup = kMbrSlots;  // entries 4..7, the container's first EBR
inline constexpr std::int64_t kMaxSectorField = 0xFFFFFFFF;

inline int EntryCount(const DRIVE_LAYOUT_INFORMATION& layout) {
    return static_cast<int>(std::min<std::uint32_t>(layout.PartitionCount, kLayoutEntries));
}

inline bool InUse(const DRIVE_LAYOUT_INFORMATION& layout, int index) {
    return index >= 0 && index < EntryCount(layout) &&
           !SlotHoldsNothing(layout.PartitionEntry[index]);
}

// Slots past PartitionCount read as zero, so only a slot in use can hold a
// partition that a write would drop.
inline bool SlotFree(const DRIVE_LAYOUT_INFORMATION& layout, int index) {
    return !InUse(layout, index);
}

// No logical partition and no link behind the MBR: an extended partition
// whose only logical partition was deleted.
inline bool ContainerIsEmpty(const DRIVE_LAYOUT_INFORMATION& layout) {
    for (int i = kMbrSlots; i < EntryCount(layout); ++i)
        if (!SlotHoldsNothing(layout.PartitionEntry[i])) return false;
    return true;
}

// Whether `bytes` is a count of sectors a 32-bit table field holds.
inline bool FitsSectorField(std::int64_t bytes, std::int64_t sectorSize) {
    return bytes >= 0 && bytes / sectorSize <= kMaxSectorField;
}

}  // namespace mosswick::slots
