// Sectors for the journal's tests: partition-table sectors built slot by
// slot, volume first sectors, and the writes that carry them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "common/byte_io.h"
#include "platform/change_journal.h"

namespace mosswick::testing {

using Bytes = std::vector<std::byte>;

inline Bytes Filled(std::uint8_t fill, std::size_t n = 512) {
    return Bytes(n, static_cast<std::byte>(fill));
}

struct Slot {
    std::uint8_t boot = 0;
    std::uint8_t type = 0;
    std::uint32_t start = 0;  // sectors from the table's base
    std::uint32_t sectors = 0;
};

// A table sector as the codec writes one: `base`'s bytes, the four slots
// at 446 (those not given empty) and the boot signature.
inline Bytes Table(std::initializer_list<Slot> slots, Bytes base = Filled(0)) {
    Bytes sector = std::move(base);
    std::fill(sector.begin() + 446, sector.begin() + 510, std::byte{0});
    std::size_t at = 446;
    for (const Slot& s : slots) {
        sector[at] = static_cast<std::byte>(s.boot);
        sector[at + 4] = static_cast<std::byte>(s.type);
        PutLe32(sector, at + 8, s.start);
        PutLe32(sector, at + 12, s.sectors);
        at += 16;
    }
    sector[510] = std::byte{0x55};
    sector[511] = std::byte{0xAA};
    return sector;
}

// The first sector of a FAT volume as far as the rules care: a jump, boot
// code (where a table's slots would be) and the boot signature.
inline Bytes BootSector() {
    Bytes sector = Filled(0x42);
    const char jump[] = "\xEB\x58\x90MSWIN4.1";
    for (std::size_t i = 0; i + 1 < sizeof jump; ++i) sector[i] = static_cast<std::byte>(jump[i]);
    sector[510] = std::byte{0x55};
    sector[511] = std::byte{0xAA};
    return sector;
}

inline RecordedWrite Write(SectorKind kind, std::uint64_t offset, Bytes before, Bytes after) {
    return {offset, kind, std::move(before), std::move(after)};
}

// A drive in memory.
struct MemoryDrive {
    Bytes bytes;
    explicit MemoryDrive(std::size_t size = 64 * 512) : bytes(size, std::byte{0}) {}
    void Put(std::uint64_t offset, const Bytes& data) {
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    ByteReader Reader() {
        return [this](std::uint64_t offset, std::span<std::byte> out) {
            if (offset + out.size() > bytes.size()) return ENODATA;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), out.size(),
                        out.begin());
            return 0;
        };
    }
};

}  // namespace mosswick::testing
