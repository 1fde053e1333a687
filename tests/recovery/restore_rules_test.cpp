// Which boot sector the restore takes, where it puts the volume, and when it
// refuses: all on an in-memory drive whose layout record is set directly.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "recovery/action_edge.h"
#include "recovery/recovery_texts.h"
#include "recovery/restore.h"
#include "tests/recovery/memory_drive.h"
#include "tests/support/boot_sectors.h"
#include "tests/support/test_volumes.h"

namespace mosswick::testing {
namespace {

constexpr std::int64_t GiB = 1LL << 30;
constexpr std::int64_t MiB = 1LL << 20;
const std::string kRestored = "パーティションを復元しました";
const std::string kNotFound = "ブートセクタが見つかりませんでした";

// Two primaries; the trailing gap (tag 2) starts at 20 GiB.
void TwoPrimaries(MemoryDrive& d) {
    d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
    d.SetEntry(1, 10 * GiB, 10 * GiB, 0x07, 2);
    d.AddItem(0, "D: NTFS", false);
    d.AddItem(1, "E: NTFS", false);
    d.Select(d.AddItem(2, "未割り当て", true));
}

std::int64_t EntryEndOf(const PARTITION_INFORMATION& e) {
    return e.StartingOffset + e.PartitionLength;
}

// Two entries alike, whether or not one is marked for writing.
bool SameEntry(PARTITION_INFORMATION a, PARTITION_INFORMATION b) {
    a.RewritePartition = 0;
    b.RewritePartition = 0;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The boot sector and what the finder checks behind it.
void Place(MemoryDrive& d, std::int64_t at, const Sector& s) {
    for (const auto& [offset, bytes] : SoundVolume(at, s))
        d.devices.WriteBytes(offset, bytes.data(), bytes.size());
}

// --- The search ---------------------------------------------------------

struct SearchCase {
    const char* name;
    std::function<void(MemoryDrive&)> sectors;  // relative to the gap at 20 GiB
    std::int64_t expectStart;                   // 0: nothing is found
    std::uint8_t expectType;
};

constexpr std::int64_t kBase = 20 * GiB;

Sector Both() {
    Sector s = NtfsBootSector(1'000'000, 0);
    std::memcpy(&s[82], "FAT32", 5);
    return s;
}

const SearchCase kSearch[] = {
    {"NtfsWinsInASectorThatCarriesBoth", [](MemoryDrive& d) { Place(d, kBase, Both()); }, kBase,
     0x07},
    {"FirstWindowBeatsSecond",
     [](MemoryDrive& d) {
         Place(d, kBase + MiB, NtfsBootSector(1'000'000, 0));
         Place(d, kBase + 4608, Fat32BootSector(1'000'000, 0));
     },
     kBase + 4608, 0x0C},
    {"LowestSectorInAWindowWins",
     [](MemoryDrive& d) {
         Place(d, kBase + MiB + 2048, Fat32BootSector(1'000'000, 0));
         Place(d, kBase + MiB + 1024, NtfsBootSector(1'000'000, 0));
     },
     kBase + MiB + 1024, 0x07},
    {"OnlyFourBytesOfNtfsAreCompared",
     [](MemoryDrive& d) {
         Sector s = NtfsBootSector(1'000'000, 0);
         std::memcpy(&s[7], "XYZW", 4);
         Place(d, kBase + 512, s);
     },
     kBase + 512, 0x07},
    // Where Windows XP puts a partition, one track behind its table sector.
    {"OneTrackInIsTheThirdWindow",
     [](MemoryDrive& d) { Place(d, kBase + 32256, NtfsBootSector(1'000'000, 0)); }, kBase + 32256,
     0x07},
    {"PastTheTrackWindowIsInNoWindow",
     [](MemoryDrive& d) { Place(d, kBase + 73 * 512, NtfsBootSector(1'000'000, 0)); }, 0, 0},
    {"TheTrackWindowBeforeTheMiBWindow",
     [](MemoryDrive& d) {
         Place(d, kBase + MiB, NtfsBootSector(1'000'000, 0));
         Place(d, kBase + 32256 + 9 * 512, Fat32BootSector(1'000'000, 0));
     },
     kBase + 32256 + 9 * 512, 0x0C},
    {"Fat16IsNotRecognised",
     [](MemoryDrive& d) {
         Sector s{};
         std::memcpy(&s[54], "FAT16   ", 8);
         Place(d, kBase, s);
     },
     0, 0},
};

class Search : public ::testing::TestWithParam<SearchCase> {};

TEST_P(Search, TakesTheRightSector) {
    const SearchCase& c = GetParam();
    MemoryDrive d(100 * GiB);
    TwoPrimaries(d);
    c.sectors(d);
    const ActionResult result = d.Restore();
    if (c.expectStart == 0) {
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_EQ(result.reason, kNotFound);
        EXPECT_EQ(d.sink.Texts(), std::vector<std::string>{kNotFound});
        EXPECT_EQ(d.devices.tableWrites, 0);
        EXPECT_EQ(d.rescans, 0);
        return;
    }
    EXPECT_TRUE(result.Done());
    ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
    EXPECT_EQ(d.Entry(2).StartingOffset, c.expectStart);
    EXPECT_EQ(d.Entry(2).PartitionType, c.expectType);
}

INSTANTIATE_TEST_SUITE_P(Windows, Search, ::testing::ValuesIn(kSearch),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Refusals: each shows one clear message and writes nothing -----------

struct Refusal {
    const char* name;
    std::function<void(MemoryDrive&)> setup;
    std::string message;
    bool searchedFirst;                  // the refusal needs the found volume
    Outcome outcome = Outcome::Refused;  // Failed: nothing believable was found
};

void FourPrimaries(MemoryDrive& d) {
    for (int i = 0; i < 4; ++i) {
        d.SetEntry(i, MiB + i * 10 * GiB, 10 * GiB - MiB, 0x07, std::uint32_t(i + 1));
        d.AddItem(i, " NTFS", false);
    }
    d.Select(d.AddItem(4, "未割り当て", true));
    Place(d, 40 * GiB + MiB, NtfsBootSector(1000, 0));
}

// A logical chain of `groups` extended boot records in a container in slot 1.
void LogicalChain(MemoryDrive& d, int groups, std::int64_t containerEnd = 100 * GiB) {
    d.SetEntry(0, MiB, GiB - MiB, 0x07, 1);
    d.SetEntry(1, GiB, containerEnd - GiB, 0x0F, 0);
    d.AddItem(0, " NTFS", false);
    for (int g = 0; g < groups; ++g) {
        const int slot = 4 + 4 * g;
        const std::int64_t ebr = GiB + g * GiB;
        d.SetEntry(slot, ebr + MiB, GiB - MiB, 0x07, std::uint32_t(2 + g));
        if (g + 1 < groups) d.SetEntry(slot + 1, ebr + GiB, GiB, 0x05, 0);
        d.AddItem(slot, " NTFS", false);
    }
    d.layout.PartitionCount = std::uint32_t(4 + 4 * groups);
    d.Select(d.AddItem(4 + 4 * (groups - 1) + 1, "未割り当て", true));
}

const Refusal kRefusals[] = {
    {"AllFourPrimarySlotsInUse", FourPrimaries, texts::kNoSlot, false},
    {"NewGroupWouldPassEntry39",
     [](MemoryDrive& d) {
         LogicalChain(d, 9);  // last logical in slot 36: the new group would need 40..43
         Place(d, 10 * GiB + MiB, NtfsBootSector(1000, 0));
     },
     texts::kNoSlot, false},
    {"GapBeforeFirstWithSlot3InUse",
     [](MemoryDrive& d) {
         for (int i = 0; i < 4; ++i)
             d.SetEntry(i, 10 * GiB + i * 10 * GiB, 10 * GiB, 0x07, std::uint32_t(i + 1));
         d.Select(d.AddItem(-1, "未割り当て", true));
         d.AddItem(0, " NTFS", false);
         Place(d, MiB, NtfsBootSector(1000, 0));
     },
     texts::kNoSlot, false},
    {"VolumeRunsIntoThePartitionAfterTheGap",
     [](MemoryDrive& d) {
         d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
         d.SetEntry(1, 20 * GiB, 10 * GiB, 0x07, 2);
         d.AddItem(0, " NTFS", false);
         d.Select(d.AddItem(-2, "未割り当て", true));
         d.AddItem(1, " NTFS", false);
         Place(d, 10 * GiB + MiB, NtfsBootSector(10 * GiB / 512, 0));  // ends past 20 GiB
     },
     // The partition in the way is named: sda2, from sector 41943040.
     "見つかったボリュームはパーティション 2(開始セクタ 41943040、大きさ 10.00 GB、種類 0x07 "
     "NTFS)と重なっているため、復元できません(何も変更していません)",
     true},
    {"VolumeRunsPastTheDevice",
     [](MemoryDrive& d) {
         TwoPrimaries(d);
         Place(d, 20 * GiB + MiB, Fat32BootSector(std::uint32_t(80 * GiB / 512), 0));
     },
     texts::kPastEnd, true},
    {"LogicalVolumeLeavesTheContainerWhichCannotGrow",
     [](MemoryDrive& d) {
         LogicalChain(d, 1, 3 * GiB);           // container ends at 3 GiB
         d.SetEntry(2, 4 * GiB, GiB, 0x83, 3);  // in the way
         Place(d, 2 * GiB + MiB, NtfsBootSector(2 * GiB / 512, 0));
     },
     texts::kOutsideExtended, true},
    {"BootSectorWithoutASize",
     [](MemoryDrive& d) {
         TwoPrimaries(d);
         Place(d, 20 * GiB, Fat32BootSector(1000, 0, 6, 0));
     },
     kNotFound, true, Outcome::Failed},  // the finder believes no sector without a size
    {"MapSelectionDoesNotMatchTheLayout",
     [](MemoryDrive& d) {
         d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
         d.AddItem(0, " NTFS", false);
         d.Select(d.AddItem(-2, "未割り当て", true));
         d.AddItem(1, " NTFS", false);  // entry 1 is empty in the layout
     },
     texts::kGapUnknown, false},
    // In front of the first logical partition, whose EBR is the
    // container's first: the volume reaches so far that the first logical
    // partition's new EBR has no room before it.
    {"NoRoomForTheNextLogicalsExtendedBootRecord",
     [](MemoryDrive& d) {
         d.SetEntry(0, MiB, GiB - MiB, 0x07, 1);
         d.SetEntry(1, GiB, 99 * GiB, 0x0F, 0);
         d.SetEntry(4, 20 * GiB, 10 * GiB, 0x07, 2);
         d.layout.PartitionCount = 8;
         d.AddItem(0, " NTFS", false);
         d.Select(d.AddItem(-2, "未割り当て", true));
         d.AddItem(4, " NTFS", false);
         Place(d, GiB + MiB, NtfsBootSector((19 * GiB - MiB) / 512 - 1, 0));  // ends at 20 GiB
     },
     texts::kNoRoomForNextEbr, true},
    // A volume from before the container into it is neither primary nor logical.
    {"VolumeRunsFromBeforeTheContainerIntoIt",
     [](MemoryDrive& d) {
         d.SetEntry(0, MiB, GiB - MiB, 0x07, 1);
         d.SetEntry(1, 2 * GiB, 98 * GiB, 0x0F, 0);
         d.SetEntry(4, 20 * GiB, 10 * GiB, 0x07, 2);
         d.layout.PartitionCount = 8;
         d.AddItem(0, " NTFS", false);
         d.Select(d.AddItem(-2, "未割り当て", true));
         d.AddItem(4, " NTFS", false);
         Place(d, GiB, NtfsBootSector(2 * GiB / 512 - 1, 0));
     },
     texts::kOverlap, true},
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, SayWhyAndWriteNothing) {
    const Refusal& r = GetParam();
    MemoryDrive d(100 * GiB);
    r.setup(d);
    const DRIVE_LAYOUT_INFORMATION before = d.Stage();
    const ActionResult result = d.Restore();
    EXPECT_EQ(result.outcome, r.outcome);
    EXPECT_EQ(result.reason, r.message);
    EXPECT_EQ(d.sink.Texts(), std::vector<std::string>{r.message});
    ASSERT_FALSE(d.sink.shown.empty());
    EXPECT_EQ(d.sink.shown[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(d.devices.tableWrites, 0);
    EXPECT_EQ(std::memcmp(&before, &d.layout, sizeof before), 0);
    EXPECT_EQ(d.rescans, 0);
    EXPECT_EQ(d.devices.openDrives, 0);
    EXPECT_EQ(d.devices.dataReads > 0, r.searchedFirst) << "refused before the search?";
}

INSTANTIATE_TEST_SUITE_P(Layouts, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// A region that is no gap is refused, whatever its tag (the windows' error
// region shows -1, as the gap before the first partition does).
TEST(RestoreSelection, ErrorRegionIsNotAGap) {
    MemoryDrive d(GiB);
    d.Select(d.AddItem(-1, "メディア未挿入!!", false));
    Place(d, MiB, NtfsBootSector(1000, 0));
    d.Restore();
    EXPECT_EQ(d.sink.Texts(), std::vector<std::string>{texts::kGapUnknown});
    EXPECT_EQ(d.devices.tableWrites, 0);
    EXPECT_EQ(d.devices.dataReads, 0);
}

// A drive that cannot be opened (it went away since the scan) opens
// nothing else and says so.
TEST(RestoreSelection, ADriveThatCannotBeOpenedIsSaidSo) {
    MemoryDrive d(100 * GiB);
    TwoPrimaries(d);
    d.Stage();
    d.devices.openError = ENOENT;
    const ActionResult result = d.Restore();
    EXPECT_EQ(result.code, ReasonCode::CannotOpen);
    EXPECT_EQ(result.systemError, std::uint32_t(ENOENT));
    EXPECT_EQ(d.sink.Texts(), std::vector<std::string>{"Unable to openmemory-drive"});
    EXPECT_EQ(d.devices.openDrives, 0);
    EXPECT_EQ(d.devices.dataReads, 0);
}

// --- Gaps between two partitions ------------------------------------------

TEST(GapBetween, BetweenSlots1And2TheVolumeTakesTheFreeSlotAndNothingMoves) {
    MemoryDrive d(100 * GiB);
    d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
    d.SetEntry(1, 10 * GiB, 10 * GiB, 0x07, 2);
    d.SetEntry(2, 40 * GiB, 10 * GiB, 0x0C, 3);
    d.AddItem(0, " NTFS", false);
    d.AddItem(1, " NTFS", false);
    d.Select(d.AddItem(-2, "未割り当て", true));
    d.AddItem(2, " FAT32", false);
    Place(d, 20 * GiB + MiB, NtfsBootSector(10 * GiB / 512 - 1, 0));  // ends at 30 GiB + 1 MiB
    d.Restore();
    ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
    EXPECT_EQ(d.Entry(3).StartingOffset, 20 * GiB + MiB);
    EXPECT_EQ(d.Entry(3).PartitionLength, 10 * GiB);
    EXPECT_EQ(d.Entry(2).StartingOffset, 40 * GiB);  // sda3 stays sda3
    EXPECT_EQ(d.Entry(2).PartitionType, 0x0C);
    EXPECT_EQ(d.Entry(1).StartingOffset, 10 * GiB);
}

TEST(GapBetween, SlotThreeInUseButTheSlotAfterTheGapIsFree) {
    MemoryDrive d(100 * GiB);
    d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
    d.SetEntry(2, 40 * GiB, 10 * GiB, 0x07, 3);
    d.SetEntry(3, 60 * GiB, 10 * GiB, 0x07, 4);
    d.AddItem(0, " NTFS", false);
    d.Select(d.AddItem(-2, "未割り当て", true));
    d.AddItem(2, " NTFS", false);
    d.AddItem(3, " NTFS", false);
    Place(d, 10 * GiB, Fat32BootSector(std::uint32_t(5 * GiB / 512), 2048));
    const DRIVE_LAYOUT_INFORMATION before = d.Stage();
    d.Restore();
    ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
    EXPECT_EQ(d.Entry(1).StartingOffset, 10 * GiB);
    EXPECT_EQ(d.Entry(1).PartitionLength, 5 * GiB);
    EXPECT_EQ(d.Entry(1).PartitionType, 0x0C);
    EXPECT_EQ(d.Planned().PartitionEntry[1].PartitionNumber, 2u);
    for (int i : {0, 2, 3})
        EXPECT_TRUE(SameEntry(d.Planned().PartitionEntry[i], before.PartitionEntry[i])) << i;
}

TEST(GapBetween, BetweenLogicalsLinksANewExtendedBootRecordIn) {
    MemoryDrive d(100 * GiB);
    d.SetEntry(0, MiB, GiB - MiB, 0x07, 1);
    d.SetEntry(1, GiB, 99 * GiB, 0x0F, 0);
    d.SetEntry(4, GiB + MiB, GiB - MiB, 0x07, 2);  // ends at 2 GiB
    d.SetEntry(5, 10 * GiB, 10 * GiB, 0x05, 0);
    d.SetEntry(8, 10 * GiB + MiB, 10 * GiB - MiB, 0x0C, 3);
    d.layout.PartitionCount = 12;
    d.AddItem(0, " NTFS", false);
    d.AddItem(4, " NTFS", false);
    d.Select(d.AddItem(-2, "未割り当て", true));
    d.AddItem(8, " FAT32", false);
    d.AddItem(9, "未割り当て", true);
    Place(d, 2 * GiB + MiB, NtfsBootSector(4 * GiB / 512 - 1, 0));
    d.Stage();
    const PARTITION_INFORMATION oldLink = d.Entry(5);
    const PARTITION_INFORMATION oldLogical = d.Entry(8);
    d.Restore();
    ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
    EXPECT_EQ(d.layout.PartitionCount, 16u);
    EXPECT_EQ(d.Entry(5).StartingOffset, 2 * GiB);  // link to the new record at the gap
    EXPECT_EQ(d.Entry(5).PartitionLength, MiB + 4 * GiB);
    EXPECT_EQ(d.Entry(5).PartitionType, 0x05);
    EXPECT_EQ(d.Entry(8).StartingOffset, 2 * GiB + MiB);
    EXPECT_EQ(d.Entry(8).PartitionLength, 4 * GiB);
    EXPECT_EQ(d.Entry(8).PartitionType, 0x07);
    EXPECT_EQ(d.Entry(9).StartingOffset, oldLink.StartingOffset);  // the chain runs on
    EXPECT_EQ(d.Entry(9).PartitionLength, oldLink.PartitionLength);
    EXPECT_TRUE(SameEntry(d.Planned().PartitionEntry[12], oldLogical));
    EXPECT_EQ(d.Entry(12).StartingOffset, oldLogical.StartingOffset);
}

TEST(GapBetween, DeletedPrimaryBeforeTheContainerComesBackAsPrimary) {
    MemoryDrive d(100 * GiB);
    d.SetEntry(0, MiB, GiB - MiB, 0x07, 1);
    d.SetEntry(2, 20 * GiB, 80 * GiB, 0x0F, 0);
    d.SetEntry(4, 20 * GiB + MiB, 10 * GiB, 0x07, 2);
    d.layout.PartitionCount = 8;
    d.AddItem(0, " NTFS", false);
    d.Select(d.AddItem(-2, "未割り当て", true));
    d.AddItem(4, " NTFS", false);
    Place(d, GiB, Fat32BootSector(std::uint32_t(2 * GiB / 512), 2048));
    d.Restore();
    ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
    EXPECT_EQ(d.Entry(1).StartingOffset, GiB);
    EXPECT_EQ(d.Entry(1).PartitionType, 0x0C);
    EXPECT_EQ(d.Entry(2).StartingOffset, 20 * GiB);  // the container keeps its slot
    EXPECT_EQ(d.Entry(2).PartitionType, 0x0F);
    EXPECT_EQ(d.Entry(3).PartitionLength, 0);
    EXPECT_EQ(d.Entry(4).StartingOffset, 20 * GiB + MiB);
}

// --- Inside an extended partition -----------------------------------------

// The only logical partition was deleted: the container stays, empty, and
// the restore puts a new EBR at its start for the volume.
TEST(InsideTheContainer, EmptyContainerTakesTheVolumeAsItsFirstLogical) {
    struct Case {
        const char* name;
        std::int64_t containerLength;
        std::int64_t expectedLength;  // of the container afterwards
    } cases[] = {
        {"fits", 20 * GiB, 20 * GiB},
        {"grows to cover the volume", 2 * GiB, 5 * GiB + MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDrive d(100 * GiB);
        d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
        d.SetEntry(1, 10 * GiB, c.containerLength, 0x05, 0);
        d.AddItem(0, " NTFS", false);
        d.Select(d.AddItem(1, "未割り当て", true));
        Place(d, 10 * GiB + MiB, NtfsBootSector(5 * GiB / 512 - 1, 0));
        const ActionResult result = d.Restore();
        ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
        EXPECT_TRUE(result.notes.empty());
        EXPECT_EQ(d.layout.PartitionCount, 8u);
        EXPECT_EQ(d.Entry(1).StartingOffset, 10 * GiB);
        EXPECT_EQ(d.Entry(1).PartitionLength, c.expectedLength);
        EXPECT_EQ(d.Entry(1).PartitionType, 0x05);
        EXPECT_EQ(d.Entry(4).StartingOffset, 10 * GiB + MiB);
        EXPECT_EQ(d.Entry(4).PartitionLength, 5 * GiB);
        EXPECT_EQ(d.Entry(4).PartitionType, 0x07);
        EXPECT_EQ(d.Planned().PartitionEntry[1].RewritePartition, 1)
            << "the container entry locates the new EBR";
    }
}

// The first logical partition was deleted. Windows leaves the container's
// first EBR with an empty first slot and its link; fdisk and sfdisk move the
// next logical partition into that EBR.
TEST(InsideTheContainer, InFrontOfTheFirstLogicalTheVolumeTakesTheFirstEbr) {
    // Windows' shape: only the empty slot is filled.
    {
        MemoryDrive d(100 * GiB);
        d.SetEntry(0, MiB, GiB - MiB, 0x07, 1);
        d.SetEntry(1, GiB, 99 * GiB, 0x0F, 0);
        d.SetEntry(5, 10 * GiB, 10 * GiB, 0x05, 0);
        d.SetEntry(8, 10 * GiB + MiB, 10 * GiB - MiB, 0x07, 2);
        d.layout.PartitionCount = 12;
        d.AddItem(0, " NTFS", false);
        d.Select(d.AddItem(-2, "未割り当て", true));
        d.AddItem(8, " NTFS", false);
        d.AddItem(9, "未割り当て", true);
        Place(d, GiB + MiB, Fat32BootSector(std::uint32_t(4 * GiB / 512), 2048));
        const DRIVE_LAYOUT_INFORMATION before = d.Stage();
        d.Restore();
        ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
        EXPECT_EQ(d.layout.PartitionCount, 12u);
        EXPECT_EQ(d.Entry(4).StartingOffset, GiB + MiB);
        EXPECT_EQ(d.Entry(4).PartitionType, 0x0B);
        EXPECT_EQ(d.Planned().PartitionEntry[4].HiddenSectors, 0u);
        for (int i : {1, 5, 8})
            EXPECT_TRUE(SameEntry(d.Planned().PartitionEntry[i], before.PartitionEntry[i])) << i;
    }
    // fdisk's shape: the next logical partition gets an EBR of its own
    // right behind the volume, linked in from the first one.
    {
        MemoryDrive d(100 * GiB);
        d.SetEntry(0, MiB, GiB - MiB, 0x07, 1);
        d.SetEntry(1, GiB, 99 * GiB, 0x0F, 0);
        d.SetEntry(4, 10 * GiB, 10 * GiB, 0x07, 2);
        d.SetEntry(5, 30 * GiB, GiB, 0x05, 0);
        d.SetEntry(8, 30 * GiB + MiB, GiB - MiB, 0x07, 3);
        d.layout.PartitionCount = 12;
        d.AddItem(0, " NTFS", false);
        d.Select(d.AddItem(-2, "未割り当て", true));
        d.AddItem(4, " NTFS", false);
        d.AddItem(8, " NTFS", false);
        d.AddItem(9, "未割り当て", true);
        Place(d, GiB + MiB, NtfsBootSector(4 * GiB / 512 - 1, 0));  // ends at 5 GiB + 1 MiB
        const DRIVE_LAYOUT_INFORMATION before = d.Stage();
        d.Restore();
        ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
        EXPECT_EQ(d.layout.PartitionCount, 16u);
        EXPECT_EQ(d.Entry(4).StartingOffset, GiB + MiB);
        EXPECT_EQ(d.Entry(5).StartingOffset, 5 * GiB + MiB);  // the next EBR, behind the volume
        EXPECT_EQ(d.Entry(5).PartitionLength, 15 * GiB - MiB);
        EXPECT_EQ(d.Entry(5).PartitionType, 0x05);
        const DRIVE_LAYOUT_INFORMATION planned = d.Planned();
        EXPECT_TRUE(SameEntry(planned.PartitionEntry[8], before.PartitionEntry[4]));
        EXPECT_EQ(d.Entry(8).StartingOffset, before.PartitionEntry[4].StartingOffset);
        EXPECT_EQ(d.Entry(9).StartingOffset, 30 * GiB);  // its old link runs on
        EXPECT_TRUE(SameEntry(planned.PartitionEntry[12], before.PartitionEntry[8]));
        EXPECT_EQ(d.Entry(12).StartingOffset, before.PartitionEntry[8].StartingOffset);
        for (int i : {8, 9, 12}) EXPECT_EQ(planned.PartitionEntry[i].RewritePartition, 1) << i;
    }
}

TEST(InsideTheContainer, BehindTheLastLogicalTheContainerGrowsWhenNothingIsInTheWay) {
    MemoryDrive d(100 * GiB);
    LogicalChain(d, 1, 3 * GiB);  // container ends at 3 GiB
    Place(d, 2 * GiB + MiB, NtfsBootSector(2 * GiB / 512 - 1, 0));
    d.Restore();
    ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
    EXPECT_EQ(EntryEndOf(d.Entry(1)), 4 * GiB + MiB);
    EXPECT_EQ(d.Entry(5).StartingOffset, 2 * GiB);
    EXPECT_EQ(d.Entry(8).StartingOffset, 2 * GiB + MiB);
}

// --- A partition keeps its slot, and so its device name --------------------

// Next to Linux partitions (an ext root, a swap area, an entry of type 0
// that the kernel numbers all the same), a restored volume takes the lowest
// free MBR slot and nothing moves: no shift is planned, so none is checked.
TEST(SlotsKept, TheVolumeTakesTheLowestFreeSlotAndNothingMoves) {
    struct Case {
        const char* name;
        std::vector<std::tuple<int, std::int64_t, std::uint8_t>> entries;  // slot, start, type
        bool gapFirst;  // the gap is before the first partition
        int volumeSlot;
    } cases[] = {
        {"an XP C: lost in front of the Linux root",
         {{1, 20 * GiB, 0x83}, {2, 40 * GiB, 0x82}},
         true,
         0},
        {"between two primaries, slot 3 free", {{0, MiB, 0x07}, {1, 20 * GiB, 0x83}}, false, 2},
        {"behind a type 0 partition", {{0, MiB, 0x00}, {3, 20 * GiB, 0x83}}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDrive d(100 * GiB);
        for (const auto& [slot, start, type] : c.entries)
            d.SetEntry(slot, start, 10 * GiB - MiB, type, std::uint32_t(slot + 1));
        const int first = std::get<0>(c.entries.front());
        if (c.gapFirst) d.Select(d.AddItem(-2, "未割り当て", true));
        for (const auto& [slot, start, type] : c.entries) {
            d.AddItem(slot, " Linux", false);
            if (!c.gapFirst && slot == first) d.Select(d.AddItem(-2, "未割り当て", true));
        }
        const std::int64_t at = c.gapFirst ? 32256 : 10 * GiB;
        Place(d, at, NtfsBootSector(5 * GiB / 512 - 1, std::uint32_t(at / 512)));
        const DRIVE_LAYOUT_INFORMATION before = d.Stage();
        const ActionResult result = d.Restore();
        ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
        EXPECT_TRUE(result.notes.empty());
        EXPECT_EQ(d.devices.checks, 0);
        EXPECT_EQ(d.Entry(c.volumeSlot).StartingOffset, at);
        for (const auto& [slot, start, type] : c.entries)
            EXPECT_TRUE(SameEntry(d.Planned().PartitionEntry[slot], before.PartitionEntry[slot]))
                << "slot " << slot << " moved or changed";
    }
}

// A primary where a primary fits: when the new extended partition cannot
// be made (the volume starts right at the gap, where its EBR would go), the
// last free slot takes the volume as a primary; with two free slots the
// lowest takes it from the start.
TEST(SlotsKept, APrimaryWhereTheLogicalPlacementCannotBeMade) {
    struct Case {
        const char* name;
        std::vector<int> used;  // slots, each 10 GiB from 1 MiB on
        int volumeSlot;
    } cases[] = {
        {"slot 3 the only free one", {0, 1, 2}, 3},
        {"slots 1 and 3 free", {0, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDrive d(100 * GiB);
        std::int64_t at = MiB;
        for (int slot : c.used) {
            d.SetEntry(slot, at, 10 * GiB - MiB, 0x07, std::uint32_t(slot + 1));
            d.AddItem(slot, " NTFS", false);
            at += 10 * GiB;
        }
        at -= MiB;  // the gap's first byte
        d.Select(d.AddItem(c.used.back() + 1, "未割り当て", true));
        Place(d, at, NtfsBootSector(GiB / 512 - 1, 0));
        const ActionResult result = d.Restore();
        ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
        EXPECT_EQ(d.layout.PartitionCount, 4u);
        EXPECT_EQ(d.Entry(c.volumeSlot).StartingOffset, at);
        EXPECT_EQ(d.Entry(c.volumeSlot).PartitionType, 0x07);
    }
}

// Behind the last primary of a disk that already has an extended partition
// (so no second one can be made), the free slot 3 takes the volume as a
// primary.
TEST(SlotsKept, BehindTheLastPrimaryWithAContainerElsewhereSlot3TakesAPrimary) {
    MemoryDrive d(100 * GiB);
    d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
    d.SetEntry(1, 10 * GiB, 10 * GiB, 0x05, 0);
    d.SetEntry(2, 20 * GiB, 10 * GiB, 0x07, 2);
    d.AddItem(0, " NTFS", false);
    d.AddItem(2, " NTFS", false);
    d.Select(d.AddItem(3, "未割り当て", true));
    Place(d, 30 * GiB + MiB, NtfsBootSector(GiB / 512 - 1, 0));
    const DRIVE_LAYOUT_INFORMATION before = d.Stage();
    d.Restore();
    ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
    EXPECT_EQ(d.Entry(3).StartingOffset, 30 * GiB + MiB);
    EXPECT_EQ(d.Entry(3).PartitionType, 0x07);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_TRUE(SameEntry(d.Planned().PartitionEntry[slot], before.PartitionEntry[slot]))
            << "slot " << slot << " moved or changed";
}

// --- The active flag ----------------------------------------------------------

TEST(ActiveFlag, ARestoredBootablePrimaryIsMarkedActiveOnlyWhenNothingElseIs) {
    // The boot sector's code: what Windows Vista on writes (names BOOTMGR),
    // XP's (NTLDR), what mkfs writes (code that only says the disk does not
    // boot), or none.
    const char* const kVista = "BOOTMGR is missing";
    const char* const kXp = "NTLDR is missing";
    const char* const kMkfs = "This is not a bootable disk.  Please insert a bootable floppy";
    struct Case {
        const char* name;
        bool mbrCode;
        const char* volumeCode;
        bool otherActive, logical;
        bool marked;
    } cases[] = {
        {"all there", true, kVista, false, false, true},
        {"NTLDR", true, kXp, false, false, true},
        {"no code in the MBR", false, kVista, false, false, false},
        {"no code in the boot sector", true, nullptr, false, false, false},
        {"the code mkfs writes", true, kMkfs, false, false, false},
        {"another primary is active", true, kVista, true, false, false},
        {"a logical partition", true, kVista, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDrive d(100 * GiB);
        d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
        d.SetEntry(1, 10 * GiB, 10 * GiB, 0x07, 2);
        d.Entry(0).BootIndicator = c.otherActive;
        if (c.logical) d.SetEntry(2, 20 * GiB, 10 * GiB, 0x07, 3);
        d.AddItem(0, " NTFS", false);
        d.AddItem(1, " NTFS", false);
        if (c.logical) d.AddItem(2, " NTFS", false);
        d.Select(d.AddItem(c.logical ? 3 : 2, "未割り当て", true));
        const std::int64_t base = c.logical ? 30 * GiB : 20 * GiB;
        Sector boot = NtfsBootSector(GiB / 512 - 1, 0);
        if (c.volumeCode) {
            boot[100] = 0xFA;  // cli
            std::memcpy(&boot[300], c.volumeCode, std::strlen(c.volumeCode));
        }
        Place(d, base + MiB, boot);
        if (c.mbrCode) {
            const std::uint8_t code[] = {0xFA, 0x33, 0xC0};
            d.devices.WriteBytes(0, code, sizeof code);
        }
        const ActionResult result = d.Restore();
        ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
        const int v = c.logical ? 4 : 2;
        EXPECT_EQ(d.Entry(v).StartingOffset, base + MiB);
        EXPECT_EQ(d.Entry(v).BootIndicator, c.marked);
        EXPECT_EQ(result.notes.size(), c.marked ? 1u : 0u);
    }
}

// --- Sizes at the edge of the drive ---------------------------------------

TEST(DriveEnd, VolumePastTheLastWholeCylinderButInsideTheDeviceIsCoveredByTheContainer) {
    const std::int64_t device = 10 * GiB + 4 * MiB;  // not a whole number of cylinders
    MemoryDrive d(static_cast<std::uint64_t>(device));
    const std::int64_t geometryBytes =
        std::int64_t(DiskSizeBytes(DiskGeometryFor(std::uint64_t(device), 512)));
    ASSERT_LT(geometryBytes, device);
    d.SetEntry(0, MiB, GiB - MiB, 0x07, 1);
    d.SetEntry(1, GiB, GiB, 0x07, 2);
    d.SetEntry(2, 2 * GiB, GiB, 0x07, 3);
    d.Select(d.AddItem(3, "未割り当て", true));
    const std::int64_t volumeStart = 3 * GiB + MiB;
    Place(d, volumeStart, NtfsBootSector(std::uint64_t(device - volumeStart) / 512 - 1, 0));
    d.Restore();
    ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
    EXPECT_EQ(EntryEndOf(d.Entry(4)), device);
    EXPECT_EQ(d.Entry(3).PartitionLength, device - 3 * GiB);  // not geometry − base
}

// A new container reaches the device's end or as far as an MBR can
// address, whichever is first; a volume beyond that cannot be restored.
TEST(DriveEnd, NewContainerEndsAtTheDeviceOrWhereAnMbrStopsAddressing) {
    constexpr std::int64_t TiB = 1024 * GiB;
    constexpr std::int64_t kMbrEnd = 0xFFFFFFFFLL * 512;
    struct Case {
        const char* name;
        std::int64_t device;
        std::int64_t volumeAt;      // the gap starts 1 MiB before
        std::int64_t containerEnd;  // 0: refused as not addressable
    } cases[] = {
        {"short of a whole cylinder", 10 * GiB + 4 * MiB, 3 * GiB + MiB, 10 * GiB + 4 * MiB},
        {"3 TiB, near the start", 3 * TiB, 3 * GiB + MiB, kMbrEnd},
        {"3 TiB, past the MBR's reach", 3 * TiB, 2 * TiB + 3 * GiB + MiB, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDrive d(static_cast<std::uint64_t>(c.device));
        const std::int64_t base = c.volumeAt - MiB;
        d.SetEntry(0, MiB, GiB - MiB, 0x07, 1);
        d.SetEntry(1, GiB, GiB, 0x07, 2);
        // A partition up to the gap; one that ends past 2 TiB starts far
        // enough in for its length to fit an MBR entry.
        const std::int64_t third = base > TiB ? TiB : 2 * GiB;
        d.SetEntry(2, third, base - third, 0x07, 3);
        d.Select(d.AddItem(3, "未割り当て", true));
        Place(d, c.volumeAt, NtfsBootSector(GiB / 512 - 1, 0));
        const ActionResult result = d.Restore();
        if (c.containerEnd == 0) {
            EXPECT_EQ(result.reason, texts::kNotAddressable);
            EXPECT_EQ(d.devices.tableWrites, 0);
            continue;
        }
        ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
        EXPECT_EQ(d.Entry(3).StartingOffset, base);
        EXPECT_EQ(EntryEndOf(d.Entry(3)), c.containerEnd);
        EXPECT_EQ(d.Entry(4).StartingOffset, c.volumeAt);
    }
}

TEST(DriveEnd, NewGroupEndingAtEntry39IsAllowed) {
    MemoryDrive d(100 * GiB);
    LogicalChain(d, 8);  // last logical in slot 32, K = 33
    Place(d, 9 * GiB + MiB, Fat32BootSector(std::uint32_t(GiB / 512), 0));
    d.Restore();
    ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{kRestored});
    EXPECT_EQ(d.layout.PartitionCount, 40u);
    EXPECT_EQ(d.Entry(36).StartingOffset, 9 * GiB + MiB);
    EXPECT_EQ(d.Entry(33).PartitionType, 0x05);
}

}  // namespace
}  // namespace mosswick::testing
