// Two identical drives: their volumes have the same length, and each
// partition must still get its own volume's letter (the erase writes to the
// volume its label names).
#include <gtest/gtest.h>

#include "disk/scan.h"
#include "platform/fat32_file.h"
#include "platform/linux_device_ops.h"
#include "tests/support/disk_test_util.h"
#include "tests/support/recording_sink.h"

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

    LinuxDeviceOps ops({first, second});
    ops.SetRootFinder(&NoRoot);
    RecordingSink messages;
    DialogState dlg(ops, messages);
    dlg.m_astrDevicePath = {first, second};
    for (int drive : {1, 0}) {
        dlg.m_map.m_items.clear();
        ASSERT_EQ(ScanDriveLayout(drive, dlg, error), 0) << error;
        ASSERT_EQ(dlg.m_map.GetCount(), 2);
        EXPECT_EQ(dlg.m_map.GetItemLabel(0), drive == 0 ? "D: FAT32" : "E: FAT32")
            << "drive " << drive;
    }
}

}  // namespace
}  // namespace mosswick
