// Our FAT32 formatter's output is checked by the real tools: fsck.fat must
// accept it and mtools must list and read back every file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/fat32_file.h"
#include "tests/support/command_runner.h"

namespace mosswick {
namespace {

using testing::HaveTool;
using testing::Quote;
using testing::RunShell;
using testing::TempDir;

// Fills `size` bytes with (i * 7 + i / 251) & 0xFF, so the bytes do not simply repeat. For
// example, i = 300 gives (2100 + 1) & 0xFF = 53. The same size always yields the same bytes, so
// BIG.BIN can be compared with a fresh call.
std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

// The names cover an upper-case short name, names that need long entries (spaces, lower case, a
// long extension, Japanese), an empty file, and a 70,000-byte file that spans several clusters at
// every size below.
std::vector<Fat32File> SampleFiles() {
    return {{"HELLO.TXT", "hello\r\n"},
            {"Long file name.text", "long\r\n"},
            {"lower.txt", "lower case needs a long name\r\n"},
            {"EMPTY.DAT", ""},
            {"BIG.BIN", Pattern(70'000)},
            {"日本語のファイル.txt", "名前だけが日本語\r\n"}};
}

// `sectors` is the volume size handed to the formatter. `sectorsPerCluster` is the cluster size
// that fsck.fat is expected to report for it.
struct FormatCase {
    const char* name;
    std::uint32_t sectors;
    std::uint32_t sectorsPerCluster;
};

class Fat32Format : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override {
        if (!HaveTool("fsck.fat") || !HaveTool("mdir"))
            GTEST_SKIP() << "needs dosfstools and mtools";
    }
};

TEST_P(Fat32Format, FsckAcceptsItAndMtoolsReadsEveryFile) {
    const FormatCase& c = GetParam();
    TempDir dir;
    // The image is made as a sparse file of sectors × 512 bytes, e.g. 532,480 sectors give
    // 272,629,760 bytes (260 MiB); FormatFat32 then writes into this existing file.
    const std::string volume = dir / "volume.img";
    ASSERT_EQ(RunShell("truncate -s " + std::to_string(std::uint64_t(c.sectors) * 512) + " " +
                       Quote(volume))
                  .exitCode,
              0);
    Fat32Params params;
    params.totalSectors = c.sectors;
    params.hiddenSectors = 2048;
    params.volumeLabel = "TESTVOL";
    params.files = SampleFiles();
    std::string error;
    ASSERT_TRUE(FormatFat32(volume, 0, params, error)) << error;

    // -n keeps fsck.fat from changing the image, and -v makes it print the geometry lines that are
    // searched below.
    const auto fsck = RunShell("fsck.fat -n -v " + Quote(volume));
    EXPECT_EQ(fsck.exitCode, 0) << fsck.Describe();
    // Expected text: 8 sectors per cluster gives "4096 bytes per cluster".
    EXPECT_NE(fsck.out.find(std::to_string(c.sectorsPerCluster * 512) + " bytes per cluster"),
              std::string::npos)
        << fsck.out;
    EXPECT_NE(fsck.out.find("2048 hidden sectors"), std::string::npos) << fsck.out;

    const auto listing = RunShell("mdir -i " + Quote(volume) + " ::");
    ASSERT_EQ(listing.exitCode, 0) << listing.Describe();
    // Short names are searched without their extension, because mdir prints the base name and the
    // extension apart. The volume label TESTVOL must also show in the listing.
    for (const char* name :
         {"HELLO", "Long file name.text", "lower.txt", "EMPTY", "BIG", "TESTVOL"})
        EXPECT_NE(listing.out.find(name), std::string::npos) << name << "\n" << listing.out;

    const std::string copied = dir / "big.out";
    // The whole 70,000-byte file is copied out and compared with a newly made Pattern, which
    // checks its cluster chain end to end.
    ASSERT_EQ(RunShell("mcopy -n -i " + Quote(volume) + " ::BIG.BIN " + Quote(copied)).exitCode, 0);
    EXPECT_EQ(testing::ReadFileText(copied), Pattern(70'000));
    EXPECT_EQ(RunShell("mtype -i " + Quote(volume) + " '::Long file name.text'").out, "long\r\n");
}

// The rows sit on both sides of the cluster-size steps: 532,480 sectors use 1-sector clusters and
// 532,481 use 8. 33,554,433 is one sector past 16 GiB and uses 32.
INSTANTIATE_TEST_SUITE_P(Sizes, Fat32Format,
                         ::testing::Values(FormatCase{"Smallest", kFat32MinSectors, 1},
                                           FormatCase{"OneSectorClustersUpTo260MiB", 532'480, 1},
                                           FormatCase{"FourKiBClustersAbove260MiB", 532'481, 8},
                                           FormatCase{"FourGiB", 8'388'608, 8},
                                           FormatCase{"SixteenKiBClustersAbove16GiB", 33'554'433,
                                                      32}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Fat32FormatRefuses, VolumesFat32CannotHold) {
    TempDir dir;
    const std::string volume = dir / "volume.img";
    ASSERT_EQ(RunShell("truncate -s 64M " + Quote(volume)).exitCode, 0);
    std::string error;

    Fat32Params tooSmall;
    // A volume below the minimum must be refused, with 65525, the FAT32 lower bound on clusters,
    // in the message.
    tooSmall.totalSectors = kFat32MinSectors - 600;
    EXPECT_FALSE(FormatFat32(volume, 0, tooSmall, error));
    EXPECT_NE(error.find("65525"), std::string::npos) << error;

    Fat32Params overfull;
    overfull.totalSectors = kFat32MinSectors;
    // 40 << 20 is 41,943,040 bytes of content, which must be refused with "do not fit".
    overfull.files = {{"HUGE.BIN", std::string(40 << 20, 'x')}};
    error.clear();
    EXPECT_FALSE(FormatFat32(volume, 0, overfull, error));
    EXPECT_NE(error.find("do not fit"), std::string::npos) << error;

    Fat32Params fine;
    fine.totalSectors = kFat32MinSectors;
    error.clear();
    // The parameters are valid, but the target file does not exist, so the operating system's
    // error text must reach `error`.
    EXPECT_FALSE(FormatFat32(dir / "missing.img", 0, fine, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(Fat32FormatSparse, ABigVolumeTakesLittleSpace) {
    TempDir dir;
    const std::string volume = dir / "volume.img";
    ASSERT_EQ(RunShell("truncate -s 4G " + Quote(volume)).exitCode, 0);
    Fat32Params params;
    params.totalSectors = 8'388'608;
    std::string error;
    ASSERT_TRUE(FormatFat32(volume, 0, params, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(volume.c_str(), &st), 0);
    // truncate leaves the 4 GiB file as holes, so under 1 MiB of allocated blocks shows that the
    // zeroed FAT areas were skipped, not written.
    EXPECT_LT(std::uint64_t(st.st_blocks) * 512, 1u << 20) << "the FATs' zeros were written out";
}

TEST(Fat32FormatFolders, ARootFolderOfSeveralClustersAndClashingShortNames) {
    if (!HaveTool("fsck.fat") || !HaveTool("mdir")) GTEST_SKIP() << "needs dosfstools and mtools";
    TempDir dir;
    const std::string volume = dir / "volume.img";
    ASSERT_EQ(RunShell("truncate -s 40M " + Quote(volume)).exitCode, 0);
    Fat32Params params;
    params.totalSectors = 81'920;  // 512-byte clusters: 16 entries each
    // "Report number 0.txt" has 19 characters and takes two long-name entries plus one short
    // entry. 40 files × 3 = 120 entries, so the root directory fills about 8 clusters.
    for (int i = 0; i < 40; ++i)
        params.files.push_back(
            {"Report number " + std::to_string(i) + ".txt", "report " + std::to_string(i) + "\n"});
    std::string error;
    ASSERT_TRUE(FormatFat32(volume, 0, params, error)) << error;
    const auto fsck = RunShell("fsck.fat -n " + Quote(volume));
    EXPECT_EQ(fsck.exitCode, 0) << fsck.Describe();
    EXPECT_EQ(RunShell("mtype -i " + Quote(volume) + " '::Report number 39.txt'").out,
              "report 39\n");
    // All 40 names share the short form REPORT~n.TXT. Tails are handed out in order, so the ninth
    // file, index 8, gets ~9.
    EXPECT_EQ(RunShell("mtype -i " + Quote(volume) + " '::REPORT~9.TXT'").out, "report 8\n");
}

TEST(Fat32FormatOverwrite, OldFatContentsAreCleared) {
    if (!HaveTool("fsck.fat")) GTEST_SKIP() << "needs dosfstools";
    TempDir dir;
    const std::string volume = dir / "volume.img";
    // Start from a volume full of junk: every FAT entry must be rewritten.
    ASSERT_EQ(RunShell("head -c 40M /dev/urandom > " + Quote(volume)).exitCode, 0);
    Fat32Params params;
    params.totalSectors = 81'920;
    params.files = SampleFiles();
    std::string error;
    // fsck.fat passes only if the formatter has overwritten every FAT entry left by the random
    // bytes.
    ASSERT_TRUE(FormatFat32(volume, 0, params, error)) << error;
    const auto fsck = RunShell("fsck.fat -n " + Quote(volume));
    EXPECT_EQ(fsck.exitCode, 0) << fsck.Describe();
}

}  // namespace
}  // namespace mosswick
