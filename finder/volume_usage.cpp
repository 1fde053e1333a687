/*
 * Measures an unmounted FAT32 or NTFS volume's cluster area and free space from its own records,
 * starting from the boot sector at byte 0. FAT32 derives its geometry from the BPB, then streams
 * the first FAT in chunks and counts zero entries. NTFS derives its geometry, reads MFT record 6,
 * applies its fixups, finds the unnamed data attribute, gathers $Bitmap from it (resident value or
 * decoded runs) and counts clear bits. Results are 0, errno values from the reader, EUCLEAN for
 * contradictory fields, or EOPNOTSUPP when the boot sector belongs to another file system.
 */
#include "finder/volume_usage.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "disk/boot_records.h"
#include "disk/le_fields.h"
#include "finder/prober.h"

namespace mosswick::finder {

namespace {

// Reused buffer size, so a large FAT or bitmap run is streamed rather than read in one call.
constexpr std::size_t kChunk = 1 << 20;  // bytes read at a time from a FAT or bitmap

// Zero is excluded explicitly, since 0 & (0 - 1) is also 0.
bool PowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

int ReadBootSector(const ByteReader& read, std::uint64_t length, std::vector<std::byte>& sector) {
    // Too short to hold a boot sector counts as contradictory records, not as another file system.
    if (length < 512) return EUCLEAN;
    sector.assign(512, std::byte{0});
    return read(0, sector);
}

bool IsNtfs(std::span<const std::byte> s) {
    return std::memcmp(ReadRecord<NtfsBootSector>(s).oemId, "NTFS    ", 8) == 0;
}

bool IsFat32(std::span<const std::byte> s) {
    // FAT32 by its BPB: no 16-bit FAT size and no fixed root directory.
    const auto boot = ReadRecord<Fat32BootSector>(s);
    return boot.bpb.fatSize16.get() == 0 && boot.fatSize32.get() != 0 &&
           boot.bpb.rootEntryCount.get() == 0 && boot.bpb.bytesPerSector.get() != 0;
}

}  // namespace

int MeasureFat32Usage(const ByteReader& read, std::uint64_t length, VolumeUsage& out) {
    std::vector<std::byte> boot;
    int rc = ReadBootSector(read, length, boot);
    if (rc != 0) return rc;
    if (!IsFat32(boot)) return EOPNOTSUPP;
    const auto fat = ReadRecord<Fat32BootSector>(boot);
    const std::uint64_t bytesPerSector = fat.bpb.bytesPerSector.get();
    const std::uint64_t sectorsPerCluster = fat.bpb.sectorsPerCluster;
    const std::uint64_t reserved = fat.bpb.reservedSectors.get();
    const std::uint64_t fats = fat.bpb.numFats;
    // A nonzero 16-bit count wins; otherwise the 32-bit field holds the sector count.
    const std::uint64_t totalSectors =
        fat.bpb.totalSectors16.get() ? fat.bpb.totalSectors16.get() : fat.bpb.totalSectors32.get();
    const std::uint64_t fatSectors = fat.fatSize32.get();
    // The cluster size must be a nonzero power of two, as it divides the data sectors below.
    if (!PowerOfTwo(bytesPerSector) || bytesPerSector < 512 || bytesPerSector > 4096 ||
        !PowerOfTwo(sectorsPerCluster) || reserved == 0 || fats == 0)
        return EUCLEAN;
    // Example: 32 reserved sectors and 2 FATs of 1000 sectors each put the data area at sector
    // 2032.
    const std::uint64_t metadata = reserved + fats * fatSectors;
    // The volume needs a data area and must fit within `length`.
    if (totalSectors <= metadata || totalSectors * bytesPerSector > length) return EUCLEAN;
    // Sectors that do not fill a whole cluster are dropped: 12032 total sectors less 2032, at 8
    // per cluster, give 1250 clusters.
    const std::uint64_t clusters = (totalSectors - metadata) / sectorsPerCluster;
    // Entries 0 and 1 are reserved; cluster n has entry n + 1... up to clusters + 1.
    const std::uint64_t entries = clusters + 2;
    // The FAT must hold an entry for every cluster, and the count may not exceed 0x0FFFFFF5.
    if (entries * 4 > fatSectors * bytesPerSector || clusters > 0x0FFFFFF5) return EUCLEAN;

    // Only the first FAT, right after the reserved sectors, is read; later copies are not
    // compared.
    const std::uint64_t fatStart = reserved * bytesPerSector;
    std::uint64_t freeClusters = 0;
    std::vector<std::byte> chunk;
    // Only entries*4 bytes are read, so slack past the last cluster's entry is never counted as
    // free.
    for (std::uint64_t done = 0; done < entries * 4;) {
        std::uint64_t n = std::min<std::uint64_t>(kChunk, entries * 4 - done);
        chunk.resize(n);
        rc = read(fatStart + done, chunk);
        if (rc != 0) return rc;
        for (std::uint64_t at = 0; at < n; at += 4) {
            std::uint64_t index = (done + at) / 4;
            // The top four bits of an entry are masked off; the index, taken across chunks, skips
            // reserved entries 0 and 1.
            if (index >= 2 && (Le32(chunk, at) & 0x0FFFFFFF) == 0) ++freeClusters;
        }
        done += n;
    }
    const std::uint64_t clusterSize = bytesPerSector * sectorsPerCluster;
    // The total covers clusters only, not reserved sectors or FATs, so it is below `length`.
    out.totalBytes = clusters * clusterSize;
    out.freeBytes = freeClusters * clusterSize;
    return 0;
}

namespace {

// mftOffset is a byte offset from the volume's start; recordSize is one MFT record's bytes.
struct NtfsGeometry {
    std::uint64_t clusterSize = 0;
    std::uint64_t clusters = 0;
    std::uint64_t mftOffset = 0;
    std::uint64_t recordSize = 0;
    std::uint64_t bytesPerSector = 0;
};

int ReadNtfsGeometry(std::span<const std::byte> sector, std::uint64_t length, NtfsGeometry& g) {
    const auto boot = ReadRecord<NtfsBootSector>(sector);
    g.bytesPerSector = boot.bytesPerSector.get();
    const unsigned spc = boot.sectorsPerCluster;
    // Values above 128 give the sectors per cluster as a negative power of two.
    std::uint64_t sectorsPerCluster = spc <= 128 ? spc : (spc >= 244 ? 1ull << (256 - spc) : 0);
    if (!PowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 256 || g.bytesPerSector > 4096 ||
        !PowerOfTwo(sectorsPerCluster))
        return EUCLEAN;
    g.clusterSize = g.bytesPerSector * sectorsPerCluster;
    if (g.clusterSize > (1u << 21)) return EUCLEAN;
    const std::uint64_t totalSectors = boot.totalSectors.get();
    // Dividing `length` instead of multiplying totalSectors keeps the comparison from overflowing.
    if (totalSectors > length / g.bytesPerSector) return EUCLEAN;
    g.clusters = totalSectors / sectorsPerCluster;
    const std::uint64_t mftCluster = boot.mftCluster.get();
    // The MFT must start inside the volume's clusters.
    if (mftCluster >= g.clusters) return EUCLEAN;
    g.mftOffset = mftCluster * g.clusterSize;
    const auto perRecord = static_cast<std::int8_t>(boot.clustersPerMftRecord);
    // A negative byte -n means 2^n-byte records, whatever the cluster size: 0xF6 is -10, so 1024
    // bytes. A positive byte counts whole clusters.
    if (perRecord < 0) {
        if (perRecord < -31) return EUCLEAN;
        g.recordSize = 1ull << -perRecord;
    } else {
        g.recordSize = std::uint64_t(perRecord) * g.clusterSize;
    }
    if (g.recordSize < 512 || g.recordSize > 65536 || !PowerOfTwo(g.recordSize)) return EUCLEAN;
    return 0;
}

// Puts back the last two bytes of every stride that the update sequence
// array saved, after checking them against the sequence number.
int ApplyFixups(std::span<std::byte> record, std::uint64_t bytesPerSector) {
    const auto header = ReadRecord<NtfsFileRecordHeader>(record);
    const std::size_t usaOffset = header.updateSequenceOffset.get();
    const std::size_t usaCount = header.updateSequenceCount.get();
    // Example: 4096-byte sectors still use 512-byte strides; 256-byte sectors use 256.
    const std::size_t stride = std::min<std::size_t>(512, bytesPerSector);
    // The array must fit in the record, and each of the usaCount - 1 strides must end within it.
    if (usaCount < 1 || usaOffset + 2 * usaCount > record.size() ||
        (usaCount - 1) * stride > record.size())
        return EUCLEAN;
    const std::uint16_t usn = Le16(record, usaOffset);
    for (std::size_t i = 1; i < usaCount; ++i) {
        // With 512-byte strides, the checked bytes are 510-511, 1022-1023, and so on.
        std::size_t end = i * stride - 2;
        if (Le16(record, end) != usn) return EUCLEAN;
        record[end] = record[usaOffset + 2 * i];
        record[end + 1] = record[usaOffset + 2 * i + 1];
    }
    return 0;
}

struct Run {
    std::uint64_t cluster = 0;  // meaningless when sparse
    std::uint64_t count = 0;
    bool sparse = false;
};

// Each header byte's low nibble gives the length field's size and its high nibble the offset
// field's. Offsets are signed deltas from the previous run's cluster; an offset size of 0 marks a
// sparse run that leaves the running cluster unchanged.
int DecodeRunList(std::span<const std::byte> runs, std::uint64_t clusters, std::vector<Run>& out) {
    std::int64_t lcn = 0;
    std::size_t at = 0;
    while (at < runs.size()) {
        unsigned header = std::to_integer<unsigned>(runs[at++]);
        // A zero header ends the list; running out of bytes without one falls through to EUCLEAN.
        if (header == 0) return 0;
        unsigned lengthSize = header & 0x0F, offsetSize = header >> 4;
        if (lengthSize == 0 || lengthSize > 8 || offsetSize > 8 ||
            at + lengthSize + offsetSize > runs.size())
            return EUCLEAN;
        std::uint64_t count = 0;
        for (unsigned i = 0; i < lengthSize; ++i)
            count |= std::uint64_t(std::to_integer<std::uint8_t>(runs[at + i])) << (8 * i);
        at += lengthSize;
        Run run;
        run.count = count;
        if (offsetSize == 0) {
            run.sparse = true;
        } else {
            std::uint64_t delta = 0;
            for (unsigned i = 0; i < offsetSize; ++i)
                delta |= std::uint64_t(std::to_integer<std::uint8_t>(runs[at + i])) << (8 * i);
            // Sign-extends a delta narrower than 8 bytes: a single byte 0xFF becomes -1, one
            // cluster back.
            if (offsetSize < 8 && (delta >> (8 * offsetSize - 1)) & 1)
                delta |= ~0ull << (8 * offsetSize);
            at += offsetSize;
            if (__builtin_add_overflow(lcn, static_cast<std::int64_t>(delta), &lcn)) return EUCLEAN;
            // Every run must start and end inside the volume's clusters.
            if (lcn < 0 || static_cast<std::uint64_t>(lcn) >= clusters ||
                count > clusters - static_cast<std::uint64_t>(lcn))
                return EUCLEAN;
            run.cluster = static_cast<std::uint64_t>(lcn);
        }
        if (out.size() > 65536) return EUCLEAN;
        out.push_back(run);
    }
    return EUCLEAN;  // no terminator
}

// Counts clear bits among the first `bits` bits of `data`, from bit `first`.
std::uint64_t CountClear(std::span<const std::byte> data, std::uint64_t bits) {
    std::uint64_t clear = 0, i = 0;
    // Whole bytes are counted by popcount, then leftover bits from the low end. Example: 10 bits
    // over 0x0F, 0x02 give 4 clear, plus bit 8 clear and bit 9 set: 5.
    for (; i + 8 <= bits; i += 8)
        clear +=
            8 - static_cast<std::uint64_t>(std::popcount(std::to_integer<unsigned>(data[i / 8])));
    for (; i < bits; ++i)
        if (!((std::to_integer<unsigned>(data[i / 8]) >> (i % 8)) & 1)) ++clear;
    return clear;
}

}  // namespace

int MeasureNtfsUsage(const ByteReader& read, std::uint64_t length, VolumeUsage& out) {
    std::vector<std::byte> boot;
    int rc = ReadBootSector(read, length, boot);
    if (rc != 0) return rc;
    if (!IsNtfs(boot)) return EOPNOTSUPP;
    NtfsGeometry g;
    rc = ReadNtfsGeometry(boot, length, g);
    if (rc != 0) return rc;

    // MFT record 6 is $Bitmap; it lies in the MFT's first extent on every
    // volume mkntfs or Windows formats.
    std::vector<std::byte> record(g.recordSize);
    std::uint64_t where = g.mftOffset + 6 * g.recordSize;
    // The record must lie inside the volume before it is read.
    if (where + g.recordSize > length) return EUCLEAN;
    rc = read(where, record);
    if (rc != 0) return rc;
    const auto fileRecord = ReadRecord<NtfsFileRecordHeader>(record);
    if (std::memcmp(fileRecord.magic, "FILE", 4) != 0) return EUCLEAN;
    // Fixups must be applied before attributes are parsed, since every stride's last two bytes
    // still hold the sequence number.
    rc = ApplyFixups(record, g.bytesPerSector);
    if (rc != 0) return rc;

    std::size_t at = fileRecord.firstAttributeOffset.get();
    // One bit per cluster, rounded up: 1001 clusters need 126 bytes.
    const std::uint64_t bitmapBytes = (g.clusters + 7) / 8;
    std::vector<std::byte> bitmap;
    bool found = false;
    while (!found && at + sizeof(NtfsAttributeHeader) <= record.size()) {
        const auto header = ReadRecord<NtfsAttributeHeader>(record, at);
        const std::uint32_t type = header.type.get();
        const std::uint32_t size = header.length.get();
        // The end marker stops the walk; without a data attribute before it, the result is
        // EUCLEAN.
        if (type == kNtfsAttributeEnd) break;
        if (size < sizeof(NtfsAttributeHeader) || at + size > record.size()) return EUCLEAN;
        auto attr = std::span<const std::byte>(record).subspan(at, size);
        if (type == kNtfsAttributeData && header.nameLength == 0) {
            found = true;
            if (header.nonResident == 0) {
                if (size < sizeof(NtfsResidentAttribute)) return EUCLEAN;
                const auto resident = ReadRecord<NtfsResidentAttribute>(attr);
                const std::uint32_t valueLength = resident.valueLength.get();
                const std::uint16_t valueOffset = resident.valueOffset.get();
                // The value must lie inside the attribute and cover every cluster.
                if (std::uint64_t(valueOffset) + valueLength > size || valueLength < bitmapBytes)
                    return EUCLEAN;
                bitmap.assign(attr.begin() + valueOffset, attr.begin() + valueOffset + valueLength);
            } else {
                if (size < sizeof(NtfsNonResidentAttribute)) return EUCLEAN;
                const auto attribute = ReadRecord<NtfsNonResidentAttribute>(attr);
                const std::uint16_t runsOffset = attribute.runListOffset.get();
                const std::uint64_t dataSize = attribute.dataSize.get();
                if (runsOffset >= size || dataSize < bitmapBytes) return EUCLEAN;
                std::vector<Run> runs;
                rc = DecodeRunList(attr.subspan(runsOffset), g.clusters, runs);
                if (rc != 0) return rc;
                // Only the bytes that cover the volume's clusters are needed.
                bitmap.reserve(bitmapBytes);
                for (const Run& run : runs) {
                    // Each run adds at most what is still missing, so runs past the bitmap's
                    // needed bytes are never read.
                    if (bitmap.size() >= bitmapBytes) break;
                    std::uint64_t want = std::min<std::uint64_t>(run.count * g.clusterSize,
                                                                 bitmapBytes - bitmap.size());
                    std::size_t base = bitmap.size();
                    bitmap.resize(base + want);
                    // resize has already zero-filled this span.
                    if (run.sparse) continue;  // sparse runs read as zeros
                    for (std::uint64_t done = 0; done < want;) {
                        std::uint64_t n = std::min<std::uint64_t>(kChunk, want - done);
                        rc = read(run.cluster * g.clusterSize + done,
                                  std::span<std::byte>(bitmap).subspan(base + done, n));
                        if (rc != 0) return rc;
                        done += n;
                    }
                }
                // Runs that end before every cluster is covered leave the bitmap short.
                if (bitmap.size() < bitmapBytes) return EUCLEAN;
            }
        }
        at += size;
    }
    if (!found) return EUCLEAN;
    out.totalBytes = g.clusters * g.clusterSize;
    // Only the first g.clusters bits are counted, so padding bits in the last byte are ignored.
    out.freeBytes = CountClear(bitmap, g.clusters) * g.clusterSize;
    return 0;
}

int MeasureVolumeUsage(const ByteReader& read, std::uint64_t length, VolumeUsage& out) {
    // Probers are tried in FsProbers order, skipping those without a usage reader. The first
    // answer other than EOPNOTSUPP is returned, errors included, so no later reader is tried after
    // one fails.
    for (const FsProber* prober : FsProbers()) {
        if (prober->usage == nullptr) continue;
        if (const int rc = prober->usage(read, length, out); rc != EOPNOTSUPP) return rc;
    }
    return EOPNOTSUPP;
}

}  // namespace mosswick::finder
