// A boot sector made sound enough for the volume finder to believe it: the
// fields a formatter would fill that a test leaves 0 are filled, and the
// structures the finder's checks look at are added (FAT32: the first FAT;
// NTFS: a "FILE" record at the MFT and at its mirror). The fields a test
// sets (sizes, hidden sectors, a zero sector size or count) are kept.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "disk/boot_records.h"

namespace mosswick::testing {

using VolumeSector = std::array<std::uint8_t, 512>;
using VolumeWrites = std::vector<std::pair<std::int64_t, VolumeSector>>;

inline VolumeWrites SoundVolume(std::int64_t at, const VolumeSector& bootSector) {
    VolumeWrites writes;
    VolumeSector boot = bootSector;
    VolumeSector structure{};
    if (std::memcmp(&boot[3], "NTFS", 4) == 0) {
        mosswick::NtfsBootSector ntfs;
        std::memcpy(&ntfs, boot.data(), sizeof ntfs);
        const std::uint8_t jump[3] = {0xEB, 0x52, 0x90};
        std::memcpy(ntfs.jump, jump, sizeof jump);
        if (ntfs.sectorsPerCluster == 0) ntfs.sectorsPerCluster = 8;
        if (ntfs.media == 0) ntfs.media = 0xF8;
        if (ntfs.mftCluster.get() == 0) ntfs.mftCluster.set(4);
        if (ntfs.mftMirrorCluster.get() == 0) ntfs.mftMirrorCluster.set(2);
        if (ntfs.clustersPerMftRecord == 0) ntfs.clustersPerMftRecord = 0xF6;  // 1 KiB
        std::memcpy(boot.data(), &ntfs, sizeof ntfs);
        writes.push_back({at, boot});
        const std::int64_t cluster =
            std::int64_t{ntfs.bytesPerSector.get()} * ntfs.sectorsPerCluster;
        std::memcpy(structure.data(), "FILE", 4);
        if (cluster != 0) {
            writes.push_back({at + cluster * std::int64_t(ntfs.mftCluster.get()), structure});
            writes.push_back({at + cluster * std::int64_t(ntfs.mftMirrorCluster.get()), structure});
        }
        return writes;
    }
    mosswick::Fat32BootSector fat;
    std::memcpy(&fat, boot.data(), sizeof fat);
    FatBpb& bpb = fat.bpb;
    const std::uint8_t jump[3] = {0xEB, 0x58, 0x90};
    std::memcpy(bpb.jumpBoot, jump, sizeof jump);
    if (bpb.sectorsPerCluster == 0) bpb.sectorsPerCluster = 8;
    if (bpb.reservedSectors.get() == 0) bpb.reservedSectors.set(32);
    if (bpb.numFats == 0) bpb.numFats = 2;
    if (bpb.media == 0) bpb.media = 0xF8;
    if (fat.rootCluster.get() == 0) fat.rootCluster.set(2);
    if (fat.fatSize32.get() == 0) {
        const std::uint64_t clusters = bpb.totalSectors32.get() / bpb.sectorsPerCluster + 2;
        const std::uint64_t perSector = bpb.bytesPerSector.get() / 4;
        fat.fatSize32.set(
            perSector ? static_cast<std::uint32_t>((clusters + perSector - 1) / perSector) : 1);
    }
    std::memcpy(boot.data(), &fat, sizeof fat);
    writes.push_back({at, boot});
    const std::int64_t fatAt = std::int64_t{bpb.reservedSectors.get()} * bpb.bytesPerSector.get();
    if (fatAt != 0) {
        structure[0] = bpb.media;
        structure[1] = structure[2] = 0xFF;
        structure[3] = 0x0F;
        writes.push_back({at + fatAt, structure});
    }
    return writes;
}

}  // namespace mosswick::testing
