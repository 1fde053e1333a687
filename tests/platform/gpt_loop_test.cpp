// A GPT on a loop device of 4096-byte logical sectors, through
// mosswick-cli: an ext4 partition deleted with sfdisk comes back into its
// entry with every LBA in 4096-byte sectors, sfdisk verifies the table,
// e2fsck passes and the file reads back, only table sectors changed, and
// `undo` gives the device back as it was.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "loop_device.h"
#include "tests/support/cli_runner.h"
#include "tests/support/disk_test_util.h"

namespace mosswick::testing {
namespace {

// Every LBA in the sfdisk script, the JSON read back and the dd offsets counts in these units;
// 16384 of them make the 67108864-byte image.
constexpr std::uint64_t kSector = 4096;
constexpr std::uint64_t kSectors = 16384;  // 64 MiB
// Partition 2 starts right after partition 1 (256 + 2048 = 2304) and spans 16 MiB. In 512-byte
// units its start would read 18432, so the checks below tell the units apart.
constexpr std::uint64_t kStart = 2304, kSize = 4096;
// The Linux file system type GUID, written for partition 2 and expected back in the restored
// entry.
const std::string kLinuxFs = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

// The 4096-byte sectors in which two images differ.
std::set<std::uint64_t> DifferingBlocks(const std::string& a, const std::string& b) {
    // Compares the two files one 4096-byte sector at a time over the whole device length.
    std::set<std::uint64_t> blocks;
    for (std::uint64_t s = 0; s < kSectors; ++s)
        if (ReadRange(a, s * kSector, kSector) != ReadRange(b, s * kSector, kSector))
            blocks.insert(s);
    return blocks;
}

TEST(GptOnFourKiBSectors, RestoreAndUndoThroughTheLoopDevice) {
    // Missing tools skip the test rather than fail it.
    const std::string missing =
        MissingTools({"sfdisk", "mkfs.ext4", "e2fsck", "debugfs", "dd", "truncate"});
    if (!missing.empty()) GTEST_SKIP() << "needs these tools: " << missing;
    TempDir dir{{}, kLoopTestPrefix};
    const std::string image = dir.File("disk.img");
    ASSERT_TRUE(Shell("truncate -s " + std::to_string(kSectors * kSector) + " " + Quote(image)));
    std::string whyNot;
    // Without a 4096-byte loop device the test is skipped with the reason it got.
    const std::unique_ptr<LoopDevice> loop = LoopDevice::AttachFourKiB(image, whyNot);
    if (!loop) GTEST_SKIP() << whyNot;
    const std::string device = Quote(loop->Path());
    std::string out;
    // Partition 1 fills sectors 256 to 2303 and partition 2 the test's range. sfdisk is told not
    // to make the kernel reread the table.
    ASSERT_TRUE(
        Shell("printf 'label: gpt\\nstart=256, size=2048, "
              "type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\nstart=" +
                  std::to_string(kStart) + ", size=" + std::to_string(kSize) +
                  ", type=" + kLinuxFs + "\\n' | sfdisk -q --no-reread --no-tell-kernel " + device,
              &out))
        << out;
    // Builds a 16 MiB ext4 file system labelled home holding hello.txt and writes it into
    // partition 2's sectors. It then deletes only the table entry and keeps a sparse copy as the
    // baseline for the sector comparison and the undo check.
    ASSERT_TRUE(
        Shell("cd " + Quote(dir.Path()) +
                  " && mkdir files && echo hello > files/hello.txt && truncate -s " +
                  std::to_string(kSize * kSector) + " vol && mkfs.ext4 -q -F -b 4096 " +
                  "-L home -d files vol && dd if=vol of=" + device +
                  " bs=4096 seek=" + std::to_string(kStart) +
                  " conv=notrunc,fsync status=none && sfdisk -q --no-reread --no-tell-kernel "
                  "--delete " +
                  device + " 2 && cp --sparse=always disk.img deleted.img",
              &out))
        << out;

    // The scan must report the device's table as GPT before a restore is tried.
    const CommandResult scan = RunCli("scan " + device);
    ASSERT_EQ(scan.exitCode, 0) << scan.Describe();
    EXPECT_NE(scan.out.find(", GPT\n"), std::string::npos) << scan.out;
    const CommandResult restore = RunCli("restore " + device + " --region 1");
    ASSERT_EQ(restore.exitCode, 0) << restore.Describe();

    const CommandResult verify = RunShell("sfdisk --verify " + device);
    EXPECT_EQ(verify.exitCode, 0) << verify.Describe();
    const std::vector<SfdiskGptEntry> entries =
        ParseSfdiskGpt(RunShell("sfdisk --json " + device).out);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].number, 2);
    EXPECT_EQ(entries[1].start, kStart);
    EXPECT_EQ(entries[1].size, kSize);
    EXPECT_EQ(entries[1].type, kLinuxFs);
    // The restored entry's name is expected to be the file system's label.
    EXPECT_EQ(entries[1].name, "home");
    // Copies the partition out so e2fsck and debugfs work on a plain file.
    ASSERT_TRUE(Shell("dd if=" + device + " of=" + Quote(dir.File("part")) + " bs=4096 skip=" +
                      std::to_string(kStart) + " count=" + std::to_string(kSize) + " status=none"));
    const CommandResult fsck = RunShell("e2fsck -fn " + Quote(dir.File("part")));
    EXPECT_EQ(fsck.exitCode, 0) << fsck.Describe();
    EXPECT_EQ(
        RunShell("debugfs -R 'cat /hello.txt' " + Quote(dir.File("part")) + " 2>/dev/null").out,
        "hello\n");
    // The headers and the changed array sectors (four sectors per array).
    for (const std::uint64_t s : DifferingBlocks(dir.File("deleted.img"), image))
        EXPECT_TRUE(s == 1 || s == 2 || s == kSectors - 5 || s == kSectors - 1)
            << "sector " << s << " changed";

    // Undo must leave no sector differing from the copy taken right after the delete.
    const CommandResult undo = RunCli("undo " + device);
    EXPECT_EQ(undo.exitCode, 0) << undo.Describe();
    EXPECT_TRUE(DifferingBlocks(dir.File("deleted.img"), image).empty());
}

}  // namespace
}  // namespace mosswick::testing
