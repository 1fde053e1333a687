#include "recovery/restore_plan.h"

#include <algorithm>
#include <vector>

#include "recovery/recovery_texts.h"

namespace mosswick {
namespace {

constexpr int kMbrSlots = 4;
constexpr int kGroupSize = 4;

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

PARTITION_INFORMATION ClearedEntry() {
    PARTITION_INFORMATION e{};
    e.RewritePartition = TRUE_BYTE;
    return e;
}

// Everything a new entry must keep clear of: the partition-table sectors
// and every partition. A primary volume must also stay out of the extended
// container as a whole; a logical one lives inside it.
std::vector<ByteRange> OccupiedRanges(const DRIVE_LAYOUT_INFORMATION& layout,
                                      std::int64_t sectorSize, bool primaryVolume) {
    std::vector<ByteRange> ranges{{0, sectorSize}};
    for (int i = 0; i < EntryCount(layout); ++i) {
        const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
        if (!HoldsPartition(e)) continue;
        if (!IsContainerType(e.PartitionType)) {
            ranges.push_back({e.StartingOffset, EntryEnd(e)});
            continue;
        }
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

PARTITION_INFORMATION LinkEntry(std::int64_t scanBase, const FoundVolume& v) {
    PARTITION_INFORMATION e{};
    e.StartingOffset = scanBase;
    e.PartitionLength = v.distance + v.length;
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

// A volume between primary slots: the slot right after `before`, shifting
// the slots behind it up one when slot 3 is free, else a free slot there.
bool PlanPrimaryInsert(const DRIVE_LAYOUT_INFORMATION& layout, RestorePlan& plan, Placement& kind,
                       std::string& refusal) {
    const int before = plan.gap.before;
    const int slot = before == kNoEntry ? 0 : before + 1;
    plan.slot = slot;
    if (slot < kMbrSlots - 1 && SlotFree(layout, kMbrSlots - 1)) {
        kind = Placement::PrimaryShift;
        plan.partitionNumber = before == kNoEntry ? 1 : layout.PartitionEntry[slot].PartitionNumber;
        return true;
    }
    if (slot < kMbrSlots && SlotFree(layout, slot)) {
        kind = Placement::Primary;
        plan.partitionNumber =
            before == kNoEntry ? 1 : layout.PartitionEntry[before].PartitionNumber + 1;
        return true;
    }
    refusal = texts::kNoSlot;
    return false;
}

bool PlanTrailing(const DRIVE_LAYOUT_INFORMATION& layout, RestorePlan& plan, std::string& refusal) {
    const int before = plan.gap.before;
    const auto& e = layout.PartitionEntry;
    if (before == kNoEntry || before < kMbrSlots - 2) {
        plan.placement = Placement::Primary;
        plan.slot = before + 1;
        plan.partitionNumber = before == kNoEntry ? 1 : e[before].PartitionNumber + 1;
        if (!SlotFree(layout, plan.slot)) {
            refusal = texts::kSlotInUse;
            return false;
        }
        return true;
    }
    if (before == kMbrSlots - 2) {
        plan.placement = Placement::NewExtended;
        plan.slot = kMbrSlots - 1;
        plan.partitionNumber = e[before].PartitionNumber + 1;
        if (FindExtendedContainer(layout) != kNoEntry) {
            refusal = texts::kSecondExtended;
            return false;
        }
        for (int i = kMbrSlots - 1; i < kMbrSlots + kGroupSize; ++i) {
            if (!SlotFree(layout, i)) {
                refusal = texts::kSlotInUse;
                return false;
            }
        }
        return true;
    }
    if (before >= kMbrSlots && before % kGroupSize == 0) {
        // The new group takes slots before+4 ... before+7; entry 39 is the last.
        plan.placement = Placement::AppendLogical;
        plan.slot = before + 1;
        plan.partitionNumber = e[before].PartitionNumber + 1;
        if (before + 2 * kGroupSize - 1 >= kLayoutEntries) {
            refusal = texts::kNoSlot;
            return false;
        }
        if (!SlotFree(layout, plan.slot)) {
            refusal = texts::kSlotInUse;
            return false;
        }
        for (int i = before + kGroupSize; i < before + 2 * kGroupSize; ++i) {
            if (!SlotFree(layout, i)) {
                refusal = texts::kSlotInUse;
                return false;
            }
        }
        if (FindExtendedContainer(layout) == kNoEntry) {
            refusal = texts::kNoExtended;
            return false;
        }
        return true;
    }
    // Slot 3 as the last listed entry (all four primary slots in use), or a
    // partition in the spare slots of an extended boot record.
    refusal = texts::kNoSlot;
    return false;
}

bool PlanInsertLogical(const DRIVE_LAYOUT_INFORMATION& layout, RestorePlan& plan,
                       std::string& refusal) {
    const int before = plan.gap.before;
    plan.placement = Placement::InsertLogical;
    plan.slot = before + 1;
    plan.partitionNumber = layout.PartitionEntry[before].PartitionNumber + 1;
    if (before % kGroupSize != 0 || !InUse(layout, before + 1) ||
        !IsContainerType(layout.PartitionEntry[before + 1].PartitionType)) {
        refusal = texts::kGapUnknown;
        return false;
    }
    if (EntryCount(layout) + kGroupSize > kLayoutEntries) {
        refusal = texts::kNoSlot;
        return false;
    }
    if (FindExtendedContainer(layout) == kNoEntry) {
        refusal = texts::kNoExtended;
        return false;
    }
    return true;
}

}  // namespace

std::int64_t EntryEnd(const PARTITION_INFORMATION& e) {
    return e.StartingOffset + e.PartitionLength;
}

GapNeighbours NeighboursOfTag(int tag) {
    if (tag == -1) return {kNoEntry, 0};  // before entry 0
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
    if (gap.after == kNoEntry) {
        ok = PlanTrailing(layout, plan, refusal);
    } else if (gap.after < kMbrSlots) {
        ok = PlanPrimaryInsert(layout, plan, plan.placement, refusal);
    } else if (gap.before >= kMbrSlots) {
        ok = PlanInsertLogical(layout, plan, refusal);
    } else {
        // Behind a primary slot and before the first logical partition: only
        // a volume that ends before the extended container can go back, as a
        // primary partition; the search decides.
        Placement primaryKind = Placement::Primary;
        ok = PlanPrimaryInsert(layout, plan, primaryKind, refusal);
        plan.primaryKind = primaryKind;
        plan.placement = Placement::PrimaryOrRefuse;
    }
    if (!ok) return std::nullopt;
    return plan;
}

bool ApplyRestore(DRIVE_LAYOUT_INFORMATION& layout, const RestorePlan& plan,
                  const FoundVolume& volume, const DriveSizes& sizes, std::string& refusal) {
    auto refuse = [&](const char* text) {
        refusal = text;
        return false;
    };
    if (volume.fields.bytesPerSector == 0 || volume.fields.totalSectors == 0 || volume.length <= 0)
        return refuse(texts::kBadBootSector);
    const std::uint64_t length = static_cast<std::uint64_t>(volume.length);
    const std::uint64_t start = static_cast<std::uint64_t>(volume.offset);
    if (length > sizes.deviceBytes || start > sizes.deviceBytes - length)
        return refuse(texts::kPastEnd);

    Placement placement = plan.placement;
    const int container = FindExtendedContainer(layout);
    if (placement == Placement::PrimaryOrRefuse) {
        if (container == kNoEntry) return refuse(texts::kNoExtended);
        if (volume.offset + volume.length > layout.PartitionEntry[container].StartingOffset)
            return refuse(texts::kMixedGap);
        placement = plan.primaryKind;
    }

    const bool needsEbr = placement == Placement::NewExtended ||
                          placement == Placement::AppendLogical ||
                          placement == Placement::InsertLogical;
    const std::int64_t sectorSize = sizes.bytesPerSector;
    if (needsEbr && volume.distance < sectorSize) return refuse(texts::kNoRoomForEbr);

    const ByteRange claimed{needsEbr ? plan.scanBase : volume.offset,
                            volume.offset + volume.length};
    if (placement == Placement::AppendLogical || placement == Placement::InsertLogical) {
        const PARTITION_INFORMATION& c = layout.PartitionEntry[container];
        if (claimed.start < c.StartingOffset || claimed.end > EntryEnd(c))
            return refuse(texts::kOutsideExtended);
    }
    for (const ByteRange& used : OccupiedRanges(layout, sectorSize, !needsEbr))
        if (used.Overlaps(claimed)) return refuse(texts::kOverlap);

    auto& e = layout.PartitionEntry;
    switch (placement) {
        case Placement::PrimaryShift:
            // Highest first, so each entry is read before it is overwritten.
            for (int i = kMbrSlots - 2; i >= plan.slot; --i) {
                e[i + 1] = e[i];
                e[i + 1].RewritePartition = TRUE_BYTE;
            }
            [[fallthrough]];
        case Placement::Primary:
            e[plan.slot] = VolumeEntry(volume, plan.partitionNumber, true);
            layout.PartitionCount = std::max<std::uint32_t>(layout.PartitionCount, kMbrSlots);
            break;
        case Placement::NewExtended: {
            const std::int64_t toDiskEnd =
                static_cast<std::int64_t>(sizes.geometryBytes) - plan.scanBase;
            const std::int64_t toVolumeEnd = claimed.end - plan.scanBase;
            e[3] = ContainerEntry(plan.scanBase, std::max(toDiskEnd, toVolumeEnd));
            e[4] = VolumeEntry(volume, plan.partitionNumber, false);
            for (int i = 5; i < 8; ++i) e[i] = ClearedEntry();
            layout.PartitionCount = 8;
            break;
        }
        case Placement::AppendLogical: {
            const int k = plan.slot;
            e[k] = LinkEntry(plan.scanBase, volume);
            e[k + 3] = VolumeEntry(volume, plan.partitionNumber, false);
            for (int i = k + 4; i < k + 7; ++i) e[i] = ClearedEntry();
            layout.PartitionCount = static_cast<std::uint32_t>(k + 7);
            break;
        }
        case Placement::InsertLogical: {
            // The groups behind `before` move up one group; the new group keeps
            // the old link, so the chain runs on to them. A moved group now sits
            // at another place in the record, so it is written again in full.
            const int group = plan.gap.before + kGroupSize;
            const int count = EntryCount(layout);
            for (int i = count - 1; i >= group; --i) {
                e[i + kGroupSize] = e[i];
                e[i + kGroupSize].RewritePartition = TRUE_BYTE;
            }
            const PARTITION_INFORMATION oldLink = e[plan.gap.before + 1];
            e[group] = VolumeEntry(volume, plan.partitionNumber, false);
            e[group + 1] = oldLink;
            e[group + 1].RewritePartition = TRUE_BYTE;
            e[group + 2] = ClearedEntry();
            e[group + 3] = ClearedEntry();
            e[plan.gap.before + 1] = LinkEntry(plan.scanBase, volume);
            layout.PartitionCount = static_cast<std::uint32_t>(count + kGroupSize);
            break;
        }
        case Placement::PrimaryOrRefuse: break;  // resolved above
    }
    return true;
}

}  // namespace mosswick
