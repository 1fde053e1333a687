// The writer's side of LinuxDeviceOps over image files: the table check
// before a layout write, one change made of a volume write and a table
// write under one lock, its undo, and a disk that cannot be read.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "disk/records.h"
#include "platform/change_journal_file.h"
#include "platform/fs_probe.h"
#include "platform/linux_device_ops.h"
#include "tests/support/disk_test_util.h"

namespace mosswick {
namespace {

using testing::FormatAt;
using testing::ImageDigest;
using testing::MakeImage;
using testing::TempDir;

bool Request(DeviceOps& ops, HANDLE h, std::uint32_t code, const void* in = nullptr,
             std::uint32_t inSize = 0, void* out = nullptr, std::uint32_t outSize = 0) {
    std::uint32_t returned = 0;
    return ops.DeviceIoControl(h, code, in, inSize, out, outSize, &returned);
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
    LinuxDeviceOps ops({});
    const HANDLE h = ops.OpenPhysicalDrive(image_);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DRIVE_LAYOUT_INFORMATION layout{};
    ASSERT_TRUE(Request(ops, h, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, &layout, sizeof layout));
    layout.PartitionEntry[0].PartitionType = 0x0B;
    layout.PartitionEntry[0].RewritePartition = 1;

    const std::uint8_t otherSignature[4] = {1, 2, 3, 4};
    testing::WriteBytes(image_, 440, otherSignature, sizeof otherSignature);
    const std::uint64_t changed = ImageDigest(image_);
    // The check before a write finds it as the write does.
    EXPECT_FALSE(ops.CheckDriveLayout(h, layout));
    EXPECT_EQ(ops.GetLastError(), ERROR_DRIVE_CHANGED);
    EXPECT_FALSE(Request(ops, h, IOCTL_DISK_SET_DRIVE_LAYOUT, &layout, sizeof layout));
    EXPECT_EQ(ops.GetLastError(), ERROR_DRIVE_CHANGED);
    EXPECT_EQ(ops.FormatMessage(ERROR_DRIVE_CHANGED),
              "Stale file handle: the partition table of " + image_ +
                  " changed after it was read; nothing was written");
    EXPECT_EQ(ImageDigest(image_), changed);

    // Read again, the plan holds.
    ASSERT_TRUE(Request(ops, h, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, &layout, sizeof layout));
    layout.PartitionEntry[0].PartitionType = 0x0B;
    layout.PartitionEntry[0].RewritePartition = 1;
    EXPECT_TRUE(Request(ops, h, IOCTL_DISK_SET_DRIVE_LAYOUT, &layout, sizeof layout));
    ops.CloseHandle(h);
}

// An erase as the action makes it: under the drive's lock, the volume's
// first sector through the volume, then the table through the drive. The
// journal holds both as one change, in the order written, and the undo puts
// both back.
TEST_F(WriterOps, AVolumeWriteAndATableWriteUnderOneLockAreOneChange) {
    const StateHome home(dir_.File("state"));
    {
        LinuxDeviceOps ops({image_});
        const HANDLE drive = ops.OpenPhysicalDrive(image_);
        ASSERT_TRUE(Request(ops, drive, IOCTL_MOSSWICK_LOCK_DRIVE, "erase", 5));
        const HANDLE volume = ops.OpenVolume("\\\\.\\D:");
        ASSERT_NE(volume, INVALID_HANDLE_VALUE);
        const std::uint8_t zeros[512] = {};
        std::uint32_t written = 0;
        ASSERT_TRUE(ops.WriteFile(volume, zeros, sizeof zeros, &written));
        ops.CloseHandle(volume);
        DRIVE_LAYOUT_INFORMATION layout{};
        ASSERT_TRUE(
            Request(ops, drive, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, &layout, sizeof layout));
        std::memset(&layout.PartitionEntry[0], 0, sizeof layout.PartitionEntry[0]);
        layout.PartitionEntry[0].RewritePartition = 1;
        ASSERT_TRUE(Request(ops, drive, IOCTL_DISK_SET_DRIVE_LAYOUT, &layout, sizeof layout));
        ASSERT_TRUE(Request(ops, drive, IOCTL_MOSSWICK_UNLOCK_DRIVE));
        ops.CloseHandle(drive);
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

    LinuxDeviceOps ops({});
    const HANDLE drive = ops.OpenPhysicalDrive(image_);
    char action[16] = {};
    ASSERT_TRUE(Request(ops, drive, IOCTL_MOSSWICK_UNDO_CHANGE, nullptr, 0, action, sizeof action));
    EXPECT_STREQ(action, "erase");
    EXPECT_TRUE(SameAsOriginal());
    EXPECT_FALSE(std::filesystem::exists(journalPath));
    EXPECT_FALSE(Request(ops, drive, IOCTL_MOSSWICK_UNDO_CHANGE));
    EXPECT_EQ(ops.GetLastError(), ERROR_NOTHING_TO_UNDO);
    ops.CloseHandle(drive);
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
