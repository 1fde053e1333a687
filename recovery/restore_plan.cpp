#include "recovery/restore_plan.h"

#include <algorithm>
#include <vector>

#include "recovery/recovery_texts.h"

namespace mosswick {
namespace {

constexpr int kMbrSlots = 4;
constexpr int kGroupSize = 4;
constexpr int kFirstLogicalGroup = kMbrSlots;  // entries 4..7, the EBR at the container's start
constexpr std::int64_t kMaxSectorField = 0xFFFFFFFF;

// Byte ranges are half-open: [start, end).
struct ByteRange {
    std::int64_t start;
    std::int64_t end;
    bool Overlaps(const ByteRange& o) const { return start < o.end && o.start < end; }
};

int EntryCount(const DRIVE_LAYOUT_INFORMATION& layout) {
    return static_cast<int>(std::min<std::uint32_t>(layout.PartitionCount, kLayoutEntries));
}

bool InUse(const DRIVE_LAYOUT_INFORMATION& layout, int index) {
    return index >= 0 && index < EntryCount(layout) &&
           !SlotHoldsNothing(layout.PartitionEntry[index]);
}

// Slots past PartitionCount read as zero, so only a slot in use can hold a
// partition that a write would drop.
bool SlotFree(const DRIVE_LAYOUT_INFORMATION& layout, int index) { return !InUse(layout, index); }

int FindExtendedContainer(const DRIVE_LAYOUT_INFORMATION& layout) {
    for (int i = 0; i < kMbrSlots; ++i)
        if (InUse(layout, i) && IsContainerType(layout.PartitionEntry[i].PartitionType)) return i;
    return kNoEntry;
}

// No logical partition and no link behind the MBR: an extended partition
// whose only logical partition was deleted.
bool ContainerIsEmpty(const DRIVE_LAYOUT_INFORMATION& layout) {
    for (int i = kMbrSlots; i < EntryCount(layout); ++i)
        if (!SlotHoldsNothing(layout.PartitionEntry[i])) return false;
    return true;
}

PARTITION_INFORMATION ClearedEntry() {
    PARTITION_INFORMATION e{};
    e.RewritePartition = TRUE_BYTE;
    return e;
}

// Everything a new entry must keep clear of: the partition-table sectors
// and every partition. A primary volume must also stay out of the extended
// container as a whole; a logical one lives inside it. `reused` is an EBR
// sector the placement writes anew, which is no obstacle.
std::vector<ByteRange> OccupiedRanges(const DRIVE_LAYOUT_INFORMATION& layout,
                                      std::int64_t sectorSize, bool primaryVolume,
                                      std::int64_t reused = -1) {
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

PARTITION_INFORMATION VolumeEntry(const FoundVolume& v, std::uint32_t number, bool inMbrSlot) {
    PARTITION_INFORMATION e{};
    e.StartingOffset = v.offset;
    e.PartitionLength = v.length;
    e.PartitionNumber = number;
    e.RecognizedPartition = TRUE_BYTE;
    e.RewritePartition = TRUE_BYTE;
    if (v.fields.kind == VolumeKind::Ntfs) {
        e.PartitionType = PARTITION_IFS;
        e.HiddenSectors = v.fields.hiddenSectors;
    } else {
        e.PartitionType = inMbrSlot ? PARTITION_FAT32_XINT13 : PARTITION_FAT32;
        e.HiddenSectors = inMbrSlot ? v.fields.hiddenSectors : 0;
    }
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

PARTITION_INFORMATION ContainerEntry(std::int64_t scanBase, std::int64_t length) {
    PARTITION_INFORMATION e{};
    e.StartingOffset = scanBase;
    e.PartitionLength = length;
    e.PartitionType = PARTITION_XINT13_EXTENDED;
    e.RewritePartition = TRUE_BYTE;
    return e;
}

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

// A volume between primary slots: the slots from the one right after
// `before` to 2 move up one when slot 3 is free, and the volume takes the
// first of them; when slot 3 is in use, a free slot right after `before`.
bool PlanPrimaryInsert(const DRIVE_LAYOUT_INFORMATION& layout, RestorePlan& plan) {
    const int before = plan.gap.before;
    const int slot = before == kNoEntry ? 0 : before + 1;
    plan.slot = slot;
    if (slot < kMbrSlots - 1 && SlotFree(layout, kMbrSlots - 1)) {
        plan.placement = Placement::PrimaryShift;
        // Without the shift the volume takes the first free slot from the
        // one after `before` on (slot 3 is one), so nothing moves.
        plan.freeSlot = slot;
        while (!SlotFree(layout, plan.freeSlot)) ++plan.freeSlot;
        plan.partitionNumber = before == kNoEntry ? 1
                               : SlotFree(layout, slot)
                                   ? layout.PartitionEntry[before].PartitionNumber + 1
                                   : layout.PartitionEntry[slot].PartitionNumber;
        return true;
    }
    if (slot < kMbrSlots && SlotFree(layout, slot)) {
        plan.placement = Placement::Primary;
        plan.partitionNumber =
            before == kNoEntry ? 1 : layout.PartitionEntry[before].PartitionNumber + 1;
        return true;
    }
    plan.refusal = texts::kNoSlot;
    return false;
}

bool PlanTrailing(const DRIVE_LAYOUT_INFORMATION& layout, RestorePlan& plan) {
    const int before = plan.gap.before;
    const auto& e = layout.PartitionEntry;
    auto refuse = [&](const char* text) {
        plan.refusal = text;
        return false;
    };
    if (before == kNoEntry || before < kMbrSlots - 2) {
        plan.placement = Placement::Primary;
        plan.slot = before + 1;
        plan.partitionNumber = before == kNoEntry ? 1 : e[before].PartitionNumber + 1;
        return SlotFree(layout, plan.slot) ? true : refuse(texts::kSlotInUse);
    }
    if (before == kMbrSlots - 2) {
        plan.placement = Placement::NewExtended;
        plan.slot = kMbrSlots - 1;
        plan.partitionNumber = e[before].PartitionNumber + 1;
        if (FindExtendedContainer(layout) != kNoEntry) return refuse(texts::kSecondExtended);
        for (int i = kMbrSlots - 1; i < kMbrSlots + kGroupSize; ++i)
            if (!SlotFree(layout, i)) return refuse(texts::kSlotInUse);
        return true;
    }
    if (before >= kMbrSlots && before % kGroupSize == 0) {
        // The new group takes slots before+4 ... before+7; entry 39 is the last.
        plan.placement = Placement::AppendLogical;
        plan.slot = before + 1;
        plan.partitionNumber = e[before].PartitionNumber + 1;
        if (before + 2 * kGroupSize - 1 >= kLayoutEntries) return refuse(texts::kNoSlot);
        if (!SlotFree(layout, plan.slot)) return refuse(texts::kSlotInUse);
        for (int i = before + kGroupSize; i < before + 2 * kGroupSize; ++i)
            if (!SlotFree(layout, i)) return refuse(texts::kSlotInUse);
        if (FindExtendedContainer(layout) == kNoEntry) return refuse(texts::kNoExtended);
        return true;
    }
    // Slot 3 as the last listed entry (all four primary slots in use), or a
    // partition in the spare slots of an extended boot record.
    return refuse(texts::kNoSlot);
}

bool PlanInsertLogical(const DRIVE_LAYOUT_INFORMATION& layout, RestorePlan& plan) {
    const int before = plan.gap.before;
    plan.placement = Placement::InsertLogical;
    plan.slot = before + 1;
    plan.partitionNumber = layout.PartitionEntry[before].PartitionNumber + 1;
    if (before % kGroupSize != 0 || !InUse(layout, before + 1) ||
        !IsContainerType(layout.PartitionEntry[before + 1].PartitionType)) {
        plan.refusal = texts::kGapUnknown;
        return false;
    }
    if (EntryCount(layout) + kGroupSize > kLayoutEntries) {
        plan.refusal = texts::kNoSlot;
        return false;
    }
    if (FindExtendedContainer(layout) == kNoEntry) {
        plan.refusal = texts::kNoExtended;
        return false;
    }
    return true;
}

// The place inside the extended partition that the gap reaches, if any: an
// empty container that starts in the gap, or the room in front of the first
// logical partition when the gap runs up to it.
std::optional<Placement> PlanInContainer(const DRIVE_LAYOUT_INFORMATION& layout,
                                         const RestorePlan& plan) {
    const int c = FindExtendedContainer(layout);
    if (c == kNoEntry) return std::nullopt;
    const auto& e = layout.PartitionEntry;
    const GapNeighbours& gap = plan.gap;
    if (ContainerIsEmpty(layout)) {
        if (e[c].StartingOffset < plan.scanBase) return std::nullopt;
        if (gap.after != kNoEntry && e[gap.after].StartingOffset <= e[c].StartingOffset)
            return std::nullopt;
        return Placement::EmptyExtended;
    }
    if (gap.after < kMbrSlots || gap.before >= kMbrSlots) return std::nullopt;
    // The partition after the gap must be the first logical partition.
    for (int i = kMbrSlots; i < gap.after; ++i)
        if (InUse(layout, i) && !IsContainerType(e[i].PartitionType)) return std::nullopt;
    return Placement::FirstLogical;
}

bool FitsSectorField(std::int64_t bytes, std::int64_t sectorSize) {
    return bytes >= 0 && bytes / sectorSize <= kMaxSectorField;
}

}  // namespace

std::int64_t EntryEnd(const PARTITION_INFORMATION& e) {
    return e.StartingOffset + e.PartitionLength;
}

std::int64_t MbrAddressableBytes(std::uint32_t bytesPerSector) {
    return kMaxSectorField * std::int64_t{bytesPerSector};
}

GapNeighbours NeighboursOfTag(int tag) {
    if (tag <= 0) return {kNoEntry, kNoEntry};
    return {tag - 1, kNoEntry};
}

std::optional<RestorePlan> PlanRestore(const DRIVE_LAYOUT_INFORMATION& layout,
                                       const GapNeighbours& gap, std::string& refusal) {
    RestorePlan plan;
    plan.gap = gap;
    const bool beforeKnown = gap.before == kNoEntry || InUse(layout, gap.before);
    const bool afterKnown = gap.after == kNoEntry || InUse(layout, gap.after);
    const bool ordered = gap.before == kNoEntry || gap.after == kNoEntry || gap.before < gap.after;
    if (!beforeKnown || !afterKnown || !ordered) {
        refusal = texts::kGapUnknown;
        return std::nullopt;
    }
    plan.scanBase = gap.before == kNoEntry ? 0 : EntryEnd(layout.PartitionEntry[gap.before]);

    bool ok = false;
    if (gap.after == kNoEntry)
        ok = PlanTrailing(layout, plan);
    else if (gap.before >= kMbrSlots)
        ok = PlanInsertLogical(layout, plan);
    else
        ok = PlanPrimaryInsert(layout, plan);  // before a primary or the first logical
    if (!ok) plan.placement.reset();
    plan.inContainer = PlanInContainer(layout, plan);
    if (!plan.placement && !plan.inContainer) {
        refusal = plan.refusal;
        return std::nullopt;
    }
    return plan;
}

bool ApplyRestore(DRIVE_LAYOUT_INFORMATION& layout, const RestorePlan& plan,
                  const FoundVolume& volume, const DriveSizes& sizes, std::string& refusal,
                  AppliedRestore* applied) {
    auto refuse = [&](const std::string& text) {
        refusal = text;
        return false;
    };
    if (volume.fields.bytesPerSector == 0 || volume.fields.totalSectors == 0 || volume.length <= 0)
        return refuse(texts::kBadBootSector);
    const std::uint64_t length = static_cast<std::uint64_t>(volume.length);
    const std::uint64_t start = static_cast<std::uint64_t>(volume.offset);
    if (length > sizes.deviceBytes || start > sizes.deviceBytes - length)
        return refuse(texts::kPastEnd);
    const std::int64_t sectorSize = sizes.bytesPerSector;
    // Every entry the restore writes starts no later than the volume, and
    // a logical partition's start is stored relative to a sector before it.
    if (!FitsSectorField(volume.offset, sectorSize) || !FitsSectorField(volume.length, sectorSize))
        return refuse(texts::kNotAddressable);

    const int container = FindExtendedContainer(layout);
    const auto& c = layout.PartitionEntry[container == kNoEntry ? 0 : container];
    const bool startsInContainer =
        container != kNoEntry && volume.offset >= c.StartingOffset && volume.offset < EntryEnd(c);
    Placement placement = Placement::Primary;
    int slot = plan.slot;
    if (plan.inContainer && startsInContainer)
        placement = *plan.inContainer;
    else if (plan.placement)
        placement = *plan.placement;
    else
        return refuse(plan.refusal);
    if (placement == Placement::PrimaryShift && plan.avoidShift) {
        placement = Placement::Primary;
        slot = plan.freeSlot;
    }

    auto& e = layout.PartitionEntry;
    const std::int64_t volumeEnd = volume.offset + volume.length;
    // The EBR the volume's group is written to, and the one that must be
    // placed behind the volume for the logical partition that follows.
    std::int64_t ebr = -1;
    std::int64_t nextEbr = -1;
    switch (placement) {
        case Placement::NewExtended:
        case Placement::AppendLogical:
        case Placement::InsertLogical: ebr = plan.scanBase; break;
        case Placement::EmptyExtended: ebr = c.StartingOffset; break;
        case Placement::FirstLogical:
            if (HoldsPartition(e[kFirstLogicalGroup])) {
                if (EntryCount(layout) + kGroupSize > kLayoutEntries) return refuse(texts::kNoSlot);
                nextEbr = (volumeEnd + sectorSize - 1) / sectorSize * sectorSize;
                if (nextEbr + sectorSize > e[kFirstLogicalGroup].StartingOffset)
                    return refuse(texts::kNoRoomForNextEbr);
            }
            break;
        default: break;
    }
    if (ebr >= 0 && volume.offset - ebr < sectorSize) return refuse(texts::kNoRoomForEbr);

    const bool logical = placement != Placement::Primary && placement != Placement::PrimaryShift;
    const ByteRange claimed{ebr >= 0 ? ebr : volume.offset,
                            nextEbr >= 0 ? nextEbr + sectorSize : volumeEnd};
    // A logical partition stays inside its container; an existing one grows
    // to cover the volume when nothing is in the way (checked below).
    bool grow = false;
    if (logical && placement != Placement::NewExtended) {
        if (container == kNoEntry) return refuse(texts::kNoExtended);
        if (claimed.start < c.StartingOffset) return refuse(texts::kOutsideExtended);
        if (claimed.end > EntryEnd(c)) {
            const bool mayGrow =
                placement == Placement::AppendLogical || placement == Placement::EmptyExtended;
            if (!mayGrow) return refuse(texts::kOutsideExtended);
            if (!FitsSectorField(claimed.end - c.StartingOffset, sectorSize))
                return refuse(texts::kNotAddressable);
            grow = true;
        }
    }
    const std::int64_t reused = placement == Placement::EmptyExtended ? ebr : -1;
    for (const ByteRange& used : OccupiedRanges(layout, sectorSize, !logical, reused)) {
        if (!used.Overlaps(claimed)) continue;
        // Growing into a partition: the container cannot take the volume.
        const bool beyondContainer = grow && used.start >= EntryEnd(c);
        return refuse(beyondContainer ? texts::kOutsideExtended : texts::kOverlap);
    }

    AppliedRestore result;
    result.placement = placement;
    result.grewContainer = grow;
    if (grow) {
        e[container].PartitionLength = claimed.end - c.StartingOffset;
        e[container].RewritePartition = TRUE_BYTE;
    }
    switch (placement) {
        case Placement::PrimaryShift:
            // Highest first, so each entry is read before it is overwritten.
            for (int i = kMbrSlots - 2; i >= slot; --i) {
                e[i + 1] = e[i];
                e[i + 1].RewritePartition = TRUE_BYTE;
            }
            [[fallthrough]];
        case Placement::Primary:
            e[slot] = VolumeEntry(volume, plan.partitionNumber, true);
            layout.PartitionCount = std::max<std::uint32_t>(layout.PartitionCount, kMbrSlots);
            result.volumeEntry = slot;
            break;
        case Placement::NewExtended: {
            // To the device's end or as far as an MBR reaches, whichever comes
            // first, and never short of the volume.
            const std::int64_t deviceEnd =
                static_cast<std::int64_t>(sizes.deviceBytes / std::uint64_t(sectorSize)) *
                sectorSize;
            const std::int64_t end = std::max(
                claimed.end, std::min(deviceEnd, MbrAddressableBytes(sizes.bytesPerSector)));
            if (!FitsSectorField(end - plan.scanBase, sectorSize))
                return refuse(texts::kNotAddressable);
            e[3] = ContainerEntry(plan.scanBase, end - plan.scanBase);
            e[4] = VolumeEntry(volume, plan.partitionNumber, false);
            for (int i = 5; i < 8; ++i) e[i] = ClearedEntry();
            layout.PartitionCount = 8;
            result.volumeEntry = 4;
            break;
        }
        case Placement::AppendLogical: {
            const int k = slot;
            e[k] = LinkEntry(plan.scanBase, volumeEnd);
            e[k + 3] = VolumeEntry(volume, plan.partitionNumber, false);
            for (int i = k + 4; i < k + 7; ++i) e[i] = ClearedEntry();
            layout.PartitionCount = static_cast<std::uint32_t>(k + 7);
            result.volumeEntry = k + 3;
            break;
        }
        case Placement::InsertLogical: {
            // The new group keeps the old link, so the chain runs on to the
            // groups behind it.
            const int group = plan.gap.before + kGroupSize;
            MoveGroupsUp(layout, group);
            const PARTITION_INFORMATION oldLink = e[plan.gap.before + 1];
            e[group] = VolumeEntry(volume, plan.partitionNumber, false);
            e[group + 1] = oldLink;
            e[group + 1].RewritePartition = TRUE_BYTE;
            e[group + 2] = ClearedEntry();
            e[group + 3] = ClearedEntry();
            e[plan.gap.before + 1] = LinkEntry(plan.scanBase, volumeEnd);
            result.volumeEntry = group;
            break;
        }
        case Placement::EmptyExtended:
            // The group is located by the container entry, which must be part
            // of the write even when it does not change.
            e[container].RewritePartition = TRUE_BYTE;
            e[4] = VolumeEntry(volume, plan.partitionNumber, false);
            for (int i = 5; i < 8; ++i) e[i] = ClearedEntry();
            layout.PartitionCount = 8;
            result.volumeEntry = 4;
            break;
        case Placement::FirstLogical:
            if (nextEbr >= 0) {
                // The first logical partition moves to a new EBR behind the
                // volume, keeping its link; the container's first EBR takes the
                // volume and links to it.
                const std::int64_t nextEnd = EntryEnd(e[kFirstLogicalGroup]);
                MoveGroupsUp(layout, kFirstLogicalGroup);
                e[4] = VolumeEntry(volume, plan.partitionNumber, false);
                e[5] = LinkEntry(nextEbr, nextEnd);
                e[6] = ClearedEntry();
                e[7] = ClearedEntry();
            } else {
                // The container's first EBR has an empty first slot and already
                // links on to the next one.
                e[4] = VolumeEntry(volume, plan.partitionNumber, false);
            }
            result.volumeEntry = 4;
            break;
    }
    if (applied) *applied = result;
    return true;
}

}  // namespace mosswick
