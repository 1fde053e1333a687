#include "finder/backup_lookup.h"

#include <algorithm>
#include <vector>

#include "finder/candidate_list.h"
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
    for (const FsProber* prober : FsProbers())
        for (const Magic& magic : prober->magics) {
            if (!magic.Matches(sector)) continue;
            auto finding = prober->Probe({reader, at, sector, magic});
            if (finding && finding->foundBy == FoundBy::Backup && finding->start == start &&
                OfferFor(*finding, gap))
                return finding;
        }
    return std::nullopt;
}

bool Cancelled(const BackupLookupOptions& options) {
    return options.cancel != nullptr && options.cancel->load();
}

}  // namespace

std::optional<Candidate> BackupAt(SectorReader& reader, ByteRange gap, std::uint64_t start,
                                  std::uint64_t at, std::uint32_t sectorSize) {
    const ReadBytes read = ReadExactly(reader, at, kScanSector);
    if (read.outcome != ReadBytes::Outcome::Read) return std::nullopt;
    auto found = BackupOf(reader, gap, start, at,
                          std::span<const std::byte, kScanSector>(read.bytes.data(), kScanSector));
    if (found) ApplyLeftoverEbr(reader, gap, *found, sectorSize);
    return found;
}

BackupLookup FindByBackup(SectorReader& reader, ByteRange gap, std::uint64_t start,
                          const BackupLookupOptions& options) {
    BackupLookup out;
    const std::uint64_t end = std::min(gap.end, reader.Size());
    if (!gap.Contains(start) || start >= end) return out;
    const std::size_t chunk =
        std::max<std::size_t>(options.chunkBytes / kScanSector, 1) * kScanSector;
    std::vector<std::byte> buffer(chunk);
    std::uint64_t at = start + kScanSector;
    while (at < end && !out.volume) {
        if (Cancelled(options)) {
            out.cancelled = true;
            return out;
        }
        const std::uint64_t data = std::max(reader.NextData(at), at);
        const std::uint64_t skipTo =
            data >= end ? end : start + (data - start) / kScanSector * kScanSector;
        if (skipTo > at) {
            at = skipTo;
            if (options.onProgress) options.onProgress(at - start, end - start);
            continue;
        }
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, end - at));
        std::size_t done = 0;
        const int error = reader.ReadAt(at, std::span(buffer).first(size), done);
        if (IsDriveLost(error)) {
            out.driveLost = ReadFailure{at, size, error};
            return out;
        }
        // A chunk that cannot be read is passed over: the search reads around
        // a bad area, this short look does not.
        const std::size_t whole = error == 0 ? done / kScanSector * kScanSector : 0;
        for (std::size_t i = 0; i < whole && !out.volume; i += kScanSector)
            out.volume =
                BackupOf(reader, gap, start, at + i,
                         std::span<const std::byte, kScanSector>(buffer.data() + i, kScanSector));
        at = error == 0 && whole < size ? end : at + size;
        if (options.onProgress) options.onProgress(at - start, end - start);
    }
    if (out.volume) ApplyLeftoverEbr(reader, gap, *out.volume, options.sectorSize);
    return out;
}

}  // namespace mosswick::finder
