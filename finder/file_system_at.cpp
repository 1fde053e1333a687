/*
 * Names the file system starting at a partition's first byte by reading only its first bytes,
 * rounded down to whole scan sectors, and running the probers against a reader that serves those
 * bytes alone. Any prober read outside them fails with EIO, so checks of deeper structures stay
 * open instead of reading further into the drive. The first finding in FindingsAt's order that was
 * found by its boot sector, starts at the partition and is accepted is returned.
 */
#include "finder/file_system_at.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "finder/place_verifier.h"
#include "finder/probe_reads.h"
#include "finder/prober.h"

namespace mosswick::finder {
namespace {

// The bytes read from a partition's start, and nothing else: a read
// elsewhere inside the partition fails as an unreadable sector would, so a
// prober leaves that check open; the partition's end is the drive's.
class FirstBytesReader : public SectorReader {
public:
    // Size reports `end`, so a prober's bounds checks see the partition's clipped end rather than
    // the length of the bytes held.
    FirstBytesReader(std::uint64_t start, std::vector<std::byte> bytes, std::uint64_t end)
        : start_(start), bytes_(std::move(bytes)), end_(end) {}

    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        // The read must lie wholly inside the held bytes, and `offset - start_` is taken only
        // after `offset >= start_` rules out unsigned wrap: with 8192 bytes held, 512 bytes at
        // 7680 past the start fit, while at 8192 past it nothing remains and the read fails.
        if (offset < start_ || offset - start_ > bytes_.size() ||
            buffer.size() > bytes_.size() - (offset - start_))
            return EIO;
        std::memcpy(buffer.data(), bytes_.data() + (offset - start_), buffer.size());
        done = buffer.size();
        return 0;
    }
    std::uint64_t Size() const override { return end_; }

private:
    std::uint64_t start_;
    std::vector<std::byte> bytes_;
    std::uint64_t end_;
};

}  // namespace

std::optional<Candidate> FileSystemAt(SectorReader& reader, ByteRange partition, int* readError) {
    // The partition is clipped to the drive, so a table entry running past the drive's end cannot
    // ask for a read beyond it.
    const std::uint64_t end = std::min(partition.end, reader.Size());
    if (partition.start >= end) return std::nullopt;
    // A partition shorter than one scan sector gives size 0 and no read.
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(kFileSystemAtBytes, end - partition.start) / kScanSector *
        kScanSector);
    if (size == 0) return std::nullopt;
    ReadBytes read = ReadExactly(reader, partition.start, size);
    if (read.outcome != ReadBytes::Outcome::Read) {
        // Only a Failed outcome carries an errno; any other outcome other than Read returns
        // nullopt without setting it.
        if (readError != nullptr && read.outcome == ReadBytes::Outcome::Failed)
            *readError = read.error;
        return std::nullopt;
    }
    FirstBytesReader first(partition.start, std::move(read.bytes), end);
    for (Candidate& finding : FindingsAt(first, partition.start)) {
        if (finding.foundBy == FoundBy::BootSector && finding.start == partition.start &&
            finding.Accepted())
            return std::move(finding);
    }
    return std::nullopt;
}

}  // namespace mosswick::finder
