// LinuxDeviceOps over image files: the platform calls as their callers use them.
#include "platform/linux_device_ops.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "disk/records.h"
#include "tests/support/disk_test_util.h"

namespace mosswick {
namespace {

using testing::FormatAt;
using testing::MakeImage;
using testing::ReadRange;
using testing::TempDir;

constexpr std::uint64_t MiB = 1 << 20;
// One cylinder of 255 heads times 63 sectors of 512 bytes, i.e. 8225280 bytes.
constexpr std::uint64_t kCylinder = 255ull * 63 * 512;

// Closes the handle when it goes out of scope; ops must outlive it.
struct Handle {
    DeviceOps& ops;
    HANDLE h;
    ~Handle() { ops.CloseHandle(h); }
};

bool GetGeometry(DeviceOps& ops, HANDLE h, DISK_GEOMETRY& g) {
    std::uint32_t returned = 0;
    return ops.DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g,
                               &returned);
}

// The structure is cleared before the call, so any slots it leaves alone read as zero.
bool GetLayout(DeviceOps& ops, HANDLE h, DRIVE_LAYOUT_INFORMATION& layout) {
    std::memset(&layout, 0, sizeof layout);
    std::uint32_t returned = 0;
    return ops.DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, &layout, sizeof layout,
                               &returned);
}

bool GetLength(DeviceOps& ops, HANDLE h, std::int64_t& length) {
    std::uint32_t returned = 0;
    return ops.DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                               &returned);
}

// For control codes such as volume lock and unlock that take no input and return no output.
bool Control(DeviceOps& ops, HANDLE h, std::uint32_t code) {
    std::uint32_t returned = 0;
    return ops.DeviceIoControl(h, code, nullptr, 0, nullptr, 0, &returned);
}

// Cylinders are the image size divided by kCylinder, rounded down: 100 MiB is 104857600 bytes, or
// 12.7 cylinders, giving 12, and any bytes beyond whole cylinders, such as the extra 4096, do not
// count towards DiskSizeBytes.
TEST(LinuxDeviceOps, GeometryIsWholeCylindersOfTheImage) {
    TempDir dir;
    struct Case {
        std::uint64_t size;
        std::int64_t cylinders;
    } cases[] = {{MiB, 0},
                 {kCylinder - 1, 0},
                 {kCylinder, 1},
                 {100 * MiB, 12},
                 {1024 * kCylinder + 4096, 1024}};
    for (const auto& c : cases) {
        std::string image = MakeImage(dir, "g" + std::to_string(c.size) + ".img", c.size);
        LinuxDeviceOps ops({});
        Handle drive{ops, ops.OpenPhysicalDrive(image)};
        ASSERT_NE(drive.h, INVALID_HANDLE_VALUE);
        DISK_GEOMETRY g{};
        ASSERT_TRUE(GetGeometry(ops, drive.h, g));
        EXPECT_EQ(g.Cylinders, c.cylinders) << c.size;
        EXPECT_EQ(g.BytesPerSector, 512u);
        EXPECT_EQ(g.SectorsPerTrack, 63u);
        EXPECT_EQ(g.TracksPerCylinder, 255u);
        if (c.cylinders == 1024) {
            EXPECT_EQ(DiskSizeBytes(g), 8'422'686'720ull);
        }
        if (c.cylinders == 0) {
            EXPECT_EQ(DiskSizeBytes(g), 0u);
        }
    }
}

// A missing file, a folder and a character device each fail with their own errno, and
// FormatMessage gives strerror's text for it.
TEST(LinuxDeviceOps, OpenFailuresSetTheLastError) {
    TempDir dir;
    std::string image = MakeImage(dir, "ok.img", MiB);
    LinuxDeviceOps ops({});
    struct Case {
        std::string path;
        int error;
    } cases[] = {{dir.File("missing.img"), ENOENT}, {dir.File(""), EISDIR}, {"/dev/null", ENOTBLK}};
    for (const auto& c : cases) {
        EXPECT_EQ(ops.OpenPhysicalDrive(c.path), INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(ops.GetLastError(), std::uint32_t(c.error)) << c.path;
        EXPECT_EQ(ops.FormatMessage(ops.GetLastError()), std::strerror(c.error));
    }
    // Closing the invalid value, or a handle twice, is harmless.
    ops.CloseHandle(INVALID_HANDLE_VALUE);
    HANDLE h = ops.OpenPhysicalDrive(image);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(ops.CloseHandle(h));
    // Closing twice is reported as a failure without any other effect.
    EXPECT_FALSE(ops.CloseHandle(h));
}

// The image is root's and mode 0600, and its folder 0755 so the file can be reached; a child that
// has switched to uid and gid 65534 must then be refused with EACCES. The child exits with 2 if it
// cannot switch, 1 on a wrong answer, and 0 if it was refused as expected.
TEST(LinuxDeviceOps, AnImageTheUserMayNotWriteCannotBeOpened) {
    // Root reads and writes any file, so the check runs in a child that has
    // given up root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    TempDir dir;
    std::string image = MakeImage(dir, "private.img", MiB);
    ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(std::filesystem::path(image).parent_path().c_str(), 0755), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit leaves the forked child without running the parent's atexit handlers or flushing
        // stdio a second time.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        LinuxDeviceOps ops({});
        bool refused =
            ops.OpenPhysicalDrive(image) == INVALID_HANDLE_VALUE && ops.GetLastError() == EACCES;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(LinuxDeviceOps, HandlesAreSmallPositiveAndDistinct) {
    TempDir dir;
    std::string image = MakeImage(dir, "h.img", MiB);
    LinuxDeviceOps ops({});
    HANDLE a = ops.OpenPhysicalDrive(image), b = ops.OpenPhysicalDrive(image);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_LT(b, 1000);
    ops.CloseHandle(a);
    ops.CloseHandle(b);
    std::uint32_t read = 0;
    char buffer[16];
    // A closed handle is no longer valid for reads, and the call reports EBADF.
    EXPECT_FALSE(ops.ReadFile(a, buffer, sizeof buffer, &read));
    EXPECT_EQ(ops.GetLastError(), std::uint32_t(EBADF));
}

class ImageDrive : public ::testing::Test {
protected:
    void SetUp() override {
        // 4 GiB + 1 MiB, so that offsets with all low 32 bits set exist.
        image_ = MakeImage(dir_, "big.img", 4096 * MiB + MiB);
        drive_ = ops_.OpenPhysicalDrive(image_);
        ASSERT_NE(drive_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override { ops_.CloseHandle(drive_); }

    TempDir dir_;
    std::string image_;
    LinuxDeviceOps ops_{{}};
    HANDLE drive_ = INVALID_HANDLE_VALUE;
};

// Low -1 with high 0 is byte 4294967295, whose low half equals INVALID_SET_FILE_POINTER, so
// callers can tell success only by a last error of zero. The test first leaves a stale error from
// closing an unknown handle to show that the seek clears it.
TEST_F(ImageDrive, SeekToLowHalfAllOnesIsASuccessWithLastErrorZero) {
    // Leave a failure behind first: the seek must still report its success.
    ops_.CloseHandle(12345);
    ASSERT_NE(ops_.GetLastError(), 0u);
    std::int32_t high = 0;
    std::uint32_t low = ops_.SetFilePointer(drive_, -1, &high, FILE_BEGIN);
    EXPECT_EQ(low, 0xFFFFFFFFu);
    EXPECT_EQ(ops_.GetLastError(), 0u);
    EXPECT_EQ(high, 0);

    char marker[4] = {'M', 'O', 'S', 'S'};
    std::uint32_t done = 0;
    ASSERT_TRUE(ops_.WriteFile(drive_, marker, 4, &done));
    EXPECT_EQ(done, 4u);
    // The marker must land at exactly byte 4294967295, which is why the image is larger than 4
    // GiB.
    EXPECT_EQ(ReadRange(image_, 0xFFFFFFFFull, 4), std::vector<std::uint8_t>(marker, marker + 4));

    // High 1 and low 16 give byte 4294967312.
    high = 1;  // 4 GiB + 16
    EXPECT_EQ(ops_.SetFilePointer(drive_, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
}

TEST_F(ImageDrive, NegativeSeekFails) {
    // With no high part the low value is taken as signed, so -512 is a negative offset and fails
    // with EINVAL.
    EXPECT_EQ(ops_.SetFilePointer(drive_, -512, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(ops_.GetLastError(), std::uint32_t(EINVAL));
}

// A read that starts 100 bytes before the end returns those 100 bytes and succeeds; the next read
// succeeds with 0 bytes.
TEST_F(ImageDrive, ReadsAreShortAtTheEndAndEmptyPastIt) {
    const std::uint64_t size = 4096 * MiB + MiB;
    char buffer[512];
    std::uint32_t read = 7;
    // The 64-bit offset is split into the high 32 bits, here 1, and the low 32 bits.
    std::int32_t high = static_cast<std::int32_t>((size - 100) >> 32);
    ops_.SetFilePointer(drive_, static_cast<std::int32_t>((size - 100) & 0xFFFFFFFF), &high,
                        FILE_BEGIN);
    ASSERT_TRUE(ops_.ReadFile(drive_, buffer, sizeof buffer, &read));
    EXPECT_EQ(read, 100u);
    ASSERT_TRUE(ops_.ReadFile(drive_, buffer, sizeof buffer, &read));
    EXPECT_EQ(read, 0u);
}

// A 512-byte write starting 256 bytes before the end is refused whole with ENOSPC and writes
// nothing, and the image keeps its size.
TEST_F(ImageDrive, WritesNeverGrowTheImage) {
    const std::uint64_t size = 4096 * MiB + MiB;
    char sector[512] = {1};
    std::uint32_t written = 99;
    std::int32_t high = static_cast<std::int32_t>((size - 256) >> 32);
    ops_.SetFilePointer(drive_, static_cast<std::int32_t>((size - 256) & 0xFFFFFFFF), &high,
                        FILE_BEGIN);
    EXPECT_FALSE(ops_.WriteFile(drive_, sector, 512, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(ops_.GetLastError(), std::uint32_t(ENOSPC));
    EXPECT_EQ(std::filesystem::file_size(image_), size);
}

TEST(LinuxDeviceOps, LayoutReadAndWriteThroughTheHandle) {
    TempDir dir;
    std::string image =
        MakeImage(dir, "l.img", 64 * MiB, "label: dos\\n,8M,7\\n,,5\\n,8M,7\\n,8M,b\\n");
    LinuxDeviceOps ops({});
    Handle drive{ops, ops.OpenPhysicalDrive(image)};
    DRIVE_LAYOUT_INFORMATION layout;
    ASSERT_TRUE(GetLayout(ops, drive.h, layout));
    // 12 slots: the MBR's four and four for each of the two EBRs. By the checks below, entry 4 is
    // the first logical drive, 5 the link to the next EBR, and 8 the last logical drive.
    EXPECT_EQ(layout.PartitionCount, 12u);
    static const PARTITION_INFORMATION zero{};
    // Slots beyond PartitionCount must be all zero.
    for (std::uint32_t i = layout.PartitionCount; i < kLayoutEntries; ++i)
        EXPECT_EQ(std::memcmp(&layout.PartitionEntry[i], &zero, sizeof zero), 0) << i;

    // The erase's change: the last logical drive and the link to it go.
    layout.PartitionEntry[8] = zero;
    // A zeroed entry marked for rewrite removes that partition; dropping the count to 8 gives up
    // the second EBR's slots.
    layout.PartitionEntry[8].RewritePartition = 1;
    layout.PartitionEntry[5] = zero;
    layout.PartitionEntry[5].RewritePartition = 1;
    layout.PartitionCount = 8;
    std::uint32_t returned = 0;
    ASSERT_TRUE(ops.DeviceIoControl(drive.h, IOCTL_DISK_SET_DRIVE_LAYOUT, &layout, sizeof layout,
                                    nullptr, 0, &returned));
    DRIVE_LAYOUT_INFORMATION after;
    ASSERT_TRUE(GetLayout(ops, drive.h, after));
    EXPECT_EQ(after.PartitionCount, 8u);
    EXPECT_EQ(after.PartitionEntry[4].PartitionType, 0x07);
    EXPECT_EQ(after.PartitionEntry[5].PartitionType, 0);

    // A failed read reports its errno.
    testing::WriteBytes(image, 446 + 4, "\xEE", 1);
    EXPECT_FALSE(GetLayout(ops, drive.h, after));
    EXPECT_EQ(ops.GetLastError(), std::uint32_t(EMEDIUMTYPE));
}

// The check answers as the write would, and writes nothing either way.
TEST(LinuxDeviceOps, LayoutCheckAnswersAsTheWriteWouldAndWritesNothing) {
    // Each case fills slot 2 and asks CheckDriveLayout, which must return true exactly when the
    // layout write would succeed. The whole 64 MiB image is compared before and after to show that
    // nothing was written.
    TempDir dir;
    std::string image = MakeImage(dir, "c.img", 64 * MiB, "label: dos\\n,8M,7\\n,8M,7\\n");
    LinuxDeviceOps ops({});
    Handle drive{ops, ops.OpenPhysicalDrive(image)};
    DRIVE_LAYOUT_INFORMATION layout;
    ASSERT_TRUE(GetLayout(ops, drive.h, layout));
    const std::vector<std::uint8_t> before = ReadRange(image, 0, 64 * MiB);

    struct Case {
        const char* name;
        void (*change)(PARTITION_INFORMATION& slot2);
        std::uint32_t error;  // 0: the write would go through
    } cases[] = {
        {"a new partition",
         [](PARTITION_INFORMATION& e) {
             e.StartingOffset = 20 * MiB;
             e.PartitionLength = 8 * MiB;
         },
         0},
        {"past the end",
         [](PARTITION_INFORMATION& e) {
             // 60 MiB plus 8 MiB ends at 68 MiB, past the 64 MiB image.
             e.StartingOffset = 60 * MiB;
             e.PartitionLength = 8 * MiB;
         },
         EINVAL},
        {"not sector aligned",
         [](PARTITION_INFORMATION& e) {
             // 100 bytes past a MiB boundary is not a multiple of 512.
             e.StartingOffset = 20 * MiB + 100;
             e.PartitionLength = 8 * MiB;
         },
         EINVAL},
    };
    for (const auto& c : cases) {
        DRIVE_LAYOUT_INFORMATION next = layout;
        next.PartitionEntry[2] = {};
        next.PartitionEntry[2].PartitionType = 0x07;
        next.PartitionEntry[2].RewritePartition = 1;
        c.change(next.PartitionEntry[2]);
        EXPECT_EQ(ops.CheckDriveLayout(drive.h, next), c.error == 0) << c.name;
        if (c.error != 0) {
            EXPECT_EQ(ops.GetLastError(), c.error) << c.name;
        }
        EXPECT_EQ(ReadRange(image, 0, 64 * MiB), before) << c.name;
    }
    // Only a drive handle can be asked.
    EXPECT_FALSE(ops.CheckDriveLayout(12345, layout));
    EXPECT_EQ(ops.GetLastError(), std::uint32_t(EBADF));
}

// Two images: the first with NTFS, FAT32, an unformatted partition and an
// NTFS logical drive; the second with one FAT32 partition.
class Letters : public ::testing::Test {
protected:
    // In the first image the partitions start at 1, 9, 49 and 57 MiB; the one at 49 MiB is left
    // unformatted, and the extended container at 57 MiB holds a logical drive 1 MiB in. The root
    // volume is a separate 2 MiB image.
    void SetUp() override {
        first_ = MakeImage(dir_, "first.img", 128 * MiB,
                           "label: dos\\n,8M,7\\n,40M,c\\n,8M,83\\n,,5\\n,8M,7\\n");
        FormatAt(dir_, first_, 1 * MiB, 8 * MiB, "ntfs");
        FormatAt(dir_, first_, 9 * MiB, 40 * MiB, "fat32");
        logical_ = 57 * MiB + MiB;  // the container starts at 57 MiB, its logical drive 1 MiB in
        FormatAt(dir_, first_, logical_, 8 * MiB, "ntfs");
        second_ = MakeImage(dir_, "second.img", 64 * MiB, "label: dos\\n,40M,c\\n");
        FormatAt(dir_, second_, 1 * MiB, 40 * MiB, "fat32");
        root_ = MakeImage(dir_, "root.img", 2 * MiB);
        ops_ = std::make_unique<LinuxDeviceOps>(std::vector<std::string>{first_, second_});
        // The root finder reports a read-only volume backed by root_, which the tests below see as
        // C:.
        ops_->SetRootFinder([this] {
            VolumeInfo root;
            root.key = "dev:8:1";
            root.devicePath = root_;
            root.readOnly = true;
            return std::optional<VolumeInfo>(root);
        });
    }

    // Returns -1 when the volume cannot be opened, and -2 if opening works but the length query
    // leaves length as it was.
    std::int64_t VolumeLength(const char* path) {
        HANDLE h = ops_->OpenVolume(path);
        if (h == INVALID_HANDLE_VALUE) return -1;
        std::int64_t length = -2;
        GetLength(*ops_, h, length);
        ops_->CloseHandle(h);
        return length;
    }

    // Letter A is bit 0, so "CDEFG" sets bits 2 to 6.
    static std::uint32_t Bits(const std::string& letters) {
        std::uint32_t mask = 0;
        for (char c : letters) mask |= 1u << (c - 'A');
        return mask;
    }

    TempDir dir_;
    std::string first_, second_, root_;
    std::uint64_t logical_ = 0;
    std::unique_ptr<LinuxDeviceOps> ops_;
};

// C is the root, D to F are the first image's formatted volumes in table order, and G is the
// second image's; the unformatted partition gets no letter. Only the \\.\X: form opens a volume.
TEST_F(Letters, GoInDriveAndRecordOrderAndStayWhileTheVolumeExists) {
    EXPECT_EQ(ops_->GetLogicalDrives(), Bits("CDEFG"));
    EXPECT_EQ(VolumeLength("\\\\.\\D:"), std::int64_t(8 * MiB));
    EXPECT_EQ(VolumeLength("\\\\.\\E:"), std::int64_t(40 * MiB));
    EXPECT_EQ(VolumeLength("\\\\.\\F:"), std::int64_t(8 * MiB));   // the logical drive
    EXPECT_EQ(VolumeLength("\\\\.\\G:"), std::int64_t(40 * MiB));  // the second image
    EXPECT_EQ(VolumeLength("\\\\.\\H:"), -1);
    EXPECT_EQ(ops_->GetLastError(), std::uint32_t(ENOENT));
    EXPECT_EQ(VolumeLength("D:"), -1);
    EXPECT_EQ(ops_->GetSystemDirectory().substr(0, 1), "C");

    // D: loses its file system: the others keep their letters.
    std::vector<char> zeros(512, 0);
    // Zeroing D's first sector removes its file system, and its letter goes with it.
    testing::WriteBytes(first_, 1 * MiB, zeros.data(), zeros.size());
    EXPECT_EQ(ops_->GetLogicalDrives(), Bits("CEFG"));
    EXPECT_EQ(VolumeLength("\\\\.\\F:"), std::int64_t(8 * MiB));
    // A new volume on the unformatted partition takes the lowest free letter.
    FormatAt(dir_, first_, 49 * MiB, 8 * MiB, "ntfs");
    EXPECT_EQ(ops_->GetLogicalDrives(), Bits("CDEFG"));
    HANDLE d = ops_->OpenVolume("\\\\.\\D:");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    char boot[512];
    std::uint32_t read = 0;
    ASSERT_TRUE(ops_->ReadFile(d, boot, 512, &read));
    EXPECT_EQ(std::memcmp(boot + 3, "NTFS", 4), 0);
    // mkntfs -p wrote the partition's start into the boot sector.
    std::uint32_t hidden = 0;
    // Offset 28 of the boot sector holds the hidden-sector count: 49 MiB divided by 512 is 100352.
    std::memcpy(&hidden, boot + 28, 4);
    EXPECT_EQ(hidden, 49 * MiB / 512);
    ops_->CloseHandle(d);
}

// F is the 8 MiB logical drive. Its last sector maps to logical_ plus 8 MiB minus 512 in the
// image, and past that sector a write fails with ENOSPC and a read with ENXIO.
TEST_F(Letters, VolumeReadsAndWritesStayInsideTheVolume) {
    HANDLE f = ops_->OpenVolume("\\\\.\\F:");
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    char sector[512];
    std::memset(sector, 0xA5, sizeof sector);
    std::uint32_t done = 0;
    // The last sector of the volume can be written, the one after it not.
    std::int32_t high = 0;
    ops_->SetFilePointer(f, static_cast<std::int32_t>(8 * MiB - 512), &high, FILE_BEGIN);
    ASSERT_TRUE(ops_->WriteFile(f, sector, 512, &done));
    EXPECT_EQ(done, 512u);
    EXPECT_EQ(ReadRange(first_, logical_ + 8 * MiB - 512, 512),
              std::vector<std::uint8_t>(sector, sector + 512));
    EXPECT_FALSE(ops_->WriteFile(f, sector, 512, &done));
    EXPECT_EQ(ops_->GetLastError(), std::uint32_t(ENOSPC));
    EXPECT_FALSE(ops_->ReadFile(f, sector, 512, &done));
    EXPECT_EQ(ops_->GetLastError(), std::uint32_t(ENXIO));
    // Byte 0 of the volume is the partition's first sector.
    ops_->SetFilePointer(f, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ops_->ReadFile(f, sector, 512, &done));
    EXPECT_EQ(std::memcmp(sector + 3, "NTFS", 4), 0);
    ops_->CloseHandle(f);
}

TEST_F(Letters, TheRootVolumeIsCAndIsNeverWritten) {
    EXPECT_EQ(VolumeLength("\\\\.\\C:"), std::int64_t(2 * MiB));
    // The drive letter is matched regardless of case.
    HANDLE c = ops_->OpenVolume("\\\\.\\c:");
    ASSERT_NE(c, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Control(*ops_, c, FSCTL_LOCK_VOLUME));
    EXPECT_EQ(ops_->GetLastError(), std::uint32_t(EBUSY));
    char sector[512] = {1};
    std::uint32_t done = 0;
    EXPECT_FALSE(ops_->WriteFile(c, sector, 512, &done));
    EXPECT_EQ(ops_->GetLastError(), std::uint32_t(EROFS));
    ops_->CloseHandle(c);
    // After the refused lock and write, the root image must still match a fresh 2 MiB image made
    // the same way.
    EXPECT_EQ(testing::ImageDigest(root_),
              testing::ImageDigest(MakeImage(dir_, "zero.img", 2 * MiB)));
}

// E's total lies between 38 and 40 MiB, free space for the caller equals free space overall, and
// the optional outputs may be null. A letter with no volume, a missing colon, a path below the
// root, an empty string and the device form all fail with ENOENT.
TEST_F(Letters, FreeSpaceAnswersForImageVolumesOnly) {
    std::uint64_t callerFree = 0, total = 0, free = 0;
    ASSERT_TRUE(ops_->GetDiskFreeSpaceExA("E:", &callerFree, &total, &free));
    EXPECT_GT(total, 38 * MiB);
    EXPECT_LE(total, 40 * MiB);
    EXPECT_EQ(free, callerFree);
    EXPECT_GT(free, 0u);
    std::uint64_t total2 = 0;
    ASSERT_TRUE(ops_->GetDiskFreeSpaceExA("D:\\", nullptr, &total2, nullptr));
    EXPECT_GT(total2, 7 * MiB);
    for (const char* bad : {"H:", "E", "E:\\x", "", "\\\\.\\E:"}) {
        EXPECT_FALSE(ops_->GetDiskFreeSpaceExA(bad, &callerFree, &total, &free)) << bad;
        EXPECT_EQ(ops_->GetLastError(), std::uint32_t(ENOENT)) << bad;
    }
}

// Runs `body` in a child process, which reports through its exit code, and
// waits for `ready` from it before returning; the child waits for a byte on
// `release` before it exits.
struct Child {
    pid_t pid = -1;
    int release = -1;
    // Releases the child, waits for it, and returns its exit code, or -1 if it did not exit
    // normally.
    int Finish() {
        char go = 1;
        (void)!::write(release, &go, 1);
        ::close(release);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The child builds its own LinuxDeviceOps over the same images, opens D: and optionally locks it,
// reports 1 or 0 on ready, and then blocks until release. It exits 0 if the open and any lock
// succeeded, 1 otherwise. The parent returns only after reading ready, so by then the child's open
// or lock is already in place.
Child StartHolder(const std::vector<std::string>& drives, bool lock) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        LinuxDeviceOps ops(drives);
        HANDLE h = ops.OpenVolume("\\\\.\\D:");
        bool ok = h != INVALID_HANDLE_VALUE && (!lock || Control(ops, h, FSCTL_LOCK_VOLUME));
        char state = ok ? 1 : 0, go = 0;
        (void)!::write(ready[1], &state, 1);
        (void)!::read(release[0], &go, 1);
        ::_exit(ok ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char state = 0;
    (void)!::read(ready[0], &state, 1);
    ::close(ready[0]);
    return {pid, release[1]};
}

// The lock is refused while another process has D: open. Once we hold the lock, neither another
// process nor a second handle of our own can open D:, and after unlocking and closing, another
// process can lock it.
TEST_F(Letters, AVolumeHeldByAnotherProcessCannotBeLocked) {
    HANDLE d = ops_->OpenVolume("\\\\.\\D:");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);

    // Another process has the volume open: no lock.
    Child holder = StartHolder({first_, second_}, false);
    ASSERT_GT(holder.pid, 0);
    EXPECT_FALSE(Control(*ops_, d, FSCTL_LOCK_VOLUME));
    EXPECT_EQ(ops_->GetLastError(), std::uint32_t(EBUSY));
    EXPECT_EQ(holder.Finish(), 0);

    // It let go: the lock is ours, and keeps everyone else out.
    ASSERT_TRUE(Control(*ops_, d, FSCTL_LOCK_VOLUME));
    Child other = StartHolder({first_, second_}, false);
    EXPECT_EQ(other.Finish(), 1);
    // A second handle of our own cannot take it either.
    EXPECT_EQ(ops_->OpenVolume("\\\\.\\D:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ops_->GetLastError(), std::uint32_t(EBUSY));

    // Unlocked (or closed), it is free again.
    EXPECT_TRUE(Control(*ops_, d, FSCTL_UNLOCK_VOLUME));
    ops_->CloseHandle(d);
    Child locker = StartHolder({first_, second_}, true);
    EXPECT_EQ(locker.Finish(), 0);
}

// While another process holds the lock, our open may itself be refused, or it may succeed and the
// lock then fail; either way the last error must be EBUSY.
TEST_F(Letters, ALockedVolumeInAnotherProcessFailsOurLock) {
    Child locker = StartHolder({first_, second_}, true);
    ASSERT_GT(locker.pid, 0);
    HANDLE d = ops_->OpenVolume("\\\\.\\D:");
    if (d != INVALID_HANDLE_VALUE) {
        EXPECT_FALSE(Control(*ops_, d, FSCTL_LOCK_VOLUME));
        ops_->CloseHandle(d);
    }
    EXPECT_EQ(ops_->GetLastError(), std::uint32_t(EBUSY));
    EXPECT_EQ(locker.Finish(), 0);
}

}  // namespace
}  // namespace mosswick
