// The restore's worked examples, figure for figure, on an in-memory drive
// (the sizes are far beyond any test image).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recovery/restore.h"
#include "tests/recovery/memory_drive.h"
#include "tests/support/boot_sectors.h"
#include "tests/support/test_volumes.h"

namespace mosswick::testing {
namespace {

constexpr std::int64_t GiB = 1LL << 30;
constexpr std::int64_t MiB = 1LL << 20;

// Every field a restored entry must carry in the planned record; start, length and type are also
// checked in the table as the drive reads afterwards.
struct ExpectedEntry {
    int slot;
    std::int64_t start;
    std::int64_t length;
    std::uint8_t type;
    std::uint32_t hidden;
    std::uint32_t number;
    bool recognized;
};

struct RestoreExample {
    const char* name;
    std::int64_t diskBytes;
    std::function<void(MemoryDrive&)> layout;  // entries and the selected gap
    // Absolute byte offset of the boot sector the search should find.
    std::int64_t bootSectorAt;
    Sector bootSector;
    std::vector<ExpectedEntry> written;
    std::vector<int> cleared;
    std::uint32_t partitionCount;
};

// Adds a gap item with the given map tag and selects it, so the restore acts on that gap.
void TrailingGap(MemoryDrive& d, int tag) { d.Select(d.AddItem(tag, "未割り当て", true)); }

const RestoreExample kExamples[] = {
    {"Fat32AtGapStartBehindEntry1",
     100 * GiB,
     [](MemoryDrive& d) {
         // Entry 1 ends at 20 GiB (21,474,836,480 bytes). A FAT32 volume starting there with
         // 8,388,608 sectors (4 GiB) becomes slot 2 with that length, with hidden sectors
         // 41,943,040, its start in sectors.
         d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
         d.SetEntry(1, 10 * GiB, 10 * GiB, 0x07, 2);  // ends at 21,474,836,480
         TrailingGap(d, 2);
     },
     21'474'836'480,
     Fat32BootSector(8'388'608, 41'943'040),
     {{2, 21'474'836'480, 4'294'967'296, 0x0C, 41'943'040, 3, true}},
     {},
     4},
    {"Fat32OneMiBIntoGapBehindEntry1",
     100 * GiB,
     [](MemoryDrive& d) {
         // Here the volume starts 1 MiB into the gap, at 21,475,885,056 bytes (sector 41,945,088),
         // and its 20,971,520 sectors make 10 GiB.
         d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
         d.SetEntry(1, 10 * GiB, 10 * GiB, 0x07, 2);
         TrailingGap(d, 2);
     },
     21'475'885'056,
     Fat32BootSector(20'971'520, 41'945'088),
     {{2, 21'475'885'056, 10'737'418'240, 0x0C, 41'945'088, 3, true}},
     {},
     4},
    // NTFS records one sector less than its partition; the restored entry
    // covers that last sector too, so the length is 41,943,040 sectors
    // (21,474,836,480 bytes), not the 41,943,039 the boot sector states.
    {"NtfsBehindSlot2BecomesFirstLogical",
     107'374'182'400,
     [](MemoryDrive& d) {
         // With slots 0..2 in use, the volume 1 MiB into the gap at 30 GiB becomes the first
         // logical partition. The new container in slot 3 runs to the 100 GiB end, 70 GiB long.
         // The volume in slot 4 has 2048 hidden sectors, the 1 MiB between its EBR and its start.
         d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
         d.SetEntry(1, 10 * GiB, 10 * GiB, 0x07, 2);
         d.SetEntry(2, 20 * GiB, 10 * GiB, 0x07, 3);  // ends at 32,212,254,720
         TrailingGap(d, 3);
     },
     32'213'303'296,
     NtfsBootSector(41'943'039, 2048),
     {{3, 32'212'254'720, 75'161'927'680, 0x0F, 0, 0, false},
      {4, 32'213'303'296, 21'474'836'480, 0x07, 2048, 4, true}},
     {5, 6, 7},
     8},
    {"Fat32BehindLogicalSlot4",
     100 * GiB,
     [](MemoryDrive& d) {
         // The logical partition in slot 4 ends at 50 GiB (53,687,091,200 bytes). The link in slot
         // 5 starts there and spans 4 GiB + 1 MiB, and the volume lands in slot 8 as type 0x0B
         // with hidden sectors 0, although its boot sector states 2048.
         d.SetEntry(0, MiB, 30 * GiB - MiB, 0x07, 1);
         d.SetEntry(1, 30 * GiB, 70 * GiB, 0x0F, 0);
         d.SetEntry(4, 30 * GiB + MiB, 20 * GiB - MiB, 0x07, 2);  // ends at 53,687,091,200
         d.layout.PartitionCount = 8;
         TrailingGap(d, 5);
     },
     53'688'139'776,
     Fat32BootSector(8'388'608, 2048),
     {{5, 53'687'091'200, 4'296'015'872, 0x05, 0, 0, false},
      {8, 53'688'139'776, 4'294'967'296, 0x0B, 0, 3, true}},
     {9, 10, 11},
     12},
    {"NtfsBeforeFirstPartitionShiftsSlots",
     100 * GiB,
     [](MemoryDrive& d) {
         // A gap before the first partition (tag -1): the volume at 1 MiB takes slot 0, and the
         // two entries shift to slots 1 and 2 with their partition numbers unchanged.
         d.SetEntry(0, 20 * GiB, 10 * GiB, 0x07, 1);
         d.SetEntry(1, 30 * GiB, 10 * GiB, 0x0C, 2);
         d.Select(d.AddItem(-1, "未割り当て", true));
         d.AddItem(0, " NTFS", false);
         d.AddItem(1, " FAT32", false);
     },
     MiB,
     NtfsBootSector(2 * GiB / 512 - 1, 2048),
     // The shifted entries keep what the layout read gave them (their
     // hidden sectors are their starts, as their MBR slots store them).
     {{0, MiB, 2 * GiB, 0x07, 2048, 1, true},
      {1, 20 * GiB, 10 * GiB, 0x07, 41'943'040, 1, true},
      {2, 30 * GiB, 10 * GiB, 0x0C, 62'914'560, 2, true}},
     {},
     4},
    {"NtfsBehindEntry0",
     100 * GiB,
     [](MemoryDrive& d) {
         // 10 GiB + 1 MiB is sector 20,973,568, which the boot sector also states as its hidden
         // sectors; the volume takes slot 1 as number 2.
         d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
         TrailingGap(d, 1);
     },
     10 * GiB + MiB,
     NtfsBootSector(4 * GiB / 512 - 1, 20'973'568),
     {{1, 10 * GiB + MiB, 4 * GiB, 0x07, 20'973'568, 2, true}},
     {},
     4},
    {"WholeEmptyDrive",
     100 * GiB,
     [](MemoryDrive& d) { TrailingGap(d, 0); },
     MiB,
     Fat32BootSector(1'000'000, 2048),
     // mkfs.fat's volume ends short of the 1 MiB grid its partition was on:
     // the partition is given back to the next boundary (partition_length.h).
     {{0, MiB, 512'753'664, 0x0C, 2048, 1, true}},
     {},
     4},
};

class RestoreExamples : public ::testing::TestWithParam<RestoreExample> {};

// Checks the restore's side effects before the entries. There must be a single success message, a
// rescan as the only ordered step, exactly one table write, no drive left open and no other bytes
// written.
TEST_P(RestoreExamples, WritesTheseEntriesExactly) {
    const RestoreExample& ex = GetParam();
    MemoryDrive d(static_cast<std::uint64_t>(ex.diskBytes));
    ex.layout(d);
    for (const auto& [offset, bytes] : SoundVolume(ex.bootSectorAt, ex.bootSector))
        d.devices.WriteBytes(offset, bytes.data(), bytes.size());
    // The record Stage returns is the baseline for every entry the example does not name.
    const DRIVE_LAYOUT_INFORMATION before = d.Stage();

    d.Restore();
    // The record as the restore filled it in, and the table as the drive
    // now reads.
    const DRIVE_LAYOUT_INFORMATION planned = d.Planned();

    ASSERT_EQ(d.sink.Texts(), std::vector<std::string>{"パーティションを復元しました"});
    // A success is told with the information icon.
    EXPECT_EQ(d.sink.shown[0].icon, MessageIcon::Information);
    EXPECT_EQ(d.order, std::vector<std::string>{"rescan"});
    EXPECT_EQ(d.devices.tableWrites, 1);
    EXPECT_EQ(d.devices.openDrives, 0);
    EXPECT_TRUE(d.devices.writesAt.empty()) << "the restore writes nothing but the layout";
    // PartitionCount and the disk signature must agree between the planned record and the drive;
    // the count grows by four for each new EBR group.
    EXPECT_EQ(planned.PartitionCount, ex.partitionCount);
    EXPECT_EQ(d.layout.PartitionCount, ex.partitionCount);
    EXPECT_EQ(planned.Signature, before.Signature);
    EXPECT_EQ(d.layout.Signature, before.Signature);

    std::vector<bool> named(kLayoutEntries, false);
    for (const ExpectedEntry& w : ex.written) {
        SCOPED_TRACE("slot " + std::to_string(w.slot));
        const PARTITION_INFORMATION& e = planned.PartitionEntry[w.slot];
        EXPECT_EQ(e.StartingOffset, w.start);
        EXPECT_EQ(e.PartitionLength, w.length);
        EXPECT_EQ(e.PartitionType, w.type);
        EXPECT_EQ(e.HiddenSectors, w.hidden);
        EXPECT_EQ(e.PartitionNumber, w.number);
        EXPECT_EQ(e.RecognizedPartition, w.recognized ? 1 : 0);
        EXPECT_EQ(e.BootIndicator, 0);
        EXPECT_EQ(e.RewritePartition, 1);
        // d.Entry reads the table as the drive now holds it, so the written figures are checked
        // after the write as well as in the plan.
        const PARTITION_INFORMATION& onDisk = d.Entry(w.slot);
        EXPECT_EQ(onDisk.StartingOffset, w.start);
        EXPECT_EQ(onDisk.PartitionLength, w.length);
        EXPECT_EQ(onDisk.PartitionType, w.type);
        named[std::size_t(w.slot)] = true;
    }
    // A cleared slot must be marked for writing in the plan and be zero apart from that mark, and
    // it must be all zero on the drive.
    for (int slot : ex.cleared) {
        const PARTITION_INFORMATION zero{};
        PARTITION_INFORMATION cleared = planned.PartitionEntry[slot];
        EXPECT_EQ(cleared.RewritePartition, 1) << "slot " << slot;
        cleared.RewritePartition = 0;
        EXPECT_EQ(std::memcmp(&cleared, &zero, sizeof zero), 0) << "slot " << slot;
        EXPECT_EQ(std::memcmp(&d.Entry(slot), &zero, sizeof zero), 0) << "slot " << slot;
        named[std::size_t(slot)] = true;
    }
    // Entries the example does not name may be marked for writing but must otherwise keep what the
    // layout read returned.
    for (int i = 0; i < kLayoutEntries; ++i) {
        if (named[std::size_t(i)]) continue;
        PARTITION_INFORMATION kept = planned.PartitionEntry[i];
        kept.RewritePartition = 0;
        EXPECT_EQ(std::memcmp(&kept, &before.PartitionEntry[i], sizeof(PARTITION_INFORMATION)), 0)
            << "entry " << i << " should keep what the layout read returned";
    }
}

// Each example is reported under its own name.
INSTANTIATE_TEST_SUITE_P(Figures, RestoreExamples, ::testing::ValuesIn(kExamples),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mosswick::testing
