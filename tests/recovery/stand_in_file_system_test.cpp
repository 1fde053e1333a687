// A file system added the way a new one is: its prober, with its facts, in
// one file and one line in the one list. The restore, the search and the
// name of what a partition holds then take everything from that object: the
// type byte, HiddenSectors, the boot code and the length it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "finder/file_system_at.h"
#include "finder/gap_search.h"
#include "finder/prober.h"
#include "recovery/partition_content.h"
#include "recovery/restore.h"
#include "tests/recovery/memory_drive.h"

namespace mosswick::testing {
namespace {

constexpr std::int64_t GiB = 1LL << 30;
constexpr std::int64_t MiB = 1LL << 20;

// Its first sector: "STAND-IN" at byte 3, its length in sectors at 16 and
// the start it records of itself at 24, boot code from 64.
constexpr finder::Magic kStandInMagics[] = {{"STAND-IN", 3}};
constexpr std::uint32_t kRecordedStart = 12345;  // on purpose not where it lies

std::optional<finder::Candidate> ProbeStandIn(const finder::ProbeContext& ctx) {
    std::uint64_t sectors = 0;
    std::uint32_t recorded = 0;
    std::memcpy(&sectors, ctx.sector.data() + 16, sizeof sectors);
    std::memcpy(&recorded, ctx.sector.data() + 24, sizeof recorded);
    finder::Candidate found;
    found.fileSystem = "stand-in";
    found.start = ctx.offset;
    found.foundAt = ctx.offset;
    found.Record("length", sectors != 0);
    found.volumeLength = found.length = sectors * 512;
    found.hiddenSectors = recorded;
    return found;
}

// What its boot code names when it starts a system.
constexpr std::string_view kStandInLoaders[] = {"STANDLDR"};

const finder::FsProber kStandIn{
    .name = "stand-in",
    .magics = kStandInMagics,
    .probeSector = ProbeStandIn,
    .restore =
        {
            .primaryType = 0x7F,
            .logicalType = 0x7E,
            .gptType = finder::kBasicDataGuid,
            .primaryHidden = finder::HiddenSectorsRule::Recorded,
            .logicalHidden = finder::HiddenSectorsRule::Recorded,
            .backup = finder::BackupPlace::None,
            .bootCode = {64, 100, kStandInLoaders},
            .length = finder::LengthRule::KeepOwn,
        },
    .look = PartitionLook::Foreign,
};

// 61 sectors short of a MiB boundary: a file system whose length grows to
// the grid would be given those sectors.
constexpr std::int64_t kVolumeBytes = 4 * GiB - 61 * 512;

std::vector<std::uint8_t> StandInFirstSector() {
    std::vector<std::uint8_t> sector(512, 0);
    std::memcpy(sector.data() + 3, "STAND-IN", 8);
    const std::uint64_t sectors = kVolumeBytes / 512;
    std::memcpy(sector.data() + 16, &sectors, sizeof sectors);
    std::memcpy(sector.data() + 24, &kRecordedStart, sizeof kRecordedStart);
    std::fill(sector.begin() + 64, sector.begin() + 164, std::uint8_t{0xCC});
    std::memcpy(sector.data() + 120, "STANDLDR", 8);  // the loader it starts
    return sector;
}

// The memory drive as the finder reads it.
class MemoryReader : public finder::SectorReader {
public:
    explicit MemoryReader(const MemoryDevices& devices) : ops_(devices) {}
    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        const auto bytes = ops_.ReadBytes(offset, buffer.size());
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
        done = bytes.size();
        return 0;
    }
    std::uint64_t Size() const override { return ops_.deviceBytes; }

private:
    const MemoryDevices& ops_;
};

struct Placed {
    const char* name;
    std::function<void(MemoryDrive&)> layout;  // entries and the selected gap
    std::int64_t volumeAt;
    int slot;  // where the volume's entry goes
    std::uint8_t type;
    bool active;
    friend void PrintTo(const Placed& placed, std::ostream* os) { *os << placed.name; }
};

const Placed kPlaced[] = {
    // The MBR holds boot code and no primary is active: the volume's own
    // boot code, where its facts say it is, makes it the active one.
    {"Primary",
     [](MemoryDrive& d) {
         d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
         d.Select(d.AddItem(1, "未割り当て", true));
         const std::vector<std::uint8_t> code(440, 0xFA);
         d.devices.WriteBytes(0, code.data(), code.size());
     },
     10 * GiB + MiB, 1, 0x7F, true},
    {"Logical",
     [](MemoryDrive& d) {
         d.SetEntry(0, MiB, 30 * GiB - MiB, 0x07, 1);
         d.SetEntry(1, 30 * GiB, 70 * GiB, 0x0F, 0);
         d.SetEntry(4, 30 * GiB + MiB, 20 * GiB - MiB, 0x07, 2);
         d.layout.PartitionCount = 8;
         d.Select(d.AddItem(5, "未割り当て", true));
     },
     50 * GiB + MiB, 8, 0x7E, false},
};

class StandInFileSystem : public ::testing::TestWithParam<Placed> {
protected:
    const finder::ExtraProberForTests listed_{kStandIn};
};

TEST_P(StandInFileSystem, TheRestoreTakesEveryFactFromItsObject) {
    const Placed& placed = GetParam();
    MemoryDrive d(100 * GiB);
    placed.layout(d);
    const std::vector<std::uint8_t> first = StandInFirstSector();
    d.devices.WriteBytes(placed.volumeAt, first.data(), first.size());

    d.Restore();

    ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{"パーティションを復元しました"});
    // The entry as the restore filled it in, and as the drive now holds it.
    const PARTITION_INFORMATION planned = d.Planned().PartitionEntry[placed.slot];
    EXPECT_EQ(planned.HiddenSectors, kRecordedStart);
    for (const PARTITION_INFORMATION& e : {planned, d.Entry(placed.slot)}) {
        EXPECT_EQ(e.StartingOffset, placed.volumeAt);
        EXPECT_EQ(e.PartitionLength, kVolumeBytes);
        EXPECT_EQ(e.PartitionType, placed.type);
        EXPECT_EQ(e.BootIndicator != 0, placed.active);
    }
}

INSTANTIATE_TEST_SUITE_P(OneFileOneLine, StandInFileSystem, ::testing::ValuesIn(kPlaced),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(StandInFileSystemFound, TheSearchListsItAndAPartitionThereIsNamedAfterIt) {
    const finder::ExtraProberForTests listed(kStandIn);
    MemoryDrive d(100 * GiB);
    const std::vector<std::uint8_t> first = StandInFirstSector();
    const std::uint64_t at = 10 * GiB + MiB;
    d.devices.WriteBytes(at, first.data(), first.size());
    MemoryReader reader(d.devices);

    const finder::SearchResult found = finder::SearchGap(reader, {at - MiB, at + 16 * MiB});
    ASSERT_EQ(found.candidates.size(), 1u);
    EXPECT_EQ(found.candidates[0].start, at);
    EXPECT_EQ(found.candidates[0].length, static_cast<std::uint64_t>(kVolumeBytes));
    EXPECT_EQ(found.candidates[0].fileSystem, "stand-in");
    EXPECT_EQ(found.candidates[0].PartitionType(finder::Slot::Logical), 0x7E);

    const auto named = finder::FileSystemAt(reader, {at, at + kVolumeBytes});
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->DisplayName(), " stand-in");

    // The map names a partition there after it, in its look's colour.
    d.SetEntry(0, static_cast<std::int64_t>(at), kVolumeBytes, 0x7F, 1);
    d.Stage();
    ScanOptions options;
    options.content = FileSystemProbe();
    const ScanResult scan = ScanDrive(d.devices, MemoryDevices::kDrivePath, options);
    ASSERT_TRUE(scan.result.Done()) << scan.result.reason;
    ASSERT_EQ(scan.regions.size(), 3u);
    EXPECT_EQ(scan.regions[1].Label(), " stand-in");
    EXPECT_EQ(scan.regions[1].look, PartitionLook::Foreign);
}

}  // namespace
}  // namespace mosswick::testing
