/*
 * Searches a gap of the drive for lost volumes: the ChunkReader streams the gap, each readable run
 * is scanned sector by sector, and a sector matching a prober's magic is probed, while any sector
 * ending in 0x55AA is also tried as a leftover EBR. Findings and EBRs collect in a CandidateList,
 * adjacent read failures are merged and reported once they close, and the byte count and number of
 * volumes found go to the option callbacks. Probers read further through the ChunkReader's shared
 * reader, taking turns with the read-ahead thread.
 */
#include "finder/gap_search.h"

#include <algorithm>
#include <optional>

#include "finder/candidate_list.h"
#include "finder/ebr_leftover.h"
#include "finder/magic_triggers.h"
#include "finder/prober.h"

namespace mosswick::finder {
namespace {

class GapScan {
public:
    GapScan(SectorReader& reader, ByteRange gap, const SearchOptions& options)
        : gap_(gap),
          end_(std::max(gap.start, std::min(gap.end, reader.Size()))),
          options_(options),
          probers_(FsProbers()),
          triggers_(probers_),
          chunks_(reader, gap.start, end_,
                  {.chunkBytes = options.chunkBytes,
                   .sectorSize = options.sectorSize,
                   .readAhead = options.readAhead,
                   .cancel = options.cancel}),
          found_(gap, {std::min(options.offerFrom, gap.start), gap.end}) {}

    SearchResult Run();

private:
    bool Cancelled() const { return options_.cancel != nullptr && options_.cancel->load(); }
    void Progress(std::uint64_t at) {
        result_.bytesDone = at - gap_.start;
        // onFound is called only when the count has changed since it was last called, not once per
        // chunk.
        if (options_.onFound && found_.Count() != volumesTold_) {
            volumesTold_ = found_.Count();
            options_.onFound(volumesTold_);
        }
        // The total is 0 when the clipped end is not past the start.
        if (options_.onProgress)
            options_.onProgress(result_.bytesDone, end_ > gap_.start ? end_ - gap_.start : 0);
    }
    void Check(const Chunk& chunk);
    void ScanSectors(std::uint64_t offset, std::span<const std::byte> bytes);
    void NoteFailure(const ReadFailure& failure);
    void FlushFailure();

    const ByteRange gap_;
    const std::uint64_t end_;
    // Only a reference is held, so the caller's options must outlive the scan; SearchGap builds
    // and runs the scan within a single expression.
    const SearchOptions& options_;
    const std::span<const FsProber* const> probers_;
    const MagicTriggers triggers_;
    // It is declared after end_, which its constructor reads, so end_ already holds its value when
    // this member is built.
    ChunkReader chunks_;
    CandidateList found_;
    std::size_t volumesTold_ = 0;  // the count onFound was last called with
    std::optional<ReadFailure> openFailure_;
    SearchResult result_;
};

SearchResult GapScan::Run() {
    for (;;) {
        // Cancellation is checked here before each chunk is requested, in addition to the checks
        // the reader makes itself.
        if (Cancelled()) {
            result_.end = SearchEnd::Cancelled;
            break;
        }
        const Chunk& chunk = chunks_.Next();
        Check(chunk);
        // An empty Finished chunk does not report progress; the Progress(end_) after the loop
        // covers a finished search.
        if (chunk.length > 0 || chunk.end != Chunk::End::Finished)
            Progress(chunk.offset + chunk.length);
        if (chunk.end == Chunk::End::More) continue;
        if (chunk.end == Chunk::End::Cancelled) result_.end = SearchEnd::Cancelled;
        if (chunk.end == Chunk::End::DriveLost) {
            result_.end = SearchEnd::DriveLost;
            result_.driveLost = chunk.driveLost;
        }
        break;
    }
    // A failure run still open when the loop stops, such as one reaching the gap's end, is
    // reported before the result is returned.
    FlushFailure();
    if (result_.end == SearchEnd::Finished) Progress(end_);
    result_.candidates = found_.Take();
    return std::move(result_);
}

// The chunk's readable runs are checked, its failures noted, in order.
void GapScan::Check(const Chunk& chunk) {
    std::uint64_t at = chunk.offset;
    const std::uint64_t dataEnd = chunk.offset + chunk.data.size();
    // Readable bytes between two failures close the open failure first, so failures on either side
    // of them are never merged into one.
    auto scanTo = [&](std::uint64_t to) {
        to = std::min(to, dataEnd);
        if (to <= at) return;
        FlushFailure();
        ScanSectors(at, chunk.data.subspan(at - chunk.offset, to - at));
    };
    for (const ReadFailure& failure : chunk.failures) {
        scanTo(failure.offset);
        NoteFailure(failure);
        at = failure.offset + failure.length;
    }
    scanTo(dataEnd);
}

// Neighbouring failed sectors with the same error make one report.
void GapScan::NoteFailure(const ReadFailure& failure) {
    // A failure of 512 bytes at 4096 followed by one at 4608 with the same errno becomes a single
    // report of 1024 bytes at 4096; a different errno or a hole between them starts a new report.
    if (openFailure_ && openFailure_->offset + openFailure_->length == failure.offset &&
        openFailure_->error == failure.error) {
        openFailure_->length += failure.length;
        return;
    }
    FlushFailure();
    openFailure_ = failure;
}

void GapScan::FlushFailure() {
    if (!openFailure_) return;
    result_.readFailures.push_back(*openFailure_);
    if (options_.onReadFailure) options_.onReadFailure(*openFailure_);
    openFailure_.reset();
}

void GapScan::ScanSectors(std::uint64_t offset, std::span<const std::byte> bytes) {
    SectorReader& reader = chunks_.Shared();
    // The triggers let the loop jump ahead to positions worth checking; fewer than a whole scan
    // sector at the end of a run is never scanned.
    for (std::size_t at = triggers_.NextShown(bytes, 0); at + kScanSector <= bytes.size();
         at = triggers_.NextShown(bytes, at + kScanSector)) {
        const std::span<const std::byte, kScanSector> sector(bytes.data() + at, kScanSector);
        for (const FsProber* prober : probers_)
            for (const Magic& magic : prober->magics) {
                if (!magic.Matches(sector)) continue;
                // Every matching magic of every prober is probed, so one sector can yield several
                // findings.
                if (auto finding = prober->Probe({reader, offset + at, sector, magic}))
                    found_.AddFinding(std::move(*finding));
            }
        // The EBR test runs on every scanned sector, whether or not any prober matched it.
        if (sector[510] == std::byte{0x55} && sector[511] == std::byte{0xAA})
            if (auto ebr = ReadEbrLeftover(sector, offset + at, options_.sectorSize))
                found_.AddEbr(*ebr);
    }
}

}  // namespace

SearchResult SearchGap(SectorReader& reader, ByteRange gap, const SearchOptions& options) {
    return GapScan(reader, gap, options).Run();
}

}  // namespace mosswick::finder
