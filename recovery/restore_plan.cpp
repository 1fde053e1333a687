#include "recovery/restore_plan.h"

#include <algorithm>
#include <vector>

#include "recovery/layout_slots.h"
#include "recovery/placements.h"
#include "recovery/recovery_texts.h"

namespace mosswick {
namespace {

using namespace slots;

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

}  // namespace

std::int64_t EntryEnd(const PARTITION_INFORMATION& e) {
    return e.StartingOffset + e.PartitionLength;
}

std::int64_t MbrAddressableBytes(std::uint32_t bytesPerSector) {
    return slots::kMaxSectorField * std::int64_t{bytesPerSector};
}

int FindExtendedContainer(const DRIVE_LAYOUT_INFORMATION& layout) {
    for (int i = 0; i < kMbrSlots; ++i)
        if (InUse(layout, i) && IsContainerType(layout.PartitionEntry[i].PartitionType)) return i;
    return kNoEntry;
}

bool StartsInContainer(const DRIVE_LAYOUT_INFORMATION& layout, std::int64_t offset) {
    const int container = FindExtendedContainer(layout);
    if (container == kNoEntry) return false;
    const PARTITION_INFORMATION& c = layout.PartitionEntry[container];
    return offset >= c.StartingOffset && offset < EntryEnd(c);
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

namespace {

// Why the found volume can be no partition at all: no size or type, past
// the drive's end, beyond what an MBR entry says. Every entry the restore
// writes starts no later than the volume, and a logical partition's start
// is stored relative to a sector before it.
const char* VolumeRefusal(const FoundVolume& volume, const DriveSizes& sizes) {
    if (volume.length <= 0 || volume.offset < 0 || volume.primaryType == 0 ||
        volume.logicalType == 0)
        return texts::kBadBootSector;
    const auto length = static_cast<std::uint64_t>(volume.length);
    const auto start = static_cast<std::uint64_t>(volume.offset);
    if (length > sizes.deviceBytes || start > sizes.deviceBytes - length) return texts::kPastEnd;
    const std::int64_t sectorSize = sizes.bytesPerSector;
    if (!FitsSectorField(volume.offset, sectorSize) || !FitsSectorField(volume.length, sectorSize))
        return texts::kNotAddressable;
    return nullptr;
}

// The placement for a volume at `offset`: inside the extended partition
// the gap reaches into, or the plan's own.
std::optional<Placement> PlacementFor(const DRIVE_LAYOUT_INFORMATION& layout,
                                      const RestorePlan& plan, std::int64_t offset) {
    if (plan.inContainer && StartsInContainer(layout, offset)) return plan.inContainer;
    return plan.placement;
}

Placed Place(const Placing& p, const RestorePlan& plan, Placement placement) {
    switch (placement) {
        case Placement::Primary: return PlacePrimary(p, plan.slot);
        case Placement::PrimaryShift:
            // A partition that would move is in use: the free slot instead.
            return plan.avoidShift ? PlacePrimary(p, plan.freeSlot) : PlaceShifted(p, plan.slot);
        case Placement::NewExtended: return PlaceInNewContainer(p, plan.scanBase);
        case Placement::AppendLogical:
        case Placement::InsertLogical: return PlaceBehindLogical(p, plan);
        case Placement::EmptyExtended:
        case Placement::FirstLogical: return PlaceFirstLogical(p, placement);
    }
    return Placed{texts::kNoSlot, kNoEntry, false};
}

}  // namespace

bool ApplyRestore(DRIVE_LAYOUT_INFORMATION& layout, const RestorePlan& plan,
                  const FoundVolume& volume, const DriveSizes& sizes, std::string& refusal,
                  AppliedRestore* applied) {
    if (const char* unfit = VolumeRefusal(volume, sizes)) {
        refusal = unfit;
        return false;
    }
    const std::optional<Placement> placement = PlacementFor(layout, plan, volume.offset);
    if (!placement) {
        refusal = plan.refusal;
        return false;
    }
    DRIVE_LAYOUT_INFORMATION next = layout;
    const Placed placed =
        Place(Placing{next, volume, sizes, plan.partitionNumber}, plan, *placement);
    if (!placed.Ok()) {
        refusal = placed.refusal;
        return false;
    }
    layout = next;
    if (applied) {
        applied->placement = *placement == Placement::PrimaryShift && plan.avoidShift
                                 ? Placement::Primary
                                 : *placement;
        applied->volumeEntry = placed.volumeEntry;
        applied->grewContainer = placed.grewContainer;
    }
    return true;
}

}  // namespace mosswick
