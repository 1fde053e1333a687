// What the probers share: bounded reads through the reader, the arithmetic
// of fields that may hold anything, and the text of labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "finder/candidate.h"
#include "finder/sector_reader.h"

namespace mosswick::finder {

// Field arithmetic that saturates instead of wrapping: a place computed from
// a nonsense field lands past the drive's end, where a read fails cleanly.
inline constexpr std::uint64_t kNowhere = std::numeric_limits<std::uint64_t>::max();
std::uint64_t SatMul(std::uint64_t a, std::uint64_t b);
std::uint64_t SatAdd(std::uint64_t a, std::uint64_t b);

bool IsPowerOfTwo(std::uint64_t value);
bool IsPowerOfTwoIn(std::uint64_t value, std::uint64_t low, std::uint64_t high);

// `size` bytes at `offset`, read whole (the size is rounded up to 512).
struct ReadBytes {
    enum class Outcome { Read, PastEnd, Failed } outcome = Outcome::Failed;
    std::vector<std::byte> bytes;  // exactly `size` when Read
    int error = 0;                 // errno when Failed
};
ReadBytes ReadExactly(SectorReader& reader, std::uint64_t offset, std::size_t size);

// Reads `size` bytes at `offset` and tests them: a place past the drive's
// end fails the check, a place that cannot be read leaves it unchecked.
template <typename Test>
CheckState CheckBytesAt(SectorReader& reader, std::uint64_t offset, std::size_t size, Test test) {
    ReadBytes read = ReadExactly(reader, offset, size);
    switch (read.outcome) {
        case ReadBytes::Outcome::Read:
            return test(std::span<const std::byte>(read.bytes)) ? CheckState::Passed
                                                                : CheckState::Failed;
        case ReadBytes::Outcome::PastEnd: return CheckState::Failed;
        case ReadBytes::Outcome::Failed: break;
    }
    return CheckState::NotChecked;
}

// Whether `bytes` begins with `expected`, comparing only the bits of `mask`.
bool StartsWith(std::span<const std::byte> bytes, std::initializer_list<std::uint8_t> expected,
                std::initializer_list<std::uint8_t> mask = {});

// Whether a boot sector found at `offset` is the byte copy of one that lies
// `distance` bytes before it. `here` and `behind` are the same structure
// (the first FAT, the MFT) checked as if the volume started at `offset` and
// at `offset - distance`; where they do not tell, the start the volume
// records of itself decides (BPB_HiddSec, PartitionOffset), and otherwise
// the sector is taken to be where its volume starts.
bool IsBackupCopy(std::uint64_t offset, std::uint64_t distance, CheckState here, CheckState behind,
                  std::optional<std::uint64_t> recordedStart);

// Label texts.
std::string Utf8FromUtf16(std::span<const std::uint16_t> units);
// A fixed-size field of 8-bit text, trailing blanks and NULs cut; bytes
// outside printable ASCII become '?'.
std::string TrimmedAscii(std::string_view field);
// A NUL-padded field of UTF-8 text (ext's s_volume_name); a byte that does
// not belong to a whole UTF-8 sequence becomes '?'.
std::string Utf8Field(std::string_view field);

}  // namespace mosswick::finder
