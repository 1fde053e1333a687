// Minimal boot sectors with just the fields the restore reads.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "disk/boot_records.h"

namespace mosswick::testing {

using Sector = std::array<std::uint8_t, 512>;

// Copies a record's bytes verbatim into a 512-byte sector, so the record's own layout and its
// fixed-width field setters decide where each value lands.
template <typename Record>
Sector AsSector(const Record& record) {
    // Rejects at compile time any record that is not exactly one sector, so the memcpy neither
    // runs past the array nor leaves a tail unfilled.
    static_assert(sizeof(Record) == sizeof(Sector));
    Sector s{};
    std::memcpy(s.data(), &record, sizeof record);
    return s;
}

// Only the OEM id, sector size, hidden and total sector counts and signature are set; every other
// byte stays zero from value initialisation.
inline Sector NtfsBootSector(std::uint64_t totalSectors, std::uint32_t hidden,
                             std::uint16_t bytesPerSector = 512) {
    mosswick::NtfsBootSector s{};
    std::memcpy(s.oemId, "NTFS    ", sizeof s.oemId);
    s.bytesPerSector.set(bytesPerSector);
    s.hiddenSectors.set(hidden);
    s.totalSectors.set(totalSectors);
    s.signature.set(kBootSignature);
    return AsSector(s);
}

// The FAT32 form also fills the file system type label, and the backup boot sector index defaults
// to 6.
inline Sector Fat32BootSector(std::uint32_t totalSectors, std::uint32_t hidden,
                              std::uint16_t backupSector = 6, std::uint16_t bytesPerSector = 512) {
    mosswick::Fat32BootSector s{};
    std::memcpy(s.bpb.oemName, "MSWIN4.1", sizeof s.bpb.oemName);
    s.bpb.bytesPerSector.set(bytesPerSector);
    s.bpb.hiddenSectors.set(hidden);
    s.bpb.totalSectors32.set(totalSectors);
    s.backupBootSector.set(backupSector);
    std::memcpy(s.fileSystemType, "FAT32   ", sizeof s.fileSystemType);
    s.signature.set(kBootSignature);
    return AsSector(s);
}

}  // namespace mosswick::testing
