// Restore, erase and scan on real loop devices, through mosswick-cli, as a
// user of a USB stick or a second disk would run them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "disk_image.h"
#include "loop_device.h"
#include "tests/support/cli_runner.h"
#include "tests/support/disk_test_util.h"

namespace mosswick::testing {
namespace {

std::vector<std::string> ErrLines(const CommandResult& r) {
    std::vector<std::string> lines;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool IsMounted(const std::string& mountPoint) {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);)
        if (line.find(" " + mountPoint + " ") != std::string::npos) return true;
    return false;
}

// p1 NTFS, p2 FAT32, container p3 to the end, logical p5 FAT32 and p6.
std::string LogicalScript(const char* p6Type) {
    return std::string(
               "label: dos\n"
               "start=2048, size=65536, type=7\n"
               "start=67584, size=81920, type=c\n"
               "start=149504, type=f\n"
               "start=151552, size=81920, type=b\n"
               "start=235520, size=81920, type=") +
           p6Type + "\n";
}

std::string PrimaryScript(const char* p2Type) {
    return std::string(
               "label: dos\n"
               "start=2048, size=65536, type=7\n"
               "start=67584, size=81920, type=") +
           p2Type + "\n";
}

class LoopDriveTest : public ::testing::Test {
protected:
    // Builds the image, deletes partition `deleted` from its table (0: none)
    // and attaches it. Skips where loop devices cannot be had.
    void Prepare(const std::string& script, const std::vector<VolumeSpec>& volumes, int deleted = 0,
                 std::uint64_t megabytes = 160) {
        image = dir / "disk.img";
        std::string log;
        ASSERT_TRUE(MakeFormattedImage(image, megabytes, script, volumes, log)) << log;
        fullDump = DumpText(SfdiskRead(image));
        if (deleted != 0) {
            ASSERT_TRUE(
                Shell("sfdisk --no-reread --delete " + Quote(image) + " " + std::to_string(deleted),
                      &log))
                << log;
        }
        deletedDump = DumpText(SfdiskRead(image));
        deletedDigest = ImageDigest(image);
        std::string whyNot;
        loop = LoopDevice::Attach(image, whyNot, readOnly);
        if (!loop) GTEST_SKIP() << "no loop device here: " << whyNot;
    }

    // The disk most tests here use: an NTFS and a FAT32 primary, then an
    // extended partition with a FAT32 (p5) and an NTFS (p6) logical; with
    // `deleted`, Prepare's partition of that number is deleted.
    void PrepareFourVolumes(int deleted = 0) {
        Prepare(LogicalScript("7"),
                {{2048, 65536, Fs::Ntfs},
                 {67584, 81920, Fs::Fat32},
                 {151552, 81920, Fs::Fat32},
                 {235520, 81920, Fs::Ntfs}},
                deleted);
    }

    nlohmann::json Scan(const std::string& drive) {
        const CommandResult r = RunCli("scan " + Quote(drive) + " --json");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return nlohmann::json::parse(r.out, nullptr, false);
    }

    int RegionCount(const std::string& drive) {
        auto scan = Scan(drive);
        return scan.is_object() ? static_cast<int>(scan["regions"].size()) : 0;
    }

    // Erases the last partition through the image file and expects the
    // refusal for a volume that `device` has mounted on `mnt`: the lock's
    // messages, every byte of the image as it was, the mount still there.
    void ExpectImageEraseRefusedAsMounted(const std::string& device, const std::string& mnt) {
        const std::string before = Digest(image);
        const int last = RegionCount(image) - 2;
        const CommandResult erase =
            RunCli("erase " + Quote(image) + " --region " + std::to_string(last) + " --yes");
        EXPECT_EQ(erase.exitCode, 1);
        const auto lines = ErrLines(erase);
        ASSERT_EQ(lines.size(), 4u) << erase.err;
        EXPECT_EQ(lines[1].rfind("Device or resource busy: " + device + " is mounted on " + mnt, 0),
                  0u)
            << lines[1];
        EXPECT_EQ(lines[2], "FSCTL_LOCK_VOLUME failed!");
        EXPECT_EQ(lines[3], "パーティションを消去できませんでした");
        EXPECT_EQ(Digest(image), before);
        EXPECT_TRUE(IsMounted(mnt));
    }

    TempDir dir{{}, kLoopTestPrefix};
    std::string image, fullDump, deletedDump;
    std::uint64_t deletedDigest = 0;
    bool readOnly = false;  // attach the image read-only
    std::unique_ptr<LoopDevice> loop;
};

bool FsckPasses(Fs fs, const std::string& device, std::string& log) {
    return Shell(fs == Fs::Ntfs ? "ntfsfix -n " + Quote(device) : "fsck.fat -n " + Quote(device),
                 &log);
}

struct RestoreCase {
    const char* name;
    bool logical;
    Fs fs;
};

class RestoreEraseTest : public LoopDriveTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreEraseTest, TheKernelFollowsTheRestoreTheEraseAndTheirUndo) {
    const RestoreCase& c = GetParam();
    const char* type = c.fs == Fs::Ntfs ? "7" : (c.logical ? "b" : "c");
    const int number = c.logical ? 6 : 2;
    const std::uint64_t start = c.logical ? 235520 : 67584;
    if (c.logical)
        Prepare(LogicalScript(type),
                {{2048, 65536, Fs::Ntfs},
                 {67584, 81920, Fs::Fat32},
                 {151552, 81920, Fs::Fat32},
                 {start, 81920, c.fs}},
                number);
    else
        Prepare(PrimaryScript(type), {{2048, 65536, Fs::Ntfs}, {start, 81920, c.fs}}, number, 80);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(loop->HasPartition(number));

    // The trailing gap is the last region: that is where the volume was.
    const int gap = RegionCount(loop->Path()) - 1;
    const CommandResult restore =
        RunCli("restore " + loop->Path() + " --region " + std::to_string(gap));
    ASSERT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_EQ(restore.out, "パーティションを復元しました\n");

    ASSERT_TRUE(loop->HasPartition(number)) << loop->KernelPartitions();
    EXPECT_NE(loop->KernelPartitions().find(std::to_string(number) + " " + std::to_string(start) +
                                            " 81920\n"),
              std::string::npos)
        << loop->KernelPartitions();
    std::string log;
    EXPECT_TRUE(FsckPasses(c.fs, loop->PartitionPath(number), log)) << log;
    EXPECT_EQ(DumpText(SfdiskRead(loop->Path())), fullDump);

    // Erase it again: the last partition is the region before the trailing gap.
    const int last = RegionCount(loop->Path()) - 2;
    const CommandResult erase =
        RunCli("erase " + loop->Path() + " --region " + std::to_string(last) + " --yes");
    ASSERT_EQ(erase.exitCode, 0) << erase.err;
    EXPECT_FALSE(loop->HasPartition(number)) << loop->KernelPartitions();
    EXPECT_FALSE(std::filesystem::exists(loop->PartitionPath(number)));
    EXPECT_EQ(DumpText(SfdiskRead(loop->Path())), deletedDump);
    EXPECT_EQ(ReadRange(image, start * 512, 512), std::vector<std::uint8_t>(512, 0));
    // The rest of the disk is as it was.
    EXPECT_TRUE(FsckPasses(Fs::Ntfs, loop->PartitionPath(1), log)) << log;

    // Undo the erase: the volume and its partition come back, for the
    // kernel too; undo the restore: the disk is as it was before it.
    const CommandResult undoErase = RunCli("undo " + loop->Path());
    ASSERT_EQ(undoErase.exitCode, 0) << undoErase.err;
    ASSERT_TRUE(loop->HasPartition(number)) << loop->KernelPartitions();
    EXPECT_TRUE(FsckPasses(c.fs, loop->PartitionPath(number), log)) << log;
    EXPECT_EQ(DumpText(SfdiskRead(loop->Path())), fullDump);
    const CommandResult undoRestore = RunCli("undo " + loop->Path());
    ASSERT_EQ(undoRestore.exitCode, 0) << undoRestore.err;
    EXPECT_FALSE(loop->HasPartition(number)) << loop->KernelPartitions();
    EXPECT_EQ(DumpText(SfdiskRead(loop->Path())), deletedDump);
    EXPECT_EQ(ImageDigest(image), deletedDigest);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RestoreEraseTest,
                         ::testing::Values(RestoreCase{"PrimaryFat32", false, Fs::Fat32},
                                           RestoreCase{"PrimaryNtfs", false, Fs::Ntfs},
                                           RestoreCase{"LogicalNtfs", true, Fs::Ntfs},
                                           RestoreCase{"LogicalFat32", true, Fs::Fat32}),
                         [](const auto& row) { return std::string(row.param.name); });

// A read-only block device is scanned like any other; the actions that
// write say it is read-only and leave it as it was.
TEST_F(LoopDriveTest, AReadOnlyDeviceIsScannedButNeverWritten) {
    readOnly = true;
    Prepare(PrimaryScript("c"), {{2048, 65536, Fs::Ntfs}, {67584, 81920, Fs::Fat32}}, 2, 80);
    if (IsSkipped() || HasFatalFailure()) return;
    const int count = RegionCount(loop->Path());
    ASSERT_EQ(count, 2);
    const std::string readOnlyText =
        "このドライブは読み取り専用のため、変更できません(何も変更していません)";

    const CommandResult restore = RunCli("restore " + loop->Path() + " --region 1");
    EXPECT_EQ(restore.exitCode, 1);
    EXPECT_EQ(restore.err, readOnlyText + "\n");
    const CommandResult erase = RunCli("erase " + loop->Path() + " --region 0 --yes");
    EXPECT_EQ(erase.exitCode, 1);
    EXPECT_EQ(ErrLines(erase).at(1), readOnlyText);
    const CommandResult undo = RunCli("undo " + loop->Path());
    EXPECT_EQ(undo.exitCode, 1);
    EXPECT_EQ(undo.err, readOnlyText + "\n");
    EXPECT_EQ(ImageDigest(image), deletedDigest);
    EXPECT_TRUE(loop->HasPartition(1));
}

// The image and its loop device are one drive: a program that holds the
// image file's lock keeps a restore through the loop device out, and once
// it lets go the restore goes through.
TEST_F(LoopDriveTest, AWriterOfTheImageFileKeepsOutAWriterThroughItsLoopDevice) {
    Prepare(PrimaryScript("c"), {{2048, 65536, Fs::Ntfs}, {67584, 81920, Fs::Fat32}}, 2, 80);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string restore = "restore " + loop->Path() + " --region 1";

    // The holder becomes the sleep itself, so that ending it ends the hold.
    const CommandResult held = RunShell(
        "(exec 9<" + Quote(image) + "; flock -x 9; touch held; exec sleep 30) & holder=$!; " +
            "while [ ! -e held ]; do sleep 0.01; done; timeout 60 " + Quote(MOSSWICK_CLI) + " " +
            restore + "; rc=$?; kill $holder; wait; exit $rc",
        dir.Path());
    EXPECT_EQ(held.exitCode, 1);
    EXPECT_EQ(held.err,
              "別のプログラムがこのドライブを変更しています。終わるのを待ってから情報を"
              "更新し、もう一度やり直してください(何も変更していません)\n");
    EXPECT_EQ(ImageDigest(image), deletedDigest);

    const CommandResult free = RunCli(restore);
    EXPECT_EQ(free.exitCode, 0) << free.err;
    EXPECT_EQ(DumpText(SfdiskRead(image)), fullDump);
}

TEST_F(LoopDriveTest, ALogicalVolumeBehindThreePrimariesComesBackInANewContainer) {
    // No table entry for the FAT32 volume 1 MiB into the gap after p3.
    Prepare(
        "label: dos\n"
        "start=2048, size=65536, type=7\n"
        "start=67584, size=81920, type=c\n"
        "start=149504, size=65536, type=7\n",
        {{2048, 65536, Fs::Ntfs},
         {67584, 81920, Fs::Fat32},
         {149504, 65536, Fs::Ntfs},
         {217088, 81920, Fs::Fat32}});
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string mnt = dir / "p3";
    std::string log;
    ASSERT_TRUE(loop->MountNtfs(3, mnt, &log)) << log;

    const int gap = RegionCount(loop->Path()) - 1;
    const CommandResult restore =
        RunCli("restore " + loop->Path() + " --region " + std::to_string(gap));
    ASSERT_EQ(restore.exitCode, 0) << restore.err;
    // The container shows as its first 1 KiB, as the kernel's own parser has it.
    EXPECT_EQ(loop->KernelPartitions(),
              "1 2048 65536\n2 67584 81920\n3 149504 65536\n4 215040 2\n5 217088 81920\n");
    EXPECT_TRUE(FsckPasses(Fs::Fat32, loop->PartitionPath(5), log)) << log;
    // The container runs to the device's end (160 MiB), not to the last
    // whole cylinder.
    EXPECT_EQ(DumpText(SfdiskRead(loop->Path())), fullDump +
                                                      "4: start=215040 size=112640 type=f\n"
                                                      "5: start=217088 size=81920 type=b\n");
    EXPECT_TRUE(IsMounted(mnt));

    const int last = RegionCount(loop->Path()) - 2;
    const CommandResult erase =
        RunCli("erase " + loop->Path() + " --region " + std::to_string(last) + " --yes");
    ASSERT_EQ(erase.exitCode, 0) << erase.err;
    EXPECT_EQ(loop->KernelPartitions(), "1 2048 65536\n2 67584 81920\n3 149504 65536\n");
    EXPECT_EQ(DumpText(SfdiskRead(loop->Path())), fullDump);
    EXPECT_TRUE(IsMounted(mnt));
}

TEST_F(LoopDriveTest, ARestoreInAGapLeavesAMountedPartitionAlone) {
    PrepareFourVolumes(6);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string mnt = dir / "p1";
    std::string log;
    ASSERT_TRUE(loop->MountNtfs(1, mnt, &log)) << log;
    std::ofstream(mnt + "/kept.txt") << "still here";

    const int gap = RegionCount(loop->Path()) - 1;
    const CommandResult restore =
        RunCli("restore " + loop->Path() + " --region " + std::to_string(gap));
    ASSERT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_TRUE(loop->HasPartition(6)) << loop->KernelPartitions();
    EXPECT_TRUE(FsckPasses(Fs::Ntfs, loop->PartitionPath(6), log)) << log;

    // And erased again, with the neighbour still mounted.
    const int last = RegionCount(loop->Path()) - 2;
    const CommandResult erase =
        RunCli("erase " + loop->Path() + " --region " + std::to_string(last) + " --yes");
    ASSERT_EQ(erase.exitCode, 0) << erase.err;
    EXPECT_FALSE(loop->HasPartition(6));
    EXPECT_EQ(DumpText(SfdiskRead(loop->Path())), deletedDump);
    EXPECT_TRUE(loop->HasPartition(1));

    EXPECT_TRUE(IsMounted(mnt));
    std::string kept;
    std::getline(std::ifstream(mnt + "/kept.txt"), kept);
    EXPECT_EQ(kept, "still here");
}

TEST_F(LoopDriveTest, ErasingAMountedPartitionFailsAtTheLockAndChangesNothing) {
    PrepareFourVolumes();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string mnt = dir / "p6";
    std::string log;
    ASSERT_TRUE(loop->MountNtfs(6, mnt, &log)) << log;
    const auto bootSector = ReadRange(image, 235520 * 512, 512);

    const int last = RegionCount(loop->Path()) - 2;
    const CommandResult erase =
        RunCli("erase " + loop->Path() + " --region " + std::to_string(last) + " --yes");
    EXPECT_EQ(erase.exitCode, 1);
    EXPECT_EQ(
        ErrLines(erase),
        (std::vector<std::string>{"復元に失敗したパーティションをいったん消去します。続行しますか?",
                                  "Device or resource busy", "FSCTL_LOCK_VOLUME failed!",
                                  "パーティションを消去できませんでした"}));
    EXPECT_EQ(DumpText(SfdiskRead(loop->Path())), fullDump);
    EXPECT_EQ(ReadRange(image, 235520 * 512, 512), bootSector);
    EXPECT_TRUE(loop->HasPartition(6));
    EXPECT_TRUE(IsMounted(mnt));
}

// A FAT32 volume at 1 MiB that the table lost, in front of an NTFS
// partition in slot 0: the restore would shift that one into slot 1.
constexpr const char* kLostInFront = "label: dos\nstart=83968, size=65536, type=7\n";

TEST_F(LoopDriveTest, ARestoreNeverMovesAMountedPartitionButTakesAFreeSlot) {
    Prepare(kLostInFront, {{2048, 81920, Fs::Fat32}, {83968, 65536, Fs::Ntfs}}, 0, 80);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string mnt = dir / "p1";
    std::string log;
    ASSERT_TRUE(loop->MountNtfs(1, mnt, &log)) << log;

    const CommandResult restore = RunCli("restore " + loop->Path() + " --region 0");
    ASSERT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_EQ(restore.out, "パーティションを復元しました\n");
    EXPECT_EQ(restore.err, "");
    // p1 keeps its number and its mount; the volume is p2.
    EXPECT_EQ(loop->KernelPartitions(), "1 83968 65536\n2 2048 81920\n");
    EXPECT_EQ(DumpText(SfdiskRead(loop->Path())), fullDump + "2: start=2048 size=81920 type=c\n");
    EXPECT_TRUE(IsMounted(mnt));
    EXPECT_TRUE(FsckPasses(Fs::Fat32, loop->PartitionPath(2), log)) << log;
}

// Slot numbers are device names: also with nothing in use, the volume takes
// the free slot and the live partition keeps its number.
TEST_F(LoopDriveTest, WithNothingInUseTheRestoreStillRenumbersNothing) {
    Prepare(kLostInFront, {{2048, 81920, Fs::Fat32}, {83968, 65536, Fs::Ntfs}}, 0, 80);
    if (IsSkipped() || HasFatalFailure()) return;
    const CommandResult restore = RunCli("restore " + loop->Path() + " --region 0");
    ASSERT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_EQ(restore.err, "");
    EXPECT_EQ(loop->KernelPartitions(), "1 83968 65536\n2 2048 81920\n");
    std::string log;
    EXPECT_TRUE(FsckPasses(Fs::Fat32, loop->PartitionPath(2), log)) << log;
    EXPECT_TRUE(FsckPasses(Fs::Ntfs, loop->PartitionPath(1), log)) << log;
}

// Between two logical partitions the later ones are renumbered, and there
// is no free slot to take instead: with the one behind the gap mounted, the
// restore is refused before anything is written.
TEST_F(LoopDriveTest, ARestoreThatWouldRenumberAMountedLogicalIsRefusedBeforeWriting) {
    Prepare(
        "label: dos\nstart=2048, size=65536, type=7\nstart=67584, type=f\n"
        "start=69632, size=40960, type=7\nstart=112640, size=81920, type=b\n"
        "start=196608, size=40960, type=7\n",
        {{2048, 65536, Fs::Ntfs},
         {69632, 40960, Fs::Ntfs},
         {112640, 81920, Fs::Fat32},
         {196608, 40960, Fs::Ntfs}},
        6);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string mnt = dir / "p6";
    std::string log;
    ASSERT_TRUE(loop->MountNtfs(6, mnt, &log)) << log;  // the old p7
    const std::string before = Digest(image);

    // p1, p5, the gap, p6 (the old p7), the trailing gap.
    for (const std::string& drive : {loop->Path(), image}) {
        const CommandResult refused = RunCli("restore " + Quote(drive) + " --region 2");
        EXPECT_EQ(refused.exitCode, 1) << drive;
        const auto lines = ErrLines(refused);
        ASSERT_EQ(lines.size(), 3u) << drive << "\n" << refused.out << refused.err;
        EXPECT_EQ(
            lines[0].rfind(
                "Device or resource busy: " + loop->PartitionPath(6) + " is mounted on " + mnt, 0),
            0u)
            << lines[0];
        EXPECT_EQ(lines[1], "Error in IOCTL_DISK_SET_DRIVE_LAYOUT");
        EXPECT_EQ(lines[2],
                  "パーティションテーブルは書き込まれていません(ディスクは変更前のままです)");
        EXPECT_EQ(Digest(image), before) << drive;
    }
    EXPECT_TRUE(IsMounted(mnt));
}

// The image file and its loop device are two ways to the same volume: an
// erase through the file must respect a mount through the loop device.
TEST_F(LoopDriveTest, ErasingThroughTheImageAVolumeMountedThroughItsLoopDeviceIsRefused) {
    PrepareFourVolumes();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string mnt = dir / "p6";
    std::string log;
    ASSERT_TRUE(loop->MountNtfs(6, mnt, &log)) << log;
    ExpectImageEraseRefusedAsMounted(loop->PartitionPath(6), mnt);
    if (HasFatalFailure()) return;

    // Unmounted, the same erase goes through.
    loop->UnmountAll();
    const int last = RegionCount(image) - 2;
    const CommandResult again =
        RunCli("erase " + Quote(image) + " --region " + std::to_string(last) + " --yes");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ReadRange(image, 235520 * 512, 512), std::vector<std::uint8_t>(512, 0));
}

// `mount -o loop,offset=` attaches one volume of the image on its own loop
// device: mounted that way it is in use just the same.
TEST_F(LoopDriveTest, ErasingThroughTheImageAVolumeMountedAtAnOffsetIsRefused) {
    PrepareFourVolumes();
    if (IsSkipped() || HasFatalFailure()) return;
    loop.reset();  // only the volume stays attached
    std::string whyNot;
    const auto volume = LoopDevice::AttachRange(image, 235520ull * 512, 81920ull * 512, whyNot);
    ASSERT_NE(volume, nullptr) << whyNot;
    const std::string mnt = dir / "p6";
    std::string log;
    ASSERT_TRUE(volume->MountNtfs(0, mnt, &log)) << log;
    ExpectImageEraseRefusedAsMounted(volume->Path(), mnt);
}

TEST_F(LoopDriveTest, ADriveWithoutMediaIsListedAndReadsAsNoMediaInserted) {
    // A loop device over an empty file has no sectors, as a card reader
    // without a card.
    image = dir / "empty.img";
    std::ofstream(image).close();
    std::string whyNot;
    loop = LoopDevice::Attach(image, whyNot);
    if (!loop) GTEST_SKIP() << "no loop device here: " << whyNot;

    const CommandResult drives = RunCli("drives");
    ASSERT_EQ(drives.exitCode, 0) << drives.err;
    EXPECT_NE(drives.out.find("\t" + loop->Name() + "\t" + loop->Path() + "\n"), std::string::npos)
        << drives.out;

    const CommandResult scan = RunCli("scan " + loop->Path());
    EXPECT_EQ(scan.exitCode, 1);
    EXPECT_EQ(ErrLines(scan), std::vector<std::string>{"メディア未挿入!!"});
}

TEST_F(LoopDriveTest, APartitionNodeIsNoDriveAndEveryCommandSaysWhy) {
    // It passes the command line's own check (a readable block device), so
    // the refusal comes from the open itself: the window's text, then the
    // system's reason with the whole disk to choose instead.
    Prepare(PrimaryScript("c"), {{2048, 65536, Fs::Ntfs}, {67584, 81920, Fs::Fat32}});
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(loop->HasPartition(1));
    const std::string partition = loop->PartitionPath(1);
    std::string before;
    Shell("md5sum < " + Quote(image), &before);
    for (const std::string command :
         {"scan ", "layout ", "restore --region 1 ", "erase --yes --region 1 "}) {
        const CommandResult r = RunCli(command + partition);
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_EQ(ErrLines(r),
                  (std::vector<std::string>{
                      "Unable to open " + partition,
                      "mosswick-cli: " + partition + ": " + std::strerror(EMEDIUMTYPE) + ": " +
                          partition + " is a partition; choose the whole disk " + loop->Path()}))
            << command;
        EXPECT_EQ(r.out, "") << command;
    }
    std::string after;
    Shell("md5sum < " + Quote(image), &after);
    EXPECT_EQ(after, before);
}

struct UntouchableCase {
    const char* name;
    const char* make;  // shell command; $IMG is the image
};

class UntouchableDiskTest : public LoopDriveTest,
                            public ::testing::WithParamInterface<UntouchableCase> {};

TEST_P(UntouchableDiskTest, NeitherScanNorRestoreWritesToIt) {
    image = dir / "disk.img";
    std::string log;
    ASSERT_TRUE(
        Shell("IMG=" + Quote(image) + "; truncate -s 80M \"$IMG\" && " + GetParam().make, &log))
        << log;
    std::string before;
    Shell("md5sum < " + Quote(image), &before);
    std::string whyNot;
    loop = LoopDevice::Attach(image, whyNot);
    if (!loop) GTEST_SKIP() << "no loop device here: " << whyNot;

    const CommandResult scan = RunCli("scan " + loop->Path());
    EXPECT_EQ(scan.exitCode, 1);
    // The window's texts, then the command line's plain-word reason.
    EXPECT_NE(scan.err.find("Error in IOCTL_DISK_GET_DRIVE_LAYOUT\n"), std::string::npos)
        << scan.err;
    for (const char* region : {"0", "1"}) {
        const CommandResult restore = RunCli("restore " + loop->Path() + " --region " + region);
        EXPECT_NE(restore.exitCode, 0) << restore.out;
        const CommandResult erase =
            RunCli("erase " + loop->Path() + " --region " + region + " --yes");
        EXPECT_NE(erase.exitCode, 0) << erase.out;
    }
    std::string after;
    Shell("md5sum < " + Quote(image), &after);
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, UntouchableDiskTest,
    ::testing::Values(
        UntouchableCase{"HybridMbr",
                        "printf 'label: gpt\\nstart=2048, size=65536\\n' | sfdisk -q \"$IMG\" && "
                        "sgdisk -h 1 \"$IMG\" >/dev/null"},
        UntouchableCase{"WholeDiskFat32", "mkfs.fat -F 32 \"$IMG\" >/dev/null"},
        UntouchableCase{"WholeDiskNtfs", "mkfs.ntfs -F -Q -q \"$IMG\""}),
    [](const auto& row) { return std::string(row.param.name); });

// The labels without their drive letters ("E: NTFS" -> " NTFS").
nlohmann::json WithoutLetters(nlohmann::json scan) {
    scan.erase("device");
    for (auto& region : scan["regions"]) {
        std::string label = region["label"];
        if (label.size() >= 2 && label[1] == ':') label = label.substr(2);
        region["label"] = label;
    }
    return scan;
}

TEST_F(LoopDriveTest, ScanningTheLoopDeviceGivesWhatScanningItsImageGives) {
    PrepareFourVolumes(2);
    if (IsSkipped() || HasFatalFailure()) return;
    const auto fromLoop = Scan(loop->Path());
    const auto fromImage = Scan(image);
    ASSERT_TRUE(fromLoop.is_object());
    ASSERT_TRUE(fromImage.is_object());
    EXPECT_EQ(WithoutLetters(fromLoop), WithoutLetters(fromImage)) << fromLoop.dump(1) << "\n"
                                                                   << fromImage.dump(1);
    // The partitions the kernel knows have letters on the loop device too.
    int lettered = 0;
    for (const auto& region : fromLoop["regions"])
        lettered += std::string(region["label"]).find(':') == 1;
    EXPECT_EQ(lettered, 3);
}

// Another program re-reads the table over and over while restores and
// undos run (as udev, partprobe or a desktop's disk monitor may): whatever
// the kernel did first, every exit code agrees with the table sfdisk reads
// back: 0 or 3 (written, the kernel still showing the old partitions) when
// the change is on the disk, 1 when nothing is.
TEST_F(LoopDriveTest, ExitCodesAgreeWithTheDiskWhileTheKernelReReadsTheTable) {
    Prepare(PrimaryScript("c"), {{2048, 65536, Fs::Ntfs}, {67584, 81920, Fs::Fat32}}, 2, 80);
    if (IsSkipped() || HasFatalFailure()) return;
    if (!HaveTool("blockdev")) GTEST_SKIP() << "blockdev is missing";
    const int gap = RegionCount(loop->Path()) - 1;
    const auto hasPartition2 = [&] {
        for (const SfdiskPartition& part : SfdiskRead(loop->Path()))
            if (part.start == 67584) return true;
        return false;
    };

    std::atomic<bool> stop{false};
    std::atomic<int> rereads{0};
    std::thread rereader([&] {
        while (!stop) {
            RunShell("blockdev --rereadpt " + loop->Path() + " 2>/dev/null");
            ++rereads;
        }
    });
    // 40 commands by default (20 of each); MOSSWICK_REREAD_ROUNDS asks for
    // more in a run by hand.
    const char* asked = std::getenv("MOSSWICK_REREAD_ROUNDS");
    const int kRounds = asked ? std::max(2, std::atoi(asked)) : 40;
    std::map<int, int> restoreCodes, undoCodes;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool wasThere = hasPartition2();
        const CommandResult r =
            wasThere ? RunCli("undo " + loop->Path())
                     : RunCli("restore " + loop->Path() + " --region " + std::to_string(gap));
        ++(wasThere ? undoCodes : restoreCodes)[r.exitCode];
        const bool changed = hasPartition2() != wasThere;
        if (r.exitCode == 0 || r.exitCode == 3)
            EXPECT_TRUE(changed) << r.exitCode << ": " << r.err;
        else if (r.exitCode == 1)
            EXPECT_FALSE(changed) << r.err;
        else
            ADD_FAILURE() << "exit code " << r.exitCode << ": " << r.err;
    }
    stop = true;
    rereader.join();
    std::ostringstream seen;
    for (const auto& [name, codes] : {std::pair{"restore", restoreCodes}, {"undo", undoCodes}})
        for (const auto& [code, count] : codes)
            seen << name << " exit " << code << ": " << count << "; ";
    RecordProperty("exit_codes", seen.str());
    std::cout << "[ exit codes ] " << seen.str() << rereads << " re-reads\n";
    // Both commands went through most of the time.
    EXPECT_GE(restoreCodes[0] + restoreCodes[3], kRounds / 4);
    EXPECT_GE(undoCodes[0] + undoCodes[3], kRounds / 4);
}

}  // namespace
}  // namespace mosswick::testing
