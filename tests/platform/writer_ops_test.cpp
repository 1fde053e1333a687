// The writer's side of the Linux drives over image files: the table check
// before a table write, one change made of a volume write and a table
// write under one lock, its undo, and a disk that cannot be read.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "disk/mbr_table.h"
#include "disk/records.h"
#include "platform/change_journal_file.h"
#include "platform/fs_probe.h"
#include "platform/linux_devices.h"
#include "tests/support/disk_test_util.h"

namespace mosswick {
namespace {

using testing::FormatAt;
using testing::ImageDigest;
using testing::MakeImage;
using testing::TempDir;

// The plan that writes `record` over the table the drive holds now.
WritePlan PlanRecord(Drive& drive, void (*change)(DRIVE_LAYOUT_INFORMATION&)) {
    std::unique_ptr<PartitionTable> table;
    EXPECT_TRUE(ReadPartitionTable(drive, table).Ok());
    if (!table) return {};
    MbrTable next = *AsMbr(*table);
    DRIVE_LAYOUT_INFORMATION record = next.AsRead();
    change(record);
    next.SetRecord(record);
    DriveInfo info;
    EXPECT_TRUE(drive.Describe(info).Ok());
    WritePlan plan;
    EXPECT_TRUE(next.PlanWrite(ViewOf(drive, info), plan).Ok());
    return plan;
}

void TypeB(DRIVE_LAYOUT_INFORMATION& record) {
    record.PartitionEntry[0].PartitionType = 0x0B;
    record.PartitionEntry[0].RewritePartition = 1;
}

// The test's own journal folder, for as long as it runs.
class StateHome {
public:
    explicit StateHome(const std::string& folder) {
        if (const char* old = std::getenv("XDG_STATE_HOME")) old_ = old;
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    }
    ~StateHome() { ::setenv("XDG_STATE_HOME", old_.c_str(), 1); }

private:
    std::string old_;
};

class WriterOps : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = testing::MissingTools({"sfdisk", "mkfs.fat", "cmp"});
        if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
        image_ =
            MakeImage(dir_, "disk.img", 64 << 20, "label: dos\nstart=2048,size=81920,type=c\n");
        FormatAt(dir_, image_, 2048 * 512, 81920 * 512, "fat32");
        ASSERT_TRUE(testing::Shell("cp " + image_ + " " + dir_.File("original.img")));
    }

    bool SameAsOriginal() {
        return testing::Shell("cmp " + image_ + " " + dir_.File("original.img"));
    }

    TempDir dir_;
    std::string image_;
};

// Someone wrote the table without the lock between the read a plan was made
// from and the write (or the check before it): nothing is written, and the
// text says why.
TEST_F(WriterOps, ATableChangedSinceItWasReadIsNotWritten) {
    LinuxDevices devices({});
    std::unique_ptr<Drive> drive;
    ASSERT_TRUE(devices.OpenDrive(image_, drive).Ok());
    const WritePlan plan = PlanRecord(*drive, TypeB);
    ASSERT_FALSE(plan.Empty());

    const std::uint8_t otherSignature[4] = {1, 2, 3, 4};
    testing::WriteBytes(image_, 440, otherSignature, sizeof otherSignature);
    const std::uint64_t changed = ImageDigest(image_);
    // The check before a write finds it as the write does.
    EXPECT_EQ(drive->Check(plan).code, ESTALE);
    const Status written = drive->Write(plan);
    EXPECT_EQ(written.code, ESTALE);
    EXPECT_EQ(SystemText(written), "Stale file handle: the partition table of " + image_ +
                                       " changed after it was read; nothing was written");
    EXPECT_EQ(ImageDigest(image_), changed);

    // Read again, the plan holds.
    EXPECT_TRUE(drive->Write(PlanRecord(*drive, TypeB)).Ok());
}

// An erase as the action makes it: under the drive's lock, the volume's
// first sector through the volume, then the table through the drive. The
// journal holds both as one change, in the order written, and the undo puts
// both back.
TEST_F(WriterOps, AVolumeWriteAndATableWriteUnderOneLockAreOneChange) {
    const StateHome home(dir_.File("state"));
    {
        LinuxDevices devices({image_});
        std::unique_ptr<Drive> drive;
        ASSERT_TRUE(devices.OpenDrive(image_, drive).Ok());
        ASSERT_TRUE(drive->Lock("erase").Ok());
        {
            std::unique_ptr<Volume> volume;
            ASSERT_TRUE(devices.OpenVolume("\\\\.\\D:", volume).Ok());
            ASSERT_TRUE(volume->WriteAt(0, std::vector<std::byte>(512)).Ok());
        }
        const WritePlan plan = PlanRecord(*drive, [](DRIVE_LAYOUT_INFORMATION& record) {
            std::memset(&record.PartitionEntry[0], 0, sizeof record.PartitionEntry[0]);
            record.PartitionEntry[0].RewritePartition = 1;
        });
        ASSERT_TRUE(drive->Write(plan).Ok());
        drive->Unlock();
    }
    const auto files = std::filesystem::directory_iterator(dir_.File("state/mosswick"));
    const std::filesystem::path file = std::filesystem::begin(files)->path();
    const std::string journalPath = file.string();
    DriveJournal journal;
    std::string why;
    ASSERT_EQ(LoadJournal(dir_.File("state/mosswick"), file.stem().string(), journal, why), 0)
        << why;
    ASSERT_EQ(journal.changes.size(), 1u);
    const RecordedChange& change = journal.changes.front();
    EXPECT_EQ(change.action, "erase");
    ASSERT_EQ(change.writes.size(), 2u);
    EXPECT_EQ(change.writes[0].offset, 2048u * 512);
    EXPECT_EQ(change.writes[0].kind, SectorKind::VolumeStart);
    EXPECT_EQ(change.writes[1].offset, 0u);
    EXPECT_EQ(change.writes[1].kind, SectorKind::MbrTable);
    EXPECT_EQ(journal.drive, image_);

    LinuxDevices devices({});
    std::unique_ptr<Drive> drive;
    ASSERT_TRUE(devices.OpenDrive(image_, drive).Ok());
    std::string undone;
    ASSERT_TRUE(drive->UndoLastChange(undone).Ok());
    EXPECT_EQ(undone, "erase");
    EXPECT_TRUE(SameAsOriginal());
    EXPECT_FALSE(std::filesystem::exists(journalPath));
    EXPECT_EQ(drive->UndoLastChange(undone).code, ENOENT);
}

// A disk whose first sectors cannot be read is a read error, not a disk
// with a foreign signature ("not an MBR disk").
TEST(SignatureProbe, AReadErrorIsAReadError) {
    TempDir dir;
    const std::string image = MakeImage(dir, "disk.img", 1 << 20);
    const int writeOnly = ::open(image.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    EXPECT_EQ(CheckNoWholeDiskSignature(writeOnly, 1 << 20), EBADF);
    ::close(writeOnly);
}

}  // namespace
}  // namespace mosswick
