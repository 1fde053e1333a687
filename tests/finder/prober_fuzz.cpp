// Fuzzes the probers, the EBR reader, the check of one place and the search
// over an in-memory disk.
//
// Input: 8 bytes of disk size in sectors, then sector contents; sector s
// reads as input sector (s mod n), so a boot sector's fields can point
// anywhere and still land on bytes the fuzzer controls. A sector that begins
// with "BAD!" fails to read. Besides "no crash, no hang", it checks that
// every candidate offered passed its checks, starts inside the gap, says
// rightly whether it fits, and comes in start order.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "finder/gap_search.h"
#include "finder/place_verifier.h"

using namespace mosswick::finder;

namespace {

constexpr std::uint64_t kSector = 512;

class FuzzDisk : public SectorReader {
public:
    FuzzDisk(const std::uint8_t* data, std::size_t size) {
        std::uint64_t sectors = 0;
        std::memcpy(&sectors, data, 8);
        sectors_ = std::max<std::uint64_t>(1, sectors % (std::uint64_t{1} << 40));
        const std::size_t count = std::max<std::size_t>(1, (size - 8 + kSector - 1) / kSector);
        base_.assign(count * kSector, std::byte{0});
        std::memcpy(base_.data(), data + 8, size - 8);
    }

    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        const std::uint64_t count = base_.size() / kSector;
        while (done < buffer.size() && offset + done < Size()) {
            const std::uint64_t at = offset + done;
            const std::uint64_t from = (at / kSector % count) * kSector + at % kSector;
            if (std::memcmp(base_.data() + from - at % kSector, "BAD!", 4) == 0) return EIO;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
                {buffer.size() - done, kSector - at % kSector, Size() - at}));
            std::memcpy(buffer.data() + done, base_.data() + from, n);
            done += n;
        }
        return 0;
    }
    std::uint64_t Size() const override { return sectors_ * kSector; }
    std::size_t InputBytes() const { return base_.size(); }

private:
    std::vector<std::byte> base_;
    std::uint64_t sectors_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8 + kSector) return 0;
    FuzzDisk disk(data, size);
    const ByteRange gap{kSector, std::min<std::uint64_t>(disk.Size(), 4 * disk.InputBytes())};

    SearchOptions options;
    options.chunkBytes = 64 * 1024;
    const SearchResult result = SearchGap(disk, gap, options);
    std::uint64_t previous = 0;
    for (const Candidate& c : result.candidates) {
        if (!c.Accepted() || !gap.Contains(c.start) || c.fits != gap.Holds(c.start, c.length) ||
            c.start < previous)
            std::abort();
        previous = c.start;
    }
    for (std::uint64_t at = gap.start;
         at < std::min<std::uint64_t>(gap.end, gap.start + 16 * kSector); at += kSector) {
        const PlaceVerdict verdict = VerifyPlace(disk, gap, at);
        if (verdict.volume && (verdict.volume->start != at || !verdict.volume->Accepted() ||
                               verdict.volume->foundBy != FoundBy::BootSector))
            std::abort();
    }
    return 0;
}
