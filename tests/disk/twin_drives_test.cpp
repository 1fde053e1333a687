// Two identical drives: their volumes have the same length, and each
// partition must still get its own volume's letter (the erase writes to the
// volume its label names).
#include <gtest/gtest.h>

#include "disk/scan.h"
#include "platform/fat32_file.h"
#include "platform/linux_devices.h"
#include "tests/support/disk_test_util.h"

namespace mosswick {
namespace {

using testing::MakeImage;
using testing::Quote;
using testing::RunShell;
using testing::TempDir;

std::optional<VolumeInfo> NoRoot() { return std::nullopt; }

TEST(TwinDrives, EachPartitionGetsItsOwnVolumesLetter) {
    TempDir dir;
    const std::string first = dir / "first.img";
    const std::string second = dir / "second.img";
    ASSERT_EQ(MakeImage(first, 64 << 20, "label: dos\nstart=2048, size=81920, type=c\n").exitCode,
              0);
    Fat32Params params;
    params.totalSectors = 81920;
    params.hiddenSectors = 2048;
    std::string error;
    ASSERT_TRUE(FormatFat32(first, 2048 * 512, params, error)) << error;
    ASSERT_EQ(RunShell("cp --sparse=always " + Quote(first) + " " + Quote(second)).exitCode, 0);

    LinuxDevices devices({first, second});
    devices.SetRootFinder(&NoRoot);
    for (int drive : {1, 0}) {
        const ScanResult scan = ScanDrive(devices, drive == 0 ? first : second);
        ASSERT_TRUE(scan.result.Done()) << scan.result.reason;
        ASSERT_EQ(scan.regions.size(), 2u);
        EXPECT_EQ(scan.regions[0].Label(), drive == 0 ? "D: FAT32" : "E: FAT32")
            << "drive " << drive;
    }
}

}  // namespace
}  // namespace mosswick
