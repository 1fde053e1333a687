// Drive letters the scan gives partitions: by volume length, or by
// file-system size when the Windows 2000 method is chosen.
#include <gtest/gtest.h>

#include <vector>

#include "disk/scan.h"
#include "tests/support/fake_device_ops.h"
#include "tests/support/recording_sink.h"

namespace mosswick {
namespace {

using testing::FakeDeviceOps;
using testing::FakeVolume;

constexpr std::int64_t MiB = 1LL << 20;
constexpr std::int64_t GiB = 1LL << 30;

FakeVolume V(bool opens, std::optional<std::int64_t> length, std::optional<std::uint64_t> total,
             std::optional<std::pair<std::string, std::int64_t>> extent = std::nullopt) {
    return FakeVolume{opens, length, total, std::move(extent)};
}

class ScanLetters : public ::testing::Test {
protected:
    // Two NTFS partitions of `first` and `second` bytes.
    void TwoPartitions(std::int64_t first, std::int64_t second) {
        ops.geometry = DISK_GEOMETRY{(100 * GiB) / 512, 12, 1, 1, 512};
        DRIVE_LAYOUT_INFORMATION layout{};
        layout.PartitionCount = 4;
        layout.PartitionEntry[0] = {MiB, first, 2048, 1, 0x07, 0, 1, 0, 0};
        layout.PartitionEntry[1] = {MiB + first, second, 0, 2, 0x07, 0, 1, 0, 0};
        ops.layout = layout;
    }

    std::vector<std::string> PartitionLabels() {
        RecordingSink messages;
        DialogState dlg(ops, messages);
        dlg.m_astrDevicePath = {ops.drivePath};
        dlg.m_bWindows2000 = windows2000;
        std::string error;
        EXPECT_EQ(ScanDriveLayout(0, dlg, error), 0) << error;
        EXPECT_TRUE(ops.openHandles.empty()) << "a volume was left open";
        std::vector<std::string> labels;
        for (const auto& item : dlg.m_map.m_items)
            if (!item.free) labels.push_back(item.label);
        return labels;
    }

    FakeDeviceOps ops;
    bool windows2000 = false;
};

using Labels = std::vector<std::string>;

TEST_F(ScanLetters, LengthMatchGivesTheLetter) {
    TwoPartitions(10 * GiB, 20 * GiB);
    ops.volumes['C'] = V(true, 50 * GiB, {});
    ops.volumes['D'] = V(true, 20 * GiB, {});
    ops.volumes['E'] = V(true, 10 * GiB, {});
    EXPECT_EQ(PartitionLabels(), (Labels{"E: NTFS", "D: NTFS"}));
}

TEST_F(ScanLetters, SameLengthVolumesGoInLetterOrder) {
    TwoPartitions(10 * GiB, 10 * GiB);
    ops.volumes['F'] = V(true, 10 * GiB, {});
    ops.volumes['D'] = V(true, 10 * GiB, {});
    EXPECT_EQ(PartitionLabels(), (Labels{"D: NTFS", "F: NTFS"}));
}

TEST_F(ScanLetters, PartitionWithoutAVolumeHasOnlyItsTypeName) {
    TwoPartitions(10 * GiB, 10 * GiB);
    ops.volumes['D'] = V(true, 10 * GiB, {});
    EXPECT_EQ(PartitionLabels(), (Labels{"D: NTFS", " NTFS"}));
}

TEST_F(ScanLetters, LengthMustMatchToTheByte) {
    TwoPartitions(10 * GiB, 10 * GiB + 512);
    ops.volumes['D'] = V(true, 10 * GiB + 511, {});
    ops.volumes['E'] = V(true, 10 * GiB + 512, {});
    EXPECT_EQ(PartitionLabels(), (Labels{" NTFS", "E: NTFS"}));
}

TEST_F(ScanLetters, VolumesThatCannotBeOpenedOrMeasuredArePassedOver) {
    TwoPartitions(10 * GiB, 20 * GiB);
    ops.volumes['D'] = V(false, 10 * GiB, {});     // does not open
    ops.volumes['E'] = V(true, std::nullopt, {});  // length request fails
    ops.volumes['F'] = V(true, 10 * GiB, {});
    EXPECT_EQ(PartitionLabels(), (Labels{"F: NTFS", " NTFS"}));
    EXPECT_TRUE(ops.volumesOpened.count('E'));  // opened, then closed again
}

TEST_F(ScanLetters, AVolumeKnownToLieElsewhereIsNotThisPartitions) {
    TwoPartitions(10 * GiB, 20 * GiB);
    // D: has the first partition's length but lies on another drive (an
    // identical stick); E: is the first partition itself; F: lies on this
    // drive but at another offset.
    ops.volumes['D'] = V(true, 10 * GiB, {}, std::pair<std::string, std::int64_t>{"other", MiB});
    ops.volumes['E'] = V(true, 10 * GiB, {}, std::pair<std::string, std::int64_t>{"fake0", MiB});
    ops.volumes['F'] = V(true, 20 * GiB, {}, std::pair<std::string, std::int64_t>{"fake0", 0});
    EXPECT_EQ(PartitionLabels(), (Labels{"E: NTFS", " NTFS"}));
}

TEST_F(ScanLetters, FreeSpaceMethodWantsAPartitionUpTo30PercentLarger) {
    windows2000 = true;
    TwoPartitions(10 * GiB, 10 * GiB);
    // Length would match D exactly, but this method looks at total bytes only.
    ops.volumes['D'] = V(true, 10 * GiB, std::uint64_t(10 * GiB));     // equal: no
    ops.volumes['E'] = V(true, std::nullopt, std::uint64_t(7 * GiB));  // 10/7 > 1.3: no
    ops.volumes['F'] = V(true, std::nullopt, std::nullopt);            // query fails
    ops.volumes['G'] = V(true, std::nullopt, std::uint64_t(9 * GiB));  // fits
    ops.volumes['H'] = V(true, std::nullopt, std::uint64_t(8 * GiB));  // fits, next one
    EXPECT_EQ(PartitionLabels(), (Labels{"G: NTFS", "H: NTFS"}));
    EXPECT_TRUE(ops.volumesOpened.empty()) << "the free-space method opens no volume";
}

}  // namespace
}  // namespace mosswick
