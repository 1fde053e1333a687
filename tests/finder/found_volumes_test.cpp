// Volumes made by the real tools, found by the search wherever they start in
// a gap, through their boot sector or, with that zeroed, through a backup.
#include <gtest/gtest.h>

#include <optional>

#include "file_reader.h"
#include "finder/backup_lookup.h"
#include "finder/gap_search.h"
#include "test_images.h"

namespace mosswick::finder::testing {
namespace {

// One row for FoundAtItsStart: the recipe handed to Build, the volume's start and the gap's start
// (both in sectors, as Build takes them), and what the search must report back: the file system's
// name and the partition type byte for each slot.
struct Made {
    const char* name;
    VolumeRecipe recipe;
    std::uint64_t startSector;
    std::uint64_t gapStartSector;
    const char* fileSystem;
    std::uint8_t primaryType, logicalType;
    // gtest prints the row by its name alone in test names and failure messages, not as raw bytes.
    friend void PrintTo(const Made& made, std::ostream* os) { *os << made.name; }
};

class FoundAtItsStart : public ::testing::TestWithParam<Made> {};

TEST_P(FoundAtItsStart, OneCandidateWithTheVolumesOwnRecords) {
    const Made& made = GetParam();
    OneVolume disk;
    std::string why;
    // Build reports through why; a reason starting with "missing" means a tool to make the volume
    // is absent, so the test is skipped, while any other reason is a real failure.
    if (!Build(disk, made.recipe, made.startSector, made.gapStartSector, why)) {
        if (why.starts_with("missing")) GTEST_SKIP() << why;
        FAIL() << why;
    }

    FileReader reader(disk.image);
    const SearchResult result = SearchGap(reader, disk.gap);

    EXPECT_EQ(result.end, SearchEnd::Finished);
    // ASSERT rather than EXPECT so that candidates[0] below is never read from an empty list;
    // Describe lists what was found when the count is wrong.
    ASSERT_EQ(result.candidates.size(), 1u) << Describe(result.candidates);
    const Candidate& found = result.candidates[0];
    EXPECT_EQ(found.start, disk.start);
    // Length and volumeLength both equal the recipe's size, and lengthFrom says the number came
    // from the file system's own records, not from the gap.
    EXPECT_EQ(found.length, made.recipe.bytes);
    EXPECT_EQ(found.volumeLength, made.recipe.bytes);
    EXPECT_EQ(found.lengthFrom, LengthFrom::FileSystem);
    EXPECT_EQ(found.fileSystem, made.fileSystem);
    EXPECT_EQ(found.label, made.recipe.label);
    EXPECT_EQ(found.foundBy, FoundBy::BootSector);
    // A candidate found through its own boot sector carries no backup offset, so firstSectorCopy
    // stays empty.
    EXPECT_EQ(found.firstSectorCopy, std::nullopt);
    EXPECT_TRUE(found.fits);
    EXPECT_EQ(found.hiddenSectors, made.recipe.hiddenSectors);
    // The expected type can differ by slot: the FAT32 rows want 0x0C as primary and 0x0B as
    // logical, and every other row wants one value for both.
    EXPECT_EQ(found.PartitionType(Slot::Primary), made.primaryType);
    EXPECT_EQ(found.PartitionType(Slot::Logical), made.logicalType);
    EXPECT_TRUE(found.Accepted());
}

// Rows mix the volume's start and the gap's start: Fat32At2111 puts the volume 63 sectors into a
// gap starting at 2048, and Ext3 puts it 100 sectors in. The lambda makes each row's name the
// test's suffix, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Finder, FoundAtItsStart,
    ::testing::Values(
        Made{"Fat32AtTrack1", {Fs::Fat32, 40 * kMiB, "MOSSFAT", 63}, 63, 0, "FAT32", 0x0C, 0x0B},
        Made{
            "Fat32At2111", {Fs::Fat32, 40 * kMiB, "BEHIND", 2111}, 2111, 2048, "FAT32", 0x0C, 0x0B},
        Made{"NtfsAt100", {Fs::Ntfs, 16 * kMiB, "NtfsLabel", 100}, 100, 0, "NTFS", 0x07, 0x07},
        Made{"Ntfs4kSectors",
             {Fs::Ntfs4kSectors, 16 * kMiB, "Vier", 0},
             2048,
             2048,
             "NTFS",
             0x07,
             0x07},
        Made{"NtfsLargeClusters",
             {Fs::NtfsLargeClusters, 64 * kMiB, "Big", 0},
             4096,
             2048,
             "NTFS",
             0x07,
             0x07},
        Made{"ExfatAt2111", {Fs::Exfat, 16 * kMiB, "ExLabel", 0}, 2111, 2048, "exFAT", 0x07, 0x07},
        Made{"Ext2", {Fs::Ext2, 20 * kMiB, "plain", 0}, 2048, 0, "ext2", 0x83, 0x83},
        Made{"Ext3", {Fs::Ext3, 20 * kMiB, "journal", 0}, 4196, 4096, "ext3", 0x83, 0x83},
        Made{"Ext4Blocks1k",
             {Fs::Ext4Blocks1k, 20 * kMiB, "small", 0},
             2111,
             63,
             "ext4",
             0x83,
             0x83},
        Made{"Ext4Blocks4k",
             {Fs::Ext4Blocks4k, 40 * kMiB, "big", 0},
             2048,
             2048,
             "ext4",
             0x83,
             0x83},
        Made{"SwapAt2048", {Fs::Swap, 20 * kMiB, "swapped", 0}, 2048, 2048, "swap", 0x82, 0x82},
        // Its signature is 64 KiB in, where no other page size puts it.
        Made{"Swap64kPagesAt2111",
             {Fs::Swap64kPages, 20 * kMiB, "bigpages", 0},
             2111,
             63,
             "swap",
             0x82,
             0x82}),
    [](const ::testing::TestParamInfo<Made>& row) { return std::string(row.param.name); });

// One row for FoundThroughBackup: which bytes of the volume are zeroed to hide its primary record,
// where the backup that must find it lies, and whether that backup is reported as a copy of the
// first sector.
struct Lost {
    const char* name;
    VolumeRecipe recipe;
    std::uint64_t zeroFrom, zeroLength;  // bytes into the volume
    std::uint64_t backupAt;              // bytes into the volume: the copy that finds it
    bool copyOfFirstSector;
    friend void PrintTo(const Lost& lost, std::ostream* os) { *os << lost.name; }
};

class FoundThroughBackup : public ::testing::TestWithParam<Lost> {};

TEST_P(FoundThroughBackup, StartComesFromTheBackupNeverFromItsPlace) {
    const Lost& lost = GetParam();
    OneVolume disk;
    std::string why;
    // Every row puts its volume at sector 2048, in a gap that also starts at 2048.
    if (!Build(disk, lost.recipe, 2048, 2048, why)) {
        if (why.starts_with("missing")) GTEST_SKIP() << why;
        FAIL() << why;
    }
    // Zeroing happens in the image file itself, after Build; the Fat32 row clears bytes 0 to 511,
    // and the ext rows clear the 1024 bytes from offset 1024.
    ZeroBytes(disk.image, disk.start + lost.zeroFrom, lost.zeroLength);

    FileReader reader(disk.image);
    const SearchResult result = SearchGap(reader, disk.gap);

    ASSERT_EQ(result.candidates.size(), 1u) << Describe(result.candidates);
    const Candidate& found = result.candidates[0];
    EXPECT_EQ(found.start, disk.start);
    EXPECT_EQ(found.length, lost.recipe.bytes);
    EXPECT_EQ(found.foundBy, FoundBy::Backup);
    // foundAt is the backup's absolute byte offset: for the Fat32 row, disk.start + 3072.
    EXPECT_EQ(found.foundAt, disk.start + lost.backupAt);
    EXPECT_EQ(found.label, lost.recipe.label);
    // Only the FAT32, NTFS and exFAT rows expect firstSectorCopy; the ext rows find the volume
    // through a group-1 copy and expect it empty.
    if (lost.copyOfFirstSector)
        EXPECT_EQ(found.firstSectorCopy, disk.start + lost.backupAt);
    else
        EXPECT_EQ(found.firstSectorCopy, std::nullopt);

    // A restore at the volume's start finds the same backup without the
    // search, reading on from the start only as far as the backup.
    reader.bytesRead = 0;
    // FindByBackup starts at the volume's own start instead of searching the gap, and must agree
    // with the search on every field compared below.
    const BackupLookup lookup = FindByBackup(reader, disk.gap, disk.start);
    ASSERT_TRUE(lookup.volume.has_value());
    EXPECT_EQ(lookup.volume->start, disk.start);
    EXPECT_EQ(lookup.volume->foundAt, found.foundAt);
    EXPECT_EQ(lookup.volume->firstSectorCopy, found.firstSectorCopy);
    EXPECT_EQ(lookup.volume->length, found.length);
    // The reads may cover the bytes up to the backup plus two chunks; for the Ntfs row, whose
    // backup is 512 bytes before the volume's end, that is almost 16 MiB plus two chunks.
    EXPECT_LE(reader.bytesRead, lost.backupAt + 2 * kDefaultChunkBytes);
}

// With 1 KiB blocks an ext volume's first data block is 1, so group 1 starts one block later than
// the blocks-per-group count.
constexpr std::uint64_t kExt1kGroup1 = (kExtBlocksPerGroup + 1) * 1024;  // block 2049
// With 4 KiB blocks the first data block is 0, so group 1 starts exactly at the blocks-per-group
// count.
constexpr std::uint64_t kExt4kGroup1 = kExtBlocksPerGroup * 4096;        // block 2048

INSTANTIATE_TEST_SUITE_P(
    Finder, FoundThroughBackup,
    ::testing::Values(
        Lost{"Fat32", {Fs::Fat32, 40 * kMiB, "ERASED", 2048}, 0, 512, 6 * 512, true},
        Lost{"Ntfs", {Fs::Ntfs, 16 * kMiB, "Erased", 2048}, 0, 512, 16 * kMiB - 512, true},
        Lost{"Ntfs4kSectors",
             {Fs::Ntfs4kSectors, 16 * kMiB, "Erased", 0},
             0,
             4096,
             16 * kMiB - 4096,
             true},
        Lost{"Exfat", {Fs::Exfat, 16 * kMiB, "Erased", 0}, 0, 512, 12 * 512, true},
        Lost{"Ext4Blocks1k",
             {Fs::Ext4Blocks1k, 20 * kMiB, "lost", 0},
             1024,
             1024,
             kExt1kGroup1,
             false},
        Lost{"Ext4Blocks4k",
             {Fs::Ext4Blocks4k, 40 * kMiB, "lost", 0},
             1024,
             1024,
             kExt4kGroup1,
             false}),
    [](const ::testing::TestParamInfo<Lost>& row) { return std::string(row.param.name); });

// A volume that starts in the gap but runs past its end is still listed (the
// user may want to know), marked as not fitting; one that starts before the
// gap is not listed for it.
TEST(FoundVolumes, FitsOnlyWhenTheWholeVolumeLiesInTheGap) {
    OneVolume disk;
    std::string why;
    if (!Build(disk, {Fs::Fat32, 40 * kMiB, "LONG", 2048}, 2048, 2048, why)) {
        if (why.starts_with("missing")) GTEST_SKIP() << why;
        FAIL() << why;
    }
    FileReader reader(disk.image);

    // The gap ends 20 MiB into the 40 MiB volume: the volume still starts in it and is listed, but
    // does not fit.
    const SearchResult shortGap = SearchGap(reader, {disk.gap.start, disk.start + 20 * kMiB});
    ASSERT_EQ(shortGap.candidates.size(), 1u) << Describe(shortGap.candidates);
    EXPECT_FALSE(shortGap.candidates[0].fits);

    // A gap ending exactly at the volume's last byte holds it, so fits is true.
    const SearchResult exact = SearchGap(reader, {disk.gap.start, disk.start + 40 * kMiB});
    ASSERT_EQ(exact.candidates.size(), 1u) << Describe(exact.candidates);
    EXPECT_TRUE(exact.candidates[0].fits);

    // Starting the gap one sector after the volume's start leaves the volume starting before it,
    // so nothing is listed, though most of the volume lies inside.
    const SearchResult later = SearchGap(reader, {disk.start + kSector, disk.gap.end});
    EXPECT_TRUE(later.candidates.empty()) << Describe(later.candidates);
}

}  // namespace
}  // namespace mosswick::finder::testing
