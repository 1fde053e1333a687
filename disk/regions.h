// The region list of one drive: its partitions and unallocated gaps, in
// table order, as the scan reads them. Both front ends draw or print it;
// the actions take a region of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/colors.h"
#include "disk/partition_names.h"
#include "disk/partition_table.h"

namespace mosswick {

enum class RegionKind {
    Partition,  // a listed partition of the table
    Gap,        // unallocated space a lost partition may be restored into
};

// Region tags, as the map and `scan --json` show them. A partition's tag is
// its table slot; the trailing gap takes 1 + the slot of the last listed
// partition (0 when none is listed); the other gaps take these two.
inline constexpr int GAP_BEFORE_FIRST = -1;
inline constexpr int GAP_BETWEEN = -2;

inline constexpr int kNoSlot = -1;

struct Region {
    RegionKind kind = RegionKind::Gap;
    // Partition: its table slot (the layout record's entry index for dos).
    int slot = kNoSlot;
    // Partition: its extent. Gap: from the end of the partition before it
    // (0 when none) to the start of the one after it (the drive's
    // whole-cylinder size for the trailing gap).
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint8_t type = 0;  // Partition: the type byte
    // Partition: what it holds, by the naming rule (disk/partition_names.h):
    // "NTFS", "ext4", "Linux swap", "未フォーマット", "種類 0x8F".
    std::string fileSystem;
    PartitionLook look = PartitionLook::Unknown;  // Partition: what its colour follows
    std::string letter;  // Partition: "D:" when a volume with a letter is this partition
    int tag = 0;
    bool free = false;        // a gap
    std::uint32_t value = 0;  // hundredths of a GiB, as the map sizes the region
    // Gap: the slots of the partitions on either side of it on the disk;
    // kNoSlot at the drive's start and after the last partition.
    int before = kNoSlot;
    int after = kNoSlot;

    bool IsGap() const { return kind == RegionKind::Gap; }
    bool IsPartition() const { return kind == RegionKind::Partition; }
    // What the map writes on it: "D: NTFS", " NTFS" without a letter,
    // "未割り当て" for a gap.
    std::string Label() const;
};

using RegionList = std::vector<Region>;

inline constexpr COLORREF kGapColor = RGB(180, 180, 180);
inline constexpr const char* kGapLabel = "未割り当て";

// Space a leading gap leaves out at the start of the disk, and the largest
// distance between two listed entries that is not shown as a gap.
inline constexpr std::int64_t kLeadingSlack = 0x100000;  // 1 MiB
inline constexpr std::int64_t kInnerSlack = 0x500000;    // 5 MiB

// The listing rule: the partitions the region list shows. Every entry that
// holds a partition the kernel numbers, whatever its type: not a container
// (an extended partition or a link between EBRs), not empty (no sectors).
bool IsListedEntry(const TableEntry& entry);

// The fill colour of a region: grey for a gap, else its look's, all from
// one table.
COLORREF RegionColor(const Region& region);
COLORREF LookColor(PartitionLook look);

}  // namespace mosswick
