// The scan's region arithmetic over an in-memory drive: gaps, tags, sizes,
// type names, and what the scan does when a request fails.
#include <gtest/gtest.h>

#include <ostream>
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

struct Slot {
    int index;
    std::int64_t start;
    std::int64_t length;
    std::uint8_t type;
    std::uint32_t number = 1;
};

struct Region {
    int tag;
    std::uint32_t value;
    std::string label;
    bool free;
    bool operator==(const Region&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Region& r) {
    return os << "{tag " << r.tag << ", value " << r.value << ", \"" << r.label << "\""
              << (r.free ? ", free" : "") << "}";
}

Region Gap(int tag, std::uint32_t value) { return {tag, value, "未割り当て", true}; }
Region Part(int tag, std::uint32_t value, std::string label) {
    return {tag, value, std::move(label), false};
}

// A geometry whose size is exactly `bytes` (one 512-byte sector per cylinder).
DISK_GEOMETRY ExactGeometry(std::int64_t bytes) { return {bytes / 512, 12, 1, 1, 512}; }

DRIVE_LAYOUT_INFORMATION Layout(std::uint32_t count, const std::vector<Slot>& slots) {
    DRIVE_LAYOUT_INFORMATION layout{};
    layout.PartitionCount = count;
    for (const auto& s : slots) {
        auto& e = layout.PartitionEntry[s.index];
        e.StartingOffset = s.start;
        e.PartitionLength = s.length;
        e.PartitionType = s.type;
        e.PartitionNumber = s.number;
        e.HiddenSectors = static_cast<std::uint32_t>(s.start / 512);
        e.RecognizedPartition = s.number != 0;
    }
    return layout;
}

std::vector<Region> Regions(const PercentageModel& map) {
    std::vector<Region> out;
    for (const auto& item : map.m_items)
        out.push_back({item.tag, item.value, item.label, item.free});
    return out;
}

struct ScanCase {
    const char* name;
    std::int64_t diskBytes;
    std::uint32_t count;
    std::vector<Slot> slots;
    std::vector<Region> expected;
};

class ScanArithmetic : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanArithmetic, RegionsFollowTheLayout) {
    const ScanCase& c = GetParam();
    FakeDeviceOps ops;
    ops.geometry = ExactGeometry(c.diskBytes);
    ops.layout = Layout(c.count, c.slots);
    RecordingSink messages;
    DialogState dlg(ops, messages);
    dlg.m_astrDevicePath = {ops.drivePath};

    std::string error;
    ASSERT_EQ(ScanDriveLayout(0, dlg, error), 0) << error;
    EXPECT_EQ(Regions(dlg.m_map), c.expected);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(ops.openHandles.empty()) << "a handle was left open";
}

const ScanCase kCases[] = {
    {"NoListedEntry", 100 * GiB, 4, {}, {Gap(0, 10000)}},
    {"NtfsAtSector63HasNoLeadingGap",
     100 * GiB,
     4,
     {{0, 32256, 50 * GiB, 0x07}},
     {Part(0, 5000, " NTFS"), Gap(1, 5000)}},
    {"EntryZeroAtOneMiBHasNoLeadingGap",
     100 * GiB,
     4,
     {{0, MiB, 10 * GiB, 0x07}},
     {Part(0, 1000, " NTFS"), Gap(1, 9000)}},
    {"EntryZeroOneByteBeyondOneMiB",
     100 * GiB,
     4,
     {{0, MiB + 1, 10 * GiB, 0x07}},
     {Gap(-1, 0), Part(0, 1000, " NTFS"), Gap(1, 8999)}},
    {"LeadingGapLeavesOutTheFirstMiB",
     100 * GiB,
     4,
     {{0, 2 * GiB + MiB, 10 * GiB, 0x0C}},
     {Gap(-1, 200), Part(0, 1000, " FAT32"), Gap(1, 8800)}},
    {"ExactlyFiveMiBApartHasNoInnerGap",
     100 * GiB,
     4,
     {{0, MiB, 10 * GiB, 0x07}, {1, MiB + 10 * GiB + 5 * MiB, 10 * GiB, 0x07, 2}},
     {Part(0, 1000, " NTFS"), Part(1, 1000, " NTFS"), Gap(2, 8000)}},
    {"FiveMiBAndOneByteApartIsAnInnerGap",
     100 * GiB,
     4,
     {{0, MiB, 10 * GiB, 0x07}, {1, MiB + 10 * GiB + 5 * MiB + 1, 10 * GiB, 0x07, 2}},
     {Part(0, 1000, " NTFS"), Gap(-2, 0), Part(1, 1000, " NTFS"), Gap(2, 7999)}},
    {"UnlistedEntryZeroMeasuresFromOffsetZero",
     100 * GiB,
     4,
     {{0, MiB, 5 * GiB, 0x83}, {1, 10 * GiB, 10 * GiB, 0x07, 2}},
     {Gap(-2, 1000), Part(1, 1000, " NTFS"), Gap(2, 8000)}},
    {"LogicalDrivesKeepTheirEntryIndexes",
     100 * GiB,
     12,
     {{0, MiB, 10 * GiB, 0x07},
      {1, 20 * GiB, 80 * GiB, 0x0F, 0},
      {4, 20 * GiB + MiB, 10 * GiB, 0x0B, 2},
      {5, 40 * GiB, 20 * GiB, 0x05, 0},
      {8, 40 * GiB + MiB, 10 * GiB, 0x07, 3}},
     {Part(0, 1000, " NTFS"), Gap(-2, 1000), Part(4, 1000, " FAT32"), Gap(-2, 1000),
      Part(8, 1000, " NTFS"), Gap(9, 5000)}},
    {"TypeNamesAndIgnoredTypes",
     100 * GiB,
     8,
     {{0, MiB, 10 * GiB, 0x04},
      {1, MiB + 10 * GiB, 10 * GiB, 0x06, 2},
      {2, MiB + 20 * GiB, 10 * GiB, 0x0E, 3},
      {3, MiB + 30 * GiB, 10 * GiB, 0x01, 4},
      {4, MiB + 40 * GiB, 10 * GiB, 0x80, 5}},
     {Part(0, 1000, " FAT16"), Part(1, 1000, " 未フォーマット"), Gap(-2, 2000),
      Part(4, 1000, " NTFS"), Gap(5, 5000)}},
    {"UnnumberedAndEmptyEntriesAreIgnored",
     100 * GiB,
     4,
     {{0, MiB, 10 * GiB, 0x07, 0}, {1, MiB, 0, 0x07, 1}, {2, 50 * GiB, 10 * GiB, 0x07, 3}},
     {Gap(-2, 5000), Part(2, 1000, " NTFS"), Gap(3, 4000)}},
    {"FullDiskStillEndsWithATrailingGap",
     10 * GiB,
     4,
     {{0, 0x7E00, 10 * GiB - 0x7E00, 0x07}},
     {Part(0, 1000, " NTFS"), Gap(1, 0)}},
    {"OverfullDiskShowsAnEmptyTrailingGap",
     10 * GiB,
     4,
     {{0, MiB, 11 * GiB, 0x07}},
     {Part(0, 1100, " NTFS"), Gap(1, 0)}},
    {"SizesRoundButTheTrailingGapTruncates",
     10 * GiB,
     4,
     {{0, MiB, GiB + 6 * GiB / 1000, 0x07}},
     {Part(0, 101, " NTFS"), Gap(1, 899)}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanArithmetic, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ScanRegions, ColoursFollowTheKind) {
    FakeDeviceOps ops;
    ops.geometry = ExactGeometry(100 * GiB);
    ops.layout = Layout(4, {{0, 2 * GiB, 10 * GiB, 0x07}, {1, 12 * GiB, GiB, 0x06, 2}});
    RecordingSink messages;
    DialogState dlg(ops, messages);
    dlg.m_astrDevicePath = {ops.drivePath};
    std::string error;
    ASSERT_EQ(ScanDriveLayout(0, dlg, error), 0);
    ASSERT_EQ(dlg.m_map.GetCount(), 4);
    EXPECT_EQ(dlg.m_map.m_items[0].color, 0x00B4B4B4u);
    EXPECT_EQ(dlg.m_map.m_items[1].color, 0x00FFFFC8u);
    EXPECT_EQ(dlg.m_map.m_items[2].color, 0x0000FFFFu);
    EXPECT_EQ(dlg.m_map.m_items[3].color, 0x00B4B4B4u);
}

TEST(ScanRegions, DiskSizeComesFromWholeCylinders) {
    FakeDeviceOps ops;  // 1024 cylinders of 255 x 63 x 512
    ops.geometry = DISK_GEOMETRY{1024, 12, 255, 63, 512};
    RecordingSink messages;
    DialogState dlg(ops, messages);
    dlg.m_astrDevicePath = {ops.drivePath};
    const ScanResult scan = ScanDrive(0, dlg);
    ASSERT_TRUE(scan.result.Done()) << scan.result.reason;
    EXPECT_EQ(scan.diskSizeBytes, 8'422'686'720);
    EXPECT_EQ(Regions(dlg.m_map), std::vector<Region>{Gap(0, 784)});
}

TEST(ScanRegions, ABackEndThatOvercountsIsReadOnlyUpToTheRecord) {
    FakeDeviceOps ops;
    ops.geometry = ExactGeometry(100 * GiB);
    ops.layout = Layout(4, {{39, 10 * GiB, GiB, 0x07}});
    ops.layout->PartitionCount = 1000;
    RecordingSink messages;
    DialogState dlg(ops, messages);
    dlg.m_astrDevicePath = {ops.drivePath};
    std::string error;
    ASSERT_EQ(ScanDriveLayout(0, dlg, error), 0);
    EXPECT_EQ(Regions(dlg.m_map),
              (std::vector<Region>{Gap(-2, 1000), Part(39, 100, " NTFS"), Gap(40, 8900)}));
}

// Failures: each leaves the map empty, says why, and closes what it opened.
struct FailureCase {
    const char* name;
    void (*arrange)(FakeDeviceOps&, DialogState&);
    std::string error;
    std::vector<std::string> messages;
    std::uint32_t systemError;      // of the request that failed
    std::uint32_t layoutReadError;  // only when the layout read failed
};

class ScanFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ScanFailure, LeavesTheMapEmpty) {
    const FailureCase& c = GetParam();
    FakeDeviceOps ops;
    RecordingSink messages;
    DialogState dlg(ops, messages);
    dlg.m_astrDevicePath = {ops.drivePath};
    c.arrange(ops, dlg);

    const ScanResult scan = ScanDrive(0, dlg);
    EXPECT_EQ(scan.result.outcome, Outcome::Failed);
    EXPECT_EQ(scan.result.reason, c.error);
    EXPECT_EQ(scan.result.systemError, c.systemError);
    EXPECT_EQ(scan.layoutReadError, c.layoutReadError);
    EXPECT_EQ(messages.Texts(), c.messages);
    for (const auto& m : messages.shown) EXPECT_EQ(m.icon, MessageIcon::Stop);
    EXPECT_EQ(dlg.m_map.GetCount(), 0);
    EXPECT_TRUE(ops.openHandles.empty()) << "a handle was left open";
}

const FailureCase kFailures[] = {
    {"NoDriveAtTheIndex",
     [](FakeDeviceOps&, DialogState& dlg) { dlg.m_astrDevicePath.clear(); },
     "No drive at index 0",
     {},
     0,
     0},
    {"DriveDoesNotOpen",
     [](FakeDeviceOps& ops, DialogState&) { ops.driveOpens = false; },
     "Unable to open fake0",
     {},
     ENOENT,
     0},
    {"NoMedia",
     [](FakeDeviceOps& ops, DialogState&) { ops.geometry.reset(); },
     "メディア未挿入!!",
     {},
     ENOTTY,
     0},
    {"LayoutUnreadable",
     [](FakeDeviceOps& ops, DialogState&) {
         ops.layout.reset();
         ops.layoutError = EMEDIUMTYPE;
     },
     "Error in IOCTL_DISK_GET_DRIVE_LAYOUT",
     {std::strerror(EMEDIUMTYPE)},
     EMEDIUMTYPE,
     EMEDIUMTYPE},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ScanFailure, IndexOutsideTheListOpensNothing) {
    FakeDeviceOps ops;
    RecordingSink messages;
    DialogState dlg(ops, messages);
    dlg.m_astrDevicePath = {ops.drivePath};
    std::string error;
    EXPECT_EQ(ScanDriveLayout(1, dlg, error), 1);
    EXPECT_EQ(ScanDriveLayout(-1, dlg, error), 1);
    EXPECT_EQ(error, "No drive at index -1");
    EXPECT_EQ(ops.opens, 0);
}

}  // namespace
}  // namespace mosswick
