/*
 * Looks for a volume through a backup copy of its first sector, for a given start inside a gap.
 * FindByBackup reads on from one sector past the start, in chunks from a ChunkReader. BackupIn
 * walks the readable sectors of each chunk, and BackupOf hands each sector to every prober whose
 * magic matches it. The first finding kept is a backup that starts at the wanted place and is
 * offered for the gap. BackupAt checks one known sector the same way, and both apply a leftover
 * EBR to what they found.
 */
#include "finder/backup_lookup.h"

#include <algorithm>
#include <vector>

#include "finder/candidate_list.h"
#include "finder/chunk_reader.h"
#include "finder/place_verifier.h"
#include "finder/probe_reads.h"
#include "finder/prober.h"

namespace mosswick::finder {
namespace {

// The first prober finding on `sector` that is a backup of the volume that
// starts at `start`.
std::optional<Candidate> BackupOf(SectorReader& reader, ByteRange gap, std::uint64_t start,
                                  std::uint64_t at,
                                  std::span<const std::byte, kScanSector> sector) {
    // Probers and their magics are tried in list order, so when two could read the sector as a
    // backup of this start, the one listed first wins.
    for (const FsProber* prober : FsProbers())
        for (const Magic& magic : prober->magics) {
            if (!magic.Matches(sector)) continue;
            auto finding = prober->Probe({reader, at, sector, magic});
            // A boot-sector finding, or a backup that points at another start, is passed over:
            // only a sector that names `start` as its volume's first sector ends the look-up.
            if (finding && finding->foundBy == FoundBy::Backup && finding->start == start &&
                OfferFor(*finding, gap))
                return finding;
        }
    return std::nullopt;
}

// The first backup of the volume at `start` in the readable sectors of `chunk`.
std::optional<Candidate> BackupIn(SectorReader& reader, ByteRange gap, std::uint64_t start,
                                  const Chunk& chunk) {
    auto failure = chunk.failures.begin();
    // Only whole scan sectors are probed; a tail of the chunk shorter than kScanSector is not.
    for (std::size_t i = 0; i + kScanSector <= chunk.data.size(); i += kScanSector) {
        const std::uint64_t at = chunk.offset + i;
        // Failures are in offset order and sectors are visited in rising order, so one iterator
        // follows both. A failure at 4096 of length 512 ends at 4608, so it is dropped once `at`
        // reaches 4608.
        while (failure != chunk.failures.end() && failure->offset + failure->length <= at)
            ++failure;
        // A sector inside a failed range is skipped rather than probed.
        if (failure != chunk.failures.end() && failure->offset <= at) continue;
        const std::span<const std::byte, kScanSector> sector(chunk.data.data() + i, kScanSector);
        if (auto found = BackupOf(reader, gap, start, at, sector)) return found;
    }
    return std::nullopt;
}

bool Cancelled(const BackupLookupOptions& options) {
    return options.cancel != nullptr && options.cancel->load();
}

}  // namespace

std::optional<Candidate> BackupAt(SectorReader& reader, ByteRange gap, std::uint64_t start,
                                  std::uint64_t at, std::uint32_t sectorSize) {
    // The probers need a full scan sector, so a read that does not yield one means no backup here.
    const ReadBytes read = ReadExactly(reader, at, kScanSector);
    if (read.outcome != ReadBytes::Outcome::Read) return std::nullopt;
    auto found = BackupOf(reader, gap, start, at,
                          std::span<const std::byte, kScanSector>(read.bytes.data(), kScanSector));
    // The drive's sector size is the unit in which the EBR's entries are read.
    if (found) ApplyLeftoverEbr(reader, gap, *found, sectorSize);
    return found;
}

BackupLookup FindByBackup(SectorReader& reader, ByteRange gap, std::uint64_t start,
                          const BackupLookupOptions& options) {
    BackupLookup out;
    // The read stops at the gap's end or at the drive's end, whichever comes first.
    const std::uint64_t end = std::min(gap.end, reader.Size());
    // Nothing is read when the start lies outside the gap or at or past the readable end; the
    // result is then empty, neither cancelled nor lost.
    if (!gap.Contains(start) || start >= end) return out;
    {
        // Read as the search reads: holes passed by, a bad area read around
        // to the sector, so that a bad first sector does not hide the
        // backup a few sectors on.
        ChunkReader chunks(reader, start + kScanSector, end,
                           {.chunkBytes = options.chunkBytes,
                            .sectorSize = options.sectorSize,
                            .readAhead = options.readAhead,
                            .cancel = options.cancel});
        for (;;) {
            // Checked before each chunk is taken, so a cancel ends the look-up without waiting for
            // another read.
            if (Cancelled(options)) {
                out.cancelled = true;
                return out;
            }
            const Chunk& chunk = chunks.Next();
            // The shared reader is used here rather than `reader`, so that probers reading more
            // sectors take turns with the read-ahead thread on the drive.
            out.volume = BackupIn(chunks.Shared(), gap, start, chunk);
            if (out.volume) break;
            // Progress is counted from `start`. For example, with start at 1 MiB and end at 9 MiB,
            // a chunk ending at 5 MiB reports 4 MiB of 8 MiB.
            if (options.onProgress)
                options.onProgress(chunk.offset + chunk.length - start, end - start);
            if (chunk.end == Chunk::End::More) continue;
            if (chunk.end == Chunk::End::Cancelled) out.cancelled = true;
            if (chunk.end == Chunk::End::DriveLost) out.driveLost = chunk.driveLost;
            // Any end except Finished returns what was learnt so far; Finished without a volume
            // leaves the loop and returns an empty result.
            if (chunk.end != Chunk::End::Finished) return out;
            break;
        }
    }
    // This runs after the block, so the ChunkReader's destructor has already joined its thread
    // before `reader` is used directly again.
    if (out.volume) ApplyLeftoverEbr(reader, gap, *out.volume, options.sectorSize);
    return out;
}

}  // namespace mosswick::finder
