// The device operations over a loop device: what the scan, the erase and
// the usage pie ask of a block drive, checked against the same disk as an
// image and against the kernel's own answers.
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
#include "platform/linux_device_ops.h"

namespace mosswick::testing {
namespace {

const std::string kScript =
    "label: dos\n"
    "start=2048, size=65536, type=7\n"
    "start=67584, size=81920, type=c\n";

class LoopOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        image = dir / "disk.img";
        std::string log;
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
    static char LetterOfLength(LinuxDeviceOps& ops, std::int64_t length) {
        const std::uint32_t mask = ops.GetLogicalDrives();
        for (int j = 3; j < 26; ++j) {
            if (!(mask & (1u << j))) continue;
            const char letter = static_cast<char>('A' + j);
            HANDLE h = ops.OpenVolume(std::string("\\\\.\\") + letter + ":");
            if (h == INVALID_HANDLE_VALUE) continue;
            std::int64_t got = 0;
            std::uint32_t returned = 0;
            const bool ok = ops.DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &got,
                                                sizeof got, &returned);
            ops.CloseHandle(h);
            if (ok && got == length) return letter;
        }
        return 0;
    }

    TempDir dir{{}, kLoopTestPrefix};
    std::string image;
    std::unique_ptr<LoopDevice> loop;
};

struct Space {
    std::uint64_t freeToCaller = 0, total = 0, free = 0;
    bool ok = false;
};

Space FreeSpace(LinuxDeviceOps& ops, char letter) {
    Space s;
    s.ok =
        ops.GetDiskFreeSpaceExA(std::string(1, letter) + ":\\", &s.freeToCaller, &s.total, &s.free);
    return s;
}

TEST_F(LoopOpsTest, VolumesAreThePartitionDevicesWithTheirLengthsAndRecords) {
    LinuxDeviceOps ops({loop->Path()});
    const char ntfs = LetterOfLength(ops, 65536LL * 512);
    const char fat = LetterOfLength(ops, 81920LL * 512);
    ASSERT_NE(ntfs, 0);
    ASSERT_NE(fat, 0);
    EXPECT_LT(ntfs, fat);  // record order

    // Unmounted: the same answer the image's own records give.
    LinuxDeviceOps imageOps({image});
    for (char letter : {ntfs, fat}) {
        const Space fromLoop = FreeSpace(ops, letter);
        const Space fromImage = FreeSpace(imageOps, letter);
        ASSERT_TRUE(fromLoop.ok) << letter << ": " << ops.FormatMessage(ops.GetLastError());
        ASSERT_TRUE(fromImage.ok) << letter;
        EXPECT_EQ(fromLoop.total, fromImage.total) << letter;
        EXPECT_EQ(fromLoop.free, fromImage.free) << letter;
        EXPECT_GT(fromLoop.total, fromLoop.free) << letter;
    }
}

TEST_F(LoopOpsTest, AMountedVolumeAnswersFromItsMountPointAndCannotBeLocked) {
    const std::string mnt = dir / "p1";
    std::string log;
    ASSERT_TRUE(loop->MountNtfs(1, mnt, &log)) << log;
    LinuxDeviceOps ops({loop->Path()});
    const char ntfs = LetterOfLength(ops, 65536LL * 512);
    ASSERT_NE(ntfs, 0);

    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(mnt.c_str(), &vfs), 0);
    const Space space = FreeSpace(ops, ntfs);
    ASSERT_TRUE(space.ok);
    EXPECT_EQ(space.total, std::uint64_t(vfs.f_blocks) * vfs.f_frsize);
    EXPECT_EQ(space.free, std::uint64_t(vfs.f_bfree) * vfs.f_frsize);

    HANDLE h = ops.OpenVolume(std::string("\\\\.\\") + ntfs + ":");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::uint32_t returned = 0;
    EXPECT_FALSE(ops.DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(ops.GetLastError(), static_cast<std::uint32_t>(EBUSY));
    // Nor is it written without the lock.
    char zeros[512] = {};
    std::uint32_t written = 0;
    EXPECT_FALSE(ops.WriteFile(h, zeros, 512, &written));
    ops.CloseHandle(h);
    loop->UnmountAll();
    EXPECT_TRUE(Shell("ntfsfix -n " + Quote(loop->PartitionPath(1)), &log)) << log;
}

TEST_F(LoopOpsTest, AnUnmountedVolumeLocksAndAPartitionIsNoDrive) {
    LinuxDeviceOps ops({loop->Path()});
    const char fat = LetterOfLength(ops, 81920LL * 512);
    ASSERT_NE(fat, 0);
    HANDLE h = ops.OpenVolume(std::string("\\\\.\\") + fat + ":");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::uint32_t returned = 0;
    EXPECT_TRUE(ops.DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned));
    // Locked by us, nobody else gets the volume for himself (a mount would
    // ask for exactly this).
    const int other = ::open(loop->PartitionPath(2).c_str(), O_RDONLY | O_EXCL);
    EXPECT_LT(other, 0);
    EXPECT_EQ(errno, EBUSY);
    if (other >= 0) ::close(other);
    ops.DeviceIoControl(h, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned);
    ops.CloseHandle(h);

    EXPECT_EQ(ops.OpenPhysicalDrive(loop->PartitionPath(2)), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ops.GetLastError(), static_cast<std::uint32_t>(EMEDIUMTYPE));
}

TEST_F(LoopOpsTest, WithoutRootOpeningTheDriveFailsWithTheSystemsText) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Drop to nobody, as a desktop user started without pkexec.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        LinuxDeviceOps ops({loop->Path()});
        if (ops.OpenPhysicalDrive(loop->Path()) != INVALID_HANDLE_VALUE) _exit(1);
        _exit(ops.FormatMessage(ops.GetLastError()) == std::strerror(EACCES) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened without root, 2: another text, 3: no setuid";
}

}  // namespace
}  // namespace mosswick::testing
