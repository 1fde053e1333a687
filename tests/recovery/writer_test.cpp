// What keeps a table write whole when something else is going on: a second
// restore at the same time, another program holding the drive's lock, a
// drive that can only be read, a flush that fails, an image cut short while
// it is written, an undo record that cannot be saved. Through mosswick-cli on
// images made with sfdisk and mkfs; the preloaded shim (write_shim.c) makes
// a flush fail or cuts the image at a chosen moment.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recovery/erase.h"
#include "recovery/recovery_texts.h"
#include "recovery/restore.h"
#include "tests/support/cli_runner.h"
#include "tests/support/disk_test_util.h"

namespace mosswick::testing {
namespace {

constexpr std::uint64_t kDiskBytes = 128ull << 20;
const std::string kCannotErase = "パーティションを消去できませんでした";

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing =
            MissingTools({"sfdisk", "mkfs.ntfs", "mkfs.fat", "dd", "truncate", "cmp", "flock"});
        if (!missing.empty()) GTEST_SKIP() << "needs these tools: " << missing;
        ASSERT_FALSE(dir_.Path().empty());
    }

    std::string File(const std::string& name) const {
        return std::filesystem::weakly_canonical(dir_.File(name)).string();
    }

    void Sh(const std::string& command) {
        const CommandResult r = RunShell("set -e; " + command, dir_.Path());
        ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.err;
    }

    // `env` is put before the command: variables, or a program to run it.
    CommandResult Cli(const std::string& args, const std::string& env = {}) {
        return RunShell(env + " timeout 60 " + Quote(MOSSWICK_CLI) + " " + args, dir_.Path());
    }

    std::string Shim(const std::string& image, const std::string& settings) {
        return "LD_PRELOAD=" + Quote(MOSSWICK_WRITE_SHIM) +
               " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"" +
               " MOSSWICK_SHIM_IMAGE=" + Quote(image) + " " + settings;
    }

    // `image` partitioned by `script`; the partitions numbered in `ntfs` and
    // `fat32` formatted, then those in `deleted` deleted.
    void MakeDisk(const std::string& image, const std::string& script, const std::vector<int>& ntfs,
                  const std::vector<int>& fat32, const std::vector<int>& deleted) {
        MakeImage(dir_, image, kDiskBytes, script);
        for (const auto& p : SfdiskRead(File(image))) {
            for (int n : ntfs)
                if (p.number == n) FormatAt(dir_, File(image), p.start * 512, p.size * 512, "ntfs");
            for (int n : fat32)
                if (p.number == n)
                    FormatAt(dir_, File(image), p.start * 512, p.size * 512, "fat32");
        }
        for (int n : deleted) Sh("sfdisk -q --delete " + image + " " + std::to_string(n));
    }

    // p1 FAT32 (the last partition, D:), and an NTFS volume 1 MiB into the
    // trailing gap whose entry was deleted: region 0 can be erased, region 1
    // restored.
    void MakeFat32AndALostNtfs(const std::string& image) {
        MakeDisk(image, "label: dos\nstart=2048,size=81920,type=c\nstart=86016,size=16384,type=7\n",
                 {2}, {1}, {2});
    }

    // Three primaries and a logical NTFS volume whose extended partition was
    // deleted (its old extended boot record zeroed): restoring region 3 writes
    // a new extended boot record and then the MBR.
    void MakeLostLogical(const std::string& image) {
        MakeDisk(image,
                 "label: dos\nstart=2048,size=16384,type=7\nstart=18432,size=16384,type=7\n"
                 "start=34816,size=16384,type=7\nstart=51200,size=40960,type=5\n"
                 "start=53248,size=16384,type=7\n",
                 {5}, {}, {4});
        const std::vector<std::uint8_t> zeros(512, 0);
        WriteBytes(File(image), 51200 * 512, zeros.data(), zeros.size());
    }

    TempDir dir_;
};

// --- Two writers ------------------------------------------------------------

// Two restores of different gaps started at the same moment: one of them
// waits for the other's lock and plans from the table the first one wrote.
// Both partitions are there afterwards, or one restore refused with a clear
// message; a restore that says it succeeded always left its partition.
TEST_F(WriterTest, TwoRestoresStartedTogetherNeverLoseAPartition) {
    // Regions: 0 p1, 1 the gap of p2 (a primary), 2 p3, 3 the gap of p4 (a
    // logical partition 1 MiB into the gap, in a new extended partition).
    MakeDisk("base.img",
             "label: dos\nstart=2048,size=16384,type=7\nstart=18432,size=16384,type=7\n"
             "start=34816,size=16384,type=7\nstart=53248,size=16384,type=7\n",
             {2, 4}, {}, {2, 4});
    const std::uint64_t starts[2] = {18432, 53248};
    int bothRestored = 0, oneRefused = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Sh("cp --sparse=always base.img disk.img");
        const std::string cli = Quote(MOSSWICK_CLI);
        ASSERT_EQ(
            RunShell("(" + cli + " restore disk.img --region 1 >a.out 2>a.err; echo $? >a.rc) & (" +
                         cli + " restore disk.img --region 3 >b.out 2>b.err; echo $? >b.rc) & wait",
                     dir_.Path())
                .exitCode,
            0);
        const auto parts = SfdiskRead(File("disk.img"));
        ASSERT_EQ(Cli("layout disk.img").exitCode, 0) << "the table no longer reads";
        int refused = 0;
        for (int i = 0; i < 2; ++i) {
            const std::string name(1, char('a' + i));
            const std::string rc = ReadFileText(File(name + ".rc"));
            const std::string err = ReadFileText(File(name + ".err"));
            bool present = false;
            for (const auto& p : parts) present |= p.start == starts[i];
            if (rc == "0\n") {
                EXPECT_TRUE(present) << "restore " << name << " said it succeeded\n"
                                     << DumpText(parts);
                EXPECT_EQ(ReadFileText(File(name + ".out")), std::string(kRestoredText) + "\n");
            } else {
                ++refused;
                EXPECT_EQ(rc, "1\n");
                EXPECT_FALSE(present) << DumpText(parts);
                EXPECT_TRUE(err.ends_with("(何も変更していません)\n") &&
                            err.find('\n') == err.size() - 1)
                    << "not one clear refusal: " << err;
            }
        }
        ASSERT_LT(refused, 2) << "the first restore to take the lock cannot be refused";
        refused == 0 ? ++bothRestored : ++oneRefused;
    }
    std::cout << "both restored " << bothRestored << " times, one refused " << oneRefused
              << " times\n";
}

// Another program holds the drive's lock (as sfdisk --lock or udev would):
// a short hold is waited for, a long one ends in a refusal with nothing
// written.
TEST_F(WriterTest, ALockHeldByAnotherProgramIsWaitedForAWhileThenRefused) {
    MakeFat32AndALostNtfs("disk.img");
    const std::string before = Digest(File("disk.img"));
    const std::string cli = Quote(MOSSWICK_CLI);
    const auto restoreWhileHeld = [&](int seconds) {
        // The holder becomes the sleep itself, so that ending it ends the hold.
        RunShell("rm -f held; (exec 9<disk.img; flock -x 9; touch held; exec sleep " +
                     std::to_string(seconds) +
                     ") & holder=$!; while [ ! -e held ]; do sleep 0.01; done; " + cli +
                     " restore disk.img --region 1 >out 2>err; echo $? >rc; kill $holder "
                     "2>/dev/null; wait",
                 dir_.Path());
    };

    restoreWhileHeld(30);
    EXPECT_EQ(ReadFileText(File("rc")), "1\n");
    EXPECT_EQ(ReadFileText(File("err")), std::string(texts::kDriveBusy) + "\n");
    EXPECT_EQ(Digest(File("disk.img")), before);

    restoreWhileHeld(1);
    EXPECT_EQ(ReadFileText(File("rc")), "0\n") << ReadFileText(File("err"));
    EXPECT_EQ(SfdiskRead(File("disk.img")).size(), 2u);
}

// --- Read-only drives ---------------------------------------------------------

// Ways a drive can refuse writing; each makes the image `disk.img` in the
// test's folder read-only and says how to run the command line on it.
struct ReadOnlyWay {
    const char* name;
    // Shell text that makes it read-only; empty when it cannot be done here.
    std::string (*make)(const std::string& dir);
    std::string (*undo)(const std::string& dir);
    std::string image;  // relative to the folder
    std::string runAs;  // put before the command
};

std::string MountReadOnly(const std::string&) {
    if (::geteuid() != 0) return {};
    return "mkdir ro && mount --bind . ro && mount -o remount,bind,ro ro";
}
std::string Unmount(const std::string&) { return "umount ro 2>/dev/null; true"; }
std::string MakeImmutable(const std::string&) {
    if (::geteuid() != 0) return {};
    return "chattr +i disk.img";
}
std::string MakeMutable(const std::string&) { return "chattr -i disk.img 2>/dev/null; true"; }
std::string TakeWriteAccess(const std::string&) {
    // As root the file mode alone would not stop anyone: run as nobody.
    return ::geteuid() == 0 ? "chmod 0444 disk.img && chmod 0755 ." : "chmod 0444 disk.img";
}
std::string Nothing(const std::string&) { return "true"; }

class ReadOnlyDrives : public WriterTest, public ::testing::WithParamInterface<ReadOnlyWay> {};

TEST_P(ReadOnlyDrives, AreReadAndLaidOutButNeverWritten) {
    const ReadOnlyWay& way = GetParam();
    MakeFat32AndALostNtfs("disk.img");
    const std::string make = way.make(dir_.Path());
    if (make.empty()) GTEST_SKIP() << "needs root";
    const CommandResult made = RunShell(make, dir_.Path());
    if (made.exitCode != 0) {
        RunShell(way.undo(dir_.Path()), dir_.Path());
        GTEST_SKIP() << "cannot be done here: " << made.err;
    }
    struct WritableAgain {
        const std::string dir;
        const ReadOnlyWay& way;
        ~WritableAgain() { RunShell(way.undo(dir), dir); }
    } writableAgain{dir_.Path(), way};
    const std::string image = Quote(way.image);
    const std::string runAs = ::geteuid() == 0 ? way.runAs : std::string();
    const std::string before = Digest(File(way.image));

    const CommandResult scan = Cli("scan " + image, runAs);
    EXPECT_EQ(scan.exitCode, 0) << scan.Describe();
    EXPECT_NE(scan.out.find("D: FAT32"), std::string::npos) << scan.out;
    EXPECT_EQ(Cli("layout " + image, runAs).exitCode, 0);
    const CommandResult searched = Cli("search " + image + " --region 1", runAs);
    EXPECT_EQ(searched.exitCode, 0) << searched.Describe();
    const std::string lostNtfs = std::to_string(86016ull * 512);
    EXPECT_NE(searched.out.find(lostNtfs), std::string::npos) << searched.out;
    EXPECT_NE(searched.out.find("NTFS"), std::string::npos) << searched.out;

    const CommandResult restored = Cli("restore " + image + " --region 1", runAs);
    EXPECT_EQ(restored.exitCode, 1);
    EXPECT_EQ(restored.err, std::string(texts::kReadOnlyDrive) + "\n");
    const CommandResult candidate =
        Cli("restore " + image + " --region 1 --yes --offset " + lostNtfs, runAs);
    EXPECT_EQ(candidate.exitCode, 1);
    EXPECT_EQ(candidate.err, std::string(texts::kReadOnlyDrive) + "\n");
    const CommandResult erased = Cli("erase " + image + " --yes --region 0", runAs);
    EXPECT_EQ(erased.exitCode, 1);
    EXPECT_EQ(erased.err, std::string(kEraseQuestion) + "\n" + texts::kReadOnlyDrive + "\n" +
                              kCannotErase + "\n");
    const CommandResult undone = Cli("undo " + image, runAs);
    EXPECT_EQ(undone.exitCode, 1);
    EXPECT_EQ(undone.err, std::string(texts::kReadOnlyDrive) + "\n");
    EXPECT_EQ(Digest(File(way.image)), before);
}

const ReadOnlyWay kReadOnlyWays[] = {
    {"OnAReadOnlyMount", MountReadOnly, Unmount, "ro/disk.img", ""},
    {"ImmutableFile", MakeImmutable, MakeMutable, "disk.img", ""},
    {"FileModeWithoutWriteAccess", TakeWriteAccess, Nothing, "disk.img",
     "setpriv --reuid=65534 --regid=65534 --clear-groups"},
};

INSTANTIATE_TEST_SUITE_P(Ways, ReadOnlyDrives, ::testing::ValuesIn(kReadOnlyWays),
                         [](const auto& test) { return std::string(test.param.name); });

// --- Failures in the middle of a write ----------------------------------------

// The flush after the last table sector fails: the table is on the disk,
// and the message says so instead of "nothing changed" (exit 3); the undo
// takes it back. A flush that fails earlier stops the write before the
// sector that links the new extended boot record in: the table reads as
// before, the message names the record written and the MBR not written
// (exit 4), and the undo removes the stray record.
TEST_F(WriterTest, AFailedFlushSaysWhatWasWritten) {
    MakeLostLogical("disk.img");
    Sh("cp --sparse=always disk.img before.img");
    const auto old = SfdiskRead(File("disk.img"));

    const CommandResult early =
        Cli("restore disk.img --region 3", Shim(File("disk.img"), "MOSSWICK_SHIM_FAIL_FLUSH=1"));
    EXPECT_EQ(early.exitCode, 4);
    EXPECT_EQ(early.err, "Input/output error\nError in IOCTL_DISK_SET_DRIVE_LAYOUT\n" +
                             std::string(texts::kTablePartlyWritten) + "\n" +
                             texts::kSectorsWritten + "26214400\n" + texts::kSectorsNotWritten +
                             "0\n");
    EXPECT_EQ(SfdiskRead(File("disk.img")), old);
    EXPECT_EQ(Cli("undo disk.img").exitCode, 0);
    EXPECT_EQ(RunShell("cmp disk.img before.img", dir_.Path()).exitCode, 0);

    const CommandResult late =
        Cli("restore disk.img --region 3", Shim(File("disk.img"), "MOSSWICK_SHIM_FAIL_FLUSH=2"));
    EXPECT_EQ(late.exitCode, 3);
    EXPECT_EQ(late.out, "");
    EXPECT_EQ(late.err,
              "Input/output error: the new partition table was written to disk.img"
              ", but flushing it to the medium failed: it may be lost on a power "
              "cut, and the system was not told about it\n"
              "Error in IOCTL_DISK_SET_DRIVE_LAYOUT\n" +
                  std::string(texts::kTableWrittenKernelOld) + "\n");
    EXPECT_EQ(SfdiskRead(File("disk.img")).size(), 5u) << "the new table is not on the disk";
    EXPECT_EQ(Cli("undo disk.img").exitCode, 0);
    EXPECT_EQ(RunShell("cmp disk.img before.img", dir_.Path()).exitCode, 0);
}

// Another program cuts the image short after the new extended boot record
// was written: the sector that would link it in is not written (and the
// message says which is which, exit 4), and the image is not grown back
// to its old size.
TEST_F(WriterTest, AnImageThatShrankIsNeverGrownBack) {
    MakeLostLogical("disk.img");
    const auto old = SfdiskRead(File("disk.img"));
    const std::uint64_t cut = 100ull << 20;
    const CommandResult r =
        Cli("restore disk.img --region 3",
            Shim(File("disk.img"), "MOSSWICK_SHIM_SHRINK=2:" + std::to_string(cut)));
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err, "Input/output error: disk.img shrank from " + std::to_string(kDiskBytes) +
                         " to " + std::to_string(cut) +
                         " bytes while it was open; it was not written to or grown back\n"
                         "Error in IOCTL_DISK_SET_DRIVE_LAYOUT\n" +
                         texts::kTablePartlyWritten + "\n" + texts::kSectorsWritten + "26214400\n" +
                         texts::kSectorsNotWritten + "0\n");
    EXPECT_EQ(std::filesystem::file_size(File("disk.img")), cut);
    EXPECT_EQ(SfdiskRead(File("disk.img")), old);
}

// No undo record, no write: a state folder that cannot be made stops the
// restore before the disk is touched.
TEST_F(WriterTest, ARestoreWhoseUndoRecordCannotBeSavedWritesNothing) {
    MakeFat32AndALostNtfs("disk.img");
    Sh("touch not-a-folder");
    const std::string before = Digest(File("disk.img"));
    const CommandResult r =
        Cli("restore disk.img --region 1", "XDG_STATE_HOME=" + Quote(File("not-a-folder")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.starts_with("Not a directory: the undo record could not be saved in " +
                                  File("not-a-folder") + "/mosswick/"))
        << r.err;
    EXPECT_NE(r.err.find("; nothing was written\nError in IOCTL_DISK_SET_DRIVE_LAYOUT\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Digest(File("disk.img")), before);
}

}  // namespace
}  // namespace mosswick::testing
