#include "recovery/restore_plan.h"

#include <algorithm>
#include <vector>

#include "recovery/layout_slots.h"
#include "recovery/placements.h"
#include "recovery/recovery_texts.h"

namespace mosswick {
namespace {

using namespace slots;

// A new extended partition is made where Windows and fdisk make one: for
// the last free MBR slot, which a primary would fill, in a trailing gap of a
// disk without one. Its first logical partition follows the EBR at the gap's
// start.
bool WantsNewContainer(const DRIVE_LAYOUT_INFORMATION& layout, const RestorePlan& plan) {
    if (plan.gap.after != kNoEntry || FindExtendedContainer(layout) != kNoEntry) return false;
    int free = 0;
    for (int i = 0; i < kMbrSlots; ++i) free += SlotFree(layout, i) ? 1 : 0;
    if (free != 1) return false;
    for (int i = kMbrSlots; i < kMbrSlots + kGroupSize; ++i)
        if (!SlotFree(layout, i)) return false;
    return true;
}

// Behind the logical partition `before`: a new group linked in behind its
// group, the last of the chain (AppendLogical) or one that links on
// (InsertLogical, the groups behind moving up one group).
bool PlanBehindLogical(const DRIVE_LAYOUT_INFORMATION& layout, RestorePlan& plan) {
    const int before = plan.gap.before;
    const auto& e = layout.PartitionEntry;
    auto refuse = [&](const char* text) {
        plan.refusal = text;
        return false;
    };
    plan.slot = before + 1;
    plan.partitionNumber = e[before].PartitionNumber + 1;
    if (before % kGroupSize != 0) return refuse(texts::kGapUnknown);
    if (FindExtendedContainer(layout) == kNoEntry) return refuse(texts::kNoExtended);
    if (InUse(layout, before + 1)) {
        plan.placement = Placement::InsertLogical;
        if (!IsContainerType(e[before + 1].PartitionType)) return refuse(texts::kGapUnknown);
        if (EntryCount(layout) + kGroupSize > kLayoutEntries) return refuse(texts::kNoSlot);
        return true;
    }
    // The new group takes slots before+4 ... before+7; entry 39 is the last.
    plan.placement = Placement::AppendLogical;
    if (before + 2 * kGroupSize - 1 >= kLayoutEntries) return refuse(texts::kNoSlot);
    for (int i = before + kGroupSize; i < before + 2 * kGroupSize; ++i)
        if (!SlotFree(layout, i)) return refuse(texts::kSlotInUse);
    return true;
}

// Where a volume outside the extended partition goes.
// (The record's numbers are counted as Windows counts them, one past the
// partition before the gap; the kernel's come from the slots.)
bool PlanOutsideContainer(const DRIVE_LAYOUT_INFORMATION& layout, RestorePlan& plan) {
    plan.primaryFallback = LowestFreePrimarySlot(layout);
    if (plan.gap.before >= kMbrSlots) return PlanBehindLogical(layout, plan);
    plan.partitionNumber = plan.gap.before == kNoEntry
                               ? 1
                               : layout.PartitionEntry[plan.gap.before].PartitionNumber + 1;
    plan.slot = plan.primaryFallback;
    if (WantsNewContainer(layout, plan)) {
        plan.placement = Placement::NewExtended;
        return true;
    }
    if (plan.primaryFallback == kNoEntry) {
        plan.refusal = texts::kNoSlot;
        return false;
    }
    plan.placement = Placement::Primary;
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

int LowestFreePrimarySlot(const DRIVE_LAYOUT_INFORMATION& layout) {
    for (int i = 0; i < kMbrSlots; ++i)
        if (SlotFree(layout, i)) return i;
    return kNoEntry;
}

std::optional<RestorePlan> PlanRestore(const DRIVE_LAYOUT_INFORMATION& layout,
                                       const GapNeighbours& gap, std::string& refusal) {
    RestorePlan plan;
    plan.gap = gap;
    const auto& e = layout.PartitionEntry;
    const bool beforeKnown = gap.before == kNoEntry || InUse(layout, gap.before);
    const bool afterKnown = gap.after == kNoEntry || InUse(layout, gap.after);
    const bool ordered = gap.before == kNoEntry || gap.after == kNoEntry ||
                         EntryEnd(e[gap.before]) <= e[gap.after].StartingOffset;
    if (!beforeKnown || !afterKnown || !ordered) {
        refusal = texts::kGapUnknown;
        return std::nullopt;
    }
    plan.scanBase = gap.before == kNoEntry ? 0 : EntryEnd(e[gap.before]);

    if (!PlanOutsideContainer(layout, plan)) plan.placement.reset();
    if (gap.before < kMbrSlots) plan.inContainer = PlanInContainer(layout, plan);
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
        case Placement::NewExtended: return PlaceInNewContainer(p, plan.slot, plan.scanBase);
        case Placement::AppendLogical:
        case Placement::InsertLogical: return PlaceBehindLogical(p, plan);
        case Placement::EmptyExtended:
        case Placement::FirstLogical: return PlaceFirstLogical(p, placement);
        case Placement::Replacing: break;
    }
    Placed none;
    none.refusal = texts::kNoSlot;
    return none;
}

bool IsLogical(Placement placement) {
    return placement == Placement::NewExtended || placement == Placement::AppendLogical ||
           placement == Placement::InsertLogical;
}

// The placement made in a copy of `layout`; with `placement` updated when a
// logical one could not be made and the volume became a primary in a free
// slot instead. A refusal that names a partition in the way wins over one
// that does not.
Placed PlaceWithFallback(DRIVE_LAYOUT_INFORMATION& next, const DRIVE_LAYOUT_INFORMATION& layout,
                         const RestorePlan& plan, const FoundVolume& volume,
                         const DriveSizes& sizes, Placement& placement) {
    next = layout;
    const Placed placed =
        Place(Placing{next, volume, sizes, plan.partitionNumber}, plan, placement);
    if (placed.Ok() || !IsLogical(placement) || plan.primaryFallback == kNoEntry) return placed;
    next = layout;
    const Placed primary =
        PlacePrimary(Placing{next, volume, sizes, plan.partitionNumber}, plan.primaryFallback);
    if (primary.Ok()) {
        placement = Placement::Primary;
        return primary;
    }
    return placed.overlapsEntry == kNoEntry && primary.overlapsEntry != kNoEntry ? primary : placed;
}

void Report(AppliedRestore* applied, Placement placement, const Placed& placed) {
    if (!applied) return;
    applied->placement = placement;
    applied->volumeEntry = placed.volumeEntry;
    applied->grewContainer = placed.grewContainer;
    applied->overlapsEntry = placed.overlapsEntry;
}

}  // namespace

bool ApplyRestore(DRIVE_LAYOUT_INFORMATION& layout, const RestorePlan& plan,
                  const FoundVolume& volume, const DriveSizes& sizes, std::string& refusal,
                  AppliedRestore* applied) {
    if (applied) *applied = AppliedRestore{};
    if (const char* unfit = VolumeRefusal(volume, sizes)) {
        refusal = unfit;
        return false;
    }
    std::optional<Placement> placement = PlacementFor(layout, plan, volume.offset);
    if (!placement) {
        refusal = plan.refusal;
        return false;
    }
    DRIVE_LAYOUT_INFORMATION next{};
    const Placed placed = PlaceWithFallback(next, layout, plan, volume, sizes, *placement);
    Report(applied, *placement, placed);
    if (!placed.Ok()) {
        refusal = placed.refusal;
        return false;
    }
    layout = next;
    return true;
}

bool ApplyReplacing(DRIVE_LAYOUT_INFORMATION& layout, int entry, const FoundVolume& volume,
                    const DriveSizes& sizes, std::string& refusal, AppliedRestore* applied) {
    if (applied) *applied = AppliedRestore{};
    if (const char* unfit = VolumeRefusal(volume, sizes)) {
        refusal = unfit;
        return false;
    }
    DRIVE_LAYOUT_INFORMATION next = layout;
    const std::uint32_t number = layout.PartitionEntry[entry].PartitionNumber;
    const Placed placed = PlaceReplacing(Placing{next, volume, sizes, number}, entry);
    Report(applied, Placement::Replacing, placed);
    if (!placed.Ok()) {
        refusal = placed.refusal;
        return false;
    }
    layout = next;
    return true;
}

RestoreDecision DecideRestore(const DRIVE_LAYOUT_INFORMATION& layout, const RestorePlan& plan,
                              const FoundVolume& volume, const DriveSizes& sizes,
                              const std::function<bool(int entry)>& holdsNoFileSystem) {
    RestoreDecision decision;
    decision.next = layout;
    decision.placed =
        ApplyRestore(decision.next, plan, volume, sizes, decision.refusal, &decision.applied);
    if (volume.length <= 0) return decision;
    const Collisions collisions =
        CollisionsOf(layout, volume.offset, volume.length, sizes.bytesPerSector);
    if (!collisions.partitions.empty()) decision.collidesWith = collisions.partitions.front();
    if (decision.placed || collisions.partitions.size() != 1 || collisions.tableSector ||
        !holdsNoFileSystem || !holdsNoFileSystem(decision.collidesWith))
        return decision;
    DRIVE_LAYOUT_INFORMATION replaced = layout;
    std::string refusal;
    AppliedRestore applied;
    if (!ApplyReplacing(replaced, decision.collidesWith, volume, sizes, refusal, &applied))
        return decision;
    decision.mayReplace = true;
    decision.next = replaced;
    decision.applied = applied;
    return decision;
}

Collisions CollisionsOf(const DRIVE_LAYOUT_INFORMATION& layout, std::int64_t offset,
                        std::int64_t length, std::uint32_t sectorSize) {
    Collisions found;
    const std::int64_t end = offset + length;
    const auto overlaps = [&](std::int64_t start, std::int64_t stop) {
        return start < end && offset < stop;
    };
    found.tableSector = overlaps(0, sectorSize);
    for (int i = 0; i < EntryCount(layout); ++i) {
        const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
        if (!HoldsPartition(e)) continue;
        if (IsContainerType(e.PartitionType))
            found.tableSector =
                found.tableSector || overlaps(e.StartingOffset, e.StartingOffset + sectorSize);
        else if (overlaps(e.StartingOffset, EntryEnd(e)))
            found.partitions.push_back(i);
    }
    return found;
}

}  // namespace mosswick
