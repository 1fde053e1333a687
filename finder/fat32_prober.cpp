// FAT32: the boot sector, its byte copy at BPB_BkBootSec and the FSInfo
// sector. A copy reads exactly like the real first sector; what tells them
// apart is the first FAT, which starts BPB_RsvdSecCnt sectors after the real
// one with the media byte and 0x0FFFFF, and lies inside the FAT when
// counted from the copy.
#include <string_view>

#include "disk/boot_records.h"
#include "finder/boot_copy.h"
#include "finder/probe_reads.h"
#include "finder/prober.h"
#include "finder/volume_usage.h"

namespace mosswick::finder {
namespace {

bool HasJump(const std::uint8_t (&jump)[3]) {
    return (jump[0] == 0xEB && jump[2] == 0x90) || jump[0] == 0xE9;
}

// The BPB of a FAT32 volume, or a sector that calls itself one; the checks
// then say how sound it is. FAT12/16 (a 16-bit FAT size or a fixed root
// directory) and NTFS (no reserved sectors, no FATs) are not.
bool LooksLikeFat32(const Fat32BootSector& boot) {
    if (!HasJump(boot.bpb.jumpBoot)) return false;
    if (std::string_view(boot.fileSystemType, 5) == "FAT32") return true;
    const FatBpb& bpb = boot.bpb;
    return bpb.rootEntryCount.get() == 0 && bpb.fatSize16.get() == 0 && boot.fatSize32.get() != 0 &&
           bpb.numFats != 0 && bpb.reservedSectors.get() != 0;
}

CheckState FirstFatAt(SectorReader& reader, std::uint64_t offset, std::uint8_t media) {
    // The top four bits of a FAT32 entry are reserved; some systems set them.
    return CheckBytesAt(reader, offset, 512, [media](std::span<const std::byte> fat) {
        return StartsWith(fat, {media, 0xFF, 0xFF, 0x0F}, {0xFF, 0xFF, 0xFF, 0x0F});
    });
}

CheckState FsInfoAt(SectorReader& reader, std::uint64_t offset) {
    return CheckBytesAt(reader, offset, 512, [](std::span<const std::byte> sector) {
        const auto info = ReadRecord<Fat32FsInfo>(sector);
        return info.leadSignature.get() == kFsInfoLeadSignature &&
               info.structSignature.get() == kFsInfoStructSignature &&
               info.trailSignature.get() == kFsInfoTrailSignature;
    });
}

std::string Label(const Fat32BootSector& boot) {
    if (boot.bootSignature != 0x29) return {};
    std::string label = TrimmedAscii(std::string_view(boot.volumeLabel, sizeof boot.volumeLabel));
    return label == "NO NAME" ? std::string() : label;
}

std::optional<Candidate> ProbeFat32(const ProbeContext& ctx) {
    const auto boot = ReadRecord<Fat32BootSector>(ctx.sector);
    if (!LooksLikeFat32(boot)) return std::nullopt;
    const FatBpb& bpb = boot.bpb;
    const std::uint64_t bytesPerSector = bpb.bytesPerSector.get();
    const std::uint64_t sectorsPerCluster = bpb.sectorsPerCluster;
    const std::uint64_t reserved = bpb.reservedSectors.get();
    const std::uint64_t fats = bpb.numFats;
    const std::uint64_t fatSectors = boot.fatSize32.get();
    const std::uint64_t totalSectors =
        bpb.totalSectors32.get() != 0 ? bpb.totalSectors32.get() : bpb.totalSectors16.get();
    const std::uint64_t metaSectors = reserved + fats * fatSectors;
    const std::uint64_t clusters = totalSectors > metaSectors && sectorsPerCluster != 0
                                       ? (totalSectors - metaSectors) / sectorsPerCluster
                                       : 0;
    const std::uint64_t rootCluster = boot.rootCluster.get();

    Candidate found;
    found.fileSystem = "FAT32";
    found.Record("boot signature", boot.signature.get() == kBootSignature);
    found.Record("sector size", IsPowerOfTwoIn(bytesPerSector, 512, 4096));
    found.Record("cluster size", IsPowerOfTwoIn(sectorsPerCluster, 1, 128));
    found.Record("FAT count", fats == 1 || fats == 2);
    found.Record("total sectors", totalSectors > metaSectors);
    found.Record("FAT size", clusters != 0 && fatSectors * bytesPerSector / 4 >= clusters + 2);
    found.Record("root cluster", rootCluster >= 2 && rootCluster < clusters + 2);

    const std::uint64_t fatDistance = reserved * bytesPerSector;
    const std::uint64_t backupSector = boot.backupBootSector.get();
    const std::uint64_t backupDistance =
        backupSector != 0 && backupSector < reserved ? backupSector * bytesPerSector : 0;
    const std::uint64_t recordedStart = SatMul(bpb.hiddenSectors.get(), bytesPerSector);
    const CheckState firstFat = PlaceBootSectorCopy(
        ctx, backupDistance,
        [&](std::uint64_t start) {
            return FirstFatAt(ctx.reader, SatAdd(start, fatDistance), bpb.media);
        },
        recordedStart, found);
    found.Record("first FAT", firstFat);
    const std::uint64_t fsInfoSector = boot.fsInfoSector.get();
    if (fsInfoSector != 0 && fsInfoSector < reserved)
        found.Record("FSInfo", FsInfoAt(ctx.reader, found.start + fsInfoSector * bytesPerSector),
                     false);
    found.Record("hidden sectors", recordedStart == found.start, false);

    found.volumeLength = SatMul(totalSectors, bytesPerSector);
    found.length = found.volumeLength;
    found.label = Label(boot);
    found.hiddenSectors = bpb.hiddenSectors.get();
    found.bytesPerSector = static_cast<std::uint32_t>(bytesPerSector);
    return found;
}

constexpr Magic kMagics[] = {{"\x55\xAA", 510}};

}  // namespace

extern const FsProber kFat32Prober{
    .name = "FAT32",
    .magics = kMagics,
    .probeSector = ProbeFat32,
    .firstMark = FirstMark::BootSector,
    .restore =
        {
            .primaryType = 0x0C,
            .logicalType = 0x0B,
            .gptType = kBasicDataGuid,
            .primaryHidden = HiddenSectorsRule::Recorded,
            .logicalHidden = HiddenSectorsRule::Zero,
            .backup = BackupPlace::NearStart,
            .bootCode = {offsetof(Fat32BootSector, bootCode), sizeof Fat32BootSector::bootCode,
                         kWindowsLoaders},
            .length = LengthRule::GrowToGrid,
        },
    .usage = MeasureFat32Usage,
    .look = PartitionLook::Volume,
};

}  // namespace mosswick::finder
