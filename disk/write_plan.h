// A change to a drive, planned in full before anything is written: the
// sectors in the order they go out with the points where the drive is
// flushed, the table they were planned from, and the partitions the kernel
// sees before and after. A label driver (disk/partition_table.h) makes the
// plan of a table change; a restore that copies a backup boot sector makes
// a plan of one sector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mosswick {

class PartitionTable;

// One sector and its bytes (one logical sector).
struct SectorBytes {
    std::uint64_t offset = 0;  // bytes from the drive's start
    std::vector<std::byte> bytes;
    friend bool operator==(const SectorBytes&, const SectorBytes&) = default;
};

struct PlannedSector {
    std::uint64_t offset = 0;
    std::vector<std::byte> bytes;
    // The drive is flushed after this sector, before the next one is sent:
    // whatever the next sectors link in is then on the medium. A device may
    // store the sectors it holds in any order, so only a flush orders them.
    bool flushAfter = true;
};

// A partition as the kernel numbers it (sdaN, loop0pN), with its extent.
struct NumberedPartition {
    int number = 0;
    std::uint64_t start = 0;   // bytes
    std::uint64_t length = 0;  // bytes; an extended container only its first sectors
    bool container = false;    // an extended container, which holds no file system
    friend bool operator==(const NumberedPartition&, const NumberedPartition&) = default;
};

// The partitions before and after a table change.
struct PartitionChange {
    std::vector<NumberedPartition> before;
    std::vector<NumberedPartition> after;
    bool Empty() const { return before == after; }
};

struct WritePlan {
    // In the order they are written; the last one is always flushed.
    std::vector<PlannedSector> sectors;
    // The table sectors as they were read when the plan was made: the write
    // is refused (ESTALE), nothing written, when the drive no longer holds
    // exactly these. Empty: nothing to compare (no table change).
    std::vector<SectorBytes> readFrom;
    // What the partition table says before and after the plan is written;
    // equal (both empty) when it changes no table.
    PartitionChange partitions;
    // The plan changes the partition table (every table write does; a
    // single volume sector does not): the drive must still hold a table and
    // no whole-disk signature when it is written.
    bool changesTable = false;
    // The table as the plan writes it, with everything its label keeps
    // besides the sectors (a dos record's numbers and hidden sectors).
    std::shared_ptr<const PartitionTable> table;

    bool Empty() const { return sectors.empty(); }
};

}  // namespace mosswick
