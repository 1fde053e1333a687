// The undo journal: what an interrupted or a foreign change looks like on the
// drive, the order an undo writes in, the file and its folder, and the
// session that records one change.
#include "platform/change_journal.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/change_session.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir.h"

namespace mosswick {
namespace {

using testing::TempDir;

std::vector<std::byte> Bytes(char fill, std::size_t n = 4) {
    return std::vector<std::byte>(n, static_cast<std::byte>(fill));
}

// A small drive in memory.
struct MemoryDrive {
    std::vector<std::byte> bytes = std::vector<std::byte>(64, std::byte{0});
    void Put(std::uint64_t offset, const std::vector<std::byte>& data) {
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    ByteReader Reader() {
        return [this](std::uint64_t offset, std::span<std::byte> out) {
            if (offset + out.size() > bytes.size()) return ENODATA;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), out.size(),
                        out.begin());
            return 0;
        };
    }
};

// Three writes in this order: A->B at 0, C->D at 8, and E->E at 16 (a range
// written back as it was, which changes nothing).
RecordedChange ThreeWrites() {
    RecordedChange change{"restore", "2026-12-12T00:00:00Z", {}};
    AddWrite(change, 0, Bytes('A'), Bytes('B'));
    AddWrite(change, 8, Bytes('C'), Bytes('D'));
    AddWrite(change, 16, Bytes('E'), Bytes('E'));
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
        MemoryDrive drive;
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
    AddWrite(change, 0, Bytes('A'), Bytes('0'));  // the erase zeroes a boot sector
    AddWrite(change, 8, Bytes('C'), Bytes('D'));
    AddWrite(change, 0, Bytes('0'), Bytes('A'));  // and puts it back after a failure
    ASSERT_EQ(change.writes.size(), 2u);
    EXPECT_EQ(change.writes[0].before, Bytes('A'));
    EXPECT_FALSE(change.writes[0].ChangesBytes());
}

class JournalFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }
    TempDir dir_;
};

TEST_F(JournalFile, IsSavedPrivatelyAndReadsBackAsItWas) {
    const std::string path = JournalPath(dir_.File("state/mosswick"), "file-1.2-3");
    DriveJournal journal{"file-1.2-3", "/images/disk.img", {ThreeWrites()}};
    ASSERT_EQ(SaveJournal(path, journal), 0);

    struct stat st {};
    ASSERT_EQ(::stat(dir_.File("state/mosswick").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    DriveJournal read;
    ASSERT_EQ(LoadJournal(path, read), 0);
    EXPECT_EQ(EncodeJournal(read), EncodeJournal(journal));
    EXPECT_EQ(read.changes.at(0).writes.at(1).after, Bytes('D'));

    // Without changes there is no file.
    ASSERT_EQ(SaveJournal(path, DriveJournal{"file-1.2-3", "/images/disk.img", {}}), 0);
    EXPECT_EQ(LoadJournal(path, read), ENOENT);
}

TEST_F(JournalFile, ADamagedFileIsNoJournal) {
    for (const char* text :
         {"", "{", "[]", R"({"format": 2, "identity": "", "drive": "", "changes": []})",
          R"({"format": 1, "identity": "", "drive": "", "changes": [{"action": "x",
                                 "time": "", "writes": [{"offset": 0, "before": "0", "after": "00"}]}]})"}) {
        DriveJournal journal;
        EXPECT_EQ(DecodeJournal(text, journal), EBADMSG) << text;
    }
}

// The folder follows the XDG base directory rules.
TEST(JournalFolder, IsUnderXdgStateHomeElseUnderHome) {
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto state = saved("XDG_STATE_HOME");
    const auto home = saved("HOME");
    struct Case {
        const char* state;
        const char* home;
        std::string folder;
    } cases[] = {
        {"/s", "/h", "/s/mosswick"},
        {"relative", "/h", "/h/.local/state/mosswick"},
        {nullptr, "/h", "/h/.local/state/mosswick"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        c.state ? ::setenv("XDG_STATE_HOME", c.state, 1) : ::unsetenv("XDG_STATE_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(JournalFolder(), c.folder);
    }
    state ? ::setenv("XDG_STATE_HOME", state->c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    home ? ::setenv("HOME", home->c_str(), 1) : ::unsetenv("HOME");
}

// Each session is one change; a change none of whose writes reached the
// drive is dropped when the lock ends; only the last few are kept.
TEST_F(JournalFile, SessionsKeepTheLastChangesThatReachedTheDrive) {
    const std::string path = JournalPath(dir_.Path(), "drive");
    MemoryDrive drive;
    for (std::size_t n = 0; n < kKeptChanges + 3; ++n) {
        ChangeSession session({"drive", "/dev/x"}, "change " + std::to_string(n), path);
        const std::vector<std::byte> next = Bytes(char('a' + n));
        ASSERT_TRUE(session.Record(8, next, drive.Reader()).Ok());
        drive.Put(8, next);
        session.Finish(drive.Reader());
    }
    ChangeSession refused({"drive", "/dev/x"}, "refused", path);
    ASSERT_TRUE(refused.Record(8, Bytes('z'), drive.Reader()).Ok());
    refused.Finish(drive.Reader());  // its write never went out

    DriveJournal journal;
    ASSERT_EQ(LoadJournal(path, journal), 0);
    ASSERT_EQ(journal.changes.size(), kKeptChanges);
    EXPECT_EQ(journal.changes.front().action, "change 3");
    EXPECT_EQ(journal.changes.back().action, "change " + std::to_string(kKeptChanges + 2));
    EXPECT_EQ(journal.drive, "/dev/x");
}

}  // namespace
}  // namespace mosswick
