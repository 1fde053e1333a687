// The scan's region arithmetic: gaps, tags, sizes, type names; and what the
// scan of an in-memory drive does when a request fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <set>
#include <vector>

#include "disk/scan.h"
#include "tests/support/memory_devices.h"

namespace mosswick {
namespace {

using testing::MemoryDevices;

// Sizes are in bytes. The expected region values read as hundredths of a GiB, so 10 * GiB shows as
// 1000 and 100 * GiB as 10000.
constexpr std::int64_t MiB = 1LL << 20;
constexpr std::int64_t GiB = 1LL << 30;

// One row of a partition table as a case writes it: index is the table slot and type is the raw
// type byte. number defaults to 1, and an entry with number 0 is left out of the map, as
// UnnumberedAndEmptyEntriesAreIgnored expects.
struct Slot {
    int index;
    std::int64_t start;
    std::int64_t length;
    std::uint8_t type;
    std::uint32_t number = 1;
};

// A region as the map shows it.
struct Shown {
    // In the expected cases, a partition carries its slot. A gap before a partition in slot 0
    // carries -1, and any other gap that follows a partition or offset zero carries -2. The
    // trailing gap carries one more than the slot of the last partition on disk, so slot 20 gives
    // 21.
    int tag;
    std::uint32_t value;
    std::string label;
    bool free;
    bool operator==(const Shown&) const = default;
};

// Lets gtest print a mismatched region field by field when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Shown& r) {
    return os << "{tag " << r.tag << ", value " << r.value << ", \"" << r.label << "\""
              << (r.free ? ", free" : "") << "}";
}

// Every expected gap has the same label and is free, so only its tag and value vary between cases.
Shown Gap(int tag, std::uint32_t value) { return {tag, value, "未割り当て", true}; }
Shown Part(int tag, std::uint32_t value, std::string label) {
    return {tag, value, std::move(label), false};
}

// container comes from IsContainerType here, so a case can mark a container only through its type
// byte.
std::vector<TableEntry> Entries(const std::vector<Slot>& slots) {
    std::vector<TableEntry> entries;
    for (const Slot& s : slots) {
        TableEntry e;
        e.slot = s.index;
        e.number = static_cast<int>(s.number);
        e.start = static_cast<std::uint64_t>(s.start);
        e.length = static_cast<std::uint64_t>(s.length);
        e.container = IsContainerType(s.type);
        e.typeByte = s.type;
        entries.push_back(e);
    }
    return entries;
}

// The label comes from Region::Label, so both the type name and any prefix before it are compared.
std::vector<Shown> Shows(const RegionList& regions) {
    std::vector<Shown> out;
    for (const Region& r : regions) out.push_back({r.tag, r.value, r.Label(), r.free});
    return out;
}

struct ScanCase {
    const char* name;
    std::int64_t diskBytes;
    std::vector<Slot> slots;
    std::vector<Shown> expected;
};

class ScanArithmetic : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanArithmetic, RegionsFollowTheTable) {
    const ScanCase& c = GetParam();
    const RegionList regions = RegionsOf(Entries(c.slots), c.diskBytes, {});
    EXPECT_EQ(Shows(regions), c.expected);
    // Every gap knows the listed partitions on either side of it.
    for (std::size_t i = 0; i < regions.size(); ++i) {
        // A gap's after must be the slot of the region right behind it, or kNoSlot at the end. Its
        // before must be the slot of the last partition anywhere before it. In
        // LogicalDrivesKeepTheirEntryIndexes, the gap between slots 4 and 8 therefore names 4 and
        // 8, and the unlisted container in slot 5 plays no part.
        if (!regions[i].IsGap()) continue;
        const int after = i + 1 < regions.size() ? regions[i + 1].slot : kNoSlot;
        EXPECT_EQ(regions[i].after, after) << "gap " << i;
        int before = kNoSlot;
        for (std::size_t j = 0; j < i; ++j)
            if (regions[j].IsPartition()) before = regions[j].slot;
        EXPECT_EQ(regions[i].before, before) << "gap " << i;
    }
}

// The trailing gap is the disk less every region before it, truncated. For example, 10 GiB less
// 1.006 GiB leaves 8.994 GiB, so it shows 899, while the partition's 100.6 rounds up to 101. The
// first MiB before slot 0 counts in neither region. An inner gap of at most 5 MiB is neither shown
// nor subtracted, so ExactlyFiveMiB ends at 8000, while one byte more ends at 7999.
const ScanCase kCases[] = {
    {"NoListedEntry", 100 * GiB, {}, {Gap(0, 10000)}},
    {"NtfsAtSector63HasNoLeadingGap",
     100 * GiB,
     {{0, 32256, 50 * GiB, 0x07}},
     {Part(0, 5000, " NTFS"), Gap(1, 5000)}},
    {"EntryZeroAtOneMiBHasNoLeadingGap",
     100 * GiB,
     {{0, MiB, 10 * GiB, 0x07}},
     {Part(0, 1000, " NTFS"), Gap(1, 9000)}},
    {"EntryZeroOneByteBeyondOneMiB",
     100 * GiB,
     {{0, MiB + 1, 10 * GiB, 0x07}},
     {Gap(-1, 0), Part(0, 1000, " NTFS"), Gap(1, 8999)}},
    {"LeadingGapLeavesOutTheFirstMiB",
     100 * GiB,
     {{0, 2 * GiB + MiB, 10 * GiB, 0x0C}},
     {Gap(-1, 200), Part(0, 1000, " FAT32"), Gap(1, 8800)}},
    {"ExactlyFiveMiBApartHasNoInnerGap",
     100 * GiB,
     {{0, MiB, 10 * GiB, 0x07}, {1, MiB + 10 * GiB + 5 * MiB, 10 * GiB, 0x07, 2}},
     {Part(0, 1000, " NTFS"), Part(1, 1000, " NTFS"), Gap(2, 8000)}},
    {"FiveMiBAndOneByteApartIsAnInnerGap",
     100 * GiB,
     {{0, MiB, 10 * GiB, 0x07}, {1, MiB + 10 * GiB + 5 * MiB + 1, 10 * GiB, 0x07, 2}},
     {Part(0, 1000, " NTFS"), Gap(-2, 0), Part(1, 1000, " NTFS"), Gap(2, 7999)}},
    // Every partition is listed, whatever its type, and gaps are measured
    // from it.
    {"ALinuxPartitionIsListedAndGapsAreMeasuredFromIt",
     100 * GiB,
     {{0, MiB, 5 * GiB, 0x83}, {1, 10 * GiB, 10 * GiB, 0x07, 2}},
     {Part(0, 500, " Linux"), Gap(-2, 500), Part(1, 1000, " NTFS"), Gap(2, 8000)}},
    {"NothingListedBeforeAPartitionMeasuresFromOffsetZero",
     100 * GiB,
     {{1, 10 * GiB, 10 * GiB, 0x07, 2}},
     {Gap(-2, 1000), Part(1, 1000, " NTFS"), Gap(2, 8000)}},
    {"LogicalDrivesKeepTheirEntryIndexes",
     100 * GiB,
     {{0, MiB, 10 * GiB, 0x07},
      {1, 20 * GiB, 80 * GiB, 0x0F, 0},
      {4, 20 * GiB + MiB, 10 * GiB, 0x0B, 2},
      {5, 40 * GiB, 20 * GiB, 0x05, 0},
      {8, 40 * GiB + MiB, 10 * GiB, 0x07, 3}},
     {Part(0, 1000, " NTFS"), Gap(-2, 1000), Part(4, 1000, " FAT32"), Gap(-2, 1000),
      Part(8, 1000, " NTFS"), Gap(9, 5000)}},
    {"TypeNames",
     100 * GiB,
     {{0, MiB, 10 * GiB, 0x04},
      {1, MiB + 10 * GiB, 10 * GiB, 0x06, 2},
      {2, MiB + 20 * GiB, 10 * GiB, 0x0E, 3},
      {3, MiB + 30 * GiB, 10 * GiB, 0x01, 4},
      {4, MiB + 40 * GiB, 10 * GiB, 0x80, 5}},
     {Part(0, 1000, " FAT16"), Part(1, 1000, " 未フォーマット"), Part(2, 1000, " FAT16"),
      Part(3, 1000, " FAT12"), Part(4, 1000, " NTFS"), Gap(5, 5000)}},
    {"LinuxAndOtherTypeNames",
     100 * GiB,
     {{0, MiB, 10 * GiB, 0x82},
      {1, MiB + 10 * GiB, 10 * GiB, 0x8E, 2},
      {2, MiB + 20 * GiB, 10 * GiB, 0xEF, 3},
      {4, MiB + 30 * GiB, 10 * GiB, 0xFD, 4},
      {8, MiB + 40 * GiB, 10 * GiB, 0x17, 5},
      {12, MiB + 50 * GiB, 10 * GiB, 0x27, 6},
      {16, MiB + 60 * GiB, 10 * GiB, 0x8F, 7},
      {20, MiB + 70 * GiB, 10 * GiB, 0x00, 8}},
     {Part(0, 1000, " Linux swap"), Part(1, 1000, " LVM"), Part(2, 1000, " EFI"),
      Part(4, 1000, " RAID"), Part(8, 1000, " NTFS (隠し)"), Part(12, 1000, " Windows 回復環境"),
      Part(16, 1000, " 種類 0x8F"), Part(20, 1000, " 種類 0x00"), Gap(21, 2000)}},
    // A table's slots need not follow the disk: the map does.
    {"InTheDisksOrderNotTheTables",
     100 * GiB,
     {{0, 50 * GiB, 10 * GiB, 0x83}, {1, MiB, 10 * GiB, 0x83, 2}},
     {Part(1, 1000, " Linux"), Gap(-2, 4000), Part(0, 1000, " Linux"), Gap(1, 4000)}},
    {"UnnumberedAndEmptyEntriesAreIgnored",
     100 * GiB,
     {{0, MiB, 10 * GiB, 0x07, 0}, {1, MiB, 0, 0x07, 1}, {2, 50 * GiB, 10 * GiB, 0x07, 3}},
     {Gap(-2, 5000), Part(2, 1000, " NTFS"), Gap(3, 4000)}},
    {"FullDiskStillEndsWithATrailingGap",
     10 * GiB,
     {{0, 0x7E00, 10 * GiB - 0x7E00, 0x07}},
     {Part(0, 1000, " NTFS"), Gap(1, 0)}},
    {"OverfullDiskShowsAnEmptyTrailingGap",
     10 * GiB,
     {{0, MiB, 11 * GiB, 0x07}},
     {Part(0, 1100, " NTFS"), Gap(1, 0)}},
    {"SizesRoundButTheTrailingGapTruncates",
     10 * GiB,
     {{0, MiB, GiB + 6 * GiB / 1000, 0x07}},
     {Part(0, 101, " NTFS"), Gap(1, 899)}},
    {"APartitionInTheRecordsLastSlot",
     100 * GiB,
     {{39, 10 * GiB, GiB, 0x07}},
     {Gap(-2, 1000), Part(39, 100, " NTFS"), Gap(40, 8900)}},
};

// Names each instance after its case, so a failure reports the case's own name.
INSTANTIATE_TEST_SUITE_P(Cases, ScanArithmetic, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ScanRegions, ColoursFollowTheKind) {
    // Slot 1 starts exactly where slot 0 ends, at 12 GiB, so there is no inner gap. The four
    // regions are the leading gap, the two partitions and the trailing gap, and the two gaps must
    // share one colour.
    const RegionList regions = RegionsOf(
        Entries({{0, 2 * GiB, 10 * GiB, 0x07}, {1, 12 * GiB, GiB, 0x06, 2}}), 100 * GiB, {});
    ASSERT_EQ(regions.size(), 4u);
    EXPECT_EQ(RegionColor(regions[0]), 0x00B4B4B4u);
    EXPECT_EQ(RegionColor(regions[1]), 0x00FFFFC8u);
    EXPECT_EQ(RegionColor(regions[2]), 0x0000FFFFu);
    EXPECT_EQ(RegionColor(regions[3]), 0x00B4B4B4u);
}

// The six types the map always knew keep their colours; every other look
// has one of its own, none of them a gap's grey.
TEST(ScanRegions, EveryLookHasAColourOfItsOwn) {
    using enum PartitionLook;
    const PartitionLook looks[] = {Volume, Unformatted, ExFat, LinuxFileSystem, Linux,   Swap,
                                   Lvm,    Raid,        Efi,   Hidden,          Foreign, Unknown};
    // The set starts with the gap colour, so a look coloured like a gap fails its insert just as a
    // repeated look colour would.
    std::set<COLORREF> seen{kGapColor};
    for (const PartitionLook look : looks)
        EXPECT_TRUE(seen.insert(LookColor(look)).second)
            << "look " << static_cast<int>(look) << " shares its colour";
    // Each of these type bytes must give the plain Volume look. Index 0 is the partition, because
    // a start at 1 MiB leaves no leading gap.
    for (const std::uint8_t type : {std::uint8_t{0x04}, std::uint8_t{0x07}, std::uint8_t{0x0B},
                                    std::uint8_t{0x0C}, std::uint8_t{0x80}})
        EXPECT_EQ(RegionsOf(Entries({{0, MiB, GiB, type}}), 10 * GiB, {})[0].look, Volume);
}

// What the content probe finds names a partition before its type does;
// it is asked once for every partition, while the drive is open, and never
// for a container.
TEST(ScanRegions, TheContentProbeNamesWhatItFinds) {
    MemoryDevices devices(100 * GiB);
    DRIVE_LAYOUT_INFORMATION layout{};
    // Only entries 0, 1 and 4 are filled in. The zeroed entries have no length and produce no
    // region.
    layout.PartitionCount = 8;
    const auto set = [&](int i, std::int64_t start, std::int64_t length, std::uint8_t type) {
        layout.PartitionEntry[i].StartingOffset = start;
        layout.PartitionEntry[i].PartitionLength = length;
        layout.PartitionEntry[i].PartitionType = type;
    };
    set(0, MiB, GiB, 0x07);
    set(1, 2 * GiB, 10 * GiB, 0x05);
    set(4, 2 * GiB + MiB, GiB, 0x83);
    ASSERT_TRUE(devices.SetLayout(layout));
    std::vector<std::uint64_t> asked;
    ScanOptions options;
    // The probe records each start it is asked about and names only the 0x83 partition. The NTFS
    // partition therefore keeps its type name.
    options.content = [&](Drive&, const DriveInfo& info,
                          const TableEntry& entry) -> std::optional<PartitionName> {
        EXPECT_EQ(info.size, std::uint64_t(100 * GiB));
        asked.push_back(entry.start);
        if (entry.typeByte == 0x83) return PartitionName{"ext4", PartitionLook::LinuxFileSystem};
        return std::nullopt;
    };
    const ScanResult scan = ScanDrive(devices, MemoryDevices::kDrivePath, options);
    ASSERT_TRUE(scan.result.Done()) << scan.result.reason;
    // Entry 1, type 0x05, is never asked about, and the probe is asked in disk order.
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{MiB, 2 * GiB + MiB}));
    // The scan sees 13054 cylinders of 8,225,280 bytes, which is 107,372,805,120 bytes. Less three
    // 1 GiB regions, that leaves about 96.999 GiB, truncated to 9699.
    EXPECT_EQ(Shows(scan.regions),
              (std::vector<Shown>{Part(0, 100, " NTFS"), Gap(-2, 100), Part(4, 100, " ext4"),
                                  Gap(5, 9699)}));  // whole cylinders
    // The look the probe returned replaces the one the type byte would give.
    EXPECT_EQ(scan.regions[2].look, PartitionLook::LinuxFileSystem);
    // The probe ran while the drive was open, so this checks that the scan closed the drive after
    // succeeding.
    EXPECT_EQ(devices.openDrives, 0) << "the drive was left open";
}

TEST(ScanRegions, DiskSizeComesFromWholeCylinders) {
    // 1024 cylinders of 255 x 63 x 512 and a little more.
    MemoryDevices devices(8'422'686'720 + 5000);
    const ScanResult scan = ScanDrive(devices, MemoryDevices::kDrivePath);
    ASSERT_TRUE(scan.result.Done()) << scan.result.reason;
    EXPECT_EQ(scan.diskSizeBytes, 8'422'686'720);
    // 8,422,686,720 bytes is about 7.844 GiB. With nothing listed, that is one gap with tag 0 and
    // value 784.
    EXPECT_EQ(Shows(scan.regions), std::vector<Shown>{Gap(0, 784)});
    EXPECT_EQ(devices.openDrives, 0) << "the drive was left open";
}

// Failures: each lists no region, says why, and closes what it opened.
struct FailureCase {
    const char* name;
    // Sets one of the devices' error fields before the scan, so that a chosen request fails.
    void (*arrange)(MemoryDevices&);
    std::string error;
    std::vector<std::string> messages;  // what the scan shows itself
    std::uint32_t systemError;          // of the request that failed
    std::uint32_t layoutReadError;      // only when the table read failed
};

class ScanFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ScanFailure, ListsNoRegion) {
    const FailureCase& c = GetParam();
    MemoryDevices devices(100 * GiB);
    c.arrange(devices);

    const ScanResult scan = ScanDrive(devices, MemoryDevices::kDrivePath);
    // The scan must fail and carry the failed request's reason and system error, with
    // layoutReadError 0 unless the table read itself failed.
    EXPECT_EQ(scan.result.outcome, Outcome::Failed);
    EXPECT_EQ(scan.result.reason, c.error);
    EXPECT_EQ(scan.result.systemError, c.systemError);
    EXPECT_EQ(scan.layoutReadError, c.layoutReadError);
    std::vector<std::string> shown;
    // Every message the scan reports must use the stop icon.
    for (const Message& m : scan.result.report) {
        shown.push_back(m.text);
        EXPECT_EQ(m.icon, MessageIcon::Stop);
    }
    EXPECT_EQ(shown, c.messages);
    EXPECT_TRUE(scan.regions.empty());
    EXPECT_EQ(devices.openDrives, 0) << "the drive was left open";
}

// The rows fail successive requests: opening the drive, describing it, then reading its layout.
// Only the layout failure shows a message, the system's text for the error, and sets
// layoutReadError as well.
const FailureCase kFailures[] = {
    {"DriveDoesNotOpen",
     [](MemoryDevices& devices) { devices.openError = ENOENT; },
     "Unable to open memory-drive",
     {},
     ENOENT,
     0},
    {"NoMedia",
     [](MemoryDevices& devices) { devices.describeError = ENOMEDIUM; },
     "メディア未挿入!!",
     {},
     ENOMEDIUM,
     0},
    {"LayoutUnreadable",
     [](MemoryDevices& devices) { devices.wholeDiskError = EMEDIUMTYPE; },
     "Error in IOCTL_DISK_GET_DRIVE_LAYOUT",
     {std::strerror(EMEDIUMTYPE)},
     EMEDIUMTYPE,
     EMEDIUMTYPE},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mosswick
