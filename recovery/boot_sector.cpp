#include "recovery/boot_sector.h"

#include <cstring>

namespace mosswick {
namespace {

std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::uint64_t Le64(const std::uint8_t* p) {
    return std::uint64_t(Le32(p)) | (std::uint64_t(Le32(p + 4)) << 32);
}

}  // namespace

long FindBootSector(const std::uint8_t* window, std::size_t count, VolumeKind& kind) {
    for (std::size_t i = 0; i + kBootSectorSize <= count; i += kBootSectorSize) {
        const std::uint8_t* sector = window + i;
        if (std::memcmp(sector + 3, "NTFS", 4) == 0) {
            kind = VolumeKind::Ntfs;
            return static_cast<long>(i);
        }
        if (std::memcmp(sector + 82, "FAT32", 5) == 0) {
            kind = VolumeKind::Fat32;
            return static_cast<long>(i);
        }
    }
    return -1;
}

BootSectorFields ReadBootSectorFields(VolumeKind kind, const std::uint8_t* sector) {
    BootSectorFields f;
    f.kind = kind;
    f.bytesPerSector = Le16(sector + 11);
    f.hiddenSectors = Le32(sector + 28);
    f.totalSectors = kind == VolumeKind::Ntfs ? Le64(sector + 40) : Le32(sector + 32);
    return f;
}

std::uint64_t VolumeLengthBytes(const BootSectorFields& f) {
    const std::uint64_t sectors = f.kind == VolumeKind::Ntfs ? f.totalSectors + 1 : f.totalSectors;
    return std::uint64_t(f.bytesPerSector) * sectors;
}

}  // namespace mosswick
