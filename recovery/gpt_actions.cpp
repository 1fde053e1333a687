/*
 * Checks and fills a GPT table for the restore and the erase. PlanGptGap ties a gap of the region
 * list to the table's entries ordered by start and picks the lowest free entry. PlaceGptVolume
 * fills that entry for a candidate after its bounds, overlaps and slot are checked, using
 * NewUniqueGuid for its unique GUID. GptEraseRefusal allows an erase only for a used entry that no
 * other entry starts after.
 */
#include "recovery/gpt_actions.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "disk/gpt_types.h"
#include "finder/restore_facts.h"
#include "recovery/action_drive.h"
#include "recovery/erase.h"
#include "recovery/recovery_texts.h"

namespace mosswick {
namespace {

std::vector<TableEntry> ByStart(const GptTable& table) {
    std::vector<TableEntry> entries = table.Entries();
    // A stable sort keeps slot order among entries with the same start.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TableEntry& a, const TableEntry& b) { return a.start < b.start; });
    return entries;
}

// The position of `slot` in `entries`; -1 when no entry has it.
int PositionOf(const std::vector<TableEntry>& entries, int slot) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].slot == slot) return static_cast<int>(i);
    return -1;
}

ActionResult Stale() { return ActionResult::Refusal(ReasonCode::RegionStale, texts::kGapUnknown); }

ActionResult NoRoom(const char* why) { return ActionResult::Refusal(ReasonCode::NoRoom, why); }

}  // namespace

ActionResult PlanGptGap(const GptTable& table, const RegionList& regions, int index, GptGap& out) {
    if (index < 0 || index >= static_cast<int>(regions.size())) return Stale();
    const Region& region = regions[static_cast<std::size_t>(index)];
    if (!region.IsGap()) return Stale();
    const std::vector<TableEntry> entries = ByStart(table);
    // The partitions on either side must still be there, one right after
    // the other: nothing was added or removed in between.
    const int before = region.before == kNoSlot ? -1 : PositionOf(entries, region.before);
    // A gap with nothing before it has position -1 and one with nothing after it has position
    // entries.size(), so after == before + 1 means adjacency. For example, a gap between positions
    // 2 and 3 passes, but becomes stale once an entry starts between them.
    const int after = region.after == kNoSlot ? static_cast<int>(entries.size())
                                              : PositionOf(entries, region.after);
    if ((region.before != kNoSlot && before < 0) || (region.after != kNoSlot && after < 0) ||
        after != before + 1)
        return Stale();
    // The gap ends at the next partition's start, never past the table's usable end.
    const std::uint64_t end =
        region.after == kNoSlot
            ? table.UsableEnd()
            : std::min(table.UsableEnd(), entries[static_cast<std::size_t>(after)].start);
    out.scanBase = before < 0 ? 0 : entries[static_cast<std::size_t>(before)].End();
    // The start is raised to the usable start. The end is kept at least the start, so a gap
    // squeezed to nothing is empty rather than inverted.
    out.gap = {std::max(out.scanBase, table.UsableStart()), 0};
    out.gap.end = std::max(end, out.gap.start);
    const std::optional<int> slot = table.LowestFreeSlot();
    if (!slot) return NoRoom(texts::kGptSlotsFull);
    out.slot = *slot;
    return ActionResult::Success();
}

ActionResult PlaceGptVolume(GptTable& table, const GptGap& gap, const finder::Candidate& volume) {
    const std::uint32_t ss = table.SectorSize();
    if (volume.length == 0 || volume.PartitionType(finder::Slot::Primary) == 0)
        return NoRoom(texts::kBadBootSector);
    // The entry can only describe whole drive sectors, so the volume must start on one.
    if (volume.start % ss != 0) return NoRoom(texts::kNotOnSector);
    // A file system of smaller sectors may end inside the drive's last one.
    const std::uint64_t firstLba = volume.start / ss;
    // Rounded up: with 4096-byte sectors, a length of 10000 bytes takes 3 sectors (12288 bytes).
    const std::uint64_t sectors = volume.length / ss + (volume.length % ss != 0);
    // Keeps (firstLba + sectors) * ss within 64 bits, so `bytes` and start + bytes below cannot
    // wrap.
    if (sectors > UINT64_MAX / ss - firstLba) return NoRoom(texts::kPastEnd);
    const std::uint64_t bytes = sectors * ss;
    if (!gap.gap.Holds(volume.start, bytes)) return NoRoom(texts::kOverlap);
    // Half-open ranges, so an entry that ends exactly where the volume starts does not overlap it.
    for (const TableEntry& entry : table.Entries())
        if (entry.start < volume.start + bytes && volume.start < entry.End())
            return NoRoom(texts::kOverlap);
    // Every refusal, and a failed GUID below, returns before SetEntry, so the table is changed
    // only on success.
    if (gap.slot < 0 || table.SlotUsed(gap.slot)) return NoRoom(texts::kSlotInUse);

    GptEntry entry{};
    const auto type = volume.Restore().gptType.OnDisk();
    std::copy(type.begin(), type.end(), entry.partitionTypeGuid);
    Guid unique;
    if (Status made = NewUniqueGuid(unique); made.Failed())
        return ActionResult::FailureAfterSystemText(ReasonCode::LayoutWrite, kLayoutWriteFailed,
                                                    made);
    PutGuid(entry.uniquePartitionGuid, unique);
    entry.startingLba.set(firstLba);
    // The ending LBA is inclusive, hence the - 1.
    entry.endingLba.set(firstLba + sectors - 1);
    entry.attributes.set(0);
    PutGptName(entry.partitionName, volume.label);
    table.SetEntry(gap.slot, entry);
    return ActionResult::Success();
}

std::optional<ActionResult> GptEraseRefusal(const GptTable& table, int slot) {
    if (!table.SlotUsed(slot))
        return ActionResult::Refusal(ReasonCode::PartitionStale, texts::kEraseStale);
    // The last partition of a GPT disk is the entry that starts last on
    // it, whatever its slot: the one the map shows at its end.
    const std::uint64_t start = table.EntryAt(slot).startingLba.get();
    for (const TableEntry& entry : table.Entries())
        if (entry.slot != slot && entry.start / table.SectorSize() > start)
            return ActionResult::Refusal(ReasonCode::NotLastPartition, kEraseNotLastText);
    return std::nullopt;
}

Status NewUniqueGuid(Guid& out) {
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted, so it is called again for the
    // rest, and EINTR is retried.
    while (got < out.bytes.size()) {
        const ssize_t n = ::getrandom(out.bytes.data() + got, out.bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::Error(errno, "no random bytes for the new partition's GUID");
        }
        got += static_cast<std::size_t>(n);
    }
    // Version 4 (random) in the high nibble of the third group, the
    // variant's bits 10 at the top of the fourth: bytes 7 and 8 on disk.
    out.bytes[7] = static_cast<std::uint8_t>((out.bytes[7] & 0x0F) | 0x40);
    out.bytes[8] = static_cast<std::uint8_t>((out.bytes[8] & 0x3F) | 0x80);
    return {};
}

}  // namespace mosswick
