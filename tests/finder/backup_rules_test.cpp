// A backup boot sector or superblock is evidence of its volume, never the
// volume's start: not at the place of the copy, not after the first sector
// was zeroed, not when it is all that is left of a volume before the gap.
#include <gtest/gtest.h>

#include <algorithm>

#include "file_reader.h"
#include "finder/gap_search.h"
#include "finder/place_verifier.h"
#include "test_images.h"

namespace mosswick::finder::testing {
namespace {

bool HasBackupFinding(const PlaceVerdict& verdict, const std::string& fileSystem,
                      std::uint64_t start) {
    return std::any_of(verdict.findings.begin(), verdict.findings.end(), [&](const Candidate& c) {
        return c.fileSystem == fileSystem && c.foundBy == FoundBy::Backup && c.start == start &&
               c.Accepted();
    });
}

struct Copy {
    const char* name;
    VolumeRecipe recipe;
    const char* fileSystem;
    std::uint64_t place;  // bytes into the volume of the place the restore would look at
    friend void PrintTo(const Copy& copy, std::ostream* os) { *os << copy.name; }
};

class CopyIsNoStart : public ::testing::TestWithParam<Copy> {};

TEST_P(CopyIsNoStart, TheCopyPointsBackAtTheVolumeAndIsNotOffered) {
    const Copy& copy = GetParam();
    OneVolume disk;
    std::string why;
    if (!Build(disk, copy.recipe, 2048, 2048, why)) {
        if (why.starts_with("missing")) GTEST_SKIP() << why;
        FAIL() << why;
    }
    FileReader reader(disk.image);

    const PlaceVerdict atStart = VerifyPlace(reader, disk.gap, disk.start);
    ASSERT_TRUE(atStart.volume.has_value());
    EXPECT_EQ(atStart.volume->start, disk.start);

    const PlaceVerdict atCopy = VerifyPlace(reader, disk.gap, disk.start + copy.place);
    EXPECT_FALSE(atCopy.volume.has_value());
    EXPECT_TRUE(HasBackupFinding(atCopy, copy.fileSystem, disk.start)) << atCopy.findings.size();
}

constexpr std::uint64_t kExt1kGroup1 = (kExtBlocksPerGroup + 1) * 1024;

INSTANTIATE_TEST_SUITE_P(
    Finder, CopyIsNoStart,
    ::testing::Values(
        Copy{"Fat32AtSector6", {Fs::Fat32, 40 * kMiB, "COPY", 2048}, "FAT32", 6 * kSector},
        Copy{"NtfsAtItsEnd", {Fs::Ntfs, 16 * kMiB, "Copy", 2048}, "NTFS", 16 * kMiB - kSector},
        Copy{"ExfatBackupRegion", {Fs::Exfat, 16 * kMiB, "Copy", 0}, "exFAT", 12 * kSector},
        // VerifyPlace looks for a superblock 1024 bytes after the place.
        Copy{"Ext4Group1", {Fs::Ext4Blocks1k, 20 * kMiB, "copy", 0}, "ext4", kExt1kGroup1 - 1024}),
    [](const ::testing::TestParamInfo<Copy>& row) { return std::string(row.param.name); });

// The erase zeroes a volume's first sector; looking at the same gap again
// must not give a FAT32 partition 6 sectors late.
TEST(BackupRules, ErasedFat32IsNeverFoundSixSectorsLate) {
    OneVolume disk;
    std::string why;
    if (!Build(disk, {Fs::Fat32, 40 * kMiB, "ERASED", 2048}, 2048, 2048, why)) {
        if (why.starts_with("missing")) GTEST_SKIP() << why;
        FAIL() << why;
    }
    ZeroBytes(disk.image, disk.start, kSector);
    FileReader reader(disk.image);

    for (std::uint64_t sector = 0; sector < 10; ++sector) {
        const PlaceVerdict verdict = VerifyPlace(reader, disk.gap, disk.start + sector * kSector);
        EXPECT_FALSE(verdict.volume.has_value()) << "sector " << sector;
    }
    EXPECT_TRUE(HasBackupFinding(VerifyPlace(reader, disk.gap, disk.start + 6 * kSector), "FAT32",
                                 disk.start));

    const SearchResult result = SearchGap(reader, disk.gap);
    ASSERT_EQ(result.candidates.size(), 1u) << Describe(result.candidates);
    EXPECT_EQ(result.candidates[0].start, disk.start);
    EXPECT_EQ(result.candidates[0].foundBy, FoundBy::Backup);
}

// An NTFS partition of exactly its recorded sectors leaves its backup boot
// sector as the first sector of the gap behind it. That gap holds no volume.
TEST(BackupRules, NtfsBackupAtTheNextGapsStartIsNotOfferedForIt) {
    OneVolume disk;
    std::string why;
    if (!Build(disk, {Fs::Ntfs, 16 * kMiB, "Before", 2048}, 2048, 2048, why)) {
        if (why.starts_with("missing")) GTEST_SKIP() << why;
        FAIL() << why;
    }
    const ByteRange nextGap{disk.start + 16 * kMiB - kSector, disk.gap.end};
    FileReader reader(disk.image);

    for (std::uint64_t sector = 0; sector < 10; ++sector)
        EXPECT_FALSE(VerifyPlace(reader, nextGap, nextGap.start + sector * kSector).volume)
            << "sector " << sector;
    EXPECT_TRUE(HasBackupFinding(VerifyPlace(reader, nextGap, nextGap.start), "NTFS", disk.start));

    const SearchResult result = SearchGap(reader, nextGap);
    EXPECT_TRUE(result.candidates.empty()) << Describe(result.candidates);
}

}  // namespace
}  // namespace mosswick::finder::testing
