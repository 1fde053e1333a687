#include "finder/gap_search.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "finder/candidate_list.h"
#include "finder/ebr_leftover.h"
#include "finder/prober.h"

namespace mosswick::finder {

bool IsDriveLost(int error) { return error == ENODEV || error == ENXIO || error == ENOMEDIUM; }

namespace {

int ReadRetryingInterrupts(SectorReader& reader, std::uint64_t offset, std::span<std::byte> buffer,
                           std::size_t& done) {
    int error = 0;
    do {
        done = 0;
        error = reader.ReadAt(offset, buffer, done);
    } while (error == EINTR);
    return error;
}

// The first byte of every prober's magics and of an EBR's signature: nearly
// every sector of a gap shows none of them, and is done with in a few loads.
class Triggers {
public:
    explicit Triggers(std::span<const FsProber* const> probers) {
        Add(510, std::byte{0x55});
        for (const FsProber* prober : probers)
            for (const Magic& magic : prober->magics)
                Add(magic.InSector(), std::byte(magic.bytes[0]));
    }
    bool AnyIn(std::span<const std::byte, kScanSector> sector) const {
        for (const Trigger& trigger : triggers_)
            if (sector[trigger.offset] == trigger.value) return true;
        return false;
    }

private:
    struct Trigger {
        std::size_t offset;
        std::byte value;
    };
    void Add(std::size_t offset, std::byte value) {
        for (const Trigger& trigger : triggers_)
            if (trigger.offset == offset && trigger.value == value) return;
        triggers_.push_back({offset, value});
    }
    std::vector<Trigger> triggers_;
};

class GapScan {
public:
    GapScan(SectorReader& reader, ByteRange gap, const SearchOptions& options)
        : reader_(reader),
          gap_(gap),
          end_(std::min(gap.end, reader.Size())),
          options_(options),
          probers_(FsProbers()),
          triggers_(probers_),
          found_(gap, {std::min(options.offerFrom, gap.start), gap.end}) {}

    SearchResult Run();

private:
    bool Cancelled() const { return options_.cancel != nullptr && options_.cancel->load(); }
    std::uint64_t SectorFloor(std::uint64_t offset) const {
        return gap_.start + (offset - gap_.start) / kScanSector * kScanSector;
    }
    void Progress(std::uint64_t at) {
        result_.bytesDone = at - gap_.start;
        if (options_.onFound && found_.Count() != volumesTold_) {
            volumesTold_ = found_.Count();
            options_.onFound(volumesTold_);
        }
        if (options_.onProgress)
            options_.onProgress(result_.bytesDone, end_ > gap_.start ? end_ - gap_.start : 0);
    }
    void ScanSectors(std::uint64_t offset, std::span<const std::byte> bytes);
    // Reads [offset, offset + size) and scans it; false when the search ends.
    bool ReadAndScan(std::uint64_t offset, std::size_t size, std::uint64_t& next);
    bool ReadInSteps(std::uint64_t offset, std::size_t size);
    void NoteFailure(std::uint64_t offset, std::uint64_t length, int error);
    void FlushFailure();

    SectorReader& reader_;
    const ByteRange gap_;
    const std::uint64_t end_;
    const SearchOptions& options_;
    const std::span<const FsProber* const> probers_;
    const Triggers triggers_;
    std::vector<std::byte> buffer_;
    CandidateList found_;
    std::size_t volumesTold_ = 0;  // the count onFound was last called with
    std::optional<ReadFailure> openFailure_;
    SearchResult result_;
};

SearchResult GapScan::Run() {
    const std::size_t chunk =
        std::max<std::size_t>(options_.chunkBytes / kScanSector, 1) * kScanSector;
    buffer_.resize(chunk);
    std::uint64_t at = gap_.start;
    while (at < end_) {
        if (Cancelled()) {
            result_.end = SearchEnd::Cancelled;
            break;
        }
        const std::uint64_t data = reader_.NextData(at);
        if (data > at) {
            const std::uint64_t skipTo = data >= end_ ? end_ : SectorFloor(data);
            if (skipTo > at) {
                at = skipTo;
                Progress(at);
                continue;
            }
        }
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, end_ - at));
        std::uint64_t next = at;
        const bool goOn = ReadAndScan(at, size, next);
        at = next;
        Progress(at);
        if (!goOn) break;
    }
    FlushFailure();
    if (result_.end == SearchEnd::Finished) Progress(end_ > gap_.start ? end_ : gap_.start);
    result_.candidates = found_.Take();
    return std::move(result_);
}

bool GapScan::ReadAndScan(std::uint64_t offset, std::size_t size, std::uint64_t& next) {
    std::size_t done = 0;
    const int error = ReadRetryingInterrupts(reader_, offset, std::span(buffer_).first(size), done);
    if (error == 0) {
        FlushFailure();
        const std::size_t whole = done / kScanSector * kScanSector;
        ScanSectors(offset, std::span(buffer_).first(whole));
        next = offset + whole;
        if (whole < size) {  // the drive is shorter than it said
            NoteFailure(next, end_ - next, EIO);
            next = end_;
        }
        return true;
    }
    if (IsDriveLost(error)) {
        result_.end = SearchEnd::DriveLost;
        result_.driveLost = {offset, size, error};
        return false;
    }
    const bool goOn = ReadInSteps(offset, size);
    next = goOn ? offset + size : next;
    return goOn;
}

// A bad area: read what can be read around it, report what cannot.
bool GapScan::ReadInSteps(std::uint64_t offset, std::size_t size) {
    const std::size_t step = std::max<std::size_t>(kRetryStepBytes, options_.sectorSize);
    for (std::size_t from = 0; from < size; from += step) {
        if (Cancelled()) {
            result_.end = SearchEnd::Cancelled;
            return false;
        }
        const std::size_t length = std::min(step, size - from);
        std::size_t done = 0;
        auto piece = std::span(buffer_).subspan(from, length);
        const int error = ReadRetryingInterrupts(reader_, offset + from, piece, done);
        if (IsDriveLost(error)) {
            result_.end = SearchEnd::DriveLost;
            result_.driveLost = {offset + from, length, error};
            return false;
        }
        if (error != 0 || done < length) {
            NoteFailure(offset + from, length, error != 0 ? error : EIO);
            continue;
        }
        FlushFailure();
        ScanSectors(offset + from, piece);
    }
    return true;
}

// Neighbouring failed steps make one report.
void GapScan::NoteFailure(std::uint64_t offset, std::uint64_t length, int error) {
    if (openFailure_ && openFailure_->offset + openFailure_->length == offset &&
        openFailure_->error == error) {
        openFailure_->length += length;
        return;
    }
    FlushFailure();
    openFailure_ = ReadFailure{offset, length, error};
}

void GapScan::FlushFailure() {
    if (!openFailure_) return;
    result_.readFailures.push_back(*openFailure_);
    if (options_.onReadFailure) options_.onReadFailure(*openFailure_);
    openFailure_.reset();
}

void GapScan::ScanSectors(std::uint64_t offset, std::span<const std::byte> bytes) {
    for (std::size_t at = 0; at + kScanSector <= bytes.size(); at += kScanSector) {
        const std::span<const std::byte, kScanSector> sector(bytes.data() + at, kScanSector);
        if (!triggers_.AnyIn(sector)) continue;
        for (const FsProber* prober : probers_)
            for (const Magic& magic : prober->magics) {
                if (!magic.Matches(sector)) continue;
                if (auto finding = prober->Probe({reader_, offset + at, sector, magic}))
                    found_.AddFinding(std::move(*finding));
            }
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
