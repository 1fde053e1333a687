// search and restore --offset given what they cannot act on: each case
// gives a clear message and exit 1, and the drive keeps every byte.
#include <gtest/gtest.h>

#include <functional>

#include "recovery/recovery_texts.h"
#include "tests/support/cli_runner.h"
#include "tests/support/sfdisk.h"

namespace mosswick {
namespace {

using testing::CommandResult;
using testing::Digest;
using testing::MakeImage;
using testing::Quote;
using testing::RunCli;
using testing::RunShell;
using testing::TempDir;

constexpr std::uint64_t MiB = 1 << 20;

// A FAT32 volume of 40 MiB made in a file and copied into `image` at `at`;
// the image keeps its size.
bool Fat32At(const std::string& image, std::uint64_t at, bool zeroFirstSector = false) {
    const std::string volume = image + ".vol";
    std::string command = "truncate -s 40M " + Quote(volume) + " && mkfs.fat -F 32 -s 1 " +
                          Quote(volume) + " >/dev/null && size=$(stat -c %s " + Quote(image) +
                          ") && dd if=" + Quote(volume) + " of=" + Quote(image) +
                          " bs=1M oflag=seek_bytes seek=" + std::to_string(at) +
                          " conv=notrunc,sparse status=none && truncate -s $size " + Quote(image);
    if (zeroFirstSector)
        command += " && dd if=/dev/zero of=" + Quote(image) +
                   " bs=512 count=1 oflag=seek_bytes seek=" + std::to_string(at) +
                   " conv=notrunc status=none";
    return RunShell(command).exitCode == 0;
}

struct BadRequest {
    const char* name;
    std::uint64_t imageBytes;
    const char* script;
    std::function<bool(const std::string& image)> volumes;
    std::string arguments;  // after the command's name and the drive
    std::string reason;     // expected in stderr
};

const std::string kOnePartition = "label: dos\nstart=2048, size=16384, type=7\n";

const BadRequest kBadRequests[] = {
    {"SearchOfAPartition", 128 * MiB, kOnePartition.c_str(), nullptr, "search --region 0",
     "is not an unallocated gap"},
    {"RestoreAtAnOffsetInAPartition", 128 * MiB, kOnePartition.c_str(), nullptr,
     "restore --region 0 --offset 1048576", "is not an unallocated gap"},
    {"NoSuchRegion", 128 * MiB, kOnePartition.c_str(), nullptr, "search --region 7", "no region 7"},
    {"NoVolumeAtTheOffset", 128 * MiB, kOnePartition.c_str(),
     [](const std::string& image) { return Fat32At(image, 20 * MiB); },
     "restore --region 1 --offset " + std::to_string(20 * MiB + 512), texts::kNoVolumeAt},
    {"OffsetBeforeTheGap", 128 * MiB, kOnePartition.c_str(), nullptr,
     "restore --region 1 --offset 4096", texts::kNoVolumeAt},
    // The partition behind holds a file system of its own, so it is never
    // offered for replacing: the restore is refused, naming that partition.
    {"VolumeRunsIntoThePartitionBehind", 128 * MiB,
     "label: dos\nstart=2048, size=16384, type=7\nstart=122880, size=16384, type=7\n",
     [](const std::string& image) { return Fat32At(image, 30 * MiB) && Fat32At(image, 60 * MiB); },
     "restore --region 1 --offset " + std::to_string(30 * MiB),
     "見つかったボリュームはパーティション 2(開始セクタ 122880、"},
    {"VolumeRunsPastTheDrive", 64 * MiB, kOnePartition.c_str(),
     [](const std::string& image) { return Fat32At(image, 40 * MiB); },
     "restore --region 1 --offset " + std::to_string(40 * MiB), texts::kPastEnd},
    // Without a terminal and without --yes, the question is answered Cancel.
    {"BackupCopyWithoutAnAnswer", 128 * MiB, kOnePartition.c_str(),
     [](const std::string& image) { return Fat32At(image, 20 * MiB, true); },
     "restore --region 1 --offset " + std::to_string(20 * MiB), "続行しますか?"},
};

class BadSearchInput : public ::testing::TestWithParam<BadRequest> {};

TEST_P(BadSearchInput, ClearMessageExitOneAndNothingChanged) {
    const BadRequest& c = GetParam();
    if (RunShell("command -v sfdisk && command -v mkfs.fat").exitCode != 0)
        GTEST_SKIP() << "needs sfdisk and mkfs.fat";
    TempDir dir;
    const std::string image = dir / "disk.img";
    ASSERT_EQ(MakeImage(image, c.imageBytes, c.script).exitCode, 0);
    if (c.volumes) {
        ASSERT_TRUE(c.volumes(image));
    }
    const std::string before = Digest(image);

    const std::string command = c.arguments.substr(0, c.arguments.find(' '));
    const CommandResult r =
        RunCli(command + " " + Quote(image) + c.arguments.substr(command.size()));

    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.Describe();
    EXPECT_EQ(r.out, "") << r.Describe();
    EXPECT_EQ(Digest(image), before) << "the drive was changed";
}

INSTANTIATE_TEST_SUITE_P(Requests, BadSearchInput, ::testing::ValuesIn(kBadRequests),
                         [](const auto& row) { return std::string(row.param.name); });

// The search lists a volume that cannot be restored, so that the user
// learns of it, as not fitting.
TEST(SearchListing, AVolumeThatDoesNotFitIsListedAsSuch) {
    if (RunShell("command -v sfdisk && command -v mkfs.fat").exitCode != 0)
        GTEST_SKIP() << "needs sfdisk and mkfs.fat";
    TempDir dir;
    const std::string image = dir / "disk.img";
    ASSERT_EQ(MakeImage(image, 64 * MiB, kOnePartition).exitCode, 0);
    ASSERT_TRUE(Fat32At(image, 40 * MiB));

    const CommandResult text = RunCli("search " + Quote(image) + " --region 1");
    EXPECT_EQ(text.exitCode, 0) << text.Describe();
    EXPECT_NE(text.out.find("1 volume found"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("41943040        41943040        boot sector  FAT32        no   0x0C"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.err, "");  // no progress without a terminal

    if (RunShell("command -v script").exitCode != 0) GTEST_SKIP() << "needs script (util-linux)";
    const CommandResult tty = RunShell(
        "script -qec " + Quote(Quote(MOSSWICK_CLI) + " search " + Quote(image) + " --region 1") +
        " /dev/null");
    EXPECT_EQ(tty.exitCode, 0) << tty.Describe();
    EXPECT_NE(tty.out.find("\rsearching region 1: "), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find("\r\x1b[K"), std::string::npos) << "the progress line is left behind";
}

}  // namespace
}  // namespace mosswick
