// exFAT: the main boot region and its backup 12 sectors on. Both regions
// carry the same checksum, so the FAT tells them apart, as for FAT32: it
// lies FatOffset sectors from the real start.
#include <algorithm>
#include <vector>

#include "disk/boot_records.h"
#include "finder/boot_copy.h"
#include "finder/probe_reads.h"
#include "finder/prober.h"

namespace mosswick::finder {
namespace {

// The checksum skips three bytes: both bytes of VolumeFlags and the single byte of PercentInUse.
constexpr std::size_t kVolumeFlagsOffset = offsetof(ExfatBootSector, volumeFlags);
constexpr std::size_t kPercentInUseOffset = offsetof(ExfatBootSector, percentInUse);
// Label reads at most this much, or one cluster when that is smaller.
constexpr std::uint64_t kLabelSearchBytes = 16 << 10;  // the label entry is among the first few

// The boot checksum over sectors 0-10 of a region, VolumeFlags and
// PercentInUse left out (they change while the volume is in use).
std::uint32_t BootChecksum(std::span<const std::byte> region) {
    // Each step rotates the sum right by one bit and adds the byte: sum 3 and byte 0x10 give
    // 0x80000000 + 1 + 0x10 = 0x80000011.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < region.size(); ++i) {
        if (i == kVolumeFlagsOffset || i == kVolumeFlagsOffset + 1 || i == kPercentInUseOffset)
            continue;
        sum =
            ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + std::to_integer<std::uint32_t>(region[i]);
    }
    return sum;
}

// Sector 11 of the region repeats the checksum of sectors 0-10 in every word.
CheckState ChecksumAt(SectorReader& reader, std::uint64_t offset, std::uint64_t sectorBytes) {
    // All sectors of the region are read; the sum covers only the sectors before the checksum
    // sector, and every 4-byte word of that sector must equal it, a single mismatch failing the
    // check.
    return CheckBytesAt(reader, offset, kExfatBootRegionSectors * sectorBytes,
                        [sectorBytes](std::span<const std::byte> region) {
                            const std::uint32_t sum =
                                BootChecksum(region.first(kExfatChecksumSector * sectorBytes));
                            const auto words = region.subspan(kExfatChecksumSector * sectorBytes);
                            for (std::size_t i = 0; i + 4 <= words.size(); i += 4)
                                if (ReadRecord<LeU32>(words, i).get() != sum) return false;
                            return true;
                        });
}

CheckState FirstFatAt(SectorReader& reader, std::uint64_t offset) {
    // Only the first four bytes matter: the media byte 0xF8 followed by three 0xFF bytes.
    return CheckBytesAt(reader, offset, 512, [](std::span<const std::byte> fat) {
        return StartsWith(fat, {0xF8, 0xFF, 0xFF, 0xFF});
    });
}

std::string Label(SectorReader& reader, std::uint64_t rootOffset, std::uint64_t clusterBytes) {
    // A failed or short read yields an empty label, the same as a root with no label entry.
    ReadBytes read = ReadExactly(reader, rootOffset, std::min(clusterBytes, kLabelSearchBytes));
    if (read.outcome != ReadBytes::Outcome::Read) return {};
    for (std::size_t at = 0; at + sizeof(ExfatVolumeLabelEntry) <= read.bytes.size();
         at += sizeof(ExfatVolumeLabelEntry)) {
        const auto entry = ReadRecord<ExfatVolumeLabelEntry>(read.bytes, at);
        // The end-of-directory entry stops the walk; entries of other types are stepped over.
        if (entry.entryType == kExfatEndOfDirectory) break;
        if (entry.entryType != kExfatVolumeLabelEntryType) continue;
        std::vector<std::uint16_t> units;
        // The count is capped at 11, so a larger value stored in the entry cannot index past 11
        // units.
        for (std::size_t i = 0; i < std::min<std::size_t>(entry.characterCount, 11); ++i)
            units.push_back(entry.volumeLabel[i].get());
        return Utf8FromUtf16(units);
    }
    return {};
}

std::optional<Candidate> ProbeExfat(const ProbeContext& ctx) {
    const auto boot = ReadRecord<ExfatBootSector>(ctx.sector);
    const unsigned sectorShift = boot.bytesPerSectorShift;
    const unsigned clusterShift = boot.sectorsPerClusterShift;
    const bool sectorSizeOk = sectorShift >= 9 && sectorShift <= 12;
    // A bad sector shift falls back to 512 bytes so the arithmetic below stays defined, while the
    // "sector size" check records the failure.
    const std::uint64_t sectorBytes = std::uint64_t{1} << (sectorSizeOk ? sectorShift : 9);
    const std::uint64_t volumeSectors = boot.volumeLength.get();
    const std::uint64_t fatOffset = boot.fatOffset.get();
    const std::uint64_t fatLength = boot.fatLength.get();
    const std::uint64_t heapOffset = boot.clusterHeapOffset.get();
    const std::uint64_t clusters = boot.clusterCount.get();
    const std::uint64_t fats = boot.numberOfFats;
    const std::uint64_t rootCluster = boot.firstClusterOfRootDirectory.get();
    // The guard keeps the cluster shift within 25 bits of sector plus cluster, so `clusters <<
    // clusterShift` never shifts by an unbounded amount from the sector's byte.
    const bool clusterSizeOk = sectorShift + clusterShift <= 25;
    const std::uint64_t heapSectors = clusterSizeOk ? clusters << clusterShift : kNowhere;

    Candidate found;
    found.fileSystem = "exFAT";
    found.Record("boot signature", boot.bootSignature.get() == kBootSignature);
    found.Record("must-be-zero bytes",
                 std::all_of(std::begin(boot.mustBeZero), std::end(boot.mustBeZero),
                             [](std::uint8_t b) { return b == 0; }));
    found.Record("sector size", sectorSizeOk);
    found.Record("cluster size", clusterSizeOk);
    found.Record("FAT count", fats == 1 || fats == 2);
    // The volume must be at least 1 MiB and the cluster heap must end within it.
    found.Record("volume length", SatMul(volumeSectors, sectorBytes) >= (1u << 20) &&
                                      SatAdd(heapOffset, heapSectors) <= volumeSectors);
    // The FAT must start after both boot regions, the FATs must end before the heap, and the FAT
    // needs 4 bytes per cluster plus two reserved entries: 1000 clusters need 4008 bytes, so with
    // 512-byte sectors fatLength must be at least 8.
    found.Record("FAT size", fatOffset >= 2 * kExfatBootRegionSectors &&
                                 heapOffset >= fatOffset + fats * fatLength &&
                                 fatLength * sectorBytes >= (clusters + 2) * 4);
    // Cluster numbers start at 2, so a valid root lies in [2, clusters + 2).
    found.Record("root cluster", rootCluster >= 2 && rootCluster < clusters + 2);
    found.Record("boot checksum", ChecksumAt(ctx.reader, ctx.offset, sectorBytes));

    // The backup boot region follows the main one directly, one region's length on.
    const std::uint64_t backupDistance = kExfatBootRegionSectors * sectorBytes;
    const std::uint64_t fatDistance = SatMul(fatOffset, sectorBytes);
    // PartitionOffset 0 means the volume does not say.
    const std::uint64_t partitionOffset = boot.partitionOffset.get();
    const std::optional<std::uint64_t> recordedStart =
        partitionOffset != 0 ? std::optional(SatMul(partitionOffset, sectorBytes)) : std::nullopt;
    // VolumeFlags and PercentInUse change in the main boot sector only.
    const CheckState firstFat = PlaceBootSectorCopy(
        ctx, backupDistance,
        [&](std::uint64_t start) { return FirstFatAt(ctx.reader, SatAdd(start, fatDistance)); },
        recordedStart, found, {kVolumeFlagsOffset, kVolumeFlagsOffset + 1, kPercentInUseOffset});
    found.Record("first FAT", firstFat);
    if (recordedStart) found.Record("partition offset", *recordedStart == found.start, false);

    found.volumeLength = SatMul(volumeSectors, sectorBytes);
    found.length = found.volumeLength;
    // The label costs another read, so it is looked up only for an accepted candidate.
    if (found.Accepted()) {
        const std::uint64_t clusterBytes = sectorBytes << clusterShift;
        // Cluster 2 is the heap's first, hence rootCluster - 2: start 1,048,576, heapOffset 2048
        // sectors of 512 bytes and root cluster 5 with 32 KiB clusters give 1,048,576 + 1,048,576
        // + 98,304 = 2,195,456.
        const std::uint64_t rootOffset =
            SatAdd(found.start,
                   SatAdd(SatMul(heapOffset, sectorBytes), SatMul(rootCluster - 2, clusterBytes)));
        found.label = Label(ctx.reader, rootOffset, clusterBytes);
    }
    // The raw PartitionOffset in sectors is kept, including 0 when the volume does not record it.
    found.hiddenSectors = partitionOffset;
    found.bytesPerSector = static_cast<std::uint32_t>(sectorBytes);
    return found;
}

// The magic is the boot sector's name field, which begins at byte 3.
constexpr Magic kMagics[] = {{"EXFAT   ", 3}};

}  // namespace

extern const FsProber kExfatProber{
    .name = "exFAT",
    .magics = kMagics,
    .probeSector = ProbeExfat,
    .firstMark = FirstMark::BootSector,
    .restore =
        {
            .primaryType = 0x07,
            .logicalType = 0x07,
            .gptType = kBasicDataGuid,
            .primaryHidden = HiddenSectorsRule::Start,
            .logicalHidden = HiddenSectorsRule::Zero,
            .backup = BackupPlace::NearStart,
            // No BIOS starts a system from exFAT: its code names no loader.
            .bootCode = {offsetof(ExfatBootSector, bootCode), sizeof ExfatBootSector::bootCode, {}},
            .length = LengthRule::GrowToGrid,
        },
    .look = PartitionLook::ExFat,
};

}  // namespace mosswick::finder
