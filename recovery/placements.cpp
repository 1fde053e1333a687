#include "recovery/placements.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "recovery/layout_slots.h"
#include "recovery/recovery_texts.h"

namespace mosswick {
namespace {

using namespace slots;

// Byte ranges are half-open: [start, end).
struct ByteRange {
    std::int64_t start;
    std::int64_t end;
    bool Overlaps(const ByteRange& o) const { return start < o.end && o.start < end; }
};

PARTITION_INFORMATION ClearedEntry() {
    PARTITION_INFORMATION e{};
    e.RewritePartition = TRUE_BYTE;
    return e;
}

PARTITION_INFORMATION VolumeEntry(const Placing& p, bool inMbrSlot) {
    const FoundVolume& v = p.volume;
    PARTITION_INFORMATION e{};
    e.StartingOffset = v.offset;
    e.PartitionLength = v.length;
    e.PartitionNumber = p.number;
    e.RecognizedPartition = TRUE_BYTE;
    e.RewritePartition = TRUE_BYTE;
    e.PartitionType = inMbrSlot ? v.primaryType : v.logicalType;
    e.HiddenSectors = inMbrSlot ? v.primaryHidden : v.logicalHidden;
    return e;
}

// A link to the EBR at `ebr`, covering that EBR's logical partition up to `end`.
PARTITION_INFORMATION LinkEntry(std::int64_t ebr, std::int64_t end) {
    PARTITION_INFORMATION e{};
    e.StartingOffset = ebr;
    e.PartitionLength = end - ebr;
    e.PartitionType = PARTITION_EXTENDED;
    e.RewritePartition = TRUE_BYTE;
    return e;
}

PARTITION_INFORMATION ContainerEntry(std::int64_t start, std::int64_t length) {
    PARTITION_INFORMATION e{};
    e.StartingOffset = start;
    e.PartitionLength = length;
    e.PartitionType = PARTITION_XINT13_EXTENDED;
    e.RewritePartition = TRUE_BYTE;
    return e;
}

std::int64_t SectorSize(const Placing& p) { return p.sizes.bytesPerSector; }
std::int64_t VolumeEnd(const Placing& p) { return p.volume.offset + p.volume.length; }

// Moves the groups from `group` on up one group (highest first); a moved
// group sits at another place in the record, so it is written again in full.
void MoveGroupsUp(DRIVE_LAYOUT_INFORMATION& layout, int group) {
    auto& e = layout.PartitionEntry;
    for (int i = EntryCount(layout) - 1; i >= group; --i) {
        e[i + kGroupSize] = e[i];
        e[i + kGroupSize].RewritePartition = TRUE_BYTE;
    }
    layout.PartitionCount += kGroupSize;
}

// A range a new entry must keep clear of, and the partition it is (its
// layout entry; kNoEntry for a table sector or an extended container).
struct Occupied {
    ByteRange range;
    int entry = kNoEntry;
};

// Everything a new entry must keep clear of: the partition-table sectors
// and every partition. A primary volume must also stay out of the extended
// container as a whole; a logical one lives inside it. `reused` is an EBR
// sector the placement writes anew, which is no obstacle.
std::vector<Occupied> OccupiedRanges(const DRIVE_LAYOUT_INFORMATION& layout,
                                     std::int64_t sectorSize, bool primaryVolume,
                                     std::int64_t reused) {
    std::vector<Occupied> ranges{{{0, sectorSize}}};
    for (int i = 0; i < EntryCount(layout); ++i) {
        const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
        if (!HoldsPartition(e)) continue;
        if (!IsContainerType(e.PartitionType)) {
            ranges.push_back({{e.StartingOffset, EntryEnd(e)}, i});
            continue;
        }
        if (e.StartingOffset != reused)
            ranges.push_back({{e.StartingOffset, e.StartingOffset + sectorSize}});  // its EBR
        if (i < kMbrSlots && primaryVolume) ranges.push_back({{e.StartingOffset, EntryEnd(e)}});
    }
    return ranges;
}

Placed Refused(const char* text, int overlapsEntry = kNoEntry) {
    Placed placed;
    placed.refusal = text;
    placed.overlapsEntry = overlapsEntry;
    return placed;
}

// The room a placement claims keeps clear of the table sectors and every
// partition; a partition in the way is named. For a container that would
// grow into a partition, that is the volume leaving the container.
Placed Clear(const Placing& p, ByteRange claimed, bool primaryVolume, std::int64_t reused = -1,
             std::optional<std::int64_t> grownFrom = {}) {
    for (const Occupied& used : OccupiedRanges(p.layout, SectorSize(p), primaryVolume, reused)) {
        if (!used.range.Overlaps(claimed)) continue;
        if (grownFrom && used.range.start >= *grownFrom) return Refused(texts::kOutsideExtended);
        return used.entry == kNoEntry ? Refused(texts::kOverlap)
                                      : Refused(texts::kOverlapsPartition, used.entry);
    }
    return Placed{};
}

// The EBR at `ebr` must lie before the volume, which starts a sector later
// at the earliest: never over its boot sector.
const char* RoomForEbr(const Placing& p, std::int64_t ebr) {
    return p.volume.offset - ebr < SectorSize(p) ? texts::kNoRoomForEbr : nullptr;
}

// The extended container holds what a logical placement claims, or, where
// it may grow, grows to its end when an MBR entry can still say it. The
// container's end before it grows, when it must.
struct ContainerRoom {
    const char* refusal = nullptr;
    std::optional<std::int64_t> grownFrom;
};
ContainerRoom InsideContainer(const Placing& p, ByteRange claimed, bool mayGrow) {
    const int c = FindExtendedContainer(p.layout);
    if (c == kNoEntry) return {texts::kNoExtended, {}};
    const PARTITION_INFORMATION& container = p.layout.PartitionEntry[c];
    if (claimed.start < container.StartingOffset) return {texts::kOutsideExtended, {}};
    if (claimed.end <= EntryEnd(container)) return {};
    if (!mayGrow) return {texts::kOutsideExtended, {}};
    if (!FitsSectorField(claimed.end - container.StartingOffset, SectorSize(p)))
        return {texts::kNotAddressable, {}};
    return {nullptr, EntryEnd(container)};
}

// The container grown to end where `claimed` ends.
void GrowContainer(DRIVE_LAYOUT_INFORMATION& layout, ByteRange claimed) {
    PARTITION_INFORMATION& container = layout.PartitionEntry[FindExtendedContainer(layout)];
    container.PartitionLength = claimed.end - container.StartingOffset;
    container.RewritePartition = TRUE_BYTE;
}

// A group's four entries: the volume, `link` (or nothing) and two cleared.
void WriteGroup(const Placing& p, int first, const PARTITION_INFORMATION& link) {
    auto& e = p.layout.PartitionEntry;
    e[first] = VolumeEntry(p, false);
    e[first + 1] = link;
    e[first + 2] = ClearedEntry();
    e[first + 3] = ClearedEntry();
}

// A logical placement with its EBR at `ebr`: the room it claims checked
// against its container (grown where `mayGrow`) and the record.
Placed ClaimLogical(const Placing& p, ByteRange claimed, bool mayGrow, std::int64_t reused = -1) {
    const ContainerRoom room = InsideContainer(p, claimed, mayGrow);
    if (room.refusal) return Refused(room.refusal);
    if (Placed clear = Clear(p, claimed, false, reused, room.grownFrom); !clear.Ok()) return clear;
    Placed placed;
    if (room.grownFrom) {
        GrowContainer(p.layout, claimed);
        placed.grewContainer = true;
    }
    return placed;
}

Placed AppendLogical(const Placing& p, const RestorePlan& plan) {
    const std::int64_t ebr = plan.scanBase;
    Placed placed = ClaimLogical(p, {ebr, VolumeEnd(p)}, true);
    if (!placed.Ok()) return placed;
    const int k = plan.slot;
    auto& e = p.layout.PartitionEntry;
    e[k] = LinkEntry(ebr, VolumeEnd(p));
    e[k + 3] = VolumeEntry(p, false);
    for (int i = k + 4; i < k + 7; ++i) e[i] = ClearedEntry();
    p.layout.PartitionCount = static_cast<std::uint32_t>(k + 7);
    placed.volumeEntry = k + 3;
    return placed;
}

Placed InsertLogical(const Placing& p, const RestorePlan& plan) {
    const std::int64_t ebr = plan.scanBase;
    Placed placed = ClaimLogical(p, {ebr, VolumeEnd(p)}, false);
    if (!placed.Ok()) return placed;
    // The new group keeps the old link, so the chain runs on to the groups
    // behind it.
    const int before = plan.gap.before;
    const int group = before + kGroupSize;
    auto& e = p.layout.PartitionEntry;
    MoveGroupsUp(p.layout, group);
    PARTITION_INFORMATION oldLink = e[before + 1];
    oldLink.RewritePartition = TRUE_BYTE;
    WriteGroup(p, group, oldLink);
    e[before + 1] = LinkEntry(ebr, VolumeEnd(p));
    placed.volumeEntry = group;
    return placed;
}

Placed IntoEmptyContainer(const Placing& p) {
    const int c = FindExtendedContainer(p.layout);
    if (c == kNoEntry) return Refused(texts::kNoExtended);
    const std::int64_t ebr = p.layout.PartitionEntry[c].StartingOffset;
    if (const char* noRoom = RoomForEbr(p, ebr)) return Refused(noRoom);
    Placed placed = ClaimLogical(p, {ebr, VolumeEnd(p)}, true, ebr);
    if (!placed.Ok()) return placed;
    // The group is located by the container entry, which must be part of
    // the write even when it does not change.
    p.layout.PartitionEntry[c].RewritePartition = TRUE_BYTE;
    WriteGroup(p, kFirstLogicalGroup, ClearedEntry());
    p.layout.PartitionCount = 8;
    placed.volumeEntry = kFirstLogicalGroup;
    return placed;
}

Placed InFrontOfFirstLogical(const Placing& p) {
    auto& e = p.layout.PartitionEntry;
    const PARTITION_INFORMATION next = e[kFirstLogicalGroup];
    if (!HoldsPartition(next)) {
        // The container's first EBR has an empty first slot and already
        // links on to the next one.
        Placed placed = ClaimLogical(p, {p.volume.offset, VolumeEnd(p)}, false);
        if (!placed.Ok()) return placed;
        e[kFirstLogicalGroup] = VolumeEntry(p, false);
        placed.volumeEntry = kFirstLogicalGroup;
        return placed;
    }
    // The first EBR holds the next logical partition: it moves to an EBR of
    // its own at the first sector behind the volume, keeping its link; the
    // container's first EBR takes the volume and links to it.
    if (EntryCount(p.layout) + kGroupSize > kLayoutEntries) return Refused(texts::kNoSlot);
    const std::int64_t ss = SectorSize(p);
    const std::int64_t nextEbr = (VolumeEnd(p) + ss - 1) / ss * ss;
    if (nextEbr + ss > next.StartingOffset) return Refused(texts::kNoRoomForNextEbr);
    Placed placed = ClaimLogical(p, {p.volume.offset, nextEbr + ss}, false);
    if (!placed.Ok()) return placed;
    MoveGroupsUp(p.layout, kFirstLogicalGroup);
    WriteGroup(p, kFirstLogicalGroup, LinkEntry(nextEbr, EntryEnd(next)));
    placed.volumeEntry = kFirstLogicalGroup;
    return placed;
}

Placed WritePrimary(const Placing& p, int slot) {
    p.layout.PartitionEntry[slot] = VolumeEntry(p, true);
    p.layout.PartitionCount = std::max<std::uint32_t>(p.layout.PartitionCount, kMbrSlots);
    Placed placed;
    placed.volumeEntry = slot;
    return placed;
}

// The entry that locates the EBR of the group starting at `group`: the
// extended container for the first group, else the link in the group before
// whose target it is; kNoEntry when none does.
int LocatorOf(const DRIVE_LAYOUT_INFORMATION& layout, int group) {
    if (group == kFirstLogicalGroup) return FindExtendedContainer(layout);
    for (int i = group - kGroupSize; i < group; ++i)
        if (InUse(layout, i) && IsContainerType(layout.PartitionEntry[i].PartitionType)) return i;
    return kNoEntry;
}

}  // namespace

Placed PlacePrimary(const Placing& p, int slot) {
    if (Placed clear = Clear(p, {p.volume.offset, VolumeEnd(p)}, true); !clear.Ok()) return clear;
    return WritePrimary(p, slot);
}

Placed PlaceInNewContainer(const Placing& p, int slot, std::int64_t scanBase) {
    if (const char* noRoom = RoomForEbr(p, scanBase)) return Refused(noRoom);
    if (Placed clear = Clear(p, {scanBase, VolumeEnd(p)}, false); !clear.Ok()) return clear;
    // To the device's end or as far as an MBR reaches, whichever comes
    // first, and never short of the volume.
    const std::int64_t ss = SectorSize(p);
    const std::int64_t deviceEnd =
        static_cast<std::int64_t>(p.sizes.deviceBytes / std::uint64_t(ss)) * ss;
    const std::int64_t end =
        std::max(VolumeEnd(p), std::min(deviceEnd, MbrAddressableBytes(p.sizes.bytesPerSector)));
    if (!FitsSectorField(end - scanBase, ss)) return Refused(texts::kNotAddressable);
    p.layout.PartitionEntry[slot] = ContainerEntry(scanBase, end - scanBase);
    WriteGroup(p, kFirstLogicalGroup, ClearedEntry());
    p.layout.PartitionCount = 8;
    Placed placed;
    placed.volumeEntry = kFirstLogicalGroup;
    return placed;
}

Placed PlaceBehindLogical(const Placing& p, const RestorePlan& plan) {
    if (const char* noRoom = RoomForEbr(p, plan.scanBase)) return Refused(noRoom);
    return plan.placement == Placement::InsertLogical ? InsertLogical(p, plan)
                                                      : AppendLogical(p, plan);
}

Placed PlaceFirstLogical(const Placing& p, Placement placement) {
    return placement == Placement::EmptyExtended ? IntoEmptyContainer(p) : InFrontOfFirstLogical(p);
}

Placed PlaceReplacing(const Placing& p, int entry) {
    auto& e = p.layout.PartitionEntry;
    if (!InUse(p.layout, entry) || IsContainerType(e[entry].PartitionType))
        return Refused(texts::kGapUnknown);
    const PARTITION_INFORMATION replaced = e[entry];
    e[entry] = ClearedEntry();
    const auto undo = [&](Placed refused) {
        e[entry] = replaced;
        return refused;
    };
    if (entry < kMbrSlots) {
        if (Placed clear = Clear(p, {p.volume.offset, VolumeEnd(p)}, true); !clear.Ok())
            return undo(clear);
        return WritePrimary(p, entry);
    }
    // A logical partition's slot: the volume lies behind the group's EBR,
    // inside the container, and the link to the group covers it.
    const int locator = LocatorOf(p.layout, entry);
    if (entry % kGroupSize != 0 || locator == kNoEntry) return undo(Refused(texts::kGapUnknown));
    const std::int64_t ebr = e[locator].StartingOffset;
    if (const char* noRoom = RoomForEbr(p, ebr)) return undo(Refused(noRoom));
    Placed placed = ClaimLogical(p, {p.volume.offset, VolumeEnd(p)}, false);
    if (!placed.Ok()) return undo(placed);
    e[entry] = VolumeEntry(p, false);
    if (locator >= kMbrSlots) {
        e[locator].PartitionLength = VolumeEnd(p) - ebr;
        e[locator].RewritePartition = TRUE_BYTE;
    } else {
        e[locator].RewritePartition = TRUE_BYTE;  // the group is located by the container
    }
    placed.volumeEntry = entry;
    return placed;
}

}  // namespace mosswick
