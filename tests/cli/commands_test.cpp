// mosswick-cli on real layouts: what drives, layout and scan print, and the
// demo disk's whole road from scan to a restored, checkable volume.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/demo_image.h"
#include "platform/fat32_file.h"
#include "tests/support/cli_runner.h"
#include "tests/support/disk_test_util.h"

namespace mosswick {
namespace {

using nlohmann::json;
using testing::CommandResult;
using testing::ExtractVolume;
using testing::HaveTool;
using testing::MakeImage;
using testing::Quote;
using testing::RunCli;
using testing::RunShell;
using testing::TempDir;

// One MiB in bytes. Multiplied by ints below, e.g. 200 * MiB = 209715200.
constexpr std::uint64_t MiB = 1 << 20;

// Writes a FAT32 volume holding FILE.TXT over the partition starting at sector `start`. On failure
// it reports the formatter's error and returns false, so callers can ASSERT on the result.
bool Format(const std::string& image, std::uint32_t start, std::uint32_t sectors) {
    Fat32Params params;
    params.totalSectors = sectors;
    // Sectors before the volume on the disk, i.e. the partition's absolute start.
    params.hiddenSectors = start;
    params.files = {{"FILE.TXT", "data\n"}};
    std::string error;
    const bool ok = FormatFat32(image, std::uint64_t(start) * 512, params, error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// The fields of a scan region that the tests compare. The defaulted == lets EXPECT_EQ compare
// whole vectors, and operator<< makes failures readable.
struct Region {
    int tag;
    std::string label;
    std::uint32_t value;
    bool free;
    bool operator==(const Region&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Region& r) {
    return os << "{" << r.tag << ", \"" << r.label << "\", " << r.value
              << (r.free ? ", free}" : "}");
}

// Collects the regions in output order and checks that each "index" equals its position (0, 1, 2,
// …), so vector positions and indices agree.
std::vector<Region> Regions(const json& scan) {
    std::vector<Region> out;
    int index = 0;
    for (const auto& r : scan.at("regions")) {
        EXPECT_EQ(r.at("index").get<int>(), index++);
        out.push_back({r.at("tag").get<int>(), r.at("label").get<std::string>(),
                       r.at("value").get<std::uint32_t>(), r.at("free").get<bool>()});
    }
    return out;
}

// Expects success with an empty stderr. Parsing with exceptions turned off yields a discarded
// value for bad JSON instead of throwing here.
json ParseOk(const CommandResult& r) {
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.err, "");
    return json::parse(r.out, nullptr, false);
}

// Two FAT32 volumes of the same length (a primary and a logical drive) and,
// between them, a shorter NTFS-typed partition without a file system, with
// a 30 MiB gap before the logical drive. (Letters are matched by length
// alone, so a partition of the volumes' length would take one of them.)
class LettersImage : public ::testing::Test {
protected:
    // Layout: entry 0 runs from 2048 to 83968 (FAT32 LBA), entry 1 from 83968 to 145408 (type 7,
    // left unformatted), then the extended container holds a logical drive at 206848; 206848 −
    // 145408 = 61440 sectors, which is the 30 MiB gap. The label-id becomes the disk signature.
    void SetUp() override {
        ASSERT_EQ(MakeImage(image, 200 * MiB,
                            "label: dos\nlabel-id: 0x12345678\n"
                            "start=2048, size=81920, type=c\n"
                            "start=83968, size=61440, type=7\n"
                            "start=204800, size=204800, type=5\n"
                            "start=206848, size=81920, type=b\n")
                      .exitCode,
                  0);
        // Only the two 81920-sector volumes get a file system.
        ASSERT_TRUE(Format(image, 2048, 81920));
        ASSERT_TRUE(Format(image, 206848, 81920));
    }
    TempDir dir;
    const std::string image = dir / "letters.img";
};

TEST_F(LettersImage, ScanListsRegionsInTableOrderWithLetters) {
    const json scan = ParseOk(RunCli("scan --json " + Quote(image)));
    EXPECT_EQ(scan.at("device"), image);
    // One cylinder is 255 × 63 × 512 = 8225280 bytes. 209715200 / 8225280 ≈ 25.5, so 25 cylinders
    // are reported.
    EXPECT_EQ(scan.at("disk_size"), 25 * 8'225'280);  // whole cylinders only
    // C: belongs to the volume holding "/", so an image's volumes start at D:;
    // equal lengths take the letters in table order; no file system, no letter.
    EXPECT_EQ(Regions(scan), (std::vector<Region>{{0, "D: FAT32", 4, false},
                                                  {1, " NTFS", 3, false},
                                                  {-2, "未割り当て", 3, true},
                                                  {4, "E: FAT32", 4, false},
                                                  {5, "未割り当て", 5, true}}));
    // Pins the colour of a FAT32 region and of a free region.
    EXPECT_EQ(scan.at("regions")[0].at("color"), 0x00FFFFC8);
    EXPECT_EQ(scan.at("regions")[2].at("color"), 0x00B4B4B4);
}

TEST_F(LettersImage, LayoutPrintsTheRecordInGroupOrder) {
    const json layout = ParseOk(RunCli("layout " + Quote(image) + " --json"));
    // Four slots of the MBR plus four of the single EBR.
    EXPECT_EQ(layout.at("partition_count"), 8);
    EXPECT_EQ(layout.at("signature"), 0x12345678);
    const json& e = layout.at("entries");
    ASSERT_EQ(e.size(), 8u);
    // 2048 × 512 = 1048576 and 81920 × 512 = 41943040; type 12 is the script's type=c.
    EXPECT_EQ(e[0], json::parse(R"({"starting_offset": 1048576, "partition_length": 41943040,
        "hidden_sectors": 2048, "partition_number": 1, "partition_type": 12,
        "boot_indicator": false, "recognized_partition": true, "rewrite_partition": false})"));
    // The MBR's extended entry is unnumbered and not a recognised partition.
    EXPECT_EQ(e[2].at("partition_type"), 5);
    EXPECT_EQ(e[2].at("partition_number"), 0);
    EXPECT_EQ(e[2].at("recognized_partition"), false);
    EXPECT_EQ(e[4].at("starting_offset"), 206848LL * 512);
    // 206848 − 204800 = 2048: the logical drive's start counted from its EBR at the container's
    // start.
    EXPECT_EQ(e[4].at("hidden_sectors"), 2048);  // relative to its EBR
    EXPECT_EQ(e[4].at("partition_number"), 3);
    EXPECT_EQ(e[5].at("partition_type"), 0);  // no further EBR to link

    // The text form states the entry count and the signature in hex.
    const CommandResult text = RunCli("layout " + Quote(image));
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("8 entries, disk signature 0x12345678"), std::string::npos) << text.out;
}

TEST_F(LettersImage, DrivesListsImagesInTheOrderGiven) {
    const std::string second = dir / "second.img";
    ASSERT_EQ(MakeImage(second, 20 * MiB, "").exitCode, 0);
    const CommandResult r = RunCli("drives " + Quote(second) + " " + Quote(image));
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, "0\tsecond.img\t" + second + "\n1\tletters.img\t" + image + "\n");
}

// With no arguments the machine's own drives are listed, which vary, so only the form is checked.
// No drives means no lines, and the test passes.
TEST(MachineDrives, OneTabSeparatedLinePerDrive) {
    const CommandResult r = RunCli("drives");
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    std::istringstream lines(r.out);
    int index = 0;
    for (std::string line; std::getline(lines, line); ++index) {
        // rfind(…, 0) == 0 is a starts-with test.
        EXPECT_EQ(line.rfind(std::to_string(index) + "\t", 0), 0u) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    }
}

TEST(GapWithAVolume, AFormattedButUnlistedVolumeIsAGap) {
    TempDir dir;
    const std::string image = dir / "gap.img";
    // Entry 0 ends at sector 83968; entry 1 starts 48 MiB later; a FAT32
    // volume sits 1 MiB into the space between, in no table entry.
    ASSERT_EQ(MakeImage(image, 256 * MiB,
                        "label: dos\nstart=2048, size=81920, type=c\n"
                        "start=182272, size=81920, type=7\n")
                  .exitCode,
              0);
    // The volume starts at 83968 + 2048 = 86016 and ends at 86016 + 94208 = 180224, which is 2048
    // sectors before entry 1 at 182272.
    ASSERT_TRUE(Format(image, 83968 + 2048, 94208));
    const json scan = ParseOk(RunCli("scan --json " + Quote(image)));
    const std::vector<Region> regions = Regions(scan);
    // Partition 0, the gap holding the volume, partition 1, and the free space after it.
    ASSERT_EQ(regions.size(), 4u) << scan.dump(1);
    EXPECT_EQ(regions[1], (Region{-2, "未割り当て", 5, true}));
    EXPECT_EQ(regions[2].tag, 1);
}

// Every partition is drawn, named by the file system in its first sectors,
// else by its type; Linux, swap and the rest each in a colour of its own.
TEST(EveryPartition, IsNamedByWhatItHoldsElseByItsType) {
    // Skips the whole test if any one formatter is missing.
    for (const char* tool : {"mkfs.ntfs", "mkfs.ext4", "mkswap", "mkfs.exfat", "mkfs.ext3"})
        if (!HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
    TempDir dir;
    const std::string image = dir / "every.img";
    struct Part {
        std::uint32_t start, sectors;
        const char* type;
        const char* make;  // the formatter, run on the partition's bytes; none: left empty
        const char* name;  // the label's end
    } const parts[] = {
        {2048, 40960, "7", "mkfs.ntfs -q -f -F", " NTFS"},
        {43008, 40960, "83", "mkfs.ext4 -q -F", " ext4"},
        {83968, 20480, "82", "mkswap", " swap"},
        {106496, 81920, "c", nullptr, " FAT32"},  // formatted below
        {190464, 20480, "83", nullptr, " Linux"},
        {212992, 20480, "8e", nullptr, " LVM"},
        {235520, 20480, "8f", nullptr, " 種類 0x8F"},
        {258048, 40960, "7", "mkfs.exfat", " exFAT"},
        {301056, 40960, "83", "mkfs.ext3 -q -F", " ext3"},
        {344064, 20480, "82", nullptr, " Linux swap"},
        {366592, 20480, "fd", nullptr, " RAID"},
    };
    // Three primaries, then an extended container from 104448 with no size given, so sfdisk
    // extends it as far as it can. The loop adds the logical drives from parts[3] on.
    std::string script =
        "label: dos\nstart=2048, size=40960, type=7\n"
        "start=43008, size=40960, type=83\nstart=83968, size=20480, type=82\n"
        "start=104448, type=5\n";
    // Each logical starts 2048 sectors after the previous one ends, which leaves room for its EBR:
    // 104448 + 2048 = 106496, and 106496 + 81920 + 2048 = 190464.
    for (std::size_t i = 3; i < std::size(parts); ++i)
        script += "start=" + std::to_string(parts[i].start) +
                  ", size=" + std::to_string(parts[i].sectors) + ", type=" + parts[i].type + "\n";
    ASSERT_EQ(MakeImage(image, 200 * MiB, script).exitCode, 0);
    ASSERT_TRUE(Format(image, 106496, 81920));
    for (const Part& part : parts) {
        if (!part.make) continue;
        const std::string vol = dir / "vol";
        // Each formatter works on a separate file of exactly the partition's size. dd then writes
        // that file at sector `start` with notrunc, so the image keeps its size and its other
        // partitions. The formatter's output is discarded.
        const std::string made =
            "rm -f " + Quote(vol) + " && truncate -s " + std::to_string(part.sectors * 512ull) +
            " " + Quote(vol) + " && " + part.make + " " + Quote(vol) +
            " >/dev/null 2>&1 && dd if=" + Quote(vol) + " of=" + Quote(image) +
            " bs=512 seek=" + std::to_string(part.start) + " conv=notrunc status=none";
        ASSERT_EQ(RunShell(made).exitCode, 0) << made;
    }
    const json scan = ParseOk(RunCli("scan --json " + Quote(image)));
    std::vector<std::string> names;
    std::map<std::string, std::uint32_t> colours;  // by name
    for (const auto& r : scan.at("regions")) {
        // Free regions are skipped, so `names` lines up with `parts`.
        if (r.at("free").get<bool>()) continue;
        const std::string label = r.at("label").get<std::string>();
        // Keeps the label from its first space, so the letter drops off: "D: FAT32" becomes "
        // FAT32", and " NTFS" stays " NTFS".
        names.push_back(label.substr(label.find(' ')));
        colours[names.back()] = r.at("color").get<std::uint32_t>();
    }
    std::vector<std::string> want;
    for (const Part& part : parts) want.push_back(part.name);
    EXPECT_EQ(names, want) << scan.dump(1);
    // Linux, swap, LVM, RAID, exFAT and an unknown type apart from the
    // Windows volumes and from each other; the six known types keep theirs.
    const std::set<std::uint32_t> distinct{
        colours[" NTFS"],  colours[" ext4"], colours[" swap"],
        colours[" Linux"], colours[" LVM"],  colours[" 種類 0x8F"],
        colours[" exFAT"], colours[" RAID"], 0x00B4B4B4u};
    // Eight type colours plus the free-space colour, all different.
    EXPECT_EQ(distinct.size(), 9u) << scan.dump(1);
    EXPECT_EQ(colours[" NTFS"], colours[" FAT32"]);
    EXPECT_EQ(colours[" NTFS"], 0x00FFFFC8u);
    EXPECT_EQ(colours[" ext4"], colours[" ext3"]);
    EXPECT_EQ(colours[" swap"], colours[" Linux swap"]);
}

// A restored volume of any type is drawn as its partition straight away:
// an ext4 volume brought back as 0x83 leaves no gap where it lies.
TEST(EveryPartition, ARestoredExtVolumeShowsAtOnce) {
    // The image has one partition from 2048 to 18432. A 20 MiB ext4 volume is copied in just after
    // it, at 18432, where the table lists nothing.
    if (!HaveTool("mkfs.ext4") || !HaveTool("e2fsck")) GTEST_SKIP() << "needs e2fsprogs";
    TempDir dir;
    const std::string image = dir / "ext.img";
    ASSERT_EQ(MakeImage(image, 64 * MiB, "label: dos\nstart=2048, size=16384, type=83\n").exitCode,
              0);
    const std::string vol = dir / "vol";
    ASSERT_EQ(RunShell("truncate -s 20M " + Quote(vol) + " && mkfs.ext4 -q -F " + Quote(vol) +
                       " && dd if=" + Quote(vol) + " of=" + Quote(image) +
                       " bs=512 seek=18432 conv=notrunc status=none")
                  .exitCode,
              0);
    const json before = ParseOk(RunCli("scan --json " + Quote(image)));
    // Before the restore: the partition and one free gap that holds the ext4 volume.
    ASSERT_EQ(before.at("regions").size(), 2u) << before.dump(1);
    // No --offset is given, only the region.
    const CommandResult restore = RunCli("restore " + Quote(image) + " --region=1");
    ASSERT_EQ(restore.exitCode, 0) << restore.Describe();
    const json after = ParseOk(RunCli("scan --json " + Quote(image)));
    // After the restore: the partition, the restored volume, and the free space left after it.
    ASSERT_EQ(after.at("regions").size(), 3u) << after.dump(1);
    const std::string label = after.at("regions")[1].at("label").get<std::string>();
    EXPECT_EQ(label.substr(label.find(' ')), " ext4") << after.dump(1);
    EXPECT_FALSE(after.at("regions")[1].at("free").get<bool>());
    EXPECT_TRUE(after.at("regions")[2].at("free").get<bool>());
}

// Each test starts from a fresh image written by the demo command.
class DemoDisk : public ::testing::Test {
protected:
    void SetUp() override {
        const CommandResult r = RunCli("demo " + Quote(image));
        ASSERT_EQ(r.exitCode, 0) << r.Describe();
    }
    TempDir dir;
    const std::string image = dir / "demo.img";
};

TEST_F(DemoDisk, ScanTextIsForPeople) {
    const CommandResult r = RunCli("scan " + Quote(image));
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    // 197406720 = 24 × 8225280, i.e. whole cylinders. The columns are fixed-width text for
    // reading, not parsing.
    EXPECT_EQ(r.out, image +
                         ": 0.18 GB (197406720 bytes)\n"
                         "index  tag           size  free  label\n"
                         "0      0          0.06 GB        D: FAT32\n"
                         "1      1          0.12 GB  free  未割り当て\n");
}

TEST_F(DemoDisk, RestoringTheGapBringsBackACheckableVolume) {
    if (!HaveTool("fsck.fat") || !HaveTool("mdir")) GTEST_SKIP() << "needs dosfstools and mtools";
    const json before = ParseOk(RunCli("scan --json " + Quote(image)));
    ASSERT_EQ(Regions(before),
              (std::vector<Region>{{0, "D: FAT32", 6, false}, {1, "未割り当て", 12, true}}));

    const CommandResult restore = RunCli("restore " + Quote(image) + " --region=1");
    ASSERT_EQ(restore.exitCode, 0) << restore.Describe();
    // The only stdout is a one-line confirmation.
    EXPECT_EQ(restore.out, "パーティションを復元しました\n");

    const CommandResult dump = RunShell("sfdisk --dump " + Quote(image));
    // The new table entry covers the gap exactly: FAT32 LBA from sector 135168, 196608 sectors (96
    // MiB) long.
    EXPECT_NE(dump.out.find("start=      135168, size=      196608, type=c"), std::string::npos)
        << dump.out;
    const std::string volume = dir / "restored.vol";
    // The restored sectors are copied out to a file. fsck.fat -n checks them without changing
    // anything, and mdir lists the root folder.
    ASSERT_EQ(ExtractVolume(image, kDemoLostStartSector, kDemoLostSectors, volume).exitCode, 0);
    const CommandResult fsck = RunShell("fsck.fat -n " + Quote(volume));
    EXPECT_EQ(fsck.exitCode, 0) << fsck.Describe();
    const CommandResult listing = RunShell("mdir -i " + Quote(volume) + " ::");
    EXPECT_NE(listing.out.find("Restored by Mosswick.txt"), std::string::npos) << listing.out;

    const json after = ParseOk(RunCli("scan --json " + Quote(image)));
    ASSERT_EQ(after.at("regions").size(), 3u) << after.dump(1);
    // The restored volume takes the next letter after D:.
    EXPECT_EQ(after.at("regions")[1].at("label"), "E: FAT32");
}

}  // namespace
}  // namespace mosswick
