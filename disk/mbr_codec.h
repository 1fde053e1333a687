// The MBR/EBR codec: on-disk partition-table sectors <-> the 1288-byte
// layout record, in the system's group order (MBR slots 0-3, then four
// slots per EBR in chain order).
//
// Byte ranges: a partition covers [StartingOffset, StartingOffset + Length).
//
// Errors (errno values, shown to the user through strerror):
//   ENODATA      a table sector lies beyond the end of the disk or the disk
//                is shorter than one sector
//   EMEDIUMTYPE  not an MBR disk we may touch: GPT (0xEE entry), an invalid
//                boot flag, or (checked by the caller, fs_probe) a whole-disk
//                file system, RAID or LVM signature
//   EUCLEAN      the table contradicts itself: an entry outside the disk, a
//                logical drive or link outside its container, a table sector
//                inside a partition, two containers or two links in one table
//   ELOOP        the EBR chain comes back to a sector it already visited
//   E2BIG        the chain needs more than the record's 40 entries
//   EINVAL       (write) a record that cannot be put on disk as it stands
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/byte_io.h"
#include "disk/boot_records.h"
#include "disk/records.h"

namespace mosswick {

// The disk as the codec sees it.
struct DiskView {
    std::uint64_t size = 0;          // bytes the device really has
    std::uint32_t sectorSize = 512;  // logical sector size
    ByteReader read;
};

struct DecodedLayout {
    DRIVE_LAYOUT_INFORMATION record{};
    // Byte offset of each group's table sector: [0] is the MBR (0), [g] the
    // EBR that holds entries 4g..4g+3.
    std::vector<std::uint64_t> tableSectors;
};

// Decodes sector 0 and the EBR chain. 0 or an errno (above); on failure
// `out` is left zeroed.
int DecodeDriveLayout(const DiskView& disk, DecodedLayout& out);

// Whether `sector`, a drive's first sector, is the protective MBR of a GPT
// disk: the boot signature and a slot of type 0xEE.
bool HasGptProtectiveEntry(std::span<const std::byte> sector);

// One table sector to be written, in the order given.
struct SectorWrite {
    std::uint64_t offset = 0;
    std::vector<std::byte> bytes;  // one logical sector
};

// Plans the write of `next` over the disk whose current layout is `current`
// (as DecodeDriveLayout returned it): every group within PartitionCount that
// holds an entry marked RewritePartition is encoded into its table sector.
// Sectors whose bytes would not change are left out. Order: sectors that
// only grow containers first (outermost first), then the rest deepest EBR
// first and the sector that links them in last, so that a write stopped
// between any two sectors leaves a table that reads. 0 or an errno.
int PlanLayoutWrite(const DiskView& disk, const DecodedLayout& current,
                    const DRIVE_LAYOUT_INFORMATION& next, std::vector<SectorWrite>& out);

// CHS triple of a sector number for the 255-head, 63-sector geometry, as the
// three on-disk bytes; 1023/254/63 when the cylinder does not fit.
void EncodeChs(std::uint64_t lba, std::uint8_t (&out)[3]);

// A table slot holding `sectors` sectors from `firstLba` on the disk, stored
// as `relativeStart` from its table's base; all zero when `sectors` is 0.
MbrPartitionEntry EncodeEntry(std::uint8_t type, bool active, std::uint64_t firstLba,
                              std::uint32_t relativeStart, std::uint32_t sectors);

}  // namespace mosswick
