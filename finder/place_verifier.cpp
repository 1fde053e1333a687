/*
 * Judges one place of a gap. FindingsAt runs each prober's magics against the sectors they lie in,
 * reading each sector once through PlaceSectors. VerifyPlace keeps the first finding that is a
 * boot sector starting exactly at the place and offered for the gap. ApplyLeftoverEbr then looks
 * for EBRs left before that volume and, where the nearest one records its partition, gives the
 * volume that length.
 */
#include "finder/place_verifier.h"

#include <array>

#include "finder/candidate_list.h"
#include "finder/ebr_leftover.h"
#include "finder/probe_reads.h"
#include "finder/prober.h"

namespace mosswick::finder {
namespace {

// Where Windows XP (63), Windows Vista on (2048) and sfdisk (1) leave a
// logical partition's EBR, and the gap's start, where a deleted one was.
std::vector<EbrLeftover> EbrsBefore(SectorReader& reader, ByteRange gap, std::uint64_t offset,
                                    std::uint32_t sectorSize) {
    std::vector<EbrLeftover> ebrs;
    // A distance is tried only while its place stays at or after the gap's start: with offset =
    // gap.start + 100 sectors, only 1 and 63 are tried.
    const std::array<std::uint64_t, 3> distances{1, 63, 2048};
    std::vector<std::uint64_t> places{gap.start};
    for (std::uint64_t sectors : distances)
        if (offset >= gap.start + sectors * sectorSize)
            places.push_back(offset - sectors * sectorSize);
    for (std::uint64_t place : places) {
        // Skips the gap's start when the volume itself starts there, so its own boot sector is not
        // read as an EBR.
        if (place >= offset) continue;
        ReadBytes read = ReadExactly(reader, place, kScanSector);
        // A place that cannot be read, or lies past the drive's end, yields no EBR and does not
        // stop the others.
        if (read.outcome != ReadBytes::Outcome::Read) continue;
        if (auto ebr = ReadEbrLeftover(read.bytes, place, sectorSize)) ebrs.push_back(*ebr);
    }
    return ebrs;
}

// The sectors a place's magics lie in, each read once: most file systems
// show theirs in the place's first sector.
class PlaceSectors {
public:
    PlaceSectors(SectorReader& reader, std::uint64_t offset) : reader_(reader), offset_(offset) {}

    const ReadBytes& At(std::uint32_t distance) {
        // One entry per distinct sector asked for, so magics in the same sector share a single
        // read.
        for (const auto& [d, read] : read_)
            if (d == distance) return read;
        read_.emplace_back(distance, ReadExactly(reader_, SatAdd(offset_, distance), kScanSector));
        return read_.back().second;
    }

private:
    SectorReader& reader_;
    std::uint64_t offset_;
    std::vector<std::pair<std::uint32_t, ReadBytes>> read_;
};

}  // namespace

std::vector<Candidate> FindingsAt(SectorReader& reader, std::uint64_t offset, int* readError) {
    std::vector<Candidate> findings;
    PlaceSectors sectors(reader, offset);
    for (const FsProber* prober : FsProbers()) {
        for (const Magic& magic : prober->magics) {
            const ReadBytes& read = sectors.At(magic.Sector());
            // Only the first failed read is kept; a PastEnd outcome leaves readError untouched.
            if (read.outcome == ReadBytes::Outcome::Failed && readError && *readError == 0)
                *readError = read.error;
            if (read.outcome != ReadBytes::Outcome::Read) continue;
            const std::span<const std::byte, kScanSector> sector(read.bytes.data(), kScanSector);
            if (!magic.Matches(sector)) continue;
            if (auto finding =
                    prober->Probe({reader, SatAdd(offset, magic.Sector()), sector, magic}))
                findings.push_back(std::move(*finding));
        }
    }
    return findings;
}

PlaceVerdict VerifyPlace(SectorReader& reader, ByteRange gap, std::uint64_t offset,
                         std::uint32_t sectorSize) {
    PlaceVerdict verdict;
    verdict.findings = FindingsAt(reader, offset, &verdict.readError);
    for (Candidate& finding : verdict.findings) {
        // A backup's finding starts elsewhere, so requiring a boot-sector finding at the place
        // itself keeps only a volume that begins here. The first one in prober order wins.
        if (finding.foundBy == FoundBy::BootSector && finding.start == offset &&
            OfferFor(finding, gap)) {
            verdict.volume = finding;
            break;
        }
    }
    if (verdict.volume) ApplyLeftoverEbr(reader, gap, *verdict.volume, sectorSize);
    return verdict;
}

bool ApplyLeftoverEbr(SectorReader& reader, ByteRange gap, Candidate& volume,
                      std::uint32_t sectorSize) {
    const std::vector<EbrLeftover> ebrs = EbrsBefore(reader, gap, volume.start, sectorSize);
    const EbrLeftover* ebr = NearestEbrFor(ebrs, volume.start);
    return ebr != nullptr && ApplyEbrLeftover(volume, *ebr, gap);
}

}  // namespace mosswick::finder
