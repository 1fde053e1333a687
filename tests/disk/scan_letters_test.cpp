// Drive letters the scan gives partitions: by volume length, or by
// file-system size when the Windows 2000 method is chosen.
#include <gtest/gtest.h>

#include <vector>

#include "disk/scan.h"
#include "tests/support/memory_devices.h"

namespace mosswick {
namespace {

using testing::MemoryDevices;

constexpr std::int64_t MiB = 1LL << 20;
constexpr std::int64_t GiB = 1LL << 30;

// A volume whose answers the test chooses: whether it opens, its length
// (nothing: the request fails), its file system's total size (nothing: the
// query fails) and where it says it lies (nothing: it cannot tell).
MemoryDevices::VolumeAnswers V(bool opens, std::optional<std::int64_t> length,
                               std::optional<std::uint64_t> total,
                               std::optional<std::pair<std::string, std::int64_t>> extent = {}) {
    MemoryDevices::VolumeAnswers answers;
    answers.opens = opens;
    answers.measures = length.has_value();
    answers.length = static_cast<std::uint64_t>(length.value_or(0));
    answers.total = total;
    if (extent)
        answers.extent = VolumeExtent{extent->first, static_cast<std::uint64_t>(extent->second)};
    return answers;
}

class ScanLetters : public ::testing::Test {
protected:
    // Two NTFS partitions of `first` and `second` bytes.
    void TwoPartitions(std::int64_t first, std::int64_t second) {
        DRIVE_LAYOUT_INFORMATION layout{};
        layout.PartitionCount = 4;
        layout.PartitionEntry[0] = {MiB, first, 2048, 1, 0x07, 0, 1, 0, 0};
        layout.PartitionEntry[1] = {MiB + first, second, 0, 2, 0x07, 0, 1, 0, 0};
        ASSERT_TRUE(devices.SetLayout(layout));
    }

    std::vector<std::string> PartitionLabels() {
        ScanOptions options;
        options.windows2000 = windows2000;
        const ScanResult scan = ScanDrive(devices, MemoryDevices::kDrivePath, options);
        EXPECT_TRUE(scan.result.Done()) << scan.result.reason;
        EXPECT_EQ(devices.openVolumes, 0) << "a volume was left open";
        std::vector<std::string> labels;
        for (const Region& region : scan.regions)
            if (!region.free) labels.push_back(region.Label());
        return labels;
    }

    MemoryDevices devices{100 * GiB};
    bool windows2000 = false;
};

using Labels = std::vector<std::string>;

TEST_F(ScanLetters, LengthMatchGivesTheLetter) {
    TwoPartitions(10 * GiB, 20 * GiB);
    devices.AddVolume('C', V(true, 50 * GiB, {}));
    devices.AddVolume('D', V(true, 20 * GiB, {}));
    devices.AddVolume('E', V(true, 10 * GiB, {}));
    EXPECT_EQ(PartitionLabels(), (Labels{"E: NTFS", "D: NTFS"}));
}

TEST_F(ScanLetters, SameLengthVolumesGoInLetterOrder) {
    TwoPartitions(10 * GiB, 10 * GiB);
    devices.AddVolume('F', V(true, 10 * GiB, {}));
    devices.AddVolume('D', V(true, 10 * GiB, {}));
    EXPECT_EQ(PartitionLabels(), (Labels{"D: NTFS", "F: NTFS"}));
}

TEST_F(ScanLetters, PartitionWithoutAVolumeHasOnlyItsTypeName) {
    TwoPartitions(10 * GiB, 10 * GiB);
    devices.AddVolume('D', V(true, 10 * GiB, {}));
    EXPECT_EQ(PartitionLabels(), (Labels{"D: NTFS", " NTFS"}));
}

TEST_F(ScanLetters, LengthMustMatchToTheByte) {
    TwoPartitions(10 * GiB, 10 * GiB + 512);
    devices.AddVolume('D', V(true, 10 * GiB + 511, {}));
    devices.AddVolume('E', V(true, 10 * GiB + 512, {}));
    EXPECT_EQ(PartitionLabels(), (Labels{" NTFS", "E: NTFS"}));
}

TEST_F(ScanLetters, VolumesThatCannotBeOpenedOrMeasuredArePassedOver) {
    TwoPartitions(10 * GiB, 20 * GiB);
    devices.AddVolume('D', V(false, 10 * GiB, {}));     // does not open
    devices.AddVolume('E', V(true, std::nullopt, {}));  // length request fails
    devices.AddVolume('F', V(true, 10 * GiB, {}));
    EXPECT_EQ(PartitionLabels(), (Labels{"F: NTFS", " NTFS"}));
    EXPECT_TRUE(devices.volumesOpened.count('E'));  // opened, then closed again
}

TEST_F(ScanLetters, AVolumeKnownToLieElsewhereIsNotThisPartitions) {
    TwoPartitions(10 * GiB, 20 * GiB);
    // D: has the first partition's length but lies on another drive (an
    // identical stick); E: is the first partition itself; F: lies on this
    // drive but at another offset.
    devices.AddVolume('D',
                      V(true, 10 * GiB, {}, std::pair<std::string, std::int64_t>{"other", MiB}));
    devices.AddVolume('E', V(true, 10 * GiB, {},
                             std::pair<std::string, std::int64_t>{MemoryDevices::kDrivePath, MiB}));
    devices.AddVolume('F', V(true, 20 * GiB, {},
                             std::pair<std::string, std::int64_t>{MemoryDevices::kDrivePath, 0}));
    EXPECT_EQ(PartitionLabels(), (Labels{"E: NTFS", " NTFS"}));
}

TEST_F(ScanLetters, FreeSpaceMethodWantsAPartitionUpTo30PercentLarger) {
    windows2000 = true;
    TwoPartitions(10 * GiB, 10 * GiB);
    // Length would match D exactly, but this method looks at total bytes only.
    devices.AddVolume('D', V(true, 10 * GiB, std::uint64_t(10 * GiB)));     // equal: no
    devices.AddVolume('E', V(true, std::nullopt, std::uint64_t(7 * GiB)));  // 10/7 > 1.3: no
    devices.AddVolume('F', V(true, std::nullopt, std::nullopt));            // query fails
    devices.AddVolume('G', V(true, std::nullopt, std::uint64_t(9 * GiB)));  // fits
    devices.AddVolume('H', V(true, std::nullopt, std::uint64_t(8 * GiB)));  // fits, next one
    EXPECT_EQ(PartitionLabels(), (Labels{"G: NTFS", "H: NTFS"}));
    EXPECT_TRUE(devices.volumesOpened.empty()) << "the free-space method opens no volume";
}

}  // namespace
}  // namespace mosswick
