// LinuxDevices over image files: the drives and volumes as the scan and
// the actions use them.
#include "platform/linux_devices.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "disk/mbr_table.h"
#include "disk/records.h"
#include "tests/support/disk_test_util.h"

namespace mosswick {
namespace {

using testing::FormatAt;
using testing::MakeImage;
using testing::ReadRange;
using testing::TempDir;

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t kCylinder = 255ull * 63 * 512;

std::unique_ptr<Drive> Open(Devices& devices, const std::string& path) {
    std::unique_ptr<Drive> drive;
    const Status opened = devices.OpenDrive(path, drive);
    EXPECT_TRUE(opened.Ok()) << path << ": " << SystemText(opened);
    return drive;
}

DriveInfo Describe(Drive& drive) {
    DriveInfo info;
    EXPECT_TRUE(drive.Describe(info).Ok());
    return info;
}

// One sector (or any bytes) written as a plan of its own.
WritePlan PlanOf(std::uint64_t offset, std::vector<std::byte> bytes) {
    WritePlan plan;
    plan.sectors.push_back({offset, std::move(bytes), true});
    return plan;
}

TEST(LinuxDevices, GeometryIsWholeCylindersOfTheImage) {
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
        LinuxDevices devices({});
        const std::unique_ptr<Drive> drive = Open(devices, image);
        ASSERT_TRUE(drive);
        const DriveInfo info = Describe(*drive);
        EXPECT_EQ(info.size, c.size);
        const DISK_GEOMETRY g = DiskGeometryFor(info.size, info.sectorSize);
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

TEST(LinuxDevices, OpenFailuresSayWhy) {
    TempDir dir;
    LinuxDevices devices({});
    struct Case {
        std::string path;
        int error;
    } cases[] = {{dir.File("missing.img"), ENOENT}, {dir.File(""), EISDIR}, {"/dev/null", ENOTBLK}};
    for (const auto& c : cases) {
        std::unique_ptr<Drive> drive;
        const Status opened = devices.OpenDrive(c.path, drive);
        EXPECT_EQ(opened.code, c.error) << c.path;
        EXPECT_EQ(SystemText(opened), std::strerror(c.error)) << c.path;
        EXPECT_FALSE(drive) << c.path;
    }
}

TEST(LinuxDevices, AnImageTheUserMayNotWriteCannotBeOpened) {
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
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        LinuxDevices devices({});
        std::unique_ptr<Drive> drive;
        const bool refused = devices.OpenDrive(image, drive).code == EACCES;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

class ImageDrive : public ::testing::Test {
protected:
    void SetUp() override {
        // 4 GiB + 1 MiB, so that offsets with all low 32 bits set exist.
        image_ = MakeImage(dir_, "big.img", kSize);
        drive_ = Open(devices_, image_);
        ASSERT_TRUE(drive_);
    }

    static constexpr std::uint64_t kSize = 4096 * MiB + MiB;
    TempDir dir_;
    std::string image_;
    LinuxDevices devices_{{}};
    std::unique_ptr<Drive> drive_;
};

TEST_F(ImageDrive, ReadsAndWritesReachOffsetsPastFourGiB) {
    const std::vector<std::byte> marker{std::byte{'M'}, std::byte{'O'}, std::byte{'S'},
                                        std::byte{'S'}};
    // A write is whole sectors (the undo journal records nothing else): two
    // across the 4 GiB line, with the marker at 0xFFFFFFFF.
    std::vector<std::byte> sectors(1024);
    std::copy(marker.begin(), marker.end(), sectors.begin() + 511);
    ASSERT_TRUE(drive_->Write(PlanOf(0xFFFFFE00ull, sectors)).Ok());
    EXPECT_EQ(ReadRange(image_, 0xFFFFFFFFull, 4), (std::vector<std::uint8_t>{'M', 'O', 'S', 'S'}));
    std::vector<std::byte> back(4);
    std::size_t done = 0;
    ASSERT_TRUE(drive_->ReadAt(0xFFFFFFFFull, back, done).Ok());
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(back, marker);
}

TEST_F(ImageDrive, ReadsAreShortAtTheEndAndEmptyPastIt) {
    std::vector<std::byte> buffer(512);
    std::size_t done = 7;
    ASSERT_TRUE(drive_->ReadAt(kSize - 100, buffer, done).Ok());
    EXPECT_EQ(done, 100u);
    ASSERT_TRUE(drive_->ReadAt(kSize, buffer, done).Ok());
    EXPECT_EQ(done, 0u);
}

TEST_F(ImageDrive, WritesNeverGrowTheImage) {
    const Status written = drive_->Write(PlanOf(kSize - 256, std::vector<std::byte>(512)));
    EXPECT_EQ(written.code, ENOSPC);
    EXPECT_EQ(std::filesystem::file_size(image_), kSize);
}

// A search skips what an image does not hold; the holes are the file
// system's, so the answers are rounded to its blocks.
TEST_F(ImageDrive, NextDataPassesTheHolesOfAnImage) {
    const std::uint64_t marked = 3072 * MiB;
    std::vector<std::byte> sector(512);
    sector[0] = std::byte{'M'};
    ASSERT_TRUE(drive_->Write(PlanOf(marked, sector)).Ok());

    const std::uint64_t first = drive_->NextData(0);
    if (first == 0) GTEST_SKIP() << "this file system does not report the holes of a file";
    EXPECT_EQ(first, marked);
    EXPECT_EQ(drive_->NextData(marked + 100), marked + 100);  // inside the data
    EXPECT_EQ(drive_->NextData(marked + 64 * 1024), kSize);   // only a hole left
    EXPECT_EQ(drive_->NextData(kSize + 1), kSize);
}

// The search reads on a thread of its own while the windows go on using
// the same devices: drives opened, read and closed on both sides, and each
// failure the failing call's own.
TEST(LinuxDevices, TwoThreadsUseDrivesOfTheirOwn) {
    TempDir dir;
    const std::string image = MakeImage(dir, "t.img", 8 * MiB);
    {
        std::FILE* f = std::fopen(image.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 8; ++i) {
            std::fseek(f, long(i) * long(MiB), SEEK_SET);
            std::fputc('0' + i, f);
        }
        std::fclose(f);
    }
    LinuxDevices devices({});
    std::atomic<int> wrong{0};
    auto reader = [&](int first) {
        for (int round = 0; round < 300; ++round) {
            const int mib = (first + round) % 8;
            std::unique_ptr<Drive> drive;
            if (devices.OpenDrive(image, drive).Failed()) {
                ++wrong;
                continue;
            }
            std::byte c{};
            std::size_t done = 0;
            if (drive->ReadAt(std::uint64_t(mib) * MiB, std::span(&c, 1), done).Failed() ||
                done != 1 || c != std::byte('0' + mib))
                ++wrong;
        }
        std::unique_ptr<Drive> missing;
        if (devices.OpenDrive(dir.File("missing.img"), missing).code != ENOENT) ++wrong;
    };
    std::thread other(reader, 3);
    reader(0);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(LinuxDevices, TableReadAndWriteThroughTheDrive) {
    TempDir dir;
    std::string image =
        MakeImage(dir, "l.img", 64 * MiB, "label: dos\\n,8M,7\\n,,5\\n,8M,7\\n,8M,b\\n");
    LinuxDevices devices({});
    const std::unique_ptr<Drive> drive = Open(devices, image);
    std::unique_ptr<PartitionTable> table;
    ASSERT_TRUE(ReadPartitionTable(*drive, table).Ok());
    DRIVE_LAYOUT_INFORMATION layout = AsMbr(*table)->AsRead();
    EXPECT_EQ(layout.PartitionCount, 12u);
    static const PARTITION_INFORMATION zero{};
    for (std::uint32_t i = layout.PartitionCount; i < kLayoutEntries; ++i)
        EXPECT_EQ(std::memcmp(&layout.PartitionEntry[i], &zero, sizeof zero), 0) << i;

    // The erase's change: the last logical drive and the link to it go.
    layout.PartitionEntry[8] = zero;
    layout.PartitionEntry[8].RewritePartition = 1;
    layout.PartitionEntry[5] = zero;
    layout.PartitionEntry[5].RewritePartition = 1;
    layout.PartitionCount = 8;
    MbrTable next = *AsMbr(*table);
    next.SetRecord(layout);
    WritePlan plan;
    ASSERT_TRUE(next.PlanWrite(ViewOf(*drive, Describe(*drive)), plan).Ok());
    ASSERT_TRUE(drive->Write(plan).Ok());
    ASSERT_TRUE(drive->TellKernel(plan.partitions).Ok());
    ASSERT_TRUE(ReadPartitionTable(*drive, table).Ok());
    const DRIVE_LAYOUT_INFORMATION& after = AsMbr(*table)->AsRead();
    EXPECT_EQ(after.PartitionCount, 8u);
    EXPECT_EQ(after.PartitionEntry[4].PartitionType, 0x07);
    EXPECT_EQ(after.PartitionEntry[5].PartitionType, 0);

    // A failed read reports its errno.
    testing::WriteBytes(image, 446 + 4, "\xEE", 1);
    EXPECT_EQ(ReadPartitionTable(*drive, table).code, EMEDIUMTYPE);
}

// The check answers as the write would, and writes nothing either way; a
// table that cannot be put on disk is refused when it is planned.
TEST(LinuxDevices, TheCheckAnswersAsTheWriteWouldAndWritesNothing) {
    TempDir dir;
    std::string image = MakeImage(dir, "c.img", 64 * MiB, "label: dos\\n,8M,7\\n,8M,7\\n");
    LinuxDevices devices({});
    const std::unique_ptr<Drive> drive = Open(devices, image);
    std::unique_ptr<PartitionTable> table;
    ASSERT_TRUE(ReadPartitionTable(*drive, table).Ok());
    const std::vector<std::uint8_t> before = ReadRange(image, 0, 64 * MiB);

    struct Case {
        const char* name;
        void (*change)(PARTITION_INFORMATION& slot2);
        int error;  // 0: the write would go through
    } cases[] = {
        {"a new partition",
         [](PARTITION_INFORMATION& e) {
             e.StartingOffset = 20 * MiB;
             e.PartitionLength = 8 * MiB;
         },
         0},
        {"past the end",
         [](PARTITION_INFORMATION& e) {
             e.StartingOffset = 60 * MiB;
             e.PartitionLength = 8 * MiB;
         },
         EINVAL},
        {"not sector aligned",
         [](PARTITION_INFORMATION& e) {
             e.StartingOffset = 20 * MiB + 100;
             e.PartitionLength = 8 * MiB;
         },
         EINVAL},
    };
    for (const auto& c : cases) {
        DRIVE_LAYOUT_INFORMATION record = AsMbr(*table)->AsRead();
        record.PartitionEntry[2] = {};
        record.PartitionEntry[2].PartitionType = 0x07;
        record.PartitionEntry[2].RewritePartition = 1;
        c.change(record.PartitionEntry[2]);
        MbrTable next = *AsMbr(*table);
        next.SetRecord(record);
        WritePlan plan;
        Status answer = next.PlanWrite(ViewOf(*drive, Describe(*drive)), plan);
        if (answer.Ok()) answer = drive->Check(plan);
        EXPECT_EQ(answer.code, c.error) << c.name;
        EXPECT_EQ(ReadRange(image, 0, 64 * MiB), before) << c.name;
    }
}

// Two images: the first with NTFS, FAT32, an unformatted partition and an
// NTFS logical drive; the second with one FAT32 partition.
class Letters : public ::testing::Test {
protected:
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
        devices_ = std::make_unique<LinuxDevices>(std::vector<std::string>{first_, second_});
        devices_->SetRootFinder([this] {
            VolumeInfo root;
            root.key = "dev:8:1";
            root.devicePath = root_;
            root.readOnly = true;
            return std::optional<VolumeInfo>(root);
        });
    }

    // -1 with the error in `failed` when the volume does not open.
    std::int64_t VolumeLength(const char* path) {
        std::unique_ptr<Volume> volume;
        failed = devices_->OpenVolume(path, volume);
        if (failed.Failed()) return -1;
        std::uint64_t length = 0;
        if (volume->Length(length).Failed()) return -2;
        return static_cast<std::int64_t>(length);
    }

    std::unique_ptr<Volume> OpenVolume(const char* path) {
        std::unique_ptr<Volume> volume;
        failed = devices_->OpenVolume(path, volume);
        return volume;
    }

    static std::uint32_t Bits(const std::string& letters) {
        std::uint32_t mask = 0;
        for (char c : letters) mask |= 1u << (c - 'A');
        return mask;
    }

    TempDir dir_;
    std::string first_, second_, root_;
    std::uint64_t logical_ = 0;
    std::unique_ptr<LinuxDevices> devices_;
    Status failed;
};

TEST_F(Letters, GoInDriveAndRecordOrderAndStayWhileTheVolumeExists) {
    EXPECT_EQ(devices_->LetterMask(), Bits("CDEFG"));
    EXPECT_EQ(VolumeLength("\\\\.\\D:"), std::int64_t(8 * MiB));
    EXPECT_EQ(VolumeLength("\\\\.\\E:"), std::int64_t(40 * MiB));
    EXPECT_EQ(VolumeLength("\\\\.\\F:"), std::int64_t(8 * MiB));   // the logical drive
    EXPECT_EQ(VolumeLength("\\\\.\\G:"), std::int64_t(40 * MiB));  // the second image
    EXPECT_EQ(VolumeLength("\\\\.\\H:"), -1);
    EXPECT_EQ(failed.code, ENOENT);
    EXPECT_EQ(VolumeLength("D:"), -1);
    EXPECT_EQ(devices_->SystemDirectory().substr(0, 1), "C");

    // D: loses its file system: the others keep their letters.
    std::vector<char> zeros(512, 0);
    testing::WriteBytes(first_, 1 * MiB, zeros.data(), zeros.size());
    EXPECT_EQ(devices_->LetterMask(), Bits("CEFG"));
    EXPECT_EQ(VolumeLength("\\\\.\\F:"), std::int64_t(8 * MiB));
    // A new volume on the unformatted partition takes the lowest free letter.
    FormatAt(dir_, first_, 49 * MiB, 8 * MiB, "ntfs");
    EXPECT_EQ(devices_->LetterMask(), Bits("CDEFG"));
    const std::unique_ptr<Volume> d = OpenVolume("\\\\.\\D:");
    ASSERT_TRUE(d);
    char boot[512];
    std::size_t read = 0;
    ASSERT_TRUE(d->ReadAt(0, std::as_writable_bytes(std::span(boot)), read).Ok());
    EXPECT_EQ(std::memcmp(boot + 3, "NTFS", 4), 0);
    // mkntfs -p wrote the partition's start into the boot sector.
    std::uint32_t hidden = 0;
    std::memcpy(&hidden, boot + 28, 4);
    EXPECT_EQ(hidden, 49 * MiB / 512);
}

TEST_F(Letters, VolumeReadsAndWritesStayInsideTheVolume) {
    const std::unique_ptr<Volume> f = OpenVolume("\\\\.\\F:");
    ASSERT_TRUE(f);
    std::vector<std::byte> sector(512, std::byte{0xA5});
    // The last sector of the volume can be written, the one after it not.
    ASSERT_TRUE(f->WriteAt(8 * MiB - 512, sector).Ok());
    EXPECT_EQ(ReadRange(first_, logical_ + 8 * MiB - 512, 512),
              std::vector<std::uint8_t>(512, 0xA5));
    EXPECT_EQ(f->WriteAt(8 * MiB, sector).code, ENOSPC);
    std::size_t done = 0;
    EXPECT_EQ(f->ReadAt(8 * MiB, sector, done).code, ENXIO);
    // Byte 0 of the volume is the partition's first sector.
    ASSERT_TRUE(f->ReadAt(0, sector, done).Ok());
    EXPECT_EQ(std::memcmp(sector.data() + 3, "NTFS", 4), 0);
    // It knows where it lies.
    const std::optional<VolumeExtent> extent = f->Extent();
    ASSERT_TRUE(extent);
    EXPECT_EQ(extent->drivePath, first_);
    EXPECT_EQ(extent->offset, logical_);
}

TEST_F(Letters, TheRootVolumeIsCAndIsNeverWritten) {
    EXPECT_EQ(VolumeLength("\\\\.\\C:"), std::int64_t(2 * MiB));
    const std::unique_ptr<Volume> c = OpenVolume("\\\\.\\c:");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Lock().code, EBUSY);
    EXPECT_EQ(c->WriteAt(0, std::vector<std::byte>(512, std::byte{1})).code, EROFS);
    EXPECT_FALSE(c->Extent()) << "the root volume is no listed drive's";
    EXPECT_EQ(testing::ImageDigest(root_),
              testing::ImageDigest(MakeImage(dir_, "zero.img", 2 * MiB)));
}

TEST_F(Letters, FreeSpaceAnswersForImageVolumesOnly) {
    VolumeSpace space;
    ASSERT_TRUE(devices_->FreeSpace("E:", space).Ok());
    EXPECT_GT(space.total, 38 * MiB);
    EXPECT_LE(space.total, 40 * MiB);
    EXPECT_EQ(space.free, space.freeToCaller);
    EXPECT_GT(space.free, 0u);
    VolumeSpace d;
    ASSERT_TRUE(devices_->FreeSpace("D:\\", d).Ok());
    EXPECT_GT(d.total, 7 * MiB);
    for (const char* bad : {"H:", "E", "E:\\x", "", "\\\\.\\E:"})
        EXPECT_EQ(devices_->FreeSpace(bad, space).code, ENOENT) << bad;
}

// Runs `body` in a child process, which reports through its exit code, and
// waits for `ready` from it before returning; the child waits for a byte on
// `release` before it exits.
struct Child {
    pid_t pid = -1;
    int release = -1;
    int Finish() {
        char go = 1;
        (void)!::write(release, &go, 1);
        ::close(release);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

Child StartHolder(const std::vector<std::string>& drives, bool lock) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        LinuxDevices devices(drives);
        std::unique_ptr<Volume> volume;
        bool ok = devices.OpenVolume("\\\\.\\D:", volume).Ok() && (!lock || volume->Lock().Ok());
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

TEST_F(Letters, AVolumeHeldByAnotherProcessCannotBeLocked) {
    std::unique_ptr<Volume> d = OpenVolume("\\\\.\\D:");
    ASSERT_TRUE(d);

    // Another process has the volume open: no lock.
    Child holder = StartHolder({first_, second_}, false);
    ASSERT_GT(holder.pid, 0);
    EXPECT_EQ(d->Lock().code, EBUSY);
    EXPECT_EQ(holder.Finish(), 0);

    // It let go: the lock is ours, and keeps everyone else out.
    ASSERT_TRUE(d->Lock().Ok());
    Child other = StartHolder({first_, second_}, false);
    EXPECT_EQ(other.Finish(), 1);
    // A second volume of our own cannot take it either.
    EXPECT_FALSE(OpenVolume("\\\\.\\D:"));
    EXPECT_EQ(failed.code, EBUSY);

    // Unlocked (or closed), it is free again.
    EXPECT_TRUE(d->Unlock().Ok());
    d.reset();
    Child locker = StartHolder({first_, second_}, true);
    EXPECT_EQ(locker.Finish(), 0);
}

TEST_F(Letters, ALockedVolumeInAnotherProcessFailsOurLock) {
    Child locker = StartHolder({first_, second_}, true);
    ASSERT_GT(locker.pid, 0);
    const std::unique_ptr<Volume> d = OpenVolume("\\\\.\\D:");
    if (d)
        EXPECT_EQ(d->Lock().code, EBUSY);
    else
        EXPECT_EQ(failed.code, EBUSY);
    EXPECT_EQ(locker.Finish(), 0);
}

}  // namespace
}  // namespace mosswick
