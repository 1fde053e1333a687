#include "disk/mbr_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "disk/boot_records.h"
#include "disk/le_fields.h"

namespace mosswick {

namespace {

constexpr std::uint8_t kBootActive = 0x80;
constexpr std::uint8_t kGptProtective = 0xEE;
constexpr std::size_t kMaxGroups = kLayoutEntries / 4;
constexpr std::uint64_t kMaxField = 0xFFFFFFFFull;

constexpr std::size_t SlotOffset(int slot) {
    return offsetof(MbrSector, entries) +
           sizeof(MbrPartitionEntry) * static_cast<std::size_t>(slot);
}

// One 16-byte slot of a table sector, with its fields decoded.
struct RawEntry {
    std::uint8_t boot = 0;
    std::uint8_t type = 0;
    std::uint32_t start = 0;  // relative to the slot's base sector
    std::uint32_t sectors = 0;
    // No partition here: the kernel and sfdisk skip a slot without sectors,
    // whatever its type byte says.
    bool Empty() const { return sectors == 0; }
};

RawEntry ParseEntry(std::span<const std::byte> sector, int slot) {
    const auto entry = ReadRecord<MbrPartitionEntry>(sector, SlotOffset(slot));
    RawEntry raw;
    raw.boot = entry.bootIndicator;
    raw.type = entry.type;
    raw.start = entry.startSector.get();
    raw.sectors = entry.sectorCount.get();
    return raw;
}

bool HasBootSignature(std::span<const std::byte> sector) {
    return ReadRecord<LeU16>(sector, offsetof(MbrSector, signature)).get() == kBootSignature;
}

bool IsEmpty(const PARTITION_INFORMATION& e) { return !HoldsPartition(e); }

bool IsData(const PARTITION_INFORMATION& e) {
    return !IsEmpty(e) && !IsContainerType(e.PartitionType);
}

bool Inside(std::uint64_t sector, const PARTITION_INFORMATION& e, std::uint32_t ss) {
    auto start = static_cast<std::uint64_t>(e.StartingOffset) / ss;
    auto count = static_cast<std::uint64_t>(e.PartitionLength) / ss;
    return sector >= start && sector - start < count;
}

PARTITION_INFORMATION MakeEntry(const RawEntry& raw, std::uint64_t absolute, std::uint32_t ss) {
    PARTITION_INFORMATION e{};
    e.StartingOffset = static_cast<std::int64_t>(absolute * ss);
    e.PartitionLength = static_cast<std::int64_t>(std::uint64_t(raw.sectors) * ss);
    e.HiddenSectors = raw.start;  // the start as stored in its own table sector
    e.PartitionType = raw.type;
    e.BootIndicator = raw.boot == kBootActive;
    return e;
}

// Numbers data entries 1, 2, 3... in record order.
void NumberEntries(DRIVE_LAYOUT_INFORMATION& record) {
    std::uint32_t number = 0;
    for (std::uint32_t i = 0; i < record.PartitionCount; ++i) {
        auto& e = record.PartitionEntry[i];
        if (!IsData(e)) continue;
        e.PartitionNumber = ++number;
        e.RecognizedPartition = 1;
    }
}

// No table sector (`sectors`, in sectors) may lie inside a partition:
// writing it would damage data.
bool TableSectorsClear(const DRIVE_LAYOUT_INFORMATION& record,
                       const std::vector<std::uint64_t>& sectors, std::uint32_t ss) {
    for (std::uint32_t i = 0; i < record.PartitionCount; ++i) {
        const auto& e = record.PartitionEntry[i];
        if (!IsData(e)) continue;
        for (auto sector : sectors)
            if (Inside(sector, e, ss)) return false;
    }
    return true;
}

struct Container {
    std::uint64_t start = 0;  // sectors
    std::uint64_t end = 0;    // one past the last sector
};

int DecodeMbr(std::span<const std::byte> sector, std::uint64_t diskSectors, std::uint32_t ss,
              DRIVE_LAYOUT_INFORMATION& record, std::optional<Container>& container) {
    record.Signature = ReadRecord<LeU32>(sector, offsetof(MbrSector, diskSignature)).get();
    for (int slot = 0; slot < 4; ++slot) {
        RawEntry raw = ParseEntry(sector, slot);
        // libblkid's test for a DOS table: anything else is not one.
        if (raw.boot != 0 && raw.boot != kBootActive) return EMEDIUMTYPE;
        if (raw.Empty()) continue;
        if (raw.type == kGptProtective) return EMEDIUMTYPE;
        if (raw.start == 0 || std::uint64_t(raw.start) + raw.sectors > diskSectors) return EUCLEAN;
        record.PartitionEntry[slot] = MakeEntry(raw, raw.start, ss);
        if (IsContainerType(raw.type)) {
            if (container) return EUCLEAN;
            container = Container{raw.start, std::uint64_t(raw.start) + raw.sectors};
        }
    }
    return 0;
}

// Decodes one EBR's four slots into group `group`; `next` receives the
// sector of the EBR its link points to.
int DecodeEbr(std::span<const std::byte> sector, std::uint64_t ebr, const Container& container,
              std::uint32_t ss, std::size_t group, DRIVE_LAYOUT_INFORMATION& record,
              std::optional<std::uint64_t>& next) {
    next.reset();
    for (int slot = 0; slot < 4; ++slot) {
        RawEntry raw = ParseEntry(sector, slot);
        if (raw.boot != 0 && raw.boot != kBootActive) return EUCLEAN;
        if (raw.Empty()) continue;
        if (raw.type == kGptProtective) return EUCLEAN;
        std::uint64_t absolute = 0;
        if (IsContainerType(raw.type)) {
            if (next) return EUCLEAN;  // one chain only
            absolute = container.start + raw.start;
            next = absolute;
        } else {
            if (raw.start == 0) return EUCLEAN;  // a logical drive starts after its EBR
            absolute = ebr + raw.start;
        }
        if (absolute + raw.sectors > container.end) return EUCLEAN;
        record.PartitionEntry[group * 4 + static_cast<std::size_t>(slot)] =
            MakeEntry(raw, absolute, ss);
    }
    return 0;
}

int DecodeChain(const DiskView& disk, const Container& container, std::vector<std::byte>& sector,
                DecodedLayout& result) {
    const std::uint32_t ss = disk.sectorSize;
    std::set<std::uint64_t> visited;
    std::uint64_t ebr = container.start;
    for (;;) {
        if (visited.count(ebr)) return ELOOP;
        if (ebr < container.start || ebr >= container.end) return EUCLEAN;
        int rc = disk.read(ebr * ss, sector);
        if (rc != 0) return rc;
        if (!HasBootSignature(sector)) {
            // A container whose first sector was never written holds no
            // logical drives yet; a link to such a sector is a broken chain.
            return visited.empty() ? 0 : EUCLEAN;
        }
        std::size_t group = result.tableSectors.size();
        if (group >= kMaxGroups) return E2BIG;
        visited.insert(ebr);
        result.tableSectors.push_back(ebr * ss);
        std::optional<std::uint64_t> next;
        rc = DecodeEbr(sector, ebr, container, ss, group, result.record, next);
        if (rc != 0) return rc;
        if (!next) return 0;
        ebr = *next;
    }
}

}  // namespace

int DecodeDriveLayout(const DiskView& disk, DecodedLayout& out) {
    out = DecodedLayout{};
    const std::uint32_t ss = disk.sectorSize;
    if (ss < 512 || ss % 512 != 0 || !disk.read) return EINVAL;
    if (disk.size < ss) return ENODATA;
    const std::uint64_t diskSectors = disk.size / ss;

    std::vector<std::byte> sector(ss);
    int rc = disk.read(0, sector);
    if (rc != 0) return rc;

    DecodedLayout result;
    result.tableSectors.push_back(0);
    // No signature: a blank disk (the caller has made sure that no file
    // system or other signature is on it).
    if (HasBootSignature(sector)) {
        std::optional<Container> container;
        rc = DecodeMbr(sector, diskSectors, ss, result.record, container);
        if (rc == 0 && container) rc = DecodeChain(disk, *container, sector, result);
        if (rc != 0) return rc;
    }
    result.record.PartitionCount = static_cast<std::uint32_t>(4 * result.tableSectors.size());
    std::vector<std::uint64_t> tableLbas;
    for (auto offset : result.tableSectors) tableLbas.push_back(offset / ss);
    if (!TableSectorsClear(result.record, tableLbas, ss)) return EUCLEAN;
    NumberEntries(result.record);
    out = std::move(result);
    return 0;
}

bool HasGptProtectiveEntry(std::span<const std::byte> sector) {
    if (sector.size() < sizeof(MbrSector) || !HasBootSignature(sector)) return false;
    for (int slot = 0; slot < 4; ++slot)
        if (ParseEntry(sector, slot).type == kGptProtective) return true;
    return false;
}

void EncodeChs(std::uint64_t lba, std::uint8_t (&out)[3]) {
    constexpr std::uint64_t kHeads = 255, kSectors = 63;
    std::uint64_t cylinder = lba / (kHeads * kSectors);
    std::uint64_t head = (lba / kSectors) % kHeads;
    std::uint64_t sector = lba % kSectors + 1;
    if (cylinder > 1023) {
        cylinder = 1023;
        head = 254;
        sector = 63;
    }
    out[0] = static_cast<std::uint8_t>(head);
    out[1] = static_cast<std::uint8_t>(sector | ((cylinder >> 2) & 0xC0));
    out[2] = static_cast<std::uint8_t>(cylinder & 0xFF);
}

MbrPartitionEntry EncodeEntry(std::uint8_t type, bool active, std::uint64_t firstLba,
                              std::uint32_t relativeStart, std::uint32_t sectors) {
    MbrPartitionEntry entry{};
    if (sectors == 0) return entry;
    entry.bootIndicator = active ? kBootActive : 0;
    EncodeChs(firstLba, entry.startChs);
    entry.type = type;
    EncodeChs(firstLba + sectors - 1, entry.endChs);
    entry.startSector.set(relativeStart);
    entry.sectorCount.set(sectors);
    return entry;
}

namespace {

// Where each group of the record to be written lives, checked against the
// disk: nothing the plan writes may land outside the container or the disk,
// inside a partition, or twice on one sector.
struct WritePlan {
    std::uint32_t groups = 0;
    std::optional<Container> container;
    std::vector<std::optional<std::uint64_t>> sector;  // per group, in sectors
    std::vector<bool> written;
};

bool Aligned(std::int64_t value, std::uint32_t ss) { return value >= 0 && value % ss == 0; }

int CheckEntries(const DiskView& disk, const DRIVE_LAYOUT_INFORMATION& next) {
    const std::uint32_t ss = disk.sectorSize;
    for (std::uint32_t i = 0; i < next.PartitionCount; ++i) {
        const auto& e = next.PartitionEntry[i];
        if (IsEmpty(e)) continue;
        if (e.PartitionType == kGptProtective) return EINVAL;
        if (!Aligned(e.StartingOffset, ss) || !Aligned(e.PartitionLength, ss) ||
            e.StartingOffset == 0)
            return EINVAL;
        auto start = static_cast<std::uint64_t>(e.StartingOffset);
        auto length = static_cast<std::uint64_t>(e.PartitionLength);
        if (start > disk.size || length > disk.size - start) return EINVAL;
        if (length / ss > kMaxField) return EINVAL;
    }
    return 0;
}

// The container entry of a group: the MBR's extended partition, or an EBR's link.
int FindContainerEntry(const DRIVE_LAYOUT_INFORMATION& next, std::uint32_t group,
                       const PARTITION_INFORMATION*& found) {
    found = nullptr;
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
        const auto& e = next.PartitionEntry[group * 4 + slot];
        if (IsEmpty(e) || !IsContainerType(e.PartitionType)) continue;
        if (found) return EINVAL;
        found = &e;
    }
    return 0;
}

bool GroupEmpty(const DRIVE_LAYOUT_INFORMATION& next, std::uint32_t group) {
    for (std::uint32_t slot = 0; slot < 4; ++slot)
        if (!IsEmpty(next.PartitionEntry[group * 4 + slot])) return false;
    return true;
}

int LocateGroups(const DiskView& disk, const DecodedLayout& current,
                 const DRIVE_LAYOUT_INFORMATION& next, WritePlan& plan) {
    const std::uint32_t ss = disk.sectorSize;
    const std::uint64_t diskSectors = disk.size / ss;
    plan.groups = next.PartitionCount / 4;
    plan.sector.assign(plan.groups, std::nullopt);
    plan.written.assign(plan.groups, false);
    plan.sector[0] = 0;
    for (std::uint32_t i = 0; i < next.PartitionCount; ++i)
        if (next.PartitionEntry[i].RewritePartition) plan.written[i / 4] = true;

    const PARTITION_INFORMATION* locator = nullptr;
    int rc = FindContainerEntry(next, 0, locator);
    if (rc != 0) return rc;
    if (locator) {
        auto start = static_cast<std::uint64_t>(locator->StartingOffset) / ss;
        plan.container =
            Container{start, start + static_cast<std::uint64_t>(locator->PartitionLength) / ss};
    }
    std::set<std::uint64_t> used{0};
    for (std::uint32_t g = 1; g < plan.groups; ++g) {
        if (!locator) {
            // Without a link there is no sector for this group: it must be
            // empty, and so must every group after it.
            if (!GroupEmpty(next, g)) return EINVAL;
            continue;
        }
        auto sector = static_cast<std::uint64_t>(locator->StartingOffset) / ss;
        if (sector < plan.container->start || sector >= plan.container->end ||
            sector >= diskSectors)
            return EINVAL;
        if (!used.insert(sector).second) return EINVAL;
        plan.sector[g] = sector;
        bool sameAsOnDisk =
            g < current.tableSectors.size() && current.tableSectors[g] == sector * ss;
        // The link to this group is only what the record says when its own
        // sector is written, and a group that moves must be written in full.
        if (!plan.written[g - 1] && !sameAsOnDisk) return EINVAL;
        if (!sameAsOnDisk && !plan.written[g]) return EINVAL;
        rc = FindContainerEntry(next, g, locator);
        if (rc != 0) return rc;
    }
    // The chain ends with the last group the record counts.
    if (locator && plan.groups > 1 && plan.written[plan.groups - 1]) return EINVAL;
    return 0;
}

// The on-disk base of a slot's start and the bounds it must keep.
int EncodeSlot(const WritePlan& plan, std::uint32_t group, const PARTITION_INFORMATION& e,
               std::uint32_t ss, RawEntry& raw) {
    raw = RawEntry{};
    if (IsEmpty(e)) return 0;
    auto start = static_cast<std::uint64_t>(e.StartingOffset) / ss;
    auto sectors = static_cast<std::uint64_t>(e.PartitionLength) / ss;
    std::uint64_t base = 0;
    if (group > 0) {
        const Container& c = *plan.container;
        if (start < c.start || start + sectors > c.end) return EINVAL;
        base = IsContainerType(e.PartitionType) ? c.start : *plan.sector[group];
        if (start <= base && !IsContainerType(e.PartitionType)) return EINVAL;
        if (IsContainerType(e.PartitionType) && start == c.start) return EINVAL;
    }
    if (start - base > kMaxField) return EINVAL;
    raw.boot = e.BootIndicator ? kBootActive : 0;
    raw.type = e.PartitionType;
    raw.start = static_cast<std::uint32_t>(start - base);
    raw.sectors = static_cast<std::uint32_t>(sectors);
    return 0;
}

bool SameEntry(const RawEntry& a, const RawEntry& b) {
    if (a.Empty() || b.Empty()) return a.Empty() && b.Empty();
    return a.type == b.type && (a.boot == kBootActive) == (b.boot == kBootActive) &&
           a.start == b.start && a.sectors == b.sectors;
}

void StoreEntry(std::span<std::byte> sector, int slot, const RawEntry& raw, std::uint64_t base) {
    WriteRecord(
        sector,
        EncodeEntry(raw.type, raw.boot == kBootActive, base + raw.start, raw.start, raw.sectors),
        SlotOffset(slot));
}

// A table sector whose only change makes containers (the extended
// partition, or a link) longer from the same start: written alone, it
// leaves a table that reads as before with more room.
bool OnlyGrowsContainers(std::span<const std::byte> before, std::span<const std::byte> after) {
    bool grows = false;
    for (int slot = 0; slot < 4; ++slot) {
        const RawEntry a = ParseEntry(before, slot);
        const RawEntry b = ParseEntry(after, slot);
        if (SameEntry(a, b)) continue;
        if (a.Empty() || b.Empty() || !IsContainerType(a.type) || a.type != b.type ||
            a.boot != b.boot || a.start != b.start || b.sectors <= a.sectors)
            return false;
        grows = true;
    }
    if (!grows) return false;
    // Nothing else in the sector may differ either (the MBR's signature).
    for (std::size_t i = 0; i < before.size(); ++i) {
        const bool inEntries = i >= SlotOffset(0) && i < SlotOffset(4);
        if (!inEntries && before[i] != after[i]) return false;
    }
    return true;
}

}  // namespace

int PlanLayoutWrite(const DiskView& disk, const DecodedLayout& current,
                    const DRIVE_LAYOUT_INFORMATION& next, std::vector<SectorWrite>& out) {
    out.clear();
    const std::uint32_t ss = disk.sectorSize;
    if (ss < 512 || ss % 512 != 0 || !disk.read) return EINVAL;
    if (next.PartitionCount < 4 || next.PartitionCount > kLayoutEntries ||
        next.PartitionCount % 4 != 0)
        return EINVAL;
    if (disk.size < ss) return ENODATA;
    int rc = CheckEntries(disk, next);
    if (rc != 0) return rc;
    WritePlan plan;
    rc = LocateGroups(disk, current, next, plan);
    if (rc != 0) return rc;

    std::vector<std::uint64_t> sectors;
    for (const auto& s : plan.sector)
        if (s) sectors.push_back(*s);
    if (!TableSectorsClear(next, sectors, ss)) return EINVAL;

    std::vector<SectorWrite> grows, writes;
    for (std::uint32_t g = 0; g < plan.groups; ++g) {
        if (!plan.written[g] || !plan.sector[g]) continue;
        const std::uint64_t where = *plan.sector[g];
        std::vector<std::byte> bytes(ss);
        rc = disk.read(where * ss, bytes);
        if (rc != 0) return rc;
        std::vector<std::byte> updated = bytes;
        // A sector that is already one of our tables keeps the bytes of an
        // unchanged slot (its CHS fields may follow another convention).
        bool known = g < current.tableSectors.size() && current.tableSectors[g] == where * ss &&
                     HasBootSignature(bytes);
        for (int slot = 0; slot < 4; ++slot) {
            RawEntry raw;
            rc = EncodeSlot(plan, g, next.PartitionEntry[g * 4 + static_cast<std::uint32_t>(slot)],
                            ss, raw);
            if (rc != 0) return rc;
            if (known && SameEntry(raw, ParseEntry(bytes, slot))) continue;
            std::uint64_t base = 0;
            if (g > 0) base = IsContainerType(raw.type) ? plan.container->start : where;
            StoreEntry(updated, slot, raw, base);
        }
        if (g == 0) {
            LeU32 signature;
            signature.set(next.Signature);
            WriteRecord(updated, signature, offsetof(MbrSector, diskSignature));
        }
        LeU16 bootSignature;
        bootSignature.set(kBootSignature);
        WriteRecord(updated, bootSignature, offsetof(MbrSector, signature));
        if (updated == bytes) continue;
        SectorWrite write{where * ss, std::move(updated)};
        if (known && OnlyGrowsContainers(bytes, write.bytes))
            grows.push_back(std::move(write));
        else
            writes.push_back(std::move(write));
    }
    // Containers grow first, outermost first, so the room is there before a
    // logical drive that needs it is written; then the deepest EBR first, so
    // each sector is in place before the one that links it in. Every state
    // in between reads as a valid table.
    std::reverse(writes.begin(), writes.end());
    grows.insert(grows.end(), std::make_move_iterator(writes.begin()),
                 std::make_move_iterator(writes.end()));
    out = std::move(grows);
    return 0;
}

}  // namespace mosswick
