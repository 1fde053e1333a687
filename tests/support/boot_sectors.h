// Minimal boot sectors with just the fields the restore reads.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace mosswick::testing {

using Sector = std::array<std::uint8_t, 512>;

inline void PutLe(std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

inline Sector NtfsBootSector(std::uint64_t totalSectors, std::uint32_t hidden,
                             std::uint16_t bytesPerSector = 512) {
    Sector s{};
    std::memcpy(&s[3], "NTFS    ", 8);
    PutLe(&s[11], bytesPerSector, 2);
    PutLe(&s[28], hidden, 4);
    PutLe(&s[40], totalSectors, 8);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

inline Sector Fat32BootSector(std::uint32_t totalSectors, std::uint32_t hidden,
                              std::uint16_t backupSector = 6, std::uint16_t bytesPerSector = 512) {
    Sector s{};
    std::memcpy(&s[3], "MSWIN4.1", 8);
    PutLe(&s[11], bytesPerSector, 2);
    PutLe(&s[28], hidden, 4);
    PutLe(&s[32], totalSectors, 4);
    PutLe(&s[50], backupSector, 2);
    std::memcpy(&s[82], "FAT32   ", 8);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

}  // namespace mosswick::testing
