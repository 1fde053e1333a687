/*
 * Finds an NTFS or FAT32 boot sector in a read window and pulls out the fields the restore writes
 * back: its sector size, hidden sectors and total sectors. It also works out the volume's byte
 * length, whether the sector holds boot code, and whether it is really FAT16. FindBootSector gives
 * the offset and kind that the other functions then take with that sector.
 */
#include "recovery/boot_sector.h"

#include <algorithm>
#include <cstring>

#include "disk/boot_records.h"

namespace mosswick {

long FindBootSector(const std::uint8_t* window, std::size_t count, VolumeKind& kind) {
    // Only whole sectors are scanned: with count 1300 the offsets checked are 0 and 512, and the
    // 276-byte tail is skipped.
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
    // For example, 512 bytes per sector and 2047 recorded NTFS sectors give 2048 × 512 = 1048576
    // bytes.
    const std::uint64_t sectors = f.kind == VolumeKind::Ntfs ? f.totalSectors + 1 : f.totalSectors;
    return std::uint64_t(f.bytesPerSector) * sectors;
}

namespace {

bool AnyNonZero(const std::uint8_t* begin, std::size_t n) {
    return std::any_of(begin, begin + n, [](std::uint8_t b) { return b != 0; });
}

bool PowerOfTwo(unsigned v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

bool HoldsBootCode(VolumeKind kind, const std::uint8_t* sector) {
    if (kind == VolumeKind::Ntfs)
        return AnyNonZero(sector + offsetof(NtfsBootSector, bootCode),
                          sizeof NtfsBootSector::bootCode);
    return AnyNonZero(sector + offsetof(Fat32BootSector, bootCode),
                      sizeof Fat32BootSector::bootCode);
}

bool IsFat16BootSector(const std::uint8_t* sector) {
    const auto fat = ReadRecord<Fat16BootSector>(sector);
    if (std::memcmp(fat.fileSystemType, "FAT16", 5) == 0) return true;
    // Counted as the FAT specification counts: FAT16 has 4085 to 65524
    // clusters, with a fixed root directory and a 16-bit FAT size.
    const FatBpb& bpb = fat.bpb;
    const unsigned bytes = bpb.bytesPerSector.get();
    // The sectors-per-cluster check also rejects 0, so the division below cannot be by zero.
    if (bytes < 512 || bytes > 4096 || !PowerOfTwo(bytes) || !PowerOfTwo(bpb.sectorsPerCluster))
        return false;
    if (bpb.reservedSectors.get() == 0 || bpb.numFats == 0 || bpb.fatSize16.get() == 0 ||
        bpb.rootEntryCount.get() == 0)
        return false;
    const std::uint64_t total =
        bpb.totalSectors16.get() != 0 ? bpb.totalSectors16.get() : bpb.totalSectors32.get();
    // The root directory's 32-byte entries are rounded up to whole sectors: 512 entries take 16384
    // bytes, which is 32 sectors.
    const std::uint64_t rootSectors =
        (std::uint64_t{bpb.rootEntryCount.get()} * 32 + bytes - 1) / bytes;
    const std::uint64_t meta =
        bpb.reservedSectors.get() + std::uint64_t{bpb.numFats} * bpb.fatSize16.get() + rootSectors;
    // The unsigned subtraction below needs total to be above meta; otherwise it would wrap around.
    if (total <= meta) return false;
    // For example, total 100000, meta 233 and 4 sectors per cluster give 24941 clusters, which is
    // FAT16.
    const std::uint64_t clusters = (total - meta) / bpb.sectorsPerCluster;
    return clusters >= 4085 && clusters < 65525;
}

}  // namespace mosswick
