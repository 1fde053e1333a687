/*
 * Picks an alignment grid for a restored partition and grows the partition's length to it.
 * LayoutGrid counts the layout's existing starts, and GridFor prefers the volume's own start.
 * RestoreLength rounds the file system's end up to the next boundary, but only if a StartsIn
 * callback (StartsInOnDrive for a real drive) finds nothing starting in the added stretch.
 */
#include "recovery/partition_length.h"

#include <algorithm>
#include <vector>

#include "finder/ebr_leftover.h"
#include "finder/gap_search.h"
#include "finder/probe_reads.h"
#include "finder/prober.h"

namespace mosswick {
namespace {

bool OnMiB(std::uint64_t offset) { return offset % kMiBGrid == 0; }

bool OnTrack(std::uint64_t offset, std::uint32_t sectorSize) {
    return offset % (kTrackSectors * sectorSize) == 0;
}

}  // namespace

std::uint64_t LayoutGrid(const DRIVE_LAYOUT_INFORMATION& layout, std::uint32_t sectorSize) {
    int onMiB = 0;
    int onTrack = 0;
    const auto count = std::min<std::uint32_t>(layout.PartitionCount, kLayoutEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
        const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
        // Extended entries (0x05, 0x0F, 0x85) and empty or zero-start entries are skipped, so only
        // data partitions vote.
        if (e.PartitionLength <= 0 || e.StartingOffset <= 0 || e.PartitionType == 0x05 ||
            e.PartitionType == 0x0F || e.PartitionType == 0x85)
            continue;
        const auto start = static_cast<std::uint64_t>(e.StartingOffset);
        if (OnMiB(start))
            ++onMiB;
        else if (OnTrack(start, sectorSize))
            ++onTrack;
    }
    if (onMiB == 0 && onTrack == 0) return kNoGrid;
    // Two 1 MiB starts and one track start give 1 MiB; a tie also gives 1 MiB.
    return onTrack > onMiB ? kCylinderSectors * sectorSize : kMiBGrid;
}

std::uint64_t GridFor(std::uint64_t start, std::uint64_t layoutGrid, std::uint32_t sectorSize) {
    if (OnMiB(start)) return kMiBGrid;
    if (OnTrack(start, sectorSize)) return kCylinderSectors * sectorSize;
    return layoutGrid;
}

std::uint64_t RestoreLength(const finder::Candidate& candidate, finder::ByteRange room,
                            std::uint64_t grid, const StartsIn& startsIn) {
    const std::uint64_t own = candidate.length;
    if (candidate.lengthFrom == finder::LengthFrom::Ebr ||
        candidate.Restore().length == finder::LengthRule::KeepOwn || grid == kNoGrid)
        return own;
    const std::uint64_t end = finder::SatAdd(candidate.start, own);
    // An end already on the grid, or one SatAdd reports as kNowhere, keeps its own length.
    if (end == finder::kNowhere || end % grid == 0) return own;
    // With a 1 MiB grid, start 1 MiB and own length 1.5 MiB, the end is 2.5 MiB and the boundary 3
    // MiB. The result is 2 MiB when room holds it and nothing starts in [2.5, 3) MiB.
    const std::uint64_t boundary = finder::SatAdd(end / grid * grid, grid);
    if (!room.Holds(candidate.start, boundary - candidate.start) || startsIn(end, boundary))
        return own;
    return boundary - candidate.start;
}

StartsIn StartsInOnDrive(finder::SectorReader& reader, std::uint32_t sectorSize) {
    // `reader` is captured by reference, so it must outlive the returned StartsIn.
    return [&reader, sectorSize](std::uint64_t from, std::uint64_t to) {
        finder::SearchOptions options;
        options.sectorSize = sectorSize;
        if (!finder::SearchGap(reader, {from, to}, options).candidates.empty()) return true;
        constexpr std::uint64_t kPiece = 1 << 20;
        // Reads 1 MiB pieces and tests each kScanSector step for a leftover EBR; pieces that
        // cannot be read are skipped.
        for (std::uint64_t at = from; at < to; at += kPiece) {
            const auto size = static_cast<std::size_t>(std::min(kPiece, to - at));
            const finder::ReadBytes read = finder::ReadExactly(reader, at, size);
            if (read.outcome != finder::ReadBytes::Outcome::Read) continue;
            const std::span<const std::byte> bytes(read.bytes);
            for (std::size_t i = 0; i + finder::kScanSector <= size; i += finder::kScanSector)
                if (finder::ReadEbrLeftover(bytes.subspan(i, finder::kScanSector), at + i,
                                            sectorSize))
                    return true;
        }
        return false;
    };
}

}  // namespace mosswick
