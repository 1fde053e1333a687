// A drive's partition table, decoded once per action by the driver of its
// label, in the manner of libfdisk's label operations: each label (dos
// now) decodes its own sectors into a table object, answers what the scan
// and the actions ask of it in one shape, and plans the sectors a change
// writes. Only the label driver knows its bytes.
//
// The entry shape is the one every label fits: a dos entry has a type
// byte and a boot flag, a GPT entry (primary and backup header and entry
// arrays) a type GUID, a unique GUID, a name and attributes, numbered by
// its array slot.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "disk/mbr_codec.h"
#include "disk/write_plan.h"

namespace mosswick {

class Drive;
struct DriveInfo;

// A GPT GUID in its on-disk byte order (the first three fields little-endian).
struct Guid {
    std::array<std::uint8_t, 16> bytes{};
    bool IsZero() const {
        for (auto b : bytes)
            if (b != 0) return false;
        return true;
    }
    friend bool operator==(const Guid&, const Guid&) = default;
};

enum class Label { Dos, Gpt };

// "dos" or "gpt", as sfdisk names them.
const char* LabelName(Label label);

// One slot of a table that holds a partition (or, for dos, an extended
// container or a link between EBRs).
struct TableEntry {
    // dos: the index in the layout record (MBR slots 0-3, then four per
    // EBR in chain order); gpt: the slot in the entry array.
    int slot = 0;
    // The kernel's partition number (sdaN); 0 for a container.
    int number = 0;
    std::uint64_t start = 0;   // bytes from the drive's start
    std::uint64_t length = 0;  // bytes
    bool container = false;    // dos: an extended partition or a link

    // dos
    std::uint8_t typeByte = 0;
    bool bootable = false;
    // gpt
    Guid typeGuid;
    Guid uniqueGuid;
    std::string name;  // UTF-8
    std::uint64_t attributes = 0;

    std::uint64_t End() const { return start + length; }
};

// What a table's reader found wrong that a repair mends, while one good
// copy still tells the table: a GPT whose primary or backup fails its
// checks, or whose protective MBR is gone (the kernel and sfdisk then see
// no partitions). Such a table is read, listed and searched, and changed by
// nothing but its repair.
struct TableDamage {
    bool primary = false;        // the primary copy is rebuilt from the backup
    bool backup = false;         // the backup copy is rebuilt from the primary
    bool protectiveMbr = false;  // a protective MBR is written to sector 0
    std::string detail;          // what is wrong, in words, for the system's line

    bool Any() const { return primary || backup || protectiveMbr; }
};

class PartitionTable {
public:
    virtual ~PartitionTable() = default;

    virtual Label Kind() const = 0;
    // Every slot that holds a partition or a container, in table order.
    virtual std::vector<TableEntry> Entries() const = 0;
    // The partitions as the kernel's parser of this label numbers them.
    virtual std::vector<NumberedPartition> Partitions() const = 0;
    // The table sectors it was decoded from, with the bytes read: a write
    // planned from this table is made only while the drive still holds them.
    virtual const std::vector<SectorBytes>& SectorsRead() const = 0;
    // Plans the write of the table as it now stands (after the caller's
    // changes) over the one that was read. 0 when there is nothing to
    // write; EINVAL for a table that cannot be put on disk as it stands.
    virtual Status PlanWrite(const DiskView& disk, WritePlan& out) const = 0;
    virtual std::unique_ptr<PartitionTable> Clone() const = 0;

    // What a repair would mend; nothing for a table without damage.
    virtual TableDamage Damage() const { return {}; }
    // The writes of that repair, in an order that leaves a table that reads
    // after every one of them. 0 with an empty plan when nothing is damaged;
    // EINVAL with a detail when the good copy cannot be put where the other
    // one belongs.
    virtual Status PlanRepair(const DiskView& disk, WritePlan& out) const;
};

// Decodes the label `disk` holds: the first driver that claims the disk
// decodes it. gpt claims a disk with a protective MBR, or whose sector 0
// holds no partition and a GPT header lies at LBA 1 or the last LBA
// (disk/gpt_table.h); dos every other one: a blank disk (no 0x55AA) reads
// as an empty dos table. The errors are the driver's.
Status DecodePartitionTable(const DiskView& disk, std::unique_ptr<PartitionTable>& out);

// The drive's bytes as the codecs read them: short reads fail (ENODATA).
DiskView ViewOf(Drive& drive, const DriveInfo& info);

// The table of an open drive: the drive must hold at least one sector
// (ENODATA) and no whole-disk signature (Drive::CheckWholeDisk); then its
// label is decoded. What every scan and action reads a table with.
Status ReadPartitionTable(Drive& drive, std::unique_ptr<PartitionTable>& out);

// The drive as it will read once `writes` are on it.
ByteReader WithPlannedWrites(const ByteReader& disk, const std::vector<PlannedSector>& writes);

// The partitions the drive will hold once `writes` are on it, decoded as
// the sectors will read (so it is what the kernel will see); `fallback`
// when they do not decode.
std::vector<NumberedPartition> PartitionsAfterWrites(
    const DiskView& disk, const std::vector<PlannedSector>& writes,
    const std::vector<NumberedPartition>& fallback);

}  // namespace mosswick
