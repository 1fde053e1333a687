// The Linux devices over a loop device: what the scan, the erase and the
// usage pie ask of a block drive, checked against the same disk as an image
// and against the kernel's own answers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "disk/records.h"
#include "disk_image.h"
#include "loop_device.h"
#include "platform/linux_devices.h"

namespace mosswick::testing {
namespace {

// Two primary DOS partitions in sectors: type 7 for NTFS and type c for FAT32. The second starts
// where the first ends, since 2048 + 65536 = 67584. The tests find each volume again by its byte
// length, 65536 * 512 and 81920 * 512.
const std::string kScript =
    "label: dos\n"
    "start=2048, size=65536, type=7\n"
    "start=67584, size=81920, type=c\n";

class LoopOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        image = dir / "disk.img";
        std::string log;
        // The image is formatted as the script says, and then a file is copied onto the FAT32
        // partition. The "@@" offset mcopy takes is the partition start in bytes, 67584 * 512 =
        // 34603008. A machine that cannot attach a loop device skips the test rather than failing
        // it.
        ASSERT_TRUE(MakeFormattedImage(image, 80, kScript,
                                       {{2048, 65536, Fs::Ntfs}, {67584, 81920, Fs::Fat32}}, log))
            << log;
        ASSERT_TRUE(Shell("mcopy -i " + Quote(image + "@@" + std::to_string(67584 * 512)) +
                              " /etc/os-release ::/release.txt",
                          &log))
            << log;
        std::string whyNot;
        loop = LoopDevice::Attach(image, whyNot);
        if (!loop) GTEST_SKIP() << "no loop device here: " << whyNot;
    }

    // The letter whose volume has this length, 0 when none.
    static char LetterOfLength(Devices& devices, std::uint64_t length) {
        // Only bits 3 to 25, 'D' to 'Z', are looked at. Each present letter is opened as a
        // "\\.\X:" volume, and letters that fail to open or to report a length are passed over.
        // The first match wins, so two volumes of equal length give the lower letter.
        const std::uint32_t mask = devices.LetterMask();
        for (int j = 3; j < 26; ++j) {
            if (!(mask & (1u << j))) continue;
            const char letter = static_cast<char>('A' + j);
            std::unique_ptr<Volume> volume;
            if (devices.OpenVolume(std::string("\\\\.\\") + letter + ":", volume).Failed())
                continue;
            std::uint64_t got = 0;
            if (volume->Length(got).Ok() && got == length) return letter;
        }
        return 0;
    }

    // Holds the image and any mount points for the life of one test.
    TempDir dir{{}, kLoopTestPrefix};
    std::string image;
    std::unique_ptr<LoopDevice> loop;
};

// Keeps the Status next to the sizes, so a failed query can print its reason.
struct Space : VolumeSpace {
    Status status;
    bool ok = false;
};

Space FreeSpace(Devices& devices, char letter) {
    Space s;
    s.status = devices.FreeSpace(std::string(1, letter) + ":\\", s);
    s.ok = s.status.Ok();
    return s;
}

TEST_F(LoopOpsTest, VolumesAreThePartitionDevicesWithTheirLengthsAndRecords) {
    LinuxDevices ops({loop->Path()});
    const char ntfs = LetterOfLength(ops, 65536ULL * 512);
    const char fat = LetterOfLength(ops, 81920ULL * 512);
    ASSERT_NE(ntfs, 0);
    ASSERT_NE(fat, 0);
    EXPECT_LT(ntfs, fat);  // record order

    // Unmounted: the same answer the image's own records give.
    LinuxDevices imageOps({image});
    // Neither partition is mounted, so both answers come from the on-disk records: once through
    // the loop device and once from the image file, and they must agree. Free must also stay below
    // total.
    for (char letter : {ntfs, fat}) {
        const Space fromLoop = FreeSpace(ops, letter);
        const Space fromImage = FreeSpace(imageOps, letter);
        ASSERT_TRUE(fromLoop.ok) << letter << ": " << SystemText(fromLoop.status);
        ASSERT_TRUE(fromImage.ok) << letter;
        EXPECT_EQ(fromLoop.total, fromImage.total) << letter;
        EXPECT_EQ(fromLoop.free, fromImage.free) << letter;
        EXPECT_GT(fromLoop.total, fromLoop.free) << letter;
    }
}

TEST_F(LoopOpsTest, AMountedVolumeAnswersFromItsMountPointAndCannotBeLocked) {
    const std::string mnt = dir / "p1";
    std::string log;
    // Mounting partition 1 makes the volume answer from the mount point. The expected numbers are
    // statvfs's f_blocks and f_bfree, each scaled by f_frsize.
    ASSERT_TRUE(loop->MountNtfs(1, mnt, &log)) << log;
    LinuxDevices ops({loop->Path()});
    const char ntfs = LetterOfLength(ops, 65536ULL * 512);
    ASSERT_NE(ntfs, 0);

    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(mnt.c_str(), &vfs), 0);
    const Space space = FreeSpace(ops, ntfs);
    ASSERT_TRUE(space.ok);
    EXPECT_EQ(space.total, std::uint64_t(vfs.f_blocks) * vfs.f_frsize);
    EXPECT_EQ(space.free, std::uint64_t(vfs.f_bfree) * vfs.f_frsize);

    {
        std::unique_ptr<Volume> volume;
        ASSERT_TRUE(ops.OpenVolume(std::string("\\\\.\\") + ntfs + ":", volume).Ok());
        // A volume in use by a mount refuses the lock with EBUSY.
        EXPECT_EQ(volume->Lock().code, EBUSY);
        // Nor is it written without the lock.
        EXPECT_TRUE(volume->WriteAt(0, std::vector<std::byte>(512)).Failed());
    }
    // Unmounted, ntfsfix -n only checks and changes nothing, so it shows the refused write left
    // the file system sound.
    loop->UnmountAll();
    EXPECT_TRUE(Shell("ntfsfix -n " + Quote(loop->PartitionPath(1)), &log)) << log;
}

TEST_F(LoopOpsTest, AnUnmountedVolumeLocksAndAPartitionIsNoDrive) {
    LinuxDevices ops({loop->Path()});
    const char fat = LetterOfLength(ops, 81920ULL * 512);
    ASSERT_NE(fat, 0);
    std::unique_ptr<Volume> volume;
    ASSERT_TRUE(ops.OpenVolume(std::string("\\\\.\\") + fat + ":", volume).Ok());
    EXPECT_TRUE(volume->Lock().Ok());
    // Locked by us, nobody else gets the volume for himself (a mount would
    // ask for exactly this).
    const int other = ::open(loop->PartitionPath(2).c_str(), O_RDONLY | O_EXCL);
    EXPECT_LT(other, 0);
    EXPECT_EQ(errno, EBUSY);
    if (other >= 0) ::close(other);
    // Lock and volume are released before the same partition is opened again as a drive.
    volume->Unlock();
    volume.reset();

    std::unique_ptr<Drive> partition;
    // A partition path is turned away as a drive with EMEDIUMTYPE, and its detail says why.
    const Status opened = ops.OpenDrive(loop->PartitionPath(2), partition);
    EXPECT_EQ(opened.code, EMEDIUMTYPE);
    EXPECT_NE(opened.detail.find("is a partition"), std::string::npos) << opened.detail;
}

TEST_F(LoopOpsTest, WithoutRootOpeningTheDriveFailsWithTheSystemsText) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Drop to nobody, as a desktop user started without pkexec.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        LinuxDevices ops({loop->Path()});
        std::unique_ptr<Drive> drive;
        const Status opened = ops.OpenDrive(loop->Path(), drive);
        if (opened.Ok()) _exit(1);
        _exit(SystemText(opened) == std::strerror(EACCES) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that crashes, rather than exiting, fails here instead of being read as a code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened without root, 2: another text, 3: no setuid";
}

}  // namespace
}  // namespace mosswick::testing
