// Fixed-layout records that travel with the drive requests.
//
// These mirror the byte layout the logic was written against: the geometry
// answer (24 bytes), one layout entry (32 bytes) and the layout buffer
// (1288 bytes, 40 entries). Sizes and offsets are pinned at compile time so
// the records can be copied to and from raw buffers as they are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mosswick {

using BOOLEAN = std::uint8_t;

struct DISK_GEOMETRY {
    std::int64_t Cylinders;
    std::uint32_t MediaType;
    std::uint32_t TracksPerCylinder;
    std::uint32_t SectorsPerTrack;
    std::uint32_t BytesPerSector;
};

struct PARTITION_INFORMATION {
    std::int64_t StartingOffset;
    std::int64_t PartitionLength;
    std::uint32_t HiddenSectors;
    std::uint32_t PartitionNumber;
    std::uint8_t PartitionType;
    BOOLEAN BootIndicator;
    BOOLEAN RecognizedPartition;
    BOOLEAN RewritePartition;
    std::uint32_t Padding;  // alignment; zero whenever the entry is cleared
};

inline constexpr int kLayoutEntries = 40;

struct DRIVE_LAYOUT_INFORMATION {
    std::uint32_t PartitionCount;
    std::uint32_t Signature;
    PARTITION_INFORMATION PartitionEntry[kLayoutEntries];
};

static_assert(sizeof(DISK_GEOMETRY) == 24);
static_assert(offsetof(DISK_GEOMETRY, Cylinders) == 0);
static_assert(offsetof(DISK_GEOMETRY, MediaType) == 8);
static_assert(offsetof(DISK_GEOMETRY, TracksPerCylinder) == 12);
static_assert(offsetof(DISK_GEOMETRY, SectorsPerTrack) == 16);
static_assert(offsetof(DISK_GEOMETRY, BytesPerSector) == 20);

static_assert(sizeof(PARTITION_INFORMATION) == 32);
static_assert(offsetof(PARTITION_INFORMATION, StartingOffset) == 0);
static_assert(offsetof(PARTITION_INFORMATION, PartitionLength) == 8);
static_assert(offsetof(PARTITION_INFORMATION, HiddenSectors) == 16);
static_assert(offsetof(PARTITION_INFORMATION, PartitionNumber) == 20);
static_assert(offsetof(PARTITION_INFORMATION, PartitionType) == 24);
static_assert(offsetof(PARTITION_INFORMATION, BootIndicator) == 25);
static_assert(offsetof(PARTITION_INFORMATION, RecognizedPartition) == 26);
static_assert(offsetof(PARTITION_INFORMATION, RewritePartition) == 27);

static_assert(sizeof(DRIVE_LAYOUT_INFORMATION) == 1288);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionCount) == 0);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION, Signature) == 4);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) == 8);

// Partition types the actions write.
inline constexpr std::uint8_t PARTITION_EXTENDED = 0x05;
inline constexpr std::uint8_t PARTITION_IFS = 0x07;
inline constexpr std::uint8_t PARTITION_FAT32 = 0x0B;
inline constexpr std::uint8_t PARTITION_FAT32_XINT13 = 0x0C;
inline constexpr std::uint8_t PARTITION_XINT13_EXTENDED = 0x0F;

// Extended containers: the MBR's extended partition and the links between
// extended boot records.
constexpr bool IsContainerType(std::uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

// Two questions about a layout entry that sound alike and are not the same
// (docs/disk-layer.md, "Empty entries"):
// - the kernel and sfdisk see a partition wherever the sector count is
//   nonzero, whatever the type byte says, so the codec decodes, numbers and
//   checks every such entry;
// - the actions write a new entry only into a slot that holds nothing at
//   all: type 0 and length 0.
constexpr bool HoldsPartition(const PARTITION_INFORMATION& e) { return e.PartitionLength != 0; }
constexpr bool SlotHoldsNothing(const PARTITION_INFORMATION& e) {
    return e.PartitionType == 0 && e.PartitionLength == 0;
}

// Disk size in bytes: each product keeps its low 64 bits, as the callers
// expect (0 cylinders gives 0).
constexpr std::uint64_t DiskSizeBytes(const DISK_GEOMETRY& g) {
    std::uint64_t size = std::uint64_t(g.BytesPerSector) * std::uint64_t(g.SectorsPerTrack);
    size *= std::uint64_t(g.TracksPerCylinder);
    size *= std::uint64_t(g.Cylinders);
    return size;
}

static_assert(DiskSizeBytes(DISK_GEOMETRY{1024, 0, 255, 63, 512}) == 8'422'686'720ULL);

// The geometry a drive of `size` bytes reports, as Windows reports a disk:
// 255 tracks of 63 sectors per cylinder, whole cylinders only (an image
// under one cylinder has none), fixed media.
inline constexpr std::uint32_t kTracksPerCylinder = 255;
inline constexpr std::uint32_t kSectorsPerTrack = 63;
inline constexpr std::uint32_t kFixedMedia = 12;
constexpr DISK_GEOMETRY DiskGeometryFor(std::uint64_t size, std::uint32_t sectorSize) {
    DISK_GEOMETRY geometry{};
    geometry.BytesPerSector = sectorSize;
    geometry.SectorsPerTrack = kSectorsPerTrack;
    geometry.TracksPerCylinder = kTracksPerCylinder;
    geometry.MediaType = kFixedMedia;
    const std::uint64_t cylinder =
        std::uint64_t(kTracksPerCylinder) * kSectorsPerTrack * sectorSize;
    geometry.Cylinders = cylinder == 0 ? 0 : static_cast<std::int64_t>(size / cylinder);
    return geometry;
}
static_assert(DiskSizeBytes(DISK_GEOMETRY{0, 0, 255, 63, 512}) == 0);

}  // namespace mosswick
