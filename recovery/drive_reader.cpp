/*
 * Lets the finder read through Drive::ReadUncached, turning a Status into an errno or 0.
 */
#include "recovery/drive_reader.h"

#include <cerrno>
#include <cstdint>

namespace mosswick {

int DriveSectorReader::ReadAt(std::uint64_t offset, std::span<std::byte> buffer,
                              std::size_t& done) {
    done = 0;
    // An offset too large for a signed 64-bit position is refused before any read; done stays 0.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return EINVAL;
    const Status read = drive_.ReadUncached(offset, buffer, done);
    if (read.Failed()) return read.code;
    return 0;
}

}  // namespace mosswick
