// A loop device over a disk whose chosen 512-byte sectors fail to read
// (bad_sector_disk, a FUSE file), searched and restored through
// mosswick-cli: one bad sector hides only itself, is named to the sector,
// and the volume behind it, or the one whose first sector it is, is found
// and restored.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "disk_image.h"
#include "loop_device.h"
#include "tests/support/cli_runner.h"
#include "tests/support/disk_test_util.h"
#include "tests/support/sfdisk.h"

namespace mosswick::testing {
namespace {

// p1: FAT32, 8 MiB at 1 MiB; the gap behind it from sector 18432 on, and
// in it a lost FAT32 of 40 MiB 1 MiB into the gap, where the restore's
// last window looks.
constexpr std::uint64_t kGapSector = 18432;
constexpr std::uint64_t kLostSector = 20480;
constexpr std::uint64_t kLostSectors = 81920;

// The FUSE disk, mounted for one test and unmounted on every path.
class BadSectorDisk {
public:
    BadSectorDisk(const std::string& image, const std::string& mountPoint,
                  const std::vector<std::uint64_t>& bad, std::string& whyNot)
        : mountPoint_(mountPoint) {
        if (!Shell("command -v fusermount3 && test -c /dev/fuse")) {
            whyNot = "no FUSE here (/dev/fuse, fusermount3 from fuse3)";
            return;
        }
        std::filesystem::create_directories(mountPoint);
        std::string command =
            Quote(MOSSWICK_BAD_SECTOR_DISK) + " " + Quote(image) + " " + Quote(mountPoint);
        for (std::uint64_t sector : bad) command += " " + std::to_string(sector);
        std::string log;
        if (!Shell(command, &log)) {
            whyNot = "the bad-sector disk could not be mounted: " + log;
            return;
        }
        mounted_ = true;
    }
    ~BadSectorDisk() {
        if (mounted_ && !Shell("umount " + Quote(mountPoint_)))
            Shell("umount -l " + Quote(mountPoint_));
    }
    BadSectorDisk(const BadSectorDisk&) = delete;
    BadSectorDisk& operator=(const BadSectorDisk&) = delete;

    bool Mounted() const { return mounted_; }
    std::string File() const { return mountPoint_ + "/disk"; }

private:
    std::string mountPoint_;
    bool mounted_ = false;
};

struct Case {
    const char* name;
    std::vector<std::uint64_t> bad;  // 512-byte sectors that fail to read
    const char* foundBy;             // how the search finds the lost volume
    // How it is restored: the restore's windows ("--region 1"), or the
    // place the search named.
    bool restoreByWindows;
    // Whether the restore goes through. The copy of a backup over a bad
    // first sector is refused for now: the undo record cannot read the
    // sector's bytes before, and nothing is written.
    bool restored = true;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BadSectors : public ::testing::TestWithParam<Case> {
protected:
    TempDir dir{{}, kLoopTestPrefix};
};

TEST_P(BadSectors, HideOnlyThemselves) {
    const Case& c = GetParam();
    const std::string image = dir / "disk.img";
    std::string log;
    ASSERT_TRUE(
        MakeFormattedImage(image, 96,
                           "label: dos\n"
                           "start=2048, size=16384, type=c\n"
                           "start=20480, size=81920, type=c\n",
                           {{2048, 16384, Fs::Fat32}, {kLostSector, kLostSectors, Fs::Fat32}}, log))
        << log;
    ASSERT_TRUE(Shell("sfdisk -q --no-reread --delete " + Quote(image) + " 2", &log)) << log;

    std::string whyNot;
    // Declared before the loop device, which must go first.
    BadSectorDisk disk(image, dir / "mnt", c.bad, whyNot);
    if (!disk.Mounted()) GTEST_SKIP() << whyNot;
    std::unique_ptr<LoopDevice> loop = LoopDevice::Attach(disk.File(), whyNot);
    if (!loop) GTEST_SKIP() << "no loop device here: " << whyNot;

    const CommandResult search = RunCli("search " + loop->Path() + " --region 1 --json");
    ASSERT_EQ(search.exitCode, 0) << search.Describe();
    const nlohmann::json found = nlohmann::json::parse(search.out);
    ASSERT_EQ(found["candidates"].size(), 1u) << search.out;
    EXPECT_EQ(found["candidates"][0]["offset"], kLostSector * 512);
    EXPECT_EQ(found["candidates"][0]["file_system"], "FAT32");
    EXPECT_EQ(found["candidates"][0]["found_by"], c.foundBy);
    // Each bad sector in the gap is named, alone.
    for (std::uint64_t sector : c.bad) {
        const std::string named = "bytes " + std::to_string(sector * 512) + " to " +
                                  std::to_string(sector * 512 + 512) + " cannot be read";
        EXPECT_NE(search.err.find(named), std::string::npos) << search.err;
    }
    std::size_t told = 0;
    for (std::size_t at = search.err.find("cannot be read"); at != std::string::npos;
         at = search.err.find("cannot be read", at + 1))
        ++told;
    EXPECT_EQ(told, c.bad.size()) << search.err;

    const std::string before = Digest(image);
    const CommandResult restore = c.restoreByWindows
                                      ? RunCli("restore " + loop->Path() + " --region 1")
                                      : RunCli("restore " + loop->Path() + " --region 1 --offset " +
                                               std::to_string(kLostSector * 512) + " --yes");
    if (!c.restored) {
        EXPECT_EQ(restore.exitCode, 1) << restore.Describe();
        EXPECT_NE(restore.err.find("Input/output error"), std::string::npos) << restore.err;
        EXPECT_NE(restore.err.find("パーティションテーブルは変更していません"), std::string::npos)
            << restore.err;
        loop.reset();
        EXPECT_EQ(Digest(image), before) << "the image was written";
        return;
    }
    ASSERT_EQ(restore.exitCode, 0) << restore.Describe();
    loop.reset();

    const std::vector<SfdiskPartition> parts = SfdiskRead(image);
    ASSERT_EQ(parts.size(), 2u) << DumpText(parts);
    EXPECT_EQ(parts[1].start, kLostSector);
    EXPECT_EQ(parts[1].type, 0x0Cu);
    ASSERT_TRUE(
        Shell("dd if=" + Quote(image) + " of=" + Quote(dir / "lost.fs") +
                  " bs=1M iflag=skip_bytes,count_bytes skip=" + std::to_string(kLostSector * 512) +
                  " count=" + std::to_string(kLostSectors * 512) + " status=none",
              &log))
        << log;
    EXPECT_TRUE(Shell("fsck.fat -n " + Quote(dir / "lost.fs"), &log)) << log;
}

INSTANTIATE_TEST_SUITE_P(OnALoopDevice, BadSectors,
                         ::testing::Values(
                             // One bad sector 252 KiB before the volume: the search reads on to
                             // the sector after it.
                             Case{"BeforeTheVolume", {kLostSector - 504}, "boot sector", true},
                             // The restore's first window, at the gap's start, cannot be read:
                             // it goes on to the window 1 MiB on, where the volume starts.
                             Case{"TheGapsFirstSector", {kGapSector}, "boot sector", true},
                             // The volume's own first sector: found through its backup 6
                             // sectors on, read past the bad sector beside it.
                             Case{"TheVolumesFirstSector", {kLostSector}, "backup", false, false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mosswick::testing
