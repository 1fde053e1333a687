// NTFS: the boot sector, and its backup in the sector after the volume's
// last (the partition's last sector when the partition is recorded sectors
// + 1 long). The MFT tells them apart: it lies where the boot sector says
// only when counted from the real first sector.
#include <algorithm>
#include <vector>

#include "disk/boot_records.h"
#include "finder/boot_copy.h"
#include "finder/probe_reads.h"
#include "finder/prober.h"
#include "finder/volume_usage.h"

namespace mosswick::finder {
namespace {

constexpr std::uint64_t kLargestCluster = 2 << 20;  // 2 MiB, the 0xF4 encoding
constexpr std::uint64_t kLargestMftRecord = 64 << 10;
constexpr std::size_t kFixupStride = 512;  // update sequence entries guard every 512 bytes

// Bytes per cluster; 0 when the field cannot be one. Values above 0x80 are
// negative exponents: 0xF4 is 2^12 sectors.
std::uint64_t ClusterBytes(std::uint64_t bytesPerSector, std::uint8_t sectorsPerCluster) {
    if (sectorsPerCluster >= 0xF4) return bytesPerSector << (256 - sectorsPerCluster);
    return IsPowerOfTwoIn(sectorsPerCluster, 1, 128) ? bytesPerSector * sectorsPerCluster : 0;
}

std::uint64_t MftRecordBytes(std::uint64_t clusterBytes, std::uint8_t clustersPerRecord) {
    const auto value = static_cast<std::int8_t>(clustersPerRecord);
    if (value < 0) return value >= -20 ? std::uint64_t{1} << -value : 0;
    return SatMul(static_cast<std::uint64_t>(value), clusterBytes);
}

CheckState FileRecordAt(SectorReader& reader, std::uint64_t offset) {
    return CheckBytesAt(reader, offset, 512, [](std::span<const std::byte> record) {
        return StartsWith(record, {'F', 'I', 'L', 'E'});
    });
}

// Puts back the bytes the update sequence array stands in for at the end of
// every 512-byte stride; false when a stride was torn.
bool ApplyFixups(std::vector<std::byte>& record) {
    const auto header = ReadRecord<NtfsFileRecordHeader>(record);
    const std::size_t arrayOffset = header.updateSequenceOffset.get();
    const std::size_t count = header.updateSequenceCount.get();
    if (count == 0 || arrayOffset + 2 * count > record.size() ||
        (count - 1) * kFixupStride > record.size())
        return false;
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t tail = i * kFixupStride - 2;
        if (record[tail] != record[arrayOffset] || record[tail + 1] != record[arrayOffset + 1])
            return false;
        record[tail] = record[arrayOffset + 2 * i];
        record[tail + 1] = record[arrayOffset + 2 * i + 1];
    }
    return true;
}

// The name in $Volume's $VOLUME_NAME attribute; empty where anything is off.
std::string VolumeName(SectorReader& reader, std::uint64_t recordOffset,
                       std::uint64_t recordBytes) {
    if (recordBytes < 512 || recordBytes > kLargestMftRecord) return {};
    ReadBytes read = ReadExactly(reader, recordOffset, recordBytes);
    if (read.outcome != ReadBytes::Outcome::Read || !StartsWith(read.bytes, {'F', 'I', 'L', 'E'}) ||
        !ApplyFixups(read.bytes))
        return {};
    const std::vector<std::byte>& record = read.bytes;
    std::size_t at = ReadRecord<NtfsFileRecordHeader>(record).firstAttributeOffset.get();
    while (at + sizeof(NtfsAttributeHeader) <= record.size()) {
        const auto attribute = ReadRecord<NtfsAttributeHeader>(record, at);
        const std::uint32_t length = attribute.length.get();
        if (attribute.type.get() == kNtfsAttributeEnd || length < sizeof attribute ||
            length > record.size() - at)
            return {};
        if (attribute.type.get() == kNtfsAttributeVolumeName && attribute.nonResident == 0) {
            if (length < sizeof(NtfsResidentAttribute)) return {};
            const auto resident = ReadRecord<NtfsResidentAttribute>(record, at);
            const std::size_t valueAt = at + resident.valueOffset.get();
            const std::size_t valueLength = resident.valueLength.get();
            if (valueAt > at + length || valueLength > at + length - valueAt) return {};
            std::vector<std::uint16_t> units(valueLength / 2);
            for (std::size_t i = 0; i < units.size(); ++i)
                units[i] = ReadRecord<LeU16>(record, valueAt + 2 * i).get();
            return Utf8FromUtf16(units);
        }
        at += length;
    }
    return {};
}

std::optional<Candidate> ProbeNtfs(const ProbeContext& ctx) {
    const auto boot = ReadRecord<NtfsBootSector>(ctx.sector);
    const std::uint64_t bytesPerSector = boot.bytesPerSector.get();
    const bool sectorSizeOk = IsPowerOfTwoIn(bytesPerSector, 512, 4096);
    const std::uint64_t clusterBytes =
        sectorSizeOk ? ClusterBytes(bytesPerSector, boot.sectorsPerCluster) : 0;
    const std::uint64_t totalSectors = boot.totalSectors.get();
    const std::uint64_t volumeBytes = SatMul(totalSectors, bytesPerSector);
    const std::uint64_t mftOffset = SatMul(boot.mftCluster.get(), clusterBytes);
    const std::uint64_t mirrorOffset = SatMul(boot.mftMirrorCluster.get(), clusterBytes);

    Candidate found;
    found.fileSystem = "NTFS";
    found.Record("boot signature", boot.signature.get() == kBootSignature);
    found.Record("sector size", sectorSizeOk);
    found.Record("cluster size", clusterBytes != 0 && clusterBytes <= kLargestCluster);
    found.Record("total sectors", totalSectors > 0);
    found.Record("MFT inside volume", clusterBytes != 0 && mftOffset < volumeBytes);
    found.Record("MFT mirror inside volume", clusterBytes != 0 && mirrorOffset < volumeBytes);

    // The backup is the sector right after the volume's recorded sectors.
    const std::uint64_t backupDistance = sectorSizeOk && volumeBytes != kNowhere ? volumeBytes : 0;
    const std::uint64_t recordedStart = SatMul(boot.hiddenSectors.get(), bytesPerSector);
    const CheckState mft = PlaceBootSectorCopy(
        ctx, backupDistance,
        [&](std::uint64_t start) { return FileRecordAt(ctx.reader, SatAdd(start, mftOffset)); },
        recordedStart, found);
    found.Record("MFT record", mft);
    found.Record("MFT mirror record", FileRecordAt(ctx.reader, SatAdd(found.start, mirrorOffset)));
    found.Record("hidden sectors", recordedStart == found.start, false);

    found.volumeLength = SatAdd(volumeBytes, bytesPerSector);
    found.length = found.volumeLength;
    if (found.Accepted()) {
        const std::uint64_t recordBytes = MftRecordBytes(clusterBytes, boot.clustersPerMftRecord);
        found.label = VolumeName(
            ctx.reader,
            SatAdd(SatAdd(found.start, mftOffset), SatMul(kNtfsVolumeRecord, recordBytes)),
            recordBytes);
    }
    found.hiddenSectors = boot.hiddenSectors.get();
    found.bytesPerSector = static_cast<std::uint32_t>(bytesPerSector);
    return found;
}

// Four bytes, as the restore has always compared them; the checks do the rest.
constexpr Magic kMagics[] = {{"NTFS", 3}};

}  // namespace

extern const FsProber kNtfsProber{
    .name = "NTFS",
    .magics = kMagics,
    .probeSector = ProbeNtfs,
    .firstMark = FirstMark::BootSector,
    .restore =
        {
            .primaryType = 0x07,
            .logicalType = 0x07,
            .gptType = kBasicDataGuid,
            // Windows writes a logical volume's relative to its EBR.
            .primaryHidden = HiddenSectorsRule::Recorded,
            .logicalHidden = HiddenSectorsRule::Recorded,
            .backup = BackupPlace::AfterVolume,
            .bootCode = {offsetof(NtfsBootSector, bootCode), sizeof NtfsBootSector::bootCode,
                         kWindowsLoaders},
            .length = LengthRule::KeepOwn,
        },
    .usage = MeasureNtfsUsage,
    .look = PartitionLook::Volume,
};

}  // namespace mosswick::finder
