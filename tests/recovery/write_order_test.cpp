// The order in which a restore's table sectors reach the disk: stopped
// after any of them, the disk must read as the old table or the new one,
// by our decoder and by sfdisk. Checked for every shape of restore that
// writes more than one sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "disk/mbr_codec.h"
#include "disk/mbr_table.h"
#include "platform/linux_devices.h"
#include "recovery/restore_plan.h"
#include "tests/support/disk_test_util.h"

namespace mosswick::testing {
namespace {

using Extents = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // start, size in sectors

// The data partitions of a record, in sectors, sorted.
Extents DataPartitions(const DRIVE_LAYOUT_INFORMATION& r) {
    Extents out;
    for (std::uint32_t i = 0; i < r.PartitionCount && i < kLayoutEntries; ++i) {
        const PARTITION_INFORMATION& e = r.PartitionEntry[i];
        if (HoldsPartition(e) && !IsContainerType(e.PartitionType))
            out.emplace_back(std::uint64_t(e.StartingOffset) / 512,
                             std::uint64_t(e.PartitionLength) / 512);
    }
    std::sort(out.begin(), out.end());
    return out;
}

Extents SfdiskData(const std::string& image) {
    Extents out;
    for (const SfdiskPartition& p : SfdiskRead(image))
        if (!IsContainerType(static_cast<std::uint8_t>(p.type))) out.emplace_back(p.start, p.size);
    std::sort(out.begin(), out.end());
    return out;
}

struct OrderCase {
    const char* name;
    int mib;
    const char* script;    // sfdisk script
    int deleted;           // sfdisk's number of a partition to delete first, or 0
    GapNeighbours gap;     // the gap restored
    std::uint64_t volume;  // sector of its boot sector
    std::uint64_t sectors;
    std::size_t writes;      // table sectors the restore writes
    std::uint64_t staleEbr;  // the deleted partition's EBR, which sfdisk leaves; zeroed first
};

const OrderCase kCases[] = {
    // Container in the MBR, then its first EBR.
    {"NewExtendedContainer",
     128,
     "label: dos\n,8M,7\n,8M,7\n,8M,7\n",
     0,
     {2, kNoEntry},
     53248,
     40960,
     2,
     0},
    // The container grows first, then its first EBR takes the volume.
    {"EmptyContainerThatMustGrow",
     128,
     "label: dos\n,8M,7\nstart=18432,size=8M,type=5\n",
     0,
     {0, kNoEntry},
     20480,
     81920,
     2,
     0},
    // Grown container, the new EBR, then the EBR that links it in.
    {"BehindTheLastLogicalWithAGrownContainer",
     128,
     "label: dos\n,8M,7\nstart=18432,size=20M,type=5\nstart=20480,size=8M,type=7\n",
     0,
     {4, kNoEntry},
     38912,
     81920,
     3,
     0},
    // The next logical partition's new EBR, then the container's first.
    {"InFrontOfTheFirstLogical",
     160,
     "label: dos\n,8M,7\n,,E\n,8M,7\n,16M,7\n,8M,7\n",
     5,
     {0, 4},
     20480,
     16384,
     2,
     36864},
    {"BetweenTwoLogicals",
     160,
     "label: dos\n,8M,7\n,,E\n,8M,7\n,16M,7\n,8M,7\n",
     6,
     {4, 8},
     38912,
     32768,
     2,
     36864},
};

class WriteOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(WriteOrder, EveryStateInBetweenReadsAsTheOldTableOrTheNew) {
    const OrderCase& c = GetParam();
    const std::string missing = MissingTools({"sfdisk", "truncate"});
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
    TempDir dir;
    const std::string image = dir / "disk.img";
    ASSERT_EQ(MakeImage(image, std::uint64_t(c.mib) << 20, c.script).exitCode, 0);
    if (c.deleted != 0) {
        const CommandResult deleted =
            RunShell("sfdisk -q --delete " + Quote(image) + " " + std::to_string(c.deleted));
        ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
    }

    // Left as it was, the stale EBR already holds what the restore writes
    // there, and the sector is not written at all.
    if (c.staleEbr != 0) {
        const std::vector<std::uint8_t> zeros(512, 0);
        WriteBytes(image, c.staleEbr * 512, zeros.data(), zeros.size());
    }
    LinuxDevices devices({});
    std::unique_ptr<Drive> drive;
    ASSERT_TRUE(devices.OpenDrive(image, drive).Ok());
    DriveInfo info;
    ASSERT_TRUE(drive->Describe(info).Ok());
    std::unique_ptr<PartitionTable> table;
    ASSERT_TRUE(ReadPartitionTable(*drive, table).Ok());
    const DRIVE_LAYOUT_INFORMATION current = AsMbr(*table)->AsRead();
    std::string refusal;
    const auto plan = PlanRestore(current, c.gap, refusal);
    ASSERT_TRUE(plan) << refusal;
    FoundVolume volume;
    volume.primaryType = PARTITION_IFS;
    volume.logicalType = PARTITION_IFS;
    volume.offset = std::int64_t(c.volume * 512);
    volume.distance = volume.offset - plan->scanBase;
    volume.length = std::int64_t(c.sectors * 512);
    DriveSizes sizes;
    sizes.deviceBytes = info.size;
    DRIVE_LAYOUT_INFORMATION next = current;
    ASSERT_TRUE(ApplyRestore(next, *plan, volume, sizes, refusal)) << refusal;
    MbrTable planned = *AsMbr(*table);
    planned.SetRecord(next);
    WritePlan written;
    ASSERT_TRUE(planned.PlanWrite(ViewOf(*drive, info), written).Ok());
    const std::vector<PlannedSector>& writes = written.sectors;
    ASSERT_EQ(writes.size(), c.writes);
    // Each sector is flushed before the next one goes out.
    for (const PlannedSector& sector : writes) EXPECT_TRUE(sector.flushAfter);
    drive.reset();

    const Extents before = DataPartitions(current);
    Extents after = before;
    after.emplace_back(c.volume, c.sectors);
    std::sort(after.begin(), after.end());
    for (std::size_t k = 0; k <= writes.size(); ++k) {
        SCOPED_TRACE(std::to_string(k) + " of " + std::to_string(writes.size()) +
                     " sectors written");
        if (k > 0)
            WriteBytes(image, writes[k - 1].offset, writes[k - 1].bytes.data(),
                       writes[k - 1].bytes.size());
        ASSERT_TRUE(devices.OpenDrive(image, drive).Ok());
        ASSERT_TRUE(ReadPartitionTable(*drive, table).Ok());
        const Extents ours = DataPartitions(AsMbr(*table)->AsRead());
        EXPECT_TRUE(ours == before || ours == after);
        EXPECT_EQ(SfdiskData(image), ours);
        EXPECT_EQ(ours, k == writes.size() ? after : before)
            << "the volume appears with the last sector";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, WriteOrder, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mosswick::testing
