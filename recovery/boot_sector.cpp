#include "recovery/boot_sector.h"

#include <cstring>

#include "disk/boot_records.h"

namespace mosswick {

long FindBootSector(const std::uint8_t* window, std::size_t count, VolumeKind& kind) {
    for (std::size_t i = 0; i + kBootSectorSize <= count; i += kBootSectorSize) {
        const std::uint8_t* sector = window + i;
        // The OEM id's first four bytes, and the type text's first five.
        if (std::memcmp(sector + offsetof(NtfsBootSector, oemId), "NTFS", 4) == 0) {
            kind = VolumeKind::Ntfs;
            return static_cast<long>(i);
        }
        if (std::memcmp(sector + offsetof(Fat32BootSector, fileSystemType), "FAT32", 5) == 0) {
            kind = VolumeKind::Fat32;
            return static_cast<long>(i);
        }
    }
    return -1;
}

BootSectorFields ReadBootSectorFields(VolumeKind kind, const std::uint8_t* sector) {
    BootSectorFields f;
    f.kind = kind;
    if (kind == VolumeKind::Ntfs) {
        const auto ntfs = ReadRecord<NtfsBootSector>(sector);
        f.bytesPerSector = ntfs.bytesPerSector.get();
        f.hiddenSectors = ntfs.hiddenSectors.get();
        f.totalSectors = ntfs.totalSectors.get();
    } else {
        const auto fat = ReadRecord<Fat32BootSector>(sector);
        f.bytesPerSector = fat.bpb.bytesPerSector.get();
        f.hiddenSectors = fat.bpb.hiddenSectors.get();
        f.totalSectors = fat.bpb.totalSectors32.get();
    }
    return f;
}

std::uint64_t VolumeLengthBytes(const BootSectorFields& f) {
    const std::uint64_t sectors = f.kind == VolumeKind::Ntfs ? f.totalSectors + 1 : f.totalSectors;
    return std::uint64_t(f.bytesPerSector) * sectors;
}

}  // namespace mosswick
