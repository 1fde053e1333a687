// A backup boot sector or superblock is evidence of its volume, never the
// volume's start: not at the place of the copy, not after the first sector
// was zeroed, not when it is all that is left of a volume before the gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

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

// The copies of a boot sector first; ext's superblock copy names its group.
const Copy kCopies[] = {
    {"Fat32AtSector6", {Fs::Fat32, 40 * kMiB, "COPY", 2048}, "FAT32", 6 * kSector},
    {"NtfsAtItsEnd", {Fs::Ntfs, 16 * kMiB, "Copy", 2048}, "NTFS", 16 * kMiB - kSector},
    {"ExfatBackupRegion", {Fs::Exfat, 16 * kMiB, "Copy", 0}, "exFAT", 12 * kSector},
    // VerifyPlace looks for a superblock 1024 bytes after the place.
    {"Ext4Group1", {Fs::Ext4Blocks1k, 20 * kMiB, "copy", 0}, "ext4", kExt1kGroup1 - 1024},
};
constexpr std::size_t kBootSectorCopies = 3;

INSTANTIATE_TEST_SUITE_P(Finder, CopyIsNoStart, ::testing::ValuesIn(kCopies),
                         [](const ::testing::TestParamInfo<Copy>& row) {
                             return std::string(row.param.name);
                         });

// Reads only the sectors named; everything else is a bad area (EIO).
class OnlySectors : public SectorReader {
public:
    OnlySectors(SectorReader& inner, std::vector<std::uint64_t> readable)
        : inner_(inner), readable_(std::move(readable)) {}
    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        for (std::uint64_t sector : readable_)
            if (offset == sector && buffer.size() == kSector)
                return inner_.ReadAt(offset, buffer, done);
        return EIO;
    }
    std::uint64_t Size() const override { return inner_.Size(); }

private:
    SectorReader& inner_;
    std::vector<std::uint64_t> readable_;
};

// Where a bad area hides the structures that tell a copy from its original
// (the FAT, the MFT) and the volume records no start of its own, the same
// boot sector before the copy still makes it the copy.
class CopyBehindItsOriginal : public ::testing::TestWithParam<Copy> {};

TEST_P(CopyBehindItsOriginal, TellsWhenTheStructuresCannot) {
    const Copy& copy = GetParam();
    VolumeRecipe recipe = copy.recipe;
    recipe.hiddenSectors = 0;
    OneVolume disk;
    std::string why;
    if (!Build(disk, recipe, 2048, 2048, why)) {
        if (why.starts_with("missing")) GTEST_SKIP() << why;
        FAIL() << why;
    }
    FileReader file(disk.image);
    const std::uint64_t copyAt = disk.start + copy.place;
    OnlySectors reader(file, {disk.start, copyAt});

    EXPECT_FALSE(VerifyPlace(reader, disk.gap, copyAt).volume.has_value());
    EXPECT_TRUE(
        HasBackupFinding(VerifyPlace(reader, disk.gap, copyAt), copy.fileSystem, disk.start));
}

INSTANTIATE_TEST_SUITE_P(Finder, CopyBehindItsOriginal,
                         ::testing::ValuesIn(kCopies, kCopies + kBootSectorCopies),
                         [](const ::testing::TestParamInfo<Copy>& row) {
                             return std::string(row.param.name);
                         });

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
