// The undo journal: what an interrupted or a foreign change looks like on the
// drive, the order an undo writes in, and the session that records one
// change.
#include "platform/change_journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/change_journal_file.h"
#include "platform/change_session.h"
#include "tests/platform/journal_sectors.h"
#include "tests/support/temp_dir.h"

namespace mosswick {
namespace {

using testing::MemoryDrive;
using testing::Table;
using testing::TempDir;

std::vector<std::byte> Bytes(char fill, std::size_t n = 4) {
    return std::vector<std::byte>(n, static_cast<std::byte>(fill));
}

// A table change of one sector.
WritePlan TableWrite(std::uint64_t offset, std::vector<std::byte> bytes) {
    WritePlan plan;
    plan.sectors.push_back({offset, std::move(bytes), true});
    plan.changesTable = true;
    return plan;
}

// Three writes in this order: A->B at 0, C->D at 8, and E->E at 16 (a range
// written back as it was, which changes nothing).
RecordedChange ThreeWrites() {
    RecordedChange change{"restore", "2026-12-12T00:00:00Z", {}};
    AddWrite(change, 0, SectorKind::MbrTable, Bytes('A'), Bytes('B'));
    AddWrite(change, 8, SectorKind::EbrTable, Bytes('C'), Bytes('D'));
    AddWrite(change, 16, SectorKind::VolumeStart, Bytes('E'), Bytes('E'));
    return change;
}

TEST(ChangeOnDrive, ALeadingPartIsPresentAnythingElseIsAChange) {
    struct Case {
        const char* drive;  // what offsets 0, 8 and 16 hold
        ChangeOnDrive::State state;
        std::size_t applied;
        std::size_t changedWrite;
    } cases[] = {
        {"ACE", ChangeOnDrive::State::Absent, 0, 0},
        {"BCE", ChangeOnDrive::State::Present, 1, 0},  // stopped after the first write
        {"BDE", ChangeOnDrive::State::Present, 2, 0},  // all of it
        {"BDX", ChangeOnDrive::State::Present, 2, 0},  // what it wrote back is not its own
        {"ADE", ChangeOnDrive::State::Changed, 0, 1},  // the second without the first
        {"XCE", ChangeOnDrive::State::Changed, 0, 0},  // someone else's bytes
        {"BXE", ChangeOnDrive::State::Changed, 1, 1},
    };
    const RecordedChange change = ThreeWrites();
    for (const auto& c : cases) {
        MemoryDrive drive(64);
        for (int i = 0; i < 3; ++i) drive.Put(std::uint64_t(8 * i), Bytes(c.drive[i]));
        ChangeOnDrive seen;
        ASSERT_EQ(CheckChange(change, drive.Reader(), seen), 0);
        EXPECT_EQ(seen.state, c.state) << c.drive;
        EXPECT_EQ(seen.applied, c.applied) << c.drive;
        if (c.state == ChangeOnDrive::State::Changed) {
            EXPECT_EQ(seen.changedWrite, c.changedWrite) << c.drive;
        }
    }
}

TEST(ChangeOnDrive, TheUndoWritesTheOldBytesOfWhatIsPresentLastWrittenFirst) {
    const RecordedChange change = ThreeWrites();
    const auto offsets = [](const std::vector<SectorWrite>& writes) {
        std::vector<std::uint64_t> out;
        for (const auto& w : writes) out.push_back(w.offset);
        return out;
    };
    ChangeOnDrive all{ChangeOnDrive::State::Present, 2, 0};
    const auto undo = UndoWrites(change, all);
    EXPECT_EQ(offsets(undo), (std::vector<std::uint64_t>{8, 0}));
    EXPECT_EQ(undo[0].bytes, Bytes('C'));
    EXPECT_EQ(undo[1].bytes, Bytes('A'));
    ChangeOnDrive first{ChangeOnDrive::State::Present, 1, 0};
    EXPECT_EQ(offsets(UndoWrites(change, first)), (std::vector<std::uint64_t>{0}));
}

TEST(ChangeOnDrive, ARangeWrittenTwiceKeepsItsFirstOldBytesAndItsPlace) {
    RecordedChange change;
    // The erase zeroes a boot sector, writes the table, and puts the boot
    // sector back after a failure (through the drive, not the volume).
    AddWrite(change, 0, SectorKind::VolumeStart, Bytes('A'), Bytes('0'));
    AddWrite(change, 8, SectorKind::MbrTable, Bytes('C'), Bytes('D'));
    AddWrite(change, 0, SectorKind::VolumeStart, Bytes('0'), Bytes('A'));
    ASSERT_EQ(change.writes.size(), 2u);
    EXPECT_EQ(change.writes[0].before, Bytes('A'));
    EXPECT_EQ(change.writes[0].kind, SectorKind::VolumeStart);
    EXPECT_FALSE(change.writes[0].ChangesBytes());
}

// Each session is one change; a change none of whose writes reached the
// drive is dropped when the lock ends; only the last few are kept.
TEST(ChangeSession, KeepsTheLastChangesThatReachedTheDrive) {
    TempDir dir;
    const JournalPlace place{dir.File("state/mosswick"), {}, {}};
    MemoryDrive drive;
    const auto ebr = [](std::size_t n) {
        return Table({{0, 0x83, 1, static_cast<std::uint32_t>(n + 1)}});
    };
    for (std::size_t n = 0; n < kKeptChanges + 3; ++n) {
        ChangeSession session({"drive", "/dev/x"}, "change " + std::to_string(n), place);
        ASSERT_TRUE(session.RecordPlan(TableWrite(4096, ebr(n)), drive.Reader()).Ok());
        drive.Put(4096, ebr(n));
        session.Finish(drive.Reader());
    }
    ChangeSession refused({"drive", "/dev/x"}, "refused", place);
    ASSERT_TRUE(refused.RecordPlan(TableWrite(4096, ebr(99)), drive.Reader()).Ok());
    refused.Finish(drive.Reader());  // its write never went out

    DriveJournal journal;
    std::string why;
    ASSERT_EQ(LoadJournal(place.folder, "drive", journal, why), 0) << why;
    ASSERT_EQ(journal.changes.size(), kKeptChanges);
    EXPECT_EQ(journal.changes.front().action, "change 3");
    EXPECT_EQ(journal.changes.back().action, "change " + std::to_string(kKeptChanges + 2));
    EXPECT_EQ(journal.changes.back().writes.at(0).kind, SectorKind::EbrTable);
    EXPECT_EQ(journal.drive, "/dev/x");
}

// A drive reached through a path that is not UTF-8 (an image named in
// another encoding) is recorded all the same; its name is only for
// messages.
TEST(ChangeSession, RecordsADriveWhosePathIsNotUtf8) {
    TempDir dir;
    const JournalPlace place{dir.File("mosswick"), {}, {}};
    MemoryDrive drive;
    ChangeSession session({"drive", "/images/disk\xff.img"}, "restore", place);
    ASSERT_TRUE(session.RecordPlan(TableWrite(0, Table({{0, 7, 1, 8}})), drive.Reader()).Ok());
    DriveJournal journal;
    std::string why;
    ASSERT_EQ(LoadJournal(place.folder, "drive", journal, why), 0) << why;
    EXPECT_EQ(journal.drive, "/images/disk\xef\xbf\xbd.img");
}

// A write Mosswick never makes under a change is not recorded, and the
// caller is told not to make it: the journal stays as it was.
TEST(ChangeSession, RefusesAWriteTheUndoCouldNotTakeBack) {
    TempDir dir;
    const JournalPlace place{dir.File("mosswick"), {}, {}};
    MemoryDrive drive(256 * 512);
    drive.Put(8192, testing::BootSector());
    const std::vector<std::byte> other(512, std::byte{0x5A});
    struct Case {
        const char* what;
        std::function<Status(ChangeSession&)> record;
    } cases[] = {
        {"a boot sector over a boot sector",
         [&](ChangeSession& s) { return s.RecordVolumeStart(8192, other, drive.Reader()); }},
        {"a backup copied over a boot sector",
         [&](ChangeSession& s) {
             WritePlan copy;
             copy.sectors.push_back({8192, other, true});
             return s.RecordPlan(copy, drive.Reader());
         }},
        {"64 KiB at once",
         [&](ChangeSession& s) {
             return s.RecordVolumeStart(8192, std::vector<std::byte>(65536), drive.Reader());
         }},
        {"a table sector that is no table",
         [&](ChangeSession& s) { return s.RecordPlan(TableWrite(4096, other), drive.Reader()); }},
    };
    for (const auto& c : cases) {
        ChangeSession session({"drive", "/dev/x"}, "erase", place);
        EXPECT_EQ(c.record(session).code, EINVAL) << c.what;
        DriveJournal journal;
        std::string why;
        EXPECT_EQ(LoadJournal(place.folder, "drive", journal, why), ENOENT) << c.what;
    }
}

}  // namespace
}  // namespace mosswick
