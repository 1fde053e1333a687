// What the finder reads a drive through. The finder only ever reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mosswick::finder {

class SectorReader {
public:
    virtual ~SectorReader() = default;

    // Reads up to buffer.size() bytes at `offset`; `done` says how many were
    // read, fewer only where the drive ends. 0 or an errno value. Offsets and
    // sizes the finder asks for are multiples of 512; an adapter whose device
    // needs more (O_DIRECT on a 4K drive) bounces through its own buffer.
    virtual int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) = 0;

    // The first offset at or after `offset` that may hold anything but zeros;
    // Size() or more when nothing after `offset` does. A sparse image answers
    // from SEEK_DATA so that a search skips its holes; a device has none.
    virtual std::uint64_t NextData(std::uint64_t offset) { return offset; }

    virtual std::uint64_t Size() const = 0;
};

}  // namespace mosswick::finder
