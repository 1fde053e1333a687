#include "disk/fat32_format.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>

namespace mosswick {

namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kReservedSectors = 32;
constexpr std::uint32_t kFatCount = 2;
constexpr std::uint32_t kRootCluster = 2;
constexpr std::uint32_t kFsInfoSector = 1;
constexpr std::uint32_t kBackupBootSector = 6;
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

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// Cluster sizes by volume size, as the common formatters choose them.
std::uint32_t SectorsPerCluster(std::uint32_t totalSectors) {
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
    std::uint64_t ClusterOffset(std::uint32_t cluster) const {
        return (std::uint64_t(firstDataSector) + std::uint64_t(cluster - 2) * sectorsPerCluster) *
               kSector;
    }
};

Geometry ComputeGeometry(std::uint32_t totalSectors) {
    Geometry g{};
    g.sectorsPerCluster = SectorsPerCluster(totalSectors);
    // The FAT size that leaves room for every cluster the rest can hold
    // (rounds up, so a few FAT entries may go unused).
    const std::uint64_t afterReserved = totalSectors - kReservedSectors;
    const std::uint64_t perFatSector = (256ULL * g.sectorsPerCluster + kFatCount) / 2;
    g.fatSectors = std::uint32_t((afterReserved + perFatSector - 1) / perFatSector);
    g.firstDataSector = kReservedSectors + kFatCount * g.fatSectors;
    g.clusterCount = totalSectors > g.firstDataSector
                         ? (totalSectors - g.firstDataSector) / g.sectorsPerCluster
                         : 0;
    return g;
}

std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += std::size_t(extra) + 1;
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

bool IsShortNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

using ShortName = std::array<char, 11>;

// The 8.3 name of `name`, and whether a long name must go with it.
ShortName MakeShortName(const std::string& name, std::set<ShortName>& taken, bool& needsLong) {
    const std::size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);

    ShortName exact;
    exact.fill(' ');
    bool plain = !base.empty() && base.size() <= 8 && ext.size() <= 3;
    for (std::size_t i = 0; plain && i < base.size(); ++i)
        plain = IsShortNameChar(base[i]) && (exact[i] = base[i], true);
    for (std::size_t i = 0; plain && i < ext.size(); ++i)
        plain = IsShortNameChar(ext[i]) && (exact[8 + i] = ext[i], true);
    if (plain && taken.insert(exact).second) {
        needsLong = false;
        return exact;
    }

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

std::uint8_t ShortNameChecksum(const ShortName& name) {
    std::uint8_t sum = 0;
    for (char c : name) sum = std::uint8_t(((sum & 1) << 7) + (sum >> 1) + std::uint8_t(c));
    return sum;
}

using DirEntry = std::array<std::uint8_t, 32>;

DirEntry ShortEntry(const ShortName& name, std::uint8_t attributes, std::uint32_t cluster,
                    std::uint32_t size) {
    DirEntry e{};
    std::memcpy(e.data(), name.data(), 11);
    e[11] = attributes;
    Put16(&e[14], kDosTime);
    Put16(&e[16], kDosDate);
    Put16(&e[18], kDosDate);
    Put16(&e[20], std::uint16_t(cluster >> 16));
    Put16(&e[22], kDosTime);
    Put16(&e[24], kDosDate);
    Put16(&e[26], std::uint16_t(cluster));
    Put32(&e[28], size);
    return e;
}

// The long-name entries for `name`, in the order they precede the short one.
std::vector<DirEntry> LongEntries(const std::u16string& name, std::uint8_t checksum) {
    static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    const std::size_t count = (name.size() + 12) / 13;
    std::vector<DirEntry> out;
    for (std::size_t k = count; k >= 1; --k) {
        DirEntry e{};
        e[0] = std::uint8_t(k | (k == count ? 0x40 : 0));
        e[11] = kAttrLongName;
        e[13] = checksum;
        for (int j = 0; j < 13; ++j) {
            const std::size_t at = (k - 1) * 13 + std::size_t(j);
            const char16_t c = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
            Put16(&e[std::size_t(kOffsets[j])], std::uint16_t(c));
        }
        out.push_back(e);
    }
    return out;
}

std::string VolumeLabel11(const std::string& label) {
    std::string out = label.substr(0, 11);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    out.resize(11, ' ');
    return out;
}

Bytes BootSector(const Fat32Params& p, const Geometry& g) {
    Bytes s(kSector, 0);
    s[0] = 0xEB;
    s[1] = 0x58;
    s[2] = 0x90;
    std::memcpy(&s[3], "MOSSWICK", 8);
    Put16(&s[11], kSector);
    s[13] = std::uint8_t(g.sectorsPerCluster);
    Put16(&s[14], kReservedSectors);
    s[16] = kFatCount;
    s[21] = 0xF8;  // fixed disk
    Put16(&s[24], 63);
    Put16(&s[26], 255);
    Put32(&s[28], p.hiddenSectors);
    Put32(&s[32], p.totalSectors);
    Put32(&s[36], g.fatSectors);
    Put32(&s[44], kRootCluster);
    Put16(&s[48], kFsInfoSector);
    Put16(&s[50], kBackupBootSector);
    s[64] = 0x80;
    s[66] = 0x29;
    Put32(&s[67], p.volumeId);
    std::memcpy(&s[71], VolumeLabel11(p.volumeLabel).data(), 11);
    std::memcpy(&s[82], "FAT32   ", 8);
    // Not bootable: halt if a machine ever starts from it.
    s[90] = 0xFA;
    s[91] = 0xF4;
    s[92] = 0xEB;
    s[93] = 0xFD;
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

Bytes FsInfoSector(std::uint32_t freeClusters, std::uint32_t nextFree) {
    Bytes s(kSector, 0);
    Put32(&s[0], 0x41615252);
    Put32(&s[484], 0x61417272);
    Put32(&s[488], freeClusters);
    Put32(&s[492], nextFree);
    Put32(&s[508], 0xAA550000);
    return s;
}

class VolumeWriter {
public:
    VolumeWriter(int fd, std::uint64_t base) : fd_(fd), base_(base) {}

    bool Write(std::uint64_t at, const std::uint8_t* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, off_t(base_ + at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Failed(n < 0 ? errno : EIO);
            done += std::size_t(n);
        }
        return true;
    }
    bool Write(std::uint64_t at, const Bytes& data) { return Write(at, data.data(), data.size()); }

    // Zeroes a range: a hole where the file system can punch one, else zeros.
    bool Zero(std::uint64_t at, std::uint64_t size) {
        if (size == 0) return true;
        if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(base_ + at),
                        off_t(size)) == 0)
            return true;
        static const Bytes zeros(64 * 1024, 0);
        for (std::uint64_t done = 0; done < size;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(zeros.size(), size - done));
            if (!Write(at + done, zeros.data(), n)) return false;
            done += n;
        }
        return true;
    }

    int error = 0;

private:
    bool Failed(int code) {
        error = code;
        return false;
    }
    int fd_;
    std::uint64_t base_;
};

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
    Bytes root(std::size_t(clusterBytes) * rootClusters, 0);
    std::size_t at = 0;
    auto append = [&](const DirEntry& e) {
        std::memcpy(&root[at], e.data(), e.size());
        at += e.size();
    };
    ShortName label;
    const std::string label11 = VolumeLabel11(p.volumeLabel);
    std::copy(label11.begin(), label11.end(), label.begin());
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

bool FormatFat32(const std::string& path, std::uint64_t offset, const Fat32Params& params,
                 std::string& error) {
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
    std::vector<PlannedFile> files;
    std::size_t rootEntries = 1;  // the volume label
    for (const auto& file : params.files) {
        PlannedFile f;
        bool needsLong = false;
        f.shortName = MakeShortName(file.name, taken, needsLong);
        if (needsLong)
            f.longEntries = LongEntries(Utf16(file.name), ShortNameChecksum(f.shortName));
        f.contents = &file.contents;
        f.clusters =
            std::uint32_t((file.contents.size() + g.ClusterBytes() - 1) / g.ClusterBytes());
        rootEntries += f.longEntries.size() + 1;
        files.push_back(std::move(f));
    }
    const std::uint32_t rootClusters =
        std::uint32_t((rootEntries * 32 + g.ClusterBytes() - 1) / g.ClusterBytes());
    std::uint64_t nextCluster = kRootCluster + rootClusters;
    for (auto& f : files) {
        if (f.clusters == 0) continue;
        f.firstCluster = std::uint32_t(std::min<std::uint64_t>(nextCluster, kMaxClusters));
        nextCluster += f.clusters;
    }
    const std::uint64_t usedClusters = nextCluster - 2;
    if (usedClusters > g.clusterCount) {
        error = "the files do not fit into the volume";
        return false;
    }

    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    VolumeWriter out(fd, offset);

    // Boot region: boot sector, FSInfo, and their backups at sector 6.
    const Bytes boot = BootSector(params, g);
    const Bytes fsInfo =
        FsInfoSector(g.clusterCount - std::uint32_t(usedClusters), std::uint32_t(nextCluster));
    bool ok = out.Zero(0, std::uint64_t(kReservedSectors) * kSector) && out.Write(0, boot) &&
              out.Write(kFsInfoSector * kSector, fsInfo) &&
              out.Write(kBackupBootSector * kSector, boot) &&
              out.Write((kBackupBootSector + kFsInfoSector) * kSector, fsInfo);

    // Both FATs: the used entries, and zeros (holes) for the rest.
    const std::vector<std::uint32_t> used = UsedFat(rootClusters, files);
    Bytes usedBytes(used.size() * 4);
    for (std::size_t i = 0; i < used.size(); ++i) Put32(&usedBytes[i * 4], used[i]);
    const std::uint64_t fatBytes = std::uint64_t(g.fatSectors) * kSector;
    for (std::uint32_t n = 0; ok && n < kFatCount; ++n) {
        const std::uint64_t at = (kReservedSectors + std::uint64_t(n) * g.fatSectors) * kSector;
        ok = out.Zero(at, fatBytes) && out.Write(at, usedBytes);
    }

    // The root folder and the files' data.
    if (ok)
        ok = out.Write(g.ClusterOffset(kRootCluster),
                       RootFolder(params, files, g.ClusterBytes(), rootClusters));
    for (const auto& f : files) {
        if (!ok || f.clusters == 0) continue;
        const std::uint64_t at = g.ClusterOffset(f.firstCluster);
        const std::uint64_t span = std::uint64_t(f.clusters) * g.ClusterBytes();
        ok = out.Zero(at, span) &&
             out.Write(at, reinterpret_cast<const std::uint8_t*>(f.contents->data()),
                       f.contents->size());
    }
    if (ok && ::fsync(fd) != 0) ok = (out.error = errno, false);
    ::close(fd);
    if (!ok) {
        error = path + ": " + std::strerror(out.error ? out.error : EIO);
        return false;
    }
    return true;
}

}  // namespace mosswick
