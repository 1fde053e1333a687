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

// Everything a new entry must keep clear of: the partition-table sectors
// and every partition. A primary volume must also stay out of the extended
// container as a whole; a logical one lives inside it. `reused` is an EBR
// sector the placement writes anew, which is no obstacle.
std::vector<ByteRange> OccupiedRanges(const DRIVE_LAYOUT_INFORMATION& layout,
                                      std::int64_t sectorSize, bool primaryVolume,
                                      std::int64_t reused) {
    std::vector<ByteRange> ranges{{0, sectorSize}};
    for (int i = 0; i < EntryCount(layout); ++i) {
        const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
        if (!HoldsPartition(e)) continue;
        if (!IsContainerType(e.PartitionType)) {
            ranges.push_back({e.StartingOffset, EntryEnd(e)});
            continue;
        }
        if (e.StartingOffset != reused)
            ranges.push_back({e.StartingOffset, e.StartingOffset + sectorSize});  // its EBR
        if (i < kMbrSlots && primaryVolume) ranges.push_back({e.StartingOffset, EntryEnd(e)});
    }
    return ranges;
}

// The room a placement claims keeps clear of the table sectors and every
// partition. For a container that would grow into a partition, that is the
// volume leaving the container.
const char* Clear(const Placing& p, ByteRange claimed, bool primaryVolume, std::int64_t reused = -1,
                  std::optional<std::int64_t> grownFrom = {}) {
    for (const ByteRange& used : OccupiedRanges(p.layout, SectorSize(p), primaryVolume, reused)) {
        if (!used.Overlaps(claimed)) continue;
        return grownFrom && used.start >= *grownFrom ? texts::kOutsideExtended : texts::kOverlap;
    }
    return nullptr;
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

Placed Refused(const char* text) { return Placed{text, kNoEntry, false}; }

// A logical placement with its EBR at `ebr`: the room it claims checked
// against its container (grown where `mayGrow`) and the record.
Placed ClaimLogical(const Placing& p, ByteRange claimed, bool mayGrow, std::int64_t reused = -1) {
    const ContainerRoom room = InsideContainer(p, claimed, mayGrow);
    if (room.refusal) return Refused(room.refusal);
    if (const char* overlap = Clear(p, claimed, false, reused, room.grownFrom))
        return Refused(overlap);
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
    return Placed{nullptr, slot, false};
}

}  // namespace

Placed PlacePrimary(const Placing& p, int slot) {
    if (const char* overlap = Clear(p, {p.volume.offset, VolumeEnd(p)}, true))
        return Refused(overlap);
    return WritePrimary(p, slot);
}

Placed PlaceShifted(const Placing& p, int slot) {
    if (const char* overlap = Clear(p, {p.volume.offset, VolumeEnd(p)}, true))
        return Refused(overlap);
    // Highest first, so each entry is read before it is overwritten.
    auto& e = p.layout.PartitionEntry;
    for (int i = kMbrSlots - 2; i >= slot; --i) {
        e[i + 1] = e[i];
        e[i + 1].RewritePartition = TRUE_BYTE;
    }
    return WritePrimary(p, slot);
}

Placed PlaceInNewContainer(const Placing& p, std::int64_t scanBase) {
    if (const char* noRoom = RoomForEbr(p, scanBase)) return Refused(noRoom);
    if (const char* overlap = Clear(p, {scanBase, VolumeEnd(p)}, false)) return Refused(overlap);
    // To the device's end or as far as an MBR reaches, whichever comes
    // first, and never short of the volume.
    const std::int64_t ss = SectorSize(p);
    const std::int64_t deviceEnd =
        static_cast<std::int64_t>(p.sizes.deviceBytes / std::uint64_t(ss)) * ss;
    const std::int64_t end =
        std::max(VolumeEnd(p), std::min(deviceEnd, MbrAddressableBytes(p.sizes.bytesPerSector)));
    if (!FitsSectorField(end - scanBase, ss)) return Refused(texts::kNotAddressable);
    p.layout.PartitionEntry[kMbrSlots - 1] = ContainerEntry(scanBase, end - scanBase);
    WriteGroup(p, kFirstLogicalGroup, ClearedEntry());
    p.layout.PartitionCount = 8;
    return Placed{nullptr, kFirstLogicalGroup, false};
}

Placed PlaceBehindLogical(const Placing& p, const RestorePlan& plan) {
    if (const char* noRoom = RoomForEbr(p, plan.scanBase)) return Refused(noRoom);
    return plan.placement == Placement::InsertLogical ? InsertLogical(p, plan)
                                                      : AppendLogical(p, plan);
}

Placed PlaceFirstLogical(const Placing& p, Placement placement) {
    return placement == Placement::EmptyExtended ? IntoEmptyContainer(p) : InFrontOfFirstLogical(p);
}

}  // namespace mosswick
