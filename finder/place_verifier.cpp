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
    const std::array<std::uint64_t, 3> distances{1, 63, 2048};
    std::vector<std::uint64_t> places{gap.start};
    for (std::uint64_t sectors : distances)
        if (offset >= gap.start + sectors * sectorSize)
            places.push_back(offset - sectors * sectorSize);
    for (std::uint64_t place : places) {
        if (place >= offset) continue;
        ReadBytes read = ReadExactly(reader, place, kScanSector);
        if (read.outcome != ReadBytes::Outcome::Read) continue;
        if (auto ebr = ReadEbrLeftover(read.bytes, place, sectorSize)) ebrs.push_back(*ebr);
    }
    return ebrs;
}

}  // namespace

PlaceVerdict VerifyPlace(SectorReader& reader, ByteRange gap, std::uint64_t offset,
                         std::uint32_t sectorSize) {
    PlaceVerdict verdict;
    for (const FsProber* prober : FsProbers()) {
        const std::uint64_t at = SatAdd(offset, prober->anchor);
        ReadBytes read = ReadExactly(reader, at, kScanSector);
        if (read.outcome == ReadBytes::Outcome::Failed && verdict.readError == 0)
            verdict.readError = read.error;
        if (read.outcome != ReadBytes::Outcome::Read) continue;
        const std::span<const std::byte, kScanSector> sector(read.bytes.data(), kScanSector);
        if (!prober->MagicMatches(sector)) continue;
        auto finding = prober->probe({reader, at, sector});
        if (!finding) continue;
        if (!verdict.volume && finding->foundBy == FoundBy::BootSector &&
            finding->start == offset && OfferFor(*finding, gap))
            verdict.volume = *finding;
        verdict.findings.push_back(std::move(*finding));
    }
    if (verdict.volume) {
        const std::vector<EbrLeftover> ebrs = EbrsBefore(reader, gap, offset, sectorSize);
        if (const EbrLeftover* ebr = NearestEbrFor(ebrs, offset))
            ApplyEbrLeftover(*verdict.volume, *ebr, gap);
    }
    return verdict;
}

}  // namespace mosswick::finder
