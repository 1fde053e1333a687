// How long a restored partition is. A file system may be shorter than the
// partition it was made in: mkfs.fat rounds FAT32 down to whole tracks, a
// 4 KiB-block ext down to whole blocks. Given back only its own length, the
// partition ends early, the next gap starts too early, and the volume behind
// it is no longer at that gap's start. Partitioning tools end partitions on
// the disk's alignment grid, so the partition is grown to the grid's next
// boundary where that is safe.
#pragma once

#include <cstdint>
#include <functional>

#include "disk/records.h"
#include "finder/candidate.h"
#include "finder/sector_reader.h"

namespace mosswick {

inline constexpr std::uint64_t kNoGrid = 0;
inline constexpr std::uint64_t kMiBGrid = 1 << 20;
inline constexpr std::uint64_t kTrackSectors = 63;
inline constexpr std::uint64_t kCylinderSectors = 255 * kTrackSectors;

// The grid the other partitions of a disk show: starts on 1 MiB boundaries
// (Windows Vista on, parted, fdisk) or one track past a cylinder boundary
// (Windows XP and DOS: 63 sectors); the more common wins, 1 MiB on a tie;
// kNoGrid when no partition shows either.
std::uint64_t LayoutGrid(const DRIVE_LAYOUT_INFORMATION& layout, std::uint32_t sectorSize);

// The grid for a volume at `start`: its own start tells first (a 1 MiB
// boundary, else a track boundary: a cylinder grid), then `layoutGrid`.
std::uint64_t GridFor(std::uint64_t start, std::uint64_t layoutGrid, std::uint32_t sectorSize);

// Whether some volume, or a leftover EBR, starts in [from, to).
using StartsIn = std::function<bool(std::uint64_t from, std::uint64_t to)>;

// The length a restore gives `candidate`: a leftover EBR's when one records
// the partition; its file system's own where its facts say so (NTFS: its
// backup boot sector must stay the partition's last sector); else that one
// grown to the next boundary of `grid` when that boundary lies inside
// `room` and nothing starts on the way.
std::uint64_t RestoreLength(const finder::Candidate& candidate, finder::ByteRange room,
                            std::uint64_t grid, const StartsIn& startsIn);

// StartsIn over a drive: a short search of [from, to) for volumes and
// leftover EBRs.
StartsIn StartsInOnDrive(finder::SectorReader& reader, std::uint32_t sectorSize);

}  // namespace mosswick
