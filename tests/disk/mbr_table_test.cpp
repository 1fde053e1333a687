// The dos label driver: the table decoded once with the sectors it came
// from, its partitions as the kernel numbers them, and the plan of a change.
#include "disk/mbr_table.h"

#include <gtest/gtest.h>

#include <ostream>

#include "disk/drive.h"
#include "tests/support/memory_devices.h"

namespace mosswick {

void PrintTo(const NumberedPartition& p, std::ostream* os) {
    *os << "#" << p.number << " @" << p.start << "+" << p.length << (p.container ? " c" : "");
}

namespace {

using testing::MemoryDevices;

constexpr std::int64_t MiB = 1 << 20;

PARTITION_INFORMATION Entry(std::int64_t start, std::int64_t length, std::uint8_t type) {
    PARTITION_INFORMATION e{};
    e.StartingOffset = start;
    e.PartitionLength = length;
    e.PartitionType = type;
    return e;
}

// Primary NTFS in slot 0, container in slot 1, logical FAT32 partitions in
// the first and third extended boot records; the second one lost its
// logical partition and only links on.
DRIVE_LAYOUT_INFORMATION SampleLayout() {
    DRIVE_LAYOUT_INFORMATION layout{};
    layout.PartitionCount = 16;
    layout.PartitionEntry[0] = Entry(1 * MiB, 10 * MiB, 0x07);
    layout.PartitionEntry[1] = Entry(11 * MiB, 40 * MiB, 0x0F);
    layout.PartitionEntry[4] = Entry(12 * MiB, 5 * MiB, 0x0B);
    layout.PartitionEntry[5] = Entry(20 * MiB, 10 * MiB, 0x05);
    layout.PartitionEntry[9] = Entry(30 * MiB, 10 * MiB, 0x05);
    layout.PartitionEntry[12] = Entry(31 * MiB, 9 * MiB, 0x0B);
    return layout;
}

TEST(KernelPartitions, NumbersPrimariesBySlotAndLogicalsFromFiveInChainOrder) {
    const auto view = KernelPartitionsOf(SampleLayout(), 512);
    EXPECT_EQ(view, (std::vector<NumberedPartition>{
                        {1, 1 * MiB, 10 * MiB, false},
                        {2, 11 * MiB, 1024, true},  // the container: its first two sectors only
                        {5, 12 * MiB, 5 * MiB, false},
                        {6, 31 * MiB, 9 * MiB, false},
                    }));
}

TEST(KernelPartitions, FollowTheSectorSizeAndThePartitionCount) {
    auto layout = SampleLayout();
    EXPECT_EQ(KernelPartitionsOf(layout, 4096)[1], (NumberedPartition{2, 11 * MiB, 4096, true}));
    layout.PartitionCount = 8;  // the groups after the second are dropped
    EXPECT_EQ(KernelPartitionsOf(layout, 512).size(), 3u);
    layout.PartitionCount = 4;
    layout.PartitionEntry[1] = {};
    EXPECT_EQ(KernelPartitionsOf(layout, 512),
              (std::vector<NumberedPartition>{{1, 1 * MiB, 10 * MiB, false}}));
}

class DosLabel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(devices.SetLayout(SampleLayout()));
        ASSERT_TRUE(devices.OpenDrive(MemoryDevices::kDrivePath, drive).Ok());
        ASSERT_TRUE(drive->Describe(info).Ok());
        ASSERT_TRUE(ReadPartitionTable(*drive, table).Ok());
    }

    MemoryDevices devices{64 * MiB};
    std::unique_ptr<Drive> drive;
    DriveInfo info;
    std::unique_ptr<PartitionTable> table;
};

TEST_F(DosLabel, DecodesOnceAndKeepsTheSectorsItRead) {
    ASSERT_EQ(table->Kind(), Label::Dos);
    EXPECT_STREQ(LabelName(table->Kind()), "dos");
    // The MBR and the three EBRs, with the bytes they held when read.
    const std::vector<SectorBytes>& read = table->SectorsRead();
    ASSERT_EQ(read.size(), 4u);
    const std::uint64_t where[] = {0, 11 * MiB, 20 * MiB, 30 * MiB};
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].offset, where[i]);
        const auto bytes = devices.ReadBytes(where[i], 512);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read[i].bytes.begin(),
                               [](std::uint8_t a, std::byte b) { return std::byte{a} == b; }));
    }
    // Every slot that holds something, in table order, numbered as the
    // kernel numbers them; containers and links carry no number.
    const std::vector<TableEntry> entries = table->Entries();
    ASSERT_EQ(entries.size(), 6u);
    const int slots[] = {0, 1, 4, 5, 9, 12};
    const int numbers[] = {1, 0, 2, 0, 0, 3};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].slot, slots[i]);
        EXPECT_EQ(entries[i].number, numbers[i]) << "slot " << slots[i];
        EXPECT_EQ(entries[i].container, numbers[i] == 0) << "slot " << slots[i];
    }
    EXPECT_EQ(table->Partitions(), KernelPartitionsOf(SampleLayout(), 512));
}

// A logical partition behind the last one: the new EBR, then the EBR that
// links it in, each flushed before the next; what the table was read from
// and what the kernel sees before and after travel with the plan.
TEST_F(DosLabel, PlansAChangeSectorBySectorWithItsFlushes) {
    MbrTable next = *AsMbr(*table);
    DRIVE_LAYOUT_INFORMATION record = next.AsRead();
    record.PartitionEntry[13] = Entry(41 * MiB, 10 * MiB, 0x05);
    record.PartitionEntry[13].RewritePartition = 1;
    record.PartitionEntry[16] = Entry(42 * MiB, 9 * MiB, 0x07);
    record.PartitionEntry[16].RewritePartition = 1;
    record.PartitionCount = 20;
    next.SetRecord(record);

    WritePlan plan;
    ASSERT_TRUE(next.PlanWrite(ViewOf(*drive, info), plan).Ok());
    EXPECT_TRUE(plan.changesTable);
    ASSERT_EQ(plan.sectors.size(), 2u);
    EXPECT_EQ(plan.sectors[0].offset, std::uint64_t(41 * MiB));  // the new EBR first
    EXPECT_EQ(plan.sectors[1].offset, std::uint64_t(30 * MiB));  // the sector that links it in
    for (const PlannedSector& sector : plan.sectors) EXPECT_TRUE(sector.flushAfter);
    EXPECT_EQ(plan.readFrom, table->SectorsRead());
    EXPECT_EQ(plan.partitions.before, table->Partitions());
    ASSERT_EQ(plan.partitions.after.size(), 5u);
    EXPECT_EQ(plan.partitions.after.back(), (NumberedPartition{7, 42 * MiB, 9 * MiB, false}));
    ASSERT_TRUE(plan.table);
    EXPECT_EQ(AsMbr(*plan.table)->Record().PartitionCount, 20u);

    // The table as read is not changed by the plan.
    EXPECT_EQ(AsMbr(*table)->Record().PartitionCount, 16u);
    // Nothing to change, nothing to write.
    WritePlan none;
    ASSERT_TRUE(AsMbr(*table)->PlanWrite(ViewOf(*drive, info), none).Ok());
    EXPECT_TRUE(none.Empty());
}

// What the table read refuses, before any decoding: a drive shorter than a
// sector, and one that carries a signature as a whole.
TEST(ReadPartitionTable, RefusesTinyDrivesAndWholeDiskSignatures) {
    // Each drive is closed before the devices it came from go away.
    {
        MemoryDevices tiny(256);
        std::unique_ptr<Drive> drive;
        ASSERT_TRUE(tiny.OpenDrive(MemoryDevices::kDrivePath, drive).Ok());
        std::unique_ptr<PartitionTable> table;
        EXPECT_EQ(ReadPartitionTable(*drive, table).code, ENODATA);
    }
    {
        MemoryDevices whole(64 * MiB);
        whole.wholeDiskError = EMEDIUMTYPE;
        std::unique_ptr<Drive> drive;
        ASSERT_TRUE(whole.OpenDrive(MemoryDevices::kDrivePath, drive).Ok());
        std::unique_ptr<PartitionTable> table;
        EXPECT_EQ(ReadPartitionTable(*drive, table).code, EMEDIUMTYPE);
        EXPECT_FALSE(table);
    }
}

}  // namespace
}  // namespace mosswick
