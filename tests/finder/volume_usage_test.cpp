// Free space of unmounted FAT32 and NTFS volumes, against the tools' own counts.
#include "finder/volume_usage.h"
#include "disk/boot_records.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <regex>

#include "tests/support/disk_test_util.h"

namespace mosswick {
namespace {

using finder::MeasureFat32Usage;
using finder::MeasureVolumeUsage;
using finder::VolumeUsage;
using testing::Shell;
using testing::TempDir;

// Reads a volume file with pread.
class FileVolume {
public:
    // The descriptor is negative if the file cannot be opened, and the length is then 0.
    explicit FileVolume(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        length_ = fd_ >= 0 ? static_cast<std::uint64_t>(::lseek(fd_, 0, SEEK_END)) : 0;
    }
    ~FileVolume() {
        if (fd_ >= 0) ::close(fd_);
    }
    ByteReader Reader() const {
        // The lambda captures this, so the FileVolume must outlive every reader it hands out.
        // Reads go straight to the file, so later writes to the file are seen.
        return [this](std::uint64_t offset, std::span<std::byte> buffer) {
            ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
            // The reader returns errno on failure, ENODATA when fewer bytes come back than were
            // asked for, and 0 only when the buffer is filled.
            if (n < 0) return errno;
            return static_cast<std::size_t>(n) == buffer.size() ? 0 : ENODATA;
        };
    }
    std::uint64_t Length() const { return length_; }

private:
    int fd_;
    std::uint64_t length_ = 0;
};

std::uint64_t Number(const std::string& text, const std::string& pattern) {
    std::smatch m;
    // ~0 marks a missing match, a value no tool's count reaches, so any comparison that uses it
    // fails.
    if (!std::regex_search(text, m, std::regex(pattern))) return ~0ull;
    return std::stoull(m[1].str());
}

// Adds a 3,000,000-byte random file and /etc/passwd with the file system's own tool (on FAT, under
// a subdirectory), so the counts include used clusters.
void FillWithFiles(const TempDir& dir, const std::string& volume, bool ntfs) {
    std::string out;
    const std::string data = dir.File("data.bin");
    ASSERT_TRUE(Shell("head -c 3000000 /dev/urandom > " + data));
    if (ntfs) {
        ASSERT_TRUE(Shell("ntfscp -f " + volume + " " + data + " big.bin", &out)) << out;
        ASSERT_TRUE(Shell("ntfscp -f " + volume + " /etc/passwd passwd", &out)) << out;
    } else {
        ASSERT_TRUE(Shell("mcopy -i " + volume + " " + data + " ::big.bin", &out)) << out;
        ASSERT_TRUE(
            Shell("mmd -i " + volume + " ::dir && mcopy -i " + volume + " /etc/passwd ::dir/passwd",
                  &out))
            << out;
    }
}

struct FatCase {
    int sectorsPerCluster;
    // 40960 KiB in 512-byte clusters gives close to 81920 clusters, and 280 MiB in 4 KiB clusters
    // close to 71680, both above 65525.
    int kib;  // FAT32 wants at least 65525 clusters
};
class Fat32Usage : public ::testing::TestWithParam<FatCase> {};

TEST_P(Fat32Usage, MatchesFsckFat) {
    TempDir dir;
    std::string volume = dir.File("fat32.fs");
    std::string out;
    ASSERT_TRUE(Shell("mkfs.fat -F 32 -s " + std::to_string(GetParam().sectorsPerCluster) + " -C " +
                          volume + " " + std::to_string(GetParam().kib),
                      &out))
        << out;
    FillWithFiles(dir, volume, false);
    ASSERT_TRUE(Shell("fsck.fat -n -v " + volume, &out)) << out;
    // fsck.fat -v prints the cluster size and "files, used/total clusters"; these are the
    // reference counts.
    std::uint64_t clusterSize = Number(out, R"((\d+) bytes per cluster)");
    std::uint64_t used = Number(out, R"(files, (\d+)/\d+ clusters)");
    std::uint64_t total = Number(out, R"(files, \d+/(\d+) clusters)");

    FileVolume file(volume);
    VolumeUsage usage;
    ASSERT_EQ(MeasureVolumeUsage(file.Reader(), file.Length(), usage), 0);
    EXPECT_EQ(usage.totalBytes, total * clusterSize);
    // Free space counts whole clusters: total minus used, times the cluster size.
    EXPECT_EQ(usage.freeBytes, (total - used) * clusterSize);

    // FSInfo's free count is only a hint; a wrong one changes nothing.
    std::uint32_t wrong = 12345;
    // Byte 488 of sector 1 is FSInfo's free cluster count. The open FileVolume reads the file
    // afresh, so MeasureFat32Usage sees the changed value.
    testing::WriteBytes(volume, 512 + 488, &wrong, 4);
    VolumeUsage again;
    ASSERT_EQ(MeasureFat32Usage(file.Reader(), file.Length(), again), 0);
    EXPECT_EQ(again.freeBytes, usage.freeBytes);
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, Fat32Usage,
                         ::testing::Values(FatCase{1, 40960}, FatCase{8, 280 * 1024}));

class NtfsUsage : public ::testing::TestWithParam<int> {};  // cluster size

TEST_P(NtfsUsage, MatchesNtfsTools) {
    TempDir dir;
    std::string volume = dir.File("ntfs.fs");
    std::string out;
    ASSERT_TRUE(Shell("truncate -s 24M " + volume + " && mkfs.ntfs -q -F -f -c " +
                          std::to_string(GetParam()) + " " + volume,
                      &out))
        << out;
    FillWithFiles(dir, volume, true);
    ASSERT_TRUE(Shell("ntfscluster -i " + volume, &out)) << out;
    // ntfscluster -i reports the free bytes, and ntfsinfo -m reports the volume size in clusters.
    std::uint64_t freeBytes = Number(out, R"(bytes of free space\s*:\s*(\d+))");
    ASSERT_TRUE(Shell("ntfsinfo -m " + volume, &out)) << out;
    std::uint64_t clusters = Number(out, R"(Volume Size in Clusters:\s*(\d+))");

    FileVolume file(volume);
    VolumeUsage usage;
    ASSERT_EQ(MeasureVolumeUsage(file.Reader(), file.Length(), usage), 0);
    EXPECT_EQ(usage.totalBytes, clusters * std::uint64_t(GetParam()));
    EXPECT_EQ(usage.freeBytes, freeBytes);
    // With 3,000,000 bytes written, free space must sit at least that far below the total.
    EXPECT_LT(usage.freeBytes, usage.totalBytes - 3000000);
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsUsage, ::testing::Values(512, 4096));

TEST(VolumeUsage, OtherOrDamagedVolumesFail) {
    TempDir dir;
    std::string out;
    std::string fat16 = dir.File("fat16.fs"), zeros = dir.File("zeros.fs"),
                ntfs = dir.File("ntfs.fs");
    ASSERT_TRUE(Shell("mkfs.fat -F 16 -C " + fat16 + " 20480", &out)) << out;
    ASSERT_TRUE(Shell("truncate -s 1M " + zeros));
    ASSERT_TRUE(Shell("truncate -s 8M " + ntfs + " && mkfs.ntfs -q -F -f " + ntfs, &out)) << out;
    VolumeUsage usage;
    // 20 << 20 matches the 20480 KiB FAT16 volume. Neither FAT16 nor an all-zero volume is
    // measured; both give EOPNOTSUPP.
    EXPECT_EQ(MeasureVolumeUsage(FileVolume(fat16).Reader(), 20 << 20, usage), EOPNOTSUPP);
    EXPECT_EQ(MeasureVolumeUsage(FileVolume(zeros).Reader(), 1 << 20, usage), EOPNOTSUPP);
    // A length of 100 bytes, shorter than one 512-byte sector, gives EUCLEAN instead of
    // EOPNOTSUPP.
    EXPECT_EQ(MeasureVolumeUsage(FileVolume(zeros).Reader(), 100, usage), EUCLEAN);

    // A volume that claims more sectors than its partition holds.
    FileVolume whole(ntfs);
    // Passing 4 MiB for the 8 MiB volume makes its boot sector claim more sectors than the
    // partition holds.
    EXPECT_EQ(MeasureVolumeUsage(whole.Reader(), 4 << 20, usage), EUCLEAN);
    // $Bitmap's MFT record wiped.
    ASSERT_TRUE(Shell("ntfsinfo -m " + ntfs, &out)) << out;
    const auto boot = ReadRecord<NtfsBootSector>(testing::ReadRange(ntfs, 0, 512).data());
    // The MFT's byte offset is its cluster number times sectorsPerCluster * 512.
    const std::uint64_t mftCluster = boot.mftCluster.get();
    const std::uint64_t clusterSize = std::uint64_t(boot.sectorsPerCluster) * 512;
    std::vector<char> record(1024, 0);
    // Records are taken as 1024 bytes each, so record 6 ($Bitmap's) starts 6 KiB into the MFT.
    // Zeroing it leaves the free space unmeasurable.
    testing::WriteBytes(ntfs, mftCluster * clusterSize + 6 * 1024, record.data(), record.size());
    EXPECT_EQ(MeasureVolumeUsage(whole.Reader(), whole.Length(), usage), EUCLEAN);
}

}  // namespace
}  // namespace mosswick
