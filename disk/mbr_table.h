// The dos label: the MBR and its chain of extended boot records, decoded
// into the 40-entry layout record the restore and the erase edit
// (disk/records.h), and written back through the codec's plan
// (disk/mbr_codec.h).
#pragma once

#include <memory>
#include <vector>

#include "disk/mbr_codec.h"
#include "disk/partition_table.h"
#include "disk/records.h"

namespace mosswick {

class MbrTable final : public PartitionTable {
public:
    // Decodes sector 0 and the EBR chain of `disk`; the errors are the
    // codec's.
    static Status Decode(const DiskView& disk, std::unique_ptr<MbrTable>& out);
    // A table whose record was decoded elsewhere (tests); no sectors read.
    explicit MbrTable(DecodedLayout decoded, std::vector<SectorBytes> sectorsRead = {},
                      std::uint32_t sectorSize = 512);

    Label Kind() const override { return Label::Dos; }
    std::vector<TableEntry> Entries() const override;
    std::vector<NumberedPartition> Partitions() const override;
    const std::vector<SectorBytes>& SectorsRead() const override { return sectorsRead_; }
    // The record as it now stands written over the record as read: the
    // groups holding an entry marked RewritePartition, each sector flushed
    // before the next (the codec's order keeps every state in between a
    // table that reads).
    Status PlanWrite(const DiskView& disk, WritePlan& out) const override;
    std::unique_ptr<PartitionTable> Clone() const override;

    // The record as read, and as changed since.
    const DRIVE_LAYOUT_INFORMATION& AsRead() const { return decoded_.record; }
    const DRIVE_LAYOUT_INFORMATION& Record() const { return record_; }
    void SetRecord(const DRIVE_LAYOUT_INFORMATION& next) { record_ = next; }

private:
    DecodedLayout decoded_;
    DRIVE_LAYOUT_INFORMATION record_{};
    std::vector<SectorBytes> sectorsRead_;
    std::uint32_t sectorSize_ = 512;
};

// The table of a dos disk, or nullptr for another label.
const MbrTable* AsMbr(const PartitionTable& table);

// The partitions the kernel's dos parser makes of a layout record: primary
// slot s is partition s + 1 (an extended container shows as its first
// sectors only, as the kernel exposes it), and the partitions of the
// extended boot records follow from 5 in chain order.
std::vector<NumberedPartition> KernelPartitionsOf(const DRIVE_LAYOUT_INFORMATION& layout,
                                                  std::uint32_t sectorSize);

}  // namespace mosswick
