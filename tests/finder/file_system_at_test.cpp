// Which file system a partition holds, named from its first 8 KiB alone, and
// the facts that come with the name.
#include <gtest/gtest.h>

#include <optional>

#include "fault_readers.h"
#include "file_reader.h"
#include "finder/file_system_at.h"
#include "finder/prober.h"
#include "test_images.h"

namespace mosswick::finder::testing {
namespace {

// One file system to build, with the display name, start and primary type byte that FileSystemAt
// must report for it.
struct Named {
    const char* name;
    VolumeRecipe recipe;
    const char* displayName;
    std::uint8_t primaryType;
    friend void PrintTo(const Named& named, std::ostream* os) { *os << named.name; }
};

class NamedByItsFirstBytes : public ::testing::TestWithParam<Named> {};

TEST_P(NamedByItsFirstBytes, OneShortReadGivesTheNameAndTheFacts) {
    const Named& named = GetParam();
    OneVolume disk;
    std::string why;
    if (!Build(disk, named.recipe, 2048, 2048, why)) {
        if (why.starts_with("missing")) GTEST_SKIP() << why;
        FAIL() << why;
    }
    FileReader reader(disk.image);

    // The range passed is the volume's whole extent, yet at most kFileSystemAtBytes may be read to
    // name it.
    const std::optional<Candidate> found =
        FileSystemAt(reader, {disk.start, disk.start + named.recipe.bytes});

    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->DisplayName(), named.displayName);
    EXPECT_EQ(found->start, disk.start);
    EXPECT_EQ(found->PartitionType(Slot::Primary), named.primaryType);
    EXPECT_LE(reader.bytesRead, kFileSystemAtBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Finder, NamedByItsFirstBytes,
    ::testing::Values(
        Named{"Fat32", {Fs::Fat32, 40 * kMiB, "NAMED", 2048}, " FAT32", 0x0C},
        Named{"Ntfs", {Fs::Ntfs, 16 * kMiB, "Named", 2048}, " NTFS", 0x07},
        Named{"Ntfs4kSectors", {Fs::Ntfs4kSectors, 16 * kMiB, "Vier", 0}, " NTFS", 0x07},
        Named{"Exfat", {Fs::Exfat, 16 * kMiB, "Named", 0}, " exFAT", 0x07},
        Named{"Ext2", {Fs::Ext2, 20 * kMiB, "named", 0}, " ext2", 0x83},
        Named{"Ext3", {Fs::Ext3, 20 * kMiB, "named", 0}, " ext3", 0x83},
        Named{"Ext4", {Fs::Ext4Blocks4k, 40 * kMiB, "named", 0}, " ext4", 0x83},
        Named{"Swap", {Fs::Swap, 20 * kMiB, "named", 0}, " swap", 0x82}),
    [](const ::testing::TestParamInfo<Named>& row) { return std::string(row.param.name); });

struct Unnamed {
    const char* name;
    VolumeRecipe recipe;
    // Counted from the built volume's start, so 6 * kSector lands on the FAT32 backup boot sector.
    std::uint64_t from;    // bytes into the volume where the partition starts
    std::uint64_t length;  // of the partition
    friend void PrintTo(const Unnamed& unnamed, std::ostream* os) { *os << unnamed.name; }
};

class NotNamed : public ::testing::TestWithParam<Unnamed> {};

TEST_P(NotNamed, NothingIsNamedAndNoMoreIsRead) {
    const Unnamed& c = GetParam();
    OneVolume disk;
    std::string why;
    if (!Build(disk, c.recipe, 2048, 2048, why)) {
        if (why.starts_with("missing")) GTEST_SKIP() << why;
        FAIL() << why;
    }
    FileReader reader(disk.image);
    int readError = 0;

    const std::optional<Candidate> found =
        FileSystemAt(reader, {disk.start + c.from, disk.start + c.from + c.length}, &readError);

    // The message reads found->fileSystem, and gtest evaluates it only when the check fails, that
    // is, only when found holds a value.
    EXPECT_FALSE(found.has_value()) << found->fileSystem;
    // No read fails in these cases, so the absence of a name must come from the bytes themselves.
    EXPECT_EQ(readError, 0);
    // A partition shorter than kFileSystemAtBytes, like the 4096-byte one, must not be read past
    // its end.
    EXPECT_LE(reader.bytesRead, std::min(kFileSystemAtBytes, c.length));
}

INSTANTIATE_TEST_SUITE_P(
    Finder, NotNamed,
    ::testing::Values(
        // A backup is never where a volume starts.
        Unnamed{"Fat32Backup", {Fs::Fat32, 40 * kMiB, "COPY", 2048}, 6 * kSector, 32 * kMiB},
        // Its first FAT would lie past the partition's end.
        Unnamed{"Fat32InAPartitionOfFourKiB", {Fs::Fat32, 40 * kMiB, "SHORT", 2048}, 0, 4096},
        Unnamed{"NothingThere", {Fs::Fat32, 40 * kMiB, "EMPTY", 2048}, 20 * kMiB, 8 * kMiB},
        // Its signature ends a 64 KiB page, past the bytes read.
        Unnamed{"SwapOf64kPages", {Fs::Swap64kPages, 20 * kMiB, "big", 0}, 0, 20 * kMiB}),
    [](const ::testing::TestParamInfo<Unnamed>& row) { return std::string(row.param.name); });

TEST(FileSystemAt, AReadThatFailsNamesNothingAndSaysWhy) {
    OneVolume disk;
    std::string why;
    if (!Build(disk, {Fs::Ntfs, 16 * kMiB, "Unread", 2048}, 2048, 2048, why)) {
        if (why.starts_with("missing")) GTEST_SKIP() << why;
        FAIL() << why;
    }
    FileReader file(disk.image);
    FaultyReader reader(file);
    // The bad sector lies 4096 bytes into the volume, inside the first kFileSystemAtBytes. The one
    // read that covers it therefore fails with FaultyReader's default EIO.
    reader.badStart = disk.start + 4096;
    reader.badEnd = reader.badStart + kSector;
    int readError = 0;

    EXPECT_FALSE(FileSystemAt(reader, {disk.start, disk.start + 16 * kMiB}, &readError));
    EXPECT_EQ(readError, EIO);
    // Exactly one read is allowed: the failure is reported as it is, with no retry and no smaller
    // reads.
    EXPECT_EQ(reader.reads, 1);
}

}  // namespace
}  // namespace mosswick::finder::testing
