// The erase action on an in-memory drive: which entries go, what is zeroed,
// and what is said, in which order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recovery/erase.h"
#include "recovery/erase_rule.h"
#include "recovery/recovery_texts.h"
#include "tests/recovery/memory_drive.h"
#include "tests/support/boot_sectors.h"
#include "tests/support/recording_sink.h"

namespace mosswick::testing {
namespace {

constexpr std::int64_t GiB = 1LL << 30;
constexpr std::int64_t MiB = 1LL << 20;
const std::string kQuestion = "復元に失敗したパーティションをいったん消去します。続行しますか?";

// The result names the outcome and the message that gave the reason.
void ExpectResult(const ActionResult& result, Outcome outcome, const std::string& reason,
                  std::uint32_t systemError = 0) {
    EXPECT_EQ(result.outcome, outcome);
    EXPECT_EQ(result.reason, reason);
    EXPECT_EQ(result.systemError, systemError);
}

struct EraseCase {
    const char* name;
    int slot;                  // the last listed entry, selected
    std::vector<int> cleared;  // entries that become all zero
    std::uint32_t partitionCount;
};

// Primaries in slots 0..2 (slot 1 the container when logicals exist) and a
// logical chain up to the selected slot; the selected partition is E:.
void BuildDrive(MemoryDrive& d, int last) {
    d.SetEntry(0, MiB, GiB - MiB, 0x07, 1);
    d.AddItem(0, "D: NTFS", false);
    if (last == 0) {
        d.devices.AddVolume('E', MiB, GiB - MiB);
        d.regions[0].letter = "E:";
    } else if (last < 4) {
        d.SetEntry(last, 10 * GiB, GiB, 0x0C, 2);
        d.devices.AddVolume('E', 10 * GiB, GiB);
        d.AddItem(last, "E: FAT32", false);
    } else {
        d.SetEntry(3, GiB, 99 * GiB, 0x0F, 0);
        for (int slot = 4; slot <= last; slot += 4) {
            const std::int64_t ebr = GiB * (slot / 4);
            d.SetEntry(slot, ebr + MiB, GiB - MiB, 0x0B, std::uint32_t(slot / 4 + 1));
            if (slot < last) d.SetEntry(slot + 1, ebr + GiB, GiB, 0x05, 0);
            d.AddItem(slot, slot == last ? "E: FAT32" : "F: FAT32", false);
            if (slot == last) d.devices.AddVolume('E', ebr + MiB, GiB - MiB);
        }
        d.layout.PartitionCount = std::uint32_t(last + 4);
    }
    d.Select(static_cast<int>(d.regions.size()) - 1);
    d.AddItem(last + 1, "未割り当て", true);
}

const EraseCase kCases[] = {
    {"OnlyPartitionInSlot0", 0, {0}, 4},
    {"PrimaryInSlot2", 2, {2}, 4},
    {"LogicalInSlot4DropsTheContainer", 4, {4, 3}, 4},
    {"LogicalInSlot8DropsTheLinkInSlot5", 8, {8, 5}, 8},
    {"LogicalInSlot12DropsTheLinkInSlot9", 12, {12, 9}, 12},
};

class EraseCases : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseCases, ClearsTheseEntriesAndZeroesTheFirstSector) {
    const EraseCase& c = GetParam();
    MemoryDrive d(100 * GiB);
    BuildDrive(d, c.slot);
    const std::int64_t volumeStart = d.Entry(c.slot).StartingOffset;
    Sector boot = Fat32BootSector(1000, 0);
    d.devices.WriteBytes(volumeStart, boot.data(), boot.size());
    d.devices.WriteBytes(volumeStart + 512, boot.data(), boot.size());  // must survive
    const DRIVE_LAYOUT_INFORMATION before = d.Stage();
    const std::string erased = ErasedText(d.regions[std::size_t(d.selected)]);

    ExpectResult(d.Erase(), Outcome::Done, "");

    // The question, with Enter on Cancel; after the erase, what was erased.
    ASSERT_EQ(d.sink.Texts(), (std::vector<std::string>{kQuestion, erased}));
    const Message& q = d.sink.shown[0];
    EXPECT_EQ(q.buttons, MessageButtons::OkCancel);
    EXPECT_EQ(q.icon, MessageIcon::Exclamation);
    EXPECT_TRUE(q.systemModal);
    EXPECT_TRUE(q.cancelIsDefault);
    EXPECT_NE(q.detail.find(d.regions[std::size_t(d.selected)].fileSystem), std::string::npos);
    EXPECT_EQ(d.sink.shown[1].icon, MessageIcon::Information);
    EXPECT_EQ(d.order, (std::vector<std::string>{"wait", "unwait", "rescan"}));
    EXPECT_EQ(d.layout.PartitionCount, c.partitionCount);
    const DRIVE_LAYOUT_INFORMATION planned = d.Planned();
    EXPECT_EQ(planned.PartitionCount, c.partitionCount);
    for (int i = 0; i < kLayoutEntries; ++i) {
        const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), i) != c.cleared.end();
        const PARTITION_INFORMATION zero{};
        if (cleared) {
            EXPECT_EQ(std::memcmp(&d.Entry(i), &zero, 32), 0) << "entry " << i;
            EXPECT_EQ(planned.PartitionEntry[i].RewritePartition, 1) << "entry " << i;
        } else {
            EXPECT_EQ(std::memcmp(&d.Entry(i), &before.PartitionEntry[i], 32), 0) << "entry " << i;
        }
    }
    EXPECT_EQ(d.devices.ReadBytes(volumeStart, 512), std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(d.devices.ReadBytes(volumeStart + 512, 512),
              std::vector<std::uint8_t>(boot.begin(), boot.end()));
    EXPECT_EQ(d.devices.writesAt, std::vector<std::uint64_t>{std::uint64_t(volumeStart)});
    EXPECT_EQ(d.devices.openDrives + d.devices.openVolumes, 0) << "everything opened is closed";
}

INSTANTIATE_TEST_SUITE_P(Slots, EraseCases, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Other tools put the extended container in any slot: the first logical
// partition takes that container with it, never the partition in slot 3.
TEST(Erase, FirstLogicalTakesItsContainerWhereverItIs) {
    MemoryDrive d(100 * GiB);
    d.SetEntry(0, MiB, GiB - MiB, 0x07, 1);
    d.SetEntry(1, GiB, 10 * GiB, 0x05, 0);
    d.SetEntry(3, 20 * GiB, GiB, 0x0C, 2);
    d.SetEntry(4, GiB + MiB, GiB, 0x0C, 3);
    d.layout.PartitionCount = 8;
    d.devices.AddVolume('E', GiB + MiB, GiB);
    d.AddItem(0, " NTFS", false);
    d.AddItem(3, "F: FAT32", false);
    d.Select(d.AddItem(4, "E: FAT32", false));
    d.AddItem(5, "未割り当て", true);
    d.Stage();
    const PARTITION_INFORMATION slot3 = d.Entry(3);
    const std::string erased = ErasedText(d.regions[std::size_t(d.selected)]);
    d.Erase();
    EXPECT_EQ(d.sink.Texts(), (std::vector<std::string>{kQuestion, erased}));
    EXPECT_EQ(d.layout.PartitionCount, 4u);
    EXPECT_EQ(d.Entry(1).PartitionType, 0);
    EXPECT_EQ(d.Entry(4).PartitionType, 0);
    EXPECT_EQ(std::memcmp(&d.Entry(3), &slot3, 32), 0) << "the primary in slot 3 was dropped";
}

// Dropping a logical partition's group must not drop partitions behind it
// that the map does not show (a Linux partition, say): refused before the
// volume is touched.
TEST(Erase, RefusesWhenPartitionsBehindWouldBeLost) {
    MemoryDrive d(100 * GiB);
    BuildDrive(d, 4);
    d.SetEntry(5, 3 * GiB, 2 * GiB, 0x05, 0);
    d.SetEntry(8, 3 * GiB + MiB, GiB, 0x83, 3);  // Linux: not in the map
    d.layout.PartitionCount = 12;
    const DRIVE_LAYOUT_INFORMATION before = d.Stage();
    ExpectResult(d.Erase(), Outcome::Refused, texts::kEraseWouldDrop);
    EXPECT_EQ(d.sink.Texts(), (std::vector<std::string>{kQuestion, texts::kEraseWouldDrop,
                                                        "パーティションを消去できませんでした"}));
    EXPECT_TRUE(d.devices.writesAt.empty());
    EXPECT_EQ(d.devices.tableWrites, 0);
    EXPECT_EQ(std::memcmp(&before, &d.layout, sizeof before), 0);
}

TEST(Erase, RefusesAnEntryThatIsNoLongerThere) {
    MemoryDrive d(100 * GiB);
    BuildDrive(d, 2);
    d.Entry(2) = PARTITION_INFORMATION{};  // deleted since the map was read
    ExpectResult(d.Erase(), Outcome::Refused, texts::kEraseStale);
    EXPECT_EQ(d.sink.Texts(), (std::vector<std::string>{kQuestion, texts::kEraseStale,
                                                        "パーティションを消去できませんでした"}));
    EXPECT_TRUE(d.devices.writesAt.empty());
}

TEST(Erase, CancelOpensNothing) {
    MemoryDrive d(100 * GiB);
    BuildDrive(d, 2);
    d.sink.answers = {MessageAnswer::Cancel};
    ExpectResult(d.Erase(), Outcome::Cancelled, "");
    EXPECT_EQ(d.sink.Texts(), std::vector<std::string>{kQuestion});
    EXPECT_EQ(d.devices.opens, 0);
    EXPECT_TRUE(d.order.empty());
}

TEST(Erase, OnlyTheLastPartition) {
    MemoryDrive d(100 * GiB);
    BuildDrive(d, 2);
    d.Select(0);
    ExpectResult(d.Erase(), Outcome::Refused, "最後尾のパーティションから消去してください");
    EXPECT_EQ(d.sink.Texts(),
              (std::vector<std::string>{kQuestion, "最後尾のパーティションから消去してください"}));
    EXPECT_EQ(d.devices.tableWrites, 0);
    EXPECT_TRUE(d.order.empty()) << "the drive is not re-read";
    EXPECT_EQ(d.devices.openDrives, 0);
}

// Without a letter the volume cannot be opened; its file system is still
// there, so the erase does not go on by the partition's place alone.
TEST(Erase, PartitionWithoutALetterCannotBeErased) {
    MemoryDrive d(100 * GiB);
    BuildDrive(d, 2);
    d.regions[1].letter.clear();  // " FAT32"
    const Sector boot = Fat32BootSector(1000, 0);
    d.devices.WriteBytes(d.Entry(2).StartingOffset, boot.data(), boot.size());
    ExpectResult(d.Erase(), Outcome::Failed, "Error in CreateFile \\\\.\\ F", ENOENT);
    const auto texts = d.sink.Texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(d.sink.shown[1].icon, MessageIcon::Stop);
    EXPECT_EQ(texts[2], "Error in CreateFile \\\\.\\ F");
    EXPECT_EQ(texts[3], "パーティションを消去できませんでした");
    EXPECT_EQ(d.devices.tableWrites, 0);
    EXPECT_TRUE(d.devices.writesAt.empty());
    EXPECT_EQ(d.order, (std::vector<std::string>{"wait", "unwait", "rescan"}));
}

// An erase stopped after its wipe leaves the partition listed, without a
// letter (no file system) and with a first sector of zeros: it can be
// finished by its place in the map, and nothing is written into it.
TEST(Erase, InterruptedEraseIsFinishedByThePartitionsPlace) {
    for (const int slot : {2, 8}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        MemoryDrive d(100 * GiB);
        BuildDrive(d, slot);
        d.regions[std::size_t(d.selected)].letter.clear();  // " FAT32"
        const std::string erased = ErasedText(d.regions[std::size_t(d.selected)]);
        EXPECT_NE(erased.find("ドライブ文字なしの FAT32"), std::string::npos) << erased;
        ExpectResult(d.Erase(), Outcome::Done, "");
        EXPECT_EQ(d.sink.Texts(), (std::vector<std::string>{kQuestion, erased}));
        EXPECT_EQ(d.devices.tableWrites, 1);
        EXPECT_EQ(d.Entry(slot).PartitionType, 0);
        EXPECT_TRUE(d.devices.writesAt.empty());
    }
}

// FAT16 is never erased: a partition of a FAT16 type whatever its label
// says, and a FAT16 volume whatever its type says.
TEST(Erase, Fat16IsNeverErased) {
    struct Case {
        const char* name;
        std::uint8_t type;
        bool fat16BootSector;
    } cases[] = {
        {"type 06 shown as unformatted", 0x06, false},
        {"type 0e", 0x0E, false},
        {"type 04", 0x04, false},
        {"FAT16 boot sector without its type text in a FAT32 slot", 0x0C, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDrive d(100 * GiB);
        BuildDrive(d, 2);
        d.Entry(2).PartitionType = c.type;
        Sector boot = Fat32BootSector(1000, 0);
        if (c.fat16BootSector) {
            // 64 MiB in 2 KiB clusters: FAT16 by its cluster count; the
            // type text says only "FAT".
            boot = Sector{};
            boot[0] = 0xEB;
            boot[11] = 0x00, boot[12] = 0x02;  // 512 bytes per sector
            boot[13] = 4;                      // sectors per cluster
            boot[14] = 4;                      // reserved
            boot[16] = 2;                      // FATs
            boot[17] = 0x00, boot[18] = 0x02;  // 512 root entries
            boot[22] = 0x80, boot[23] = 0x00;  // 128 sectors per FAT
            const std::uint32_t total = 64 * 1024 * 2;
            std::memcpy(&boot[32], &total, 4);
            std::memcpy(&boot[54], "FAT     ", 8);
            boot[510] = 0x55, boot[511] = 0xAA;
        }
        d.devices.WriteBytes(d.Entry(2).StartingOffset, boot.data(), boot.size());
        ExpectResult(d.Erase(), Outcome::Refused, texts::kEraseFat16);
        EXPECT_TRUE(d.devices.writesAt.empty());
        EXPECT_EQ(d.devices.tableWrites, 0);
    }
}

// The whole layout write is checked before the wipe: a refusal there
// leaves the volume untouched.
TEST(Erase, LayoutTheDriveWouldRefuseIsCaughtBeforeTheWipe) {
    MemoryDrive d(100 * GiB);
    BuildDrive(d, 8);
    const std::int64_t volumeStart = d.Entry(8).StartingOffset;
    const Sector boot = Fat32BootSector(1000, 0);
    d.devices.WriteBytes(volumeStart, boot.data(), boot.size());
    d.devices.checkError = EBUSY;
    ExpectResult(d.Erase(), Outcome::Failed, "Error in IOCTL_DISK_SET_DRIVE_LAYOUT", EBUSY);
    EXPECT_EQ(d.sink.Texts(), (std::vector<std::string>{kQuestion, std::strerror(EBUSY),
                                                        "Error in IOCTL_DISK_SET_DRIVE_LAYOUT",
                                                        "パーティションを消去できませんでした"}));
    EXPECT_TRUE(d.devices.writesAt.empty());
    EXPECT_EQ(d.devices.tableWrites, 0);
    EXPECT_EQ(d.devices.ReadBytes(volumeStart, 512),
              std::vector<std::uint8_t>(boot.begin(), boot.end()));
}

// The layout write fails after the wipe all the same: the first sector is
// written back and the user is told so.
TEST(Erase, FailedLayoutWriteAfterTheWipePutsTheFirstSectorBack) {
    MemoryDrive d(100 * GiB);
    BuildDrive(d, 2);
    const std::int64_t volumeStart = d.Entry(2).StartingOffset;
    const Sector boot = Fat32BootSector(1000, 0);
    d.devices.WriteBytes(volumeStart, boot.data(), boot.size());
    d.devices.writeError = EIO;
    ExpectResult(d.Erase(), Outcome::Failed, "Error in IOCTL_DISK_SET_DRIVE_LAYOUT", EIO);
    EXPECT_EQ(d.sink.Texts(),
              (std::vector<std::string>{
                  kQuestion, std::strerror(EIO), "Error in IOCTL_DISK_SET_DRIVE_LAYOUT",
                  texts::kEraseRolledBack, "パーティションを消去できませんでした"}));
    EXPECT_EQ(d.devices.writesAt,
              (std::vector<std::uint64_t>{std::uint64_t(volumeStart), std::uint64_t(volumeStart)}));
    EXPECT_EQ(d.devices.ReadBytes(volumeStart, 512),
              std::vector<std::uint8_t>(boot.begin(), boot.end()));
    EXPECT_EQ(d.Entry(2).PartitionType, 0x0C);
}

TEST(Erase, VolumeHeldElsewhereIsNotTouched) {
    MemoryDrive d(100 * GiB);
    BuildDrive(d, 2);
    d.devices.VolumeOf('E').lockedElsewhere = true;
    ExpectResult(d.Erase(), Outcome::Failed, "FSCTL_LOCK_VOLUME failed!", EBUSY);
    const auto texts = d.sink.Texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(d.sink.shown[1].icon, MessageIcon::Stop);
    EXPECT_EQ(texts[2], "FSCTL_LOCK_VOLUME failed!");
    EXPECT_EQ(texts[3], "パーティションを消去できませんでした");
    EXPECT_TRUE(d.devices.writesAt.empty());
    EXPECT_EQ(d.devices.tableWrites, 0);
    EXPECT_EQ(d.devices.openDrives + d.devices.openVolumes, 0);
}

TEST(Erase, SelectionThatIsNotAPartitionIsRefused) {
    MemoryDrive d(100 * GiB);
    d.AddItem(0, "未割り当て", true);  // count 1: index -1 would pass the last check
    d.Select(-1);
    ExpectResult(d.Erase(), Outcome::Refused, texts::kNotAPartition);
    EXPECT_EQ(d.sink.Texts(), (std::vector<std::string>{kQuestion, texts::kNotAPartition}));
    EXPECT_EQ(d.devices.tableWrites, 0);
}

TEST(Fat32WriteBootSectorTest, WritesTheBackupSectorItNames) {
    MemoryDrive d(GiB);
    d.devices.AddVolume('E', MiB, 100 * MiB);
    std::unique_ptr<Volume> volume;
    ASSERT_TRUE(d.devices.OpenVolume("\\\\.\\E:", volume).Ok());
    const Sector s = Fat32BootSector(1000, 0, 6);
    std::uint8_t sector[512];
    std::memcpy(sector, s.data(), 512);
    std::vector<Message> report;
    EXPECT_EQ(Fat32WriteBootSector(*volume, sector, report), 0);
    EXPECT_EQ(d.devices.writesAt, (std::vector<std::uint64_t>{MiB, MiB + 3072}));
    EXPECT_EQ(d.devices.ReadBytes(MiB + 3072, 512), std::vector<std::uint8_t>(s.begin(), s.end()));
    EXPECT_TRUE(report.empty());
}

// The label's first two code-page-932 bytes: a drive letter and its colon,
// or one whole Japanese character.
TEST(VolumePath, TakesTwoCodePageBytesWithoutSplittingUtf8) {
    EXPECT_EQ(VolumePathFromLabel("E: NTFS"), "\\\\.\\E:");
    EXPECT_EQ(VolumePathFromLabel(" NTFS"), "\\\\.\\ N");
    EXPECT_EQ(VolumePathFromLabel("メディア"), "\\\\.\\メ");
    EXPECT_EQ(VolumePathFromLabel("E"), "\\\\.\\E");
}

}  // namespace
}  // namespace mosswick::testing
