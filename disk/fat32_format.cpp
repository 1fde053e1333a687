/*
 * Lays a FAT32 file system, with a volume label and a flat root folder of files, onto a volume
 * through a VolumeSink. LayFat32 checks the size, derives the geometry (cluster size, FAT size,
 * first data sector), gives each file an 8.3 name with long-name entries where needed, and places
 * the root folder at cluster 2 with the files packed after it in the order given. It then writes
 * the reserved region, both FATs, the root folder and the file data. VolumeWriter keeps the first
 * sink error; after a failure the remaining writes are skipped and the error comes back as
 * strerror text.
 */
#include "disk/fat32_format.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>

#include "disk/boot_records.h"
#include "disk/le_fields.h"

namespace mosswick {

namespace {

constexpr std::uint32_t kSector = 512;
// The reserved region holds the boot sector at 0, FSInfo at 1 and their copies at 6 and 7;
// LayFat32 zeroes all 32 sectors before writing them.
constexpr std::uint32_t kReservedSectors = 32;
constexpr std::uint32_t kFatCount = 2;
constexpr std::uint32_t kRootCluster = 2;
constexpr std::uint32_t kFsInfoSector = 1;
constexpr std::uint32_t kBackupBootSector = 6;
// LayFat32 refuses any geometry whose cluster count falls outside this range; kMaxClusters also
// caps each file's first cluster.
constexpr std::uint32_t kMinClusters = 65'525;
constexpr std::uint32_t kMaxClusters = 0x0FFFFFF5;
constexpr std::uint32_t kEndOfChain = 0x0FFFFFFF;
constexpr std::uint8_t kAttrVolumeId = 0x08;
constexpr std::uint8_t kAttrArchive = 0x20;
constexpr std::uint8_t kAttrLongName = 0x0F;
// Every entry carries the same time stamp, so an image is the same byte for
// byte whenever it is made: 2024-05-01 12:00:00.
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (5 << 5) | 1;
constexpr std::uint16_t kDosTime = 12 << 11;

using Bytes = std::vector<std::uint8_t>;

// A short (8.3) directory entry.
struct FatDirEntry {
    // The static_asserts below pin each field's offset, so copying the struct byte for byte gives
    // the 32-byte on-disk entry.
    char name[11];
    std::uint8_t attributes;
    std::uint8_t reserved;
    std::uint8_t createTimeTenth;
    LeU16 createTime;
    LeU16 createDate;
    LeU16 accessDate;
    LeU16 firstClusterHigh;
    LeU16 writeTime;
    LeU16 writeDate;
    LeU16 firstClusterLow;
    LeU32 fileSize;
};
static_assert(sizeof(FatDirEntry) == 32);
static_assert(offsetof(FatDirEntry, attributes) == 11);
static_assert(offsetof(FatDirEntry, createTime) == 14);
static_assert(offsetof(FatDirEntry, firstClusterHigh) == 20);
static_assert(offsetof(FatDirEntry, writeTime) == 22);
static_assert(offsetof(FatDirEntry, firstClusterLow) == 26);
static_assert(offsetof(FatDirEntry, fileSize) == 28);

// One piece (13 UTF-16 units) of a long name, stored before its short entry.
struct FatLongNameEntry {
    std::uint8_t order;  // 1-based; 0x40 marks the last piece
    // name1, name2 and name3 hold 5 + 6 + 2 = 13 units, the size of one piece.
    LeU16 name1[5];
    std::uint8_t attributes;  // kAttrLongName
    std::uint8_t type;
    std::uint8_t checksum;  // of the short name
    LeU16 name2[6];
    LeU16 firstClusterLow;  // 0
    LeU16 name3[2];
};
static_assert(sizeof(FatLongNameEntry) == 32);
static_assert(offsetof(FatLongNameEntry, name1) == 1);
static_assert(offsetof(FatLongNameEntry, attributes) == 11);
static_assert(offsetof(FatLongNameEntry, checksum) == 13);
static_assert(offsetof(FatLongNameEntry, name2) == 14);
static_assert(offsetof(FatLongNameEntry, name3) == 28);

// Copies the record's raw bytes into the vector form that VolumeWriter::Write takes.
template <typename Record>
Bytes BytesOf(const Record& record) {
    Bytes bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// Cluster sizes by volume size, as the common formatters choose them.
std::uint32_t SectorsPerCluster(std::uint32_t totalSectors) {
    // The thresholds count 512-byte sectors: a volume of 1,000,000 sectors (about 488 MiB) gets 8
    // sectors, that is 4 KiB clusters.
    if (totalSectors <= 532'480) return 1;      // up to 260 MiB
    if (totalSectors <= 16'777'216) return 8;   // up to 8 GiB
    if (totalSectors <= 33'554'432) return 16;  // up to 16 GiB
    if (totalSectors <= 67'108'864) return 32;  // up to 32 GiB
    return 64;
}

struct Geometry {
    std::uint32_t sectorsPerCluster;
    std::uint32_t fatSectors;
    std::uint32_t firstDataSector;
    std::uint32_t clusterCount;
    std::uint32_t ClusterBytes() const { return sectorsPerCluster * kSector; }
    // Data clusters are numbered from 2, so cluster 2 starts at firstDataSector: with
    // firstDataSector 1984 and 8 sectors per cluster, cluster 5 lies at (1984 + 24) * 512 =
    // 1,028,096.
    std::uint64_t ClusterOffset(std::uint32_t cluster) const {
        return (std::uint64_t(firstDataSector) + std::uint64_t(cluster - 2) * sectorsPerCluster) *
               kSector;
    }
};

// Needs totalSectors above kReservedSectors, which LayFat32 checks first; otherwise the
// subtraction below would wrap.
Geometry ComputeGeometry(std::uint32_t totalSectors) {
    Geometry g{};
    g.sectorsPerCluster = SectorsPerCluster(totalSectors);
    // The FAT size that leaves room for every cluster the rest can hold
    // (rounds up, so a few FAT entries may go unused).
    const std::uint64_t afterReserved = totalSectors - kReservedSectors;
    // Divisor per FAT sector: with 8 sectors per cluster it is (2048 + 2) / 2 = 1025, so 1,000,000
    // sectors give ceil(999,968 / 1025) = 976 FAT sectors, data from sector 32 + 1952 = 1984 and
    // (1,000,000 - 1984) / 8 = 124,752 clusters. Those 976 sectors hold 124,928 four-byte entries,
    // enough for the 124,754 needed.
    const std::uint64_t perFatSector = (256ULL * g.sectorsPerCluster + kFatCount) / 2;
    g.fatSectors = std::uint32_t((afterReserved + perFatSector - 1) / perFatSector);
    g.firstDataSector = kReservedSectors + kFatCount * g.fatSectors;
    // A FAT region that leaves no data sectors gives 0 clusters, which LayFat32 then rejects.
    g.clusterCount = totalSectors > g.firstDataSector
                         ? (totalSectors - g.firstDataSector) / g.sectorsPerCluster
                         : 0;
    return g;
}

// The sequence length is judged from the lead byte; "é" (0xC3 0xA9) gives 0x03 from the lead byte,
// then (0x03 << 6) | 0x29 = 0xE9. Code points from 0x10000 up become a surrogate pair, high part
// first.
std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        std::uint32_t cp = extra == 0 ? c : c & (0x3Fu >> extra);
        for (std::size_t k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        i += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// Only upper-case letters, digits and the listed punctuation are allowed, so a lower-case name
// such as "readme.txt" never takes the plain path.
bool IsShortNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

using ShortName = std::array<char, 11>;

// The 8.3 name of `name`, and whether a long name must go with it.
ShortName MakeShortName(const std::string& name, std::set<ShortName>& taken, bool& needsLong) {
    // Splits at the last dot: "a.b.c" gives base "a.b" and extension "c".
    const std::size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);

    ShortName exact;
    exact.fill(' ');
    // The name is used as it stands only when it already fits 8.3 with allowed characters; each
    // test in the loops below also copies the character into place.
    bool plain = !base.empty() && base.size() <= 8 && ext.size() <= 3;
    for (std::size_t i = 0; plain && i < base.size(); ++i)
        plain = IsShortNameChar(base[i]) && (exact[i] = base[i], true);
    for (std::size_t i = 0; plain && i < ext.size(); ++i)
        plain = IsShortNameChar(ext[i]) && (exact[8 + i] = ext[i], true);
    // A plain name that an earlier file already took falls through to the generated "~n" form with
    // a long name.
    if (plain && taken.insert(exact).second) {
        needsLong = false;
        return exact;
    }

    // Drops spaces and dots, upper-cases ASCII letters and turns any other character (each byte of
    // a multi-byte UTF-8 character too) into '_', keeping at most `max` characters.
    auto squeeze = [](const std::string& s, std::size_t max) {
        std::string out;
        for (char c : s) {
            if (out.size() == max) break;
            if (c == ' ' || c == '.') continue;
            const char up = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
            out.push_back(IsShortNameChar(up) ? up : '_');
        }
        return out;
    };
    const std::string basis = squeeze(base, 6);
    const std::string extension = squeeze(ext, 3);
    needsLong = true;
    // Tries ~1, ~2, ... until a name is free, cutting the stem so stem and tail fit 8:
    // "readme.txt" gives "README~1" + "TXT", and at n = 10 the stem is "READM~10".
    for (int n = 1;; ++n) {
        const std::string tail = "~" + std::to_string(n);
        const std::string stem = basis.substr(0, 8 - std::min<std::size_t>(8, tail.size())) + tail;
        ShortName candidate;
        candidate.fill(' ');
        std::copy(stem.begin(), stem.end(), candidate.begin());
        std::copy(extension.begin(), extension.end(), candidate.begin() + 8);
        if (taken.insert(candidate).second) return candidate;
    }
}

// Rotates the sum right by one bit and adds each of the 11 name bytes; every long-name entry
// stores the result, which ties it to its short entry.
std::uint8_t ShortNameChecksum(const ShortName& name) {
    std::uint8_t sum = 0;
    for (char c : name) sum = std::uint8_t(((sum & 1) << 7) + (sum >> 1) + std::uint8_t(c));
    return sum;
}

using DirEntry = std::array<std::uint8_t, 32>;

// The static_assert rejects at compile time any record that is not exactly one 32-byte entry.
template <typename Record>
DirEntry AsDirEntry(const Record& record) {
    static_assert(sizeof(Record) == sizeof(DirEntry));
    DirEntry e{};
    std::memcpy(e.data(), &record, sizeof record);
    return e;
}

// The cluster is split into 16-bit halves: cluster 0x12345 stores 0x0001 high and 0x2345 low.
// Every entry gets the same fixed time stamps.
DirEntry ShortEntry(const ShortName& name, std::uint8_t attributes, std::uint32_t cluster,
                    std::uint32_t size) {
    FatDirEntry e{};
    std::memcpy(e.name, name.data(), sizeof e.name);
    e.attributes = attributes;
    e.createTime.set(kDosTime);
    e.createDate.set(kDosDate);
    e.accessDate.set(kDosDate);
    e.firstClusterHigh.set(static_cast<std::uint16_t>(cluster >> 16));
    e.writeTime.set(kDosTime);
    e.writeDate.set(kDosDate);
    e.firstClusterLow.set(static_cast<std::uint16_t>(cluster & 0xFFFF));
    e.fileSize.set(size);
    return AsDirEntry(e);
}

// The long-name entries for `name`, in the order they precede the short one.
std::vector<DirEntry> LongEntries(const std::u16string& name, std::uint8_t checksum) {
    // count = ceil(units / 13): 20 units take 2 pieces. The loop runs from the highest piece down,
    // so the piece flagged 0x40 comes first; an empty name gives no entries.
    const std::size_t count = (name.size() + 12) / 13;
    std::vector<DirEntry> out;
    for (std::size_t k = count; k >= 1; --k) {
        FatLongNameEntry e{};
        e.order = static_cast<std::uint8_t>(k | (k == count ? 0x40 : 0));
        e.attributes = kAttrLongName;
        e.checksum = checksum;
        // Unit j of this piece: the name, one terminating 0, then 0xFFFF.
        auto unit = [&](std::size_t j) -> std::uint16_t {
            // For a 15-unit name, piece 2 holds units 13 and 14, then 0 at 15, then 0xFFFF through
            // 25; a name filling its last piece exactly gets no terminating 0.
            const std::size_t at = (k - 1) * 13 + j;
            return at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
        };
        for (std::size_t j = 0; j < 5; ++j) e.name1[j].set(unit(j));
        for (std::size_t j = 0; j < 6; ++j) e.name2[j].set(unit(5 + j));
        for (std::size_t j = 0; j < 2; ++j) e.name3[j].set(unit(11 + j));
        out.push_back(AsDirEntry(e));
    }
    return out;
}

// Keeps the first 11 bytes, upper-cases ASCII letters only, and pads with spaces to exactly 11.
std::string VolumeLabel11(const std::string& label) {
    std::string out = label.substr(0, 11);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    out.resize(11, ' ');
    return out;
}

// Sector 0 and the copy at sector 6 both receive these bytes; the FAT size comes from the geometry
// and the hidden and total sector counts from the parameters.
Bytes BootSector(const Fat32Params& p, const Geometry& g) {
    Fat32BootSector s{};
    const std::uint8_t jump[] = {0xEB, 0x58, 0x90};
    std::memcpy(s.bpb.jumpBoot, jump, sizeof jump);
    std::memcpy(s.bpb.oemName, "MOSSWICK", sizeof s.bpb.oemName);
    s.bpb.bytesPerSector.set(kSector);
    s.bpb.sectorsPerCluster = static_cast<std::uint8_t>(g.sectorsPerCluster);
    s.bpb.reservedSectors.set(kReservedSectors);
    s.bpb.numFats = kFatCount;
    s.bpb.media = 0xF8;  // fixed disk
    s.bpb.sectorsPerTrack.set(63);
    s.bpb.numHeads.set(255);
    s.bpb.hiddenSectors.set(p.hiddenSectors);
    s.bpb.totalSectors32.set(p.totalSectors);
    s.fatSize32.set(g.fatSectors);
    s.rootCluster.set(kRootCluster);
    s.fsInfoSector.set(kFsInfoSector);
    s.backupBootSector.set(kBackupBootSector);
    s.driveNumber = 0x80;
    s.bootSignature = 0x29;
    s.volumeId.set(p.volumeId);
    std::memcpy(s.volumeLabel, VolumeLabel11(p.volumeLabel).data(), sizeof s.volumeLabel);
    std::memcpy(s.fileSystemType, "FAT32   ", sizeof s.fileSystemType);
    // Not bootable: halt if a machine ever starts from it.
    const std::uint8_t halt[] = {0xFA, 0xF4, 0xEB, 0xFD};
    std::memcpy(s.bootCode, halt, sizeof halt);
    s.signature.set(kBootSignature);
    return BytesOf(s);
}

// LayFat32 passes the clusters left after the root folder and files, and the first cluster after
// the last file as the next-free hint.
Bytes FsInfoSector(std::uint32_t freeClusters, std::uint32_t nextFree) {
    Fat32FsInfo s{};
    s.leadSignature.set(kFsInfoLeadSignature);
    s.structSignature.set(kFsInfoStructSignature);
    s.freeCount.set(freeClusters);
    s.nextFree.set(nextFree);
    s.trailSignature.set(kFsInfoTrailSignature);
    return BytesOf(s);
}

// Keeps the first error of a run of writes to the sink.
class VolumeWriter {
public:
    explicit VolumeWriter(VolumeSink& sink) : sink_(sink) {}

    // The sink returns 0 on success and an error code otherwise; a zero-length Zero succeeds
    // without calling the sink. Calls after a failure still reach the sink, but only the first
    // code is kept.
    bool Write(std::uint64_t at, std::span<const std::uint8_t> data) {
        return Done(sink_.Write(at, std::as_bytes(data)));
    }
    bool Zero(std::uint64_t at, std::uint64_t size) {
        return size == 0 || Done(sink_.Zero(at, size));
    }

    int error = 0;

private:
    bool Done(int rc) {
        if (rc != 0 && error == 0) error = rc;
        return rc == 0;
    }
    VolumeSink& sink_;
};

// `contents` points into the caller's Fat32Params, which stays alive for the whole LayFat32 call.
struct PlannedFile {
    ShortName shortName;
    std::vector<DirEntry> longEntries;
    const std::string* contents = nullptr;
    std::uint32_t firstCluster = 0;  // 0 for an empty file
    std::uint32_t clusters = 0;
};

// The root folder's bytes: the volume label, then each file's long-name
// entries and its short entry.
Bytes RootFolder(const Fat32Params& p, const std::vector<PlannedFile>& files,
                 std::uint32_t clusterBytes, std::uint32_t rootClusters) {
    // The buffer is whole clusters, zero-filled, so the entry after the last one written is all
    // zero. rootClusters is computed from the same entry count, so appending never passes the end.
    Bytes root(std::size_t(clusterBytes) * rootClusters, 0);
    std::size_t at = 0;
    auto append = [&](const DirEntry& e) {
        std::memcpy(&root[at], e.data(), e.size());
        at += e.size();
    };
    ShortName label;
    const std::string label11 = VolumeLabel11(p.volumeLabel);
    std::copy(label11.begin(), label11.end(), label.begin());
    // The label entry comes first, with cluster 0 and size 0.
    append(ShortEntry(label, kAttrVolumeId, 0, 0));
    for (const auto& f : files) {
        for (const auto& e : f.longEntries) append(e);
        append(ShortEntry(f.shortName, kAttrArchive, f.firstCluster,
                          std::uint32_t(f.contents->size())));
    }
    return root;
}

// The used part of the FAT: entries 0 and 1, the root folder's chain and
// each file's chain. Everything after it is free (zero).
std::vector<std::uint32_t> UsedFat(std::uint32_t rootClusters,
                                   const std::vector<PlannedFile>& files) {
    // The vector index is the cluster number, which holds only because chains are appended in
    // cluster order: root from 2, then each nonempty file at its assigned start. Example: a
    // 1-cluster root and a 3-cluster file at 3 give [2] = end, [3] = 4, [4] = 5, [5] = end.
    std::vector<std::uint32_t> fat = {0x0FFFFFF8, kEndOfChain};
    auto chain = [&](std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i)
            fat.push_back(i + 1 < count ? first + i + 1 : kEndOfChain);
    };
    chain(kRootCluster, rootClusters);
    for (const auto& f : files) chain(f.firstCluster, f.clusters);
    return fat;
}

}  // namespace

bool LayFat32(const Fat32Params& params, VolumeSink& sink, std::string& error) {
    // This floor only keeps ComputeGeometry's subtraction from wrapping; the cluster-count check
    // below is the real limit.
    if (params.totalSectors < kReservedSectors + 16) {
        error = "the volume is too small for FAT32";
        return false;
    }
    const Geometry g = ComputeGeometry(params.totalSectors);
    if (g.clusterCount < kMinClusters || g.clusterCount > kMaxClusters) {
        error = "a volume of " + std::to_string(params.totalSectors) + " sectors would have " +
                std::to_string(g.clusterCount) + " clusters; FAT32 needs 65525 to 268435445";
        return false;
    }

    // The root folder comes first, then the files one after another.
    std::set<ShortName> taken;
    // `taken` spans every file, so short names are unique across the root folder and a repeated
    // name gets a "~n" form.
    std::vector<PlannedFile> files;
    std::size_t rootEntries = 1;  // the volume label
    for (const auto& file : params.files) {
        PlannedFile f;
        bool needsLong = false;
        f.shortName = MakeShortName(file.name, taken, needsLong);
        if (needsLong)
            f.longEntries = LongEntries(Utf16(file.name), ShortNameChecksum(f.shortName));
        f.contents = &file.contents;
        // Rounds up to whole clusters; an empty file takes none and keeps first cluster 0.
        f.clusters =
            std::uint32_t((file.contents.size() + g.ClusterBytes() - 1) / g.ClusterBytes());
        rootEntries += f.longEntries.size() + 1;
        files.push_back(std::move(f));
    }
    // Example: the label plus three files with one long entry each make 7 entries, 224 bytes,
    // which is 1 cluster of 4096 bytes.
    const std::uint32_t rootClusters =
        std::uint32_t((rootEntries * 32 + g.ClusterBytes() - 1) / g.ClusterBytes());
    std::uint64_t nextCluster = kRootCluster + rootClusters;
    for (auto& f : files) {
        if (f.clusters == 0) continue;
        // nextCluster is 64-bit, so large totals cannot wrap before the fit check; the cap keeps
        // the stored start within FAT32's range.
        f.firstCluster = std::uint32_t(std::min<std::uint64_t>(nextCluster, kMaxClusters));
        nextCluster += f.clusters;
    }
    // Counts from cluster 2: the root folder's clusters plus every file's.
    const std::uint64_t usedClusters = nextCluster - 2;
    if (usedClusters > g.clusterCount) {
        error = "the files do not fit into the volume";
        return false;
    }

    VolumeWriter out(sink);

    // Boot region: boot sector, FSInfo, and their backups at sector 6.
    const Bytes boot = BootSector(params, g);
    const Bytes fsInfo =
        FsInfoSector(g.clusterCount - std::uint32_t(usedClusters), std::uint32_t(nextCluster));
    // Zeroing first leaves the reserved sectors that are not written here all zero; the && chain
    // stops at the first failed write.
    bool ok = out.Zero(0, std::uint64_t(kReservedSectors) * kSector) && out.Write(0, boot) &&
              out.Write(kFsInfoSector * kSector, fsInfo) &&
              out.Write(kBackupBootSector * kSector, boot) &&
              out.Write((kBackupBootSector + kFsInfoSector) * kSector, fsInfo);

    // Both FATs: the used entries, and zeros (holes) for the rest.
    const std::vector<std::uint32_t> used = UsedFat(rootClusters, files);
    Bytes usedBytes(used.size() * 4);
    for (std::size_t i = 0; i < used.size(); ++i) StoreLe(&usedBytes[i * 4], used[i]);
    const std::uint64_t fatBytes = std::uint64_t(g.fatSectors) * kSector;
    // Both FATs get identical contents; FAT n starts at reserved + n * fatSectors, and each is
    // zeroed before its used entries are written.
    for (std::uint32_t n = 0; ok && n < kFatCount; ++n) {
        const std::uint64_t at = (kReservedSectors + std::uint64_t(n) * g.fatSectors) * kSector;
        ok = out.Zero(at, fatBytes) && out.Write(at, usedBytes);
    }

    // The root folder and the files' data.
    if (ok)
        ok = out.Write(g.ClusterOffset(kRootCluster),
                       RootFolder(params, files, g.ClusterBytes(), rootClusters));
    // Zeroing each file's clusters first leaves the tail of its last cluster zero past the file's
    // size; after a failure the remaining files are skipped.
    for (const auto& f : files) {
        if (!ok || f.clusters == 0) continue;
        const std::uint64_t at = g.ClusterOffset(f.firstCluster);
        const std::uint64_t span = std::uint64_t(f.clusters) * g.ClusterBytes();
        ok = out.Zero(at, span) &&
             out.Write(at, std::span(reinterpret_cast<const std::uint8_t*>(f.contents->data()),
                                     f.contents->size()));
    }
    if (!ok) {
        // The kept code comes from the first failing sink call; EIO stands in if none was kept.
        error = std::strerror(out.error ? out.error : EIO);
        return false;
    }
    return true;
}

}  // namespace mosswick
