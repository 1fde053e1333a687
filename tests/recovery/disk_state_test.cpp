// What a restore, an erase and an undo say, and return, when a write or the
// kernel step after it fails part of the way: the disk as it then is
// (nothing of the change, all of it, or which sectors), on an in-memory
// drive that fails the chosen step.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "recovery/action_edge.h"
#include "recovery/erase.h"
#include "recovery/recovery_texts.h"
#include "tests/recovery/memory_drive.h"
#include "tests/support/boot_sectors.h"
#include "tests/support/test_volumes.h"

namespace mosswick::testing {
namespace {

constexpr std::int64_t GiB = 1LL << 30;
constexpr std::int64_t MiB = 1LL << 20;
const std::string kRestored = "パーティションを復元しました";
const std::string kLayoutWrite = "Error in IOCTL_DISK_SET_DRIVE_LAYOUT";
const std::string kCannotErase = "パーティションを消去できませんでした";

void Place(MemoryDrive& d, std::int64_t at, const Sector& s) {
    for (const auto& [offset, bytes] : SoundVolume(at, s))
        d.devices.WriteBytes(offset, bytes.data(), bytes.size());
}

// One primary; an NTFS volume lost in the gap behind it: the restore
// writes the MBR alone.
void LostPrimary(MemoryDrive& d) {
    d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
    d.AddItem(0, "D: NTFS", false);
    d.Select(d.AddItem(1, "未割り当て", true));
    Place(d, 10 * GiB, NtfsBootSector(5 * GiB / 512 - 1, 0));
}

// The only logical partition of a container too small for it was lost:
// the restore writes the MBR, whose container grows to hold it, and then
// the container's first EBR, which gets the volume's entry.
constexpr std::uint64_t kEbr = 10 * GiB;
void LostLogical(MemoryDrive& d) {
    d.SetEntry(0, MiB, 10 * GiB - MiB, 0x07, 1);
    d.SetEntry(1, 10 * GiB, 2 * GiB, 0x05, 0);
    d.AddItem(0, " NTFS", false);
    d.Select(d.AddItem(1, "未割り当て", true));
    Place(d, 10 * GiB + MiB, NtfsBootSector(5 * GiB / 512 - 1, 0));
}

// A FAT32 primary in slot 2 (E:), the last partition, selected for the erase.
std::int64_t ErasablePrimary(MemoryDrive& d) {
    d.SetEntry(0, MiB, GiB - MiB, 0x07, 1);
    d.AddItem(0, "D: NTFS", false);
    d.SetEntry(2, 10 * GiB, GiB, 0x0C, 2);
    d.devices.AddVolume('E', 10 * GiB, GiB);
    d.Select(d.AddItem(2, "E: FAT32", false));
    d.AddItem(3, "未割り当て", true);
    const Sector boot = Fat32BootSector(1000, 0);
    d.devices.WriteBytes(10 * GiB, boot.data(), boot.size());
    return 10 * GiB;
}

ActionResult Undo(MemoryDrive& d) {
    const ActionResult result = OnUndo(d.Target(), d.user);
    d.layout = d.devices.Layout();
    return result;
}

void ExpectEnded(const ActionResult& result, ReasonCode code, DiskState disk) {
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.code, code);
    EXPECT_EQ(result.disk, disk);
}

// --- The kernel step fails after the table is on the disk ---------------

class KernelKeepsOldTable : public ::testing::TestWithParam<int> {
protected:
    void FailKernelStep(MemoryDrive& d, int call) {
        d.devices.tellKernelError = GetParam();
        d.devices.tellKernelCall = call;
        d.devices.tellKernelStays = true;
    }
};

TEST_P(KernelKeepsOldTable, RestoreSaysTheTableWasWritten) {
    MemoryDrive d(100 * GiB);
    LostPrimary(d);
    FailKernelStep(d, 1);
    const ActionResult result = d.Restore();
    ExpectEnded(result, ReasonCode::KernelNotTold, DiskState::Written);
    EXPECT_EQ(d.sink.Texts(),
              (std::vector<std::string>{std::strerror(GetParam()), texts::kTableWrittenKernelOld}));
    EXPECT_EQ(d.Entry(1).StartingOffset, 10 * GiB) << "the table is on the disk";
    EXPECT_EQ(d.rescans, 1) << "the drive is shown as it now is";
}

TEST_P(KernelKeepsOldTable, EraseLeavesTheFirstSectorZeroedWithTheTableWritten) {
    MemoryDrive d(100 * GiB);
    const std::int64_t volumeStart = ErasablePrimary(d);
    FailKernelStep(d, 1);
    const ActionResult result = d.Erase();
    ExpectEnded(result, ReasonCode::KernelNotTold, DiskState::Written);
    const std::vector<std::string> texts = d.sink.Texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
              (std::vector<std::string>{std::strerror(GetParam()), texts::kTableWrittenKernelOld,
                                        kCannotErase}));
    // The table no longer lists it, so its first sector is not put back.
    EXPECT_EQ(d.Entry(2).PartitionType, 0);
    EXPECT_EQ(d.devices.ReadBytes(volumeStart, 512), std::vector<std::uint8_t>(512, 0));
}

TEST_P(KernelKeepsOldTable, UndoSaysTheChangeWasPutBack) {
    MemoryDrive d(100 * GiB);
    LostPrimary(d);
    const DRIVE_LAYOUT_INFORMATION before = d.Stage();
    ASSERT_TRUE(d.Restore().Done());
    FailKernelStep(d, 2);  // the restore's call succeeded; the undo's fails
    d.sink.shown.clear();
    const ActionResult result = Undo(d);
    ExpectEnded(result, ReasonCode::KernelNotTold, DiskState::Written);
    EXPECT_EQ(d.sink.Texts(),
              (std::vector<std::string>{std::strerror(GetParam()), texts::kUndoneKernelOld}));
    EXPECT_EQ(d.Entry(1).PartitionType, before.PartitionEntry[1].PartitionType);
}

INSTANTIATE_TEST_SUITE_P(Errors, KernelKeepsOldTable, ::testing::Values(EBUSY, ENXIO),
                         [](const auto& row) {
                             return std::string(row.param == EBUSY ? "EBUSY" : "ENXIO");
                         });

// --- The table write fails ------------------------------------------------

TEST(TableWrite, NothingWrittenLeavesTheOldTableAndSaysSo) {
    MemoryDrive d(100 * GiB);
    LostPrimary(d);
    const DRIVE_LAYOUT_INFORMATION before = d.Stage();
    d.devices.writeError = EIO;
    const ActionResult result = d.Restore();
    ExpectEnded(result, ReasonCode::LayoutWrite, DiskState::Unchanged);
    EXPECT_EQ(d.sink.Texts(), (std::vector<std::string>{std::strerror(EIO), kLayoutWrite,
                                                        texts::kTableNotWritten}));
    EXPECT_EQ(d.Entry(1).PartitionType, before.PartitionEntry[1].PartitionType);
    EXPECT_EQ(d.rescans, 0);
}

TEST(TableWrite, PartlyWrittenNamesTheSectorsAndTheUndoFinishesIt) {
    MemoryDrive d(100 * GiB);
    LostLogical(d);
    const DRIVE_LAYOUT_INFORMATION before = d.Stage();
    const std::vector<std::uint8_t> ebr = d.devices.ReadBytes(kEbr, 512);
    d.devices.writeError = EIO;
    d.devices.writeErrorAfter = 1;  // the MBR goes out, the EBR does not
    const ActionResult result = d.Restore();
    ExpectEnded(result, ReasonCode::LayoutWrite, DiskState::PartlyWritten);
    EXPECT_EQ(d.sink.Texts(), (std::vector<std::string>{
                                  std::strerror(EIO), kLayoutWrite, texts::kTablePartlyWritten,
                                  texts::kSectorsWritten + std::string("0"),
                                  texts::kSectorsNotWritten + std::to_string(kEbr)}));
    EXPECT_EQ(d.devices.ReadBytes(kEbr, 512), ebr);
    EXPECT_EQ(d.devices.Layout().PartitionEntry[1].PartitionLength, 5 * GiB + MiB);
    EXPECT_EQ(d.rescans, 1);

    d.sink.shown.clear();
    ASSERT_TRUE(Undo(d).Done());
    EXPECT_EQ(d.sink.Texts(), std::vector<std::string>{texts::kUndone});
    EXPECT_EQ(d.Entry(1).PartitionLength, before.PartitionEntry[1].PartitionLength);
}

// --- The undo's own writes fail -----------------------------------------

struct UndoCase {
    const char* name;
    std::size_t putBackBeforeFailure;
    DiskState disk;
    std::vector<std::string> saidAfterError;  // after the system's text and kUndoFailed
};

class UndoWrites : public ::testing::TestWithParam<UndoCase> {};

TEST_P(UndoWrites, SayWhichSectorsAreBack) {
    const UndoCase& c = GetParam();
    MemoryDrive d(100 * GiB);
    LostLogical(d);
    d.Stage();
    const std::vector<std::uint8_t> oldEbr = d.devices.ReadBytes(kEbr, 512);
    const std::vector<std::uint8_t> oldMbr = d.devices.ReadBytes(0, 512);
    ASSERT_TRUE(d.Restore().Done());
    d.devices.undoWriteError = EIO;
    d.devices.undoErrorAfter = c.putBackBeforeFailure;
    d.sink.shown.clear();
    const ActionResult result = Undo(d);
    ExpectEnded(result, ReasonCode::UndoFailed, c.disk);
    std::vector<std::string> said{std::strerror(EIO), texts::kUndoFailed};
    said.insert(said.end(), c.saidAfterError.begin(), c.saidAfterError.end());
    EXPECT_EQ(d.sink.Texts(), said);
    // The undo goes backwards: the EBR first, then the MBR.
    EXPECT_EQ(d.devices.ReadBytes(kEbr, 512) == oldEbr, c.putBackBeforeFailure >= 1);
    EXPECT_NE(d.devices.ReadBytes(0, 512), oldMbr);

    // What the message says to do finishes it.
    d.devices.undoWriteError = 0;
    d.sink.shown.clear();
    ASSERT_TRUE(Undo(d).Done());
    EXPECT_EQ(d.devices.ReadBytes(kEbr, 512), oldEbr);
    EXPECT_EQ(d.devices.ReadBytes(0, 512), oldMbr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndoWrites,
    ::testing::Values(
        UndoCase{"NothingPutBack", 0, DiskState::Unchanged, {texts::kUndoNothingPutBack}},
        UndoCase{"FirstOfTwoPutBack",
                 1,
                 DiskState::PartlyWritten,
                 {texts::kUndoPartly, texts::kSectorsPutBack + std::to_string(kEbr),
                  texts::kSectorsNotPutBack + std::string("0")}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mosswick::testing
