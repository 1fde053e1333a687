/*
 * Wraps the dos codec as a PartitionTable. Decode runs DecodeDriveLayout through a reader that
 * records each sector it reads, keeps the bytes of every table sector, and builds a table holding
 * the record as read beside a working copy that callers change with SetRecord. PlanWrite gives
 * both records to PlanLayoutWrite and packs its sector writes together with the kernel's partition
 * list before and after. KernelPartitionsOf maps a layout record to the numbering the kernel's dos
 * parser gives.
 */
#include "disk/mbr_table.h"

#include <algorithm>
#include <map>

namespace mosswick {

Status MbrTable::Decode(const DiskView& disk, std::unique_ptr<MbrTable>& out) {
    // The bytes of every sector the decoder reads, so that the table's
    // sectors are read once and compared as read before a write.
    std::map<std::uint64_t, std::vector<std::byte>> seen;
    DiskView recording = disk;
    // The lambda holds `disk` and `seen` by reference, which holds because it is only called
    // inside DecodeDriveLayout below. Failed reads are not recorded, and a second read at the same
    // offset replaces the first.
    recording.read = [&disk, &seen](std::uint64_t offset, std::span<std::byte> buffer) {
        const int rc = disk.read(offset, buffer);
        if (rc == 0) seen[offset].assign(buffer.begin(), buffer.end());
        return rc;
    };
    DecodedLayout decoded;
    if (const int rc = DecodeDriveLayout(recording, decoded); rc != 0) return Status::Error(rc);
    std::vector<SectorBytes> sectors;
    for (const std::uint64_t offset : decoded.tableSectors) {
        auto it = seen.find(offset);
        // A table sector is only kept if some successful read started exactly at its offset;
        // otherwise the decode fails with ENODATA instead of keeping a table with no recorded
        // bytes.
        if (it == seen.end()) return Status::Error(ENODATA);
        sectors.push_back({offset, it->second});
    }
    out = std::make_unique<MbrTable>(std::move(decoded), std::move(sectors), disk.sectorSize);
    return {};
}

// decoded_ is declared before record_, so it is already filled when record_ copies
// decoded_.record; reordering the members would copy from a moved-from value.
MbrTable::MbrTable(DecodedLayout decoded, std::vector<SectorBytes> sectorsRead,
                   std::uint32_t sectorSize)
    : decoded_(std::move(decoded)),
      record_(decoded_.record),
      sectorsRead_(std::move(sectorsRead)),
      sectorSize_(sectorSize) {}

std::vector<TableEntry> MbrTable::Entries() const {
    std::vector<TableEntry> entries;
    // The count is clamped to kLayoutEntries, so a larger PartitionCount never indexes past the
    // array.
    const std::uint32_t count = std::min<std::uint32_t>(record_.PartitionCount, kLayoutEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
        const PARTITION_INFORMATION& e = record_.PartitionEntry[i];
        // Empty slots are skipped, but `slot` keeps the index into the record, so slots can have
        // gaps.
        if (!HoldsPartition(e)) continue;
        TableEntry entry;
        entry.slot = static_cast<int>(i);
        entry.number = static_cast<int>(e.PartitionNumber);
        entry.start = static_cast<std::uint64_t>(e.StartingOffset);
        entry.length = static_cast<std::uint64_t>(e.PartitionLength);
        entry.container = IsContainerType(e.PartitionType);
        entry.typeByte = e.PartitionType;
        entry.bootable = e.BootIndicator != 0;
        entries.push_back(entry);
    }
    return entries;
}

std::vector<NumberedPartition> MbrTable::Partitions() const {
    return KernelPartitionsOf(decoded_.record, sectorSize_);
}

Status MbrTable::PlanWrite(const DiskView& disk, WritePlan& out) const {
    // The plan is reset first, so a failed plan leaves an empty WritePlan.
    out = WritePlan{};
    std::vector<SectorWrite> writes;
    if (const int rc = PlanLayoutWrite(disk, decoded_, record_, writes); rc != 0)
        return Status::Error(rc);
    out.changesTable = true;
    out.readFrom = sectorsRead_;
    for (SectorWrite& write : writes)
        out.sectors.push_back({write.offset, std::move(write.bytes), true});
    // "before" comes from the record as read; "after" is worked out from the planned sectors and
    // the edited record.
    out.partitions.before = KernelPartitionsOf(decoded_.record, disk.sectorSize);
    out.partitions.after =
        PartitionsAfterWrites(disk, out.sectors, KernelPartitionsOf(record_, disk.sectorSize));
    out.table = Clone();
    return {};
}

std::unique_ptr<PartitionTable> MbrTable::Clone() const {
    // The constructor starts record_ as the record as read, so the edits are copied over it
    // afterwards.
    auto copy = std::make_unique<MbrTable>(decoded_, sectorsRead_, sectorSize_);
    copy->record_ = record_;
    return copy;
}

const MbrTable* AsMbr(const PartitionTable& table) {
    // The downcast depends on Label::Dos being the kind an MbrTable reports.
    return table.Kind() == Label::Dos ? static_cast<const MbrTable*>(&table) : nullptr;
}

std::vector<NumberedPartition> KernelPartitionsOf(const DRIVE_LAYOUT_INFORMATION& layout,
                                                  std::uint32_t sectorSize) {
    std::vector<NumberedPartition> parts;
    const std::uint32_t count = std::min<std::uint32_t>(layout.PartitionCount, kLayoutEntries);
    // The kernel exposes only the start of a container: enough for boot
    // loaders, too little for anyone to put a file system there by mistake.
    const std::uint64_t containerBytes = std::max<std::uint64_t>(sectorSize, 1024);
    // Primaries come only from slots 0-3 and are numbered slot + 1 even across gaps: if slot 2 is
    // empty, there is no partition 3.
    for (std::uint32_t i = 0; i < count && i < 4; ++i) {
        const auto& e = layout.PartitionEntry[i];
        if (!HoldsPartition(e)) continue;
        const bool container = IsContainerType(e.PartitionType);
        std::uint64_t length = static_cast<std::uint64_t>(e.PartitionLength);
        if (container) length = std::min(length, containerBytes);
        parts.push_back({static_cast<int>(i) + 1, static_cast<std::uint64_t>(e.StartingOffset),
                         length, container});
    }
    // Logical numbers run on from 5 without gaps, skipping empty slots and the link entries to the
    // next EBR; three EBRs that each hold one drive give 5, 6 and 7.
    int next = 5;
    for (std::uint32_t i = 4; i < count; ++i) {
        const auto& e = layout.PartitionEntry[i];
        if (!HoldsPartition(e) || IsContainerType(e.PartitionType)) continue;
        parts.push_back({next++, static_cast<std::uint64_t>(e.StartingOffset),
                         static_cast<std::uint64_t>(e.PartitionLength), false});
    }
    return parts;
}

}  // namespace mosswick
