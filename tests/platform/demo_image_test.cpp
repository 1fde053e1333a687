// The demo disk: a real MBR with one live FAT32 partition, and a deleted
// FAT32 volume behind it that fsck.fat and mtools accept where a restore
// would put it back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/demo_image.h"
#include "platform/fat32_file.h"
#include "tests/support/disk_test_util.h"

namespace mosswick {
namespace {

using testing::ExtractVolume;
using testing::HaveTool;
using testing::Quote;
using testing::ReadFileText;
using testing::RunShell;
using testing::TempDir;

// Each test gets a fresh demo image, written in SetUp into its own temporary folder.
class DemoImage : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(WriteDemoImage(image, error)) << error;
    }
    TempDir dir;
    // Declared after dir, so dir already exists when this initializer uses it; reordering the two
    // members would break that.
    const std::string image = dir / "demo.img";
};

// The file size must equal kDemoDiskBytes, be a whole number of 255-head, 63-sector cylinders, and
// have fewer than 4 MiB actually allocated, since st_blocks counts 512-byte units.
TEST_F(DemoImage, IsAWholeNumberOfCylindersAndStaysSparse) {
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(std::uint64_t(st.st_size), kDemoDiskBytes);
    EXPECT_EQ(kDemoDiskBytes % (255 * 63 * 512), 0u);
    EXPECT_LT(std::uint64_t(st.st_blocks) * 512, 4u << 20);
}

// The dump must show a DOS label with one entry at sector 2048 of 131072 sectors, and no line for
// a second partition.
TEST_F(DemoImage, TableListsOnlyTheLivePartition) {
    if (!HaveTool("sfdisk")) GTEST_SKIP() << "needs sfdisk";
    const auto dump = RunShell("sfdisk --dump " + Quote(image));
    ASSERT_EQ(dump.exitCode, 0) << dump.Describe();
    EXPECT_NE(dump.out.find("label: dos"), std::string::npos);
    EXPECT_NE(dump.out.find("start=        2048, size=      131072, type=c"), std::string::npos)
        << dump.out;
    EXPECT_EQ(dump.out.find("demo.img2"), std::string::npos) << dump.out;
}

// Each volume is cut out of the image by its sector range, checked with fsck.fat -n, which reports
// but changes nothing, and listed with mdir to find its files and label.
TEST_F(DemoImage, BothVolumesPassFsckAndHoldTheirFiles) {
    if (!HaveTool("fsck.fat") || !HaveTool("mdir")) GTEST_SKIP() << "needs dosfstools and mtools";
    struct Volume {
        std::uint32_t start, sectors;
        std::vector<std::string> names;
    };
    const Volume volumes[] = {
        {kDemoLiveStartSector, kDemoLiveSectors, {"LIVE", "MOSSLIVE"}},
        {kDemoLostStartSector,
         kDemoLostSectors,
         {"README", "HELLO", "NUMBERS", "Restored by Mosswick.txt", "MOSSLOST"}},
    };
    for (const auto& v : volumes) {
        const std::string file = dir / ("volume" + std::to_string(v.start));
        ASSERT_EQ(ExtractVolume(image, v.start, v.sectors, file).exitCode, 0);
        const auto fsck = RunShell("fsck.fat -n -v " + Quote(file));
        EXPECT_EQ(fsck.exitCode, 0) << fsck.Describe();
        // fsck.fat prints the boot sector's hidden-sector count, which must equal the sector where
        // the volume starts.
        EXPECT_NE(fsck.out.find(std::to_string(v.start) + " hidden sectors"), std::string::npos)
            << "the boot sector must name its own place on the disk\n"
            << fsck.out;
        const auto listing = RunShell("mdir -i " + Quote(file) + " ::");
        for (const auto& name : v.names)
            EXPECT_NE(listing.out.find(name), std::string::npos) << name << "\n" << listing.out;
    }
    // mtools' @@ suffix reads straight from the image at a byte offset, so the lost volume's
    // README is read in place without cutting it out.
    const auto readme =
        RunShell("mtype -i " + Quote(image) + "@@" +
                 std::to_string(std::uint64_t(kDemoLostStartSector) * 512) + " ::README.TXT");
    EXPECT_NE(readme.out.find("lost its partition-table entry"), std::string::npos)
        << readme.Describe();
}

// Writing the image twice must give identical bytes, and WriteDemoImage must refuse any existing
// file that is not a demo disk, a folder, or a path in a missing folder.
TEST_F(DemoImage, IsTheSameEveryTimeAndReplacesOnlyADemoDisk) {
    const std::string first = dir / "first.img";
    // --sparse=always keeps the copy as sparse as the image.
    ASSERT_EQ(RunShell("cp --sparse=always " + Quote(image) + " " + Quote(first)).exitCode, 0);
    std::string error;
    ASSERT_TRUE(WriteDemoImage(image, error)) << error;
    const auto compare = RunShell("cmp " + Quote(first) + " " + Quote(image));
    EXPECT_EQ(compare.exitCode, 0) << "a second demo disk differs from the first\n"
                                   << compare.Describe();

    const std::string other = dir / "other.img";
    ASSERT_EQ(RunShell("printf 'precious data' > " + Quote(other)).exitCode, 0);
    EXPECT_FALSE(WriteDemoImage(other, error));
    EXPECT_NE(error.find("not a Mosswick demo disk"), std::string::npos) << error;
    // Refusing must leave the other file's contents untouched.
    EXPECT_EQ(ReadFileText(other), "precious data");
    EXPECT_FALSE(WriteDemoImage(dir.Path(), error));
    EXPECT_FALSE(WriteDemoImage(dir / "no-such-folder/demo.img", error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_TRUE(IsDemoImage(image));
    EXPECT_FALSE(IsDemoImage(other));
}

}  // namespace
}  // namespace mosswick
