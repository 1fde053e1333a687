// Drives that cannot be scanned: every one gives a clear message and exit 1,
// is left exactly as it was, and never hangs the command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "tests/support/cli_runner.h"
#include "tests/support/disk_test_util.h"

namespace mosswick {
namespace {

using testing::CommandResult;
using testing::Digest;
using testing::MakeImage;
using testing::Quote;
using testing::RunCli;
using testing::RunShell;
using testing::TempDir;

// sfdisk script: a primary, then an extended container (sectors 30000 to
// 180000) with two logical drives; sfdisk puts the second EBR at 57952.
constexpr const char* kExtendedScript =
    "label: dos\n"
    "start=2048, size=20000, type=7\n"
    "start=30000, size=150000, type=5\n"
    "start=32048, size=20000, type=7\n"
    "start=60000, size=20000, type=7\n";
// Logical-drive links in an EBR count from the container's first sector, so each link target below
// is given as its absolute sector minus this value.
constexpr std::uint32_t kContainerStart = 30000;

// Rewrites the link slot (slot 1) of the EBR at `ebrSector`: type 0x05,
// start relative to the container.
bool WriteLink(const std::string& image, std::uint32_t ebrSector, std::uint32_t relativeStart) {
    // A 16-byte partition entry, zeroed first, so the CHS bytes and boot flag stay 0; only the
    // type (byte 4), start (bytes 8 to 11) and length (bytes 12 to 15) are set.
    std::uint8_t entry[16] = {};
    entry[4] = 0x05;
    // Copied in host byte order, which matches the table's little-endian fields on little-endian
    // hosts.
    std::memcpy(&entry[8], &relativeStart, 4);
    // The link's length is fixed at 2048 sectors; the cases vary only its start.
    const std::uint32_t sectors = 2048;
    std::memcpy(&entry[12], &sectors, 4);
    // Opened write-only and without O_TRUNC, so every other byte of the image stays as sfdisk
    // wrote it.
    const int fd = ::open(image.c_str(), O_WRONLY);
    if (fd < 0) return false;
    // Byte offset = EBR sector × 512 + 446 (where the table begins) + 16 (past slot 0). For the
    // EBR at 57952 that is 29671424 + 462 = 29671886; a short write counts as failure.
    const bool ok = ::pwrite(fd, entry, 16, off_t(ebrSector) * 512 + 446 + 16) == 16;
    ::close(fd);
    // The descriptor is closed before the result is returned, whether the write succeeded or not.
    return ok;
}

// One row of the drive-level cases: how to make the broken drive and what stderr must contain for
// every command.
struct BadDrive {
    // Also used as the gtest parameter name (see INSTANTIATE_TEST_SUITE_P below), so each must be
    // unique and a valid test-name identifier.
    const char* name;
    // Makes the drive at `path` in a fresh folder; false when it could not.
    std::function<bool(const std::string& path)> make;
    std::string reason;  // expected in stderr
};

// Turns MakeImage's result into a bool, so the makers below can chain steps with &&.
bool Sfdisk(const std::string& path, std::uint64_t bytes, const std::string& script) {
    return MakeImage(path, bytes, script).exitCode == 0;
}

// Each row is run through all six commands in the TEST_P. The MissingFile maker creates nothing,
// so the path stays absent.
const BadDrive kBadDrives[] = {
    {"MissingFile", [](const std::string&) { return true; }, "No such file or directory"},
    {"Folder", [](const std::string& p) { return RunShell("mkdir " + Quote(p)).exitCode == 0; },
     "is a folder"},
    {"EmptyImage", [](const std::string& p) { return MakeImage(p, 0, "").exitCode == 0; },
     "counted in whole cylinders"},
    {"OneSectorImage",
     [](const std::string& p) {
         // A real table whose partition the image no longer holds.
         return Sfdisk(p, 1 << 20, "label: dos\nstart=100, size=1000, type=7\n") &&
                RunShell("truncate -s 512 " + Quote(p)).exitCode == 0;
     },
     "counted in whole cylinders"},
    {"ImageShorterThanItsTable",
     [](const std::string& p) {
         // Sixty MiB is 122880 sectors: the first partition (2048 to 102048) still fits, but the
         // second, starting at 102400 and running to 202400, now reaches past the end of the file.
         return Sfdisk(p, 100 << 20,
                       "label: dos\nstart=2048, size=100000, type=7\n"
                       "start=102400, size=100000, type=c\n") &&
                RunShell("truncate -s 60M " + Quote(p)).exitCode == 0;
     },
     "the partition table contradicts itself"},
    {"LoopingChain",
     [](const std::string& p) {
         // The second EBR links back to itself.
         return Sfdisk(p, 100 << 20, kExtendedScript) &&
                WriteLink(p, 57952, 57952 - kContainerStart);
     },
     "loops back on itself"},
    {"ChainLeavingItsContainer",
     [](const std::string& p) {
         // The link points to sector 190000, beyond the container's end at 30000 + 150000 =
         // 180000.
         return Sfdisk(p, 100 << 20, kExtendedScript) &&
                WriteLink(p, 57952, 190000 - kContainerStart);
     },
     "the partition table contradicts itself"},
    {"MoreThanFortyEntries",
     [](const std::string& p) {
         // Three primaries, the extended container and ten logical drives. With four entries per
         // table (as the layout test shows), the record needs 4 + 10 × 4 = 44 entries.
         std::string script =
             "label: dos\nsize=4M, type=7\nsize=4M, type=7\nsize=4M, type=7\n"
             "type=5\n";
         // No start is given, so sfdisk places each 4 MiB logical drive itself.
         for (int i = 0; i < 10; ++i) script += "size=4M, type=7\n";
         return Sfdisk(p, 100 << 20, script);
     },
     "more than 40 entries"},
    {"GptDisk", [](const std::string& p) { return Sfdisk(p, 100 << 20, "label: gpt\nsize=10M\n"); },
     "not an MBR disk"},
    {"WholeDiskFileSystem",
     [](const std::string& p) {
         // The file system is written from sector 0 across the blank image, so its boot sector
         // takes the place of a partition table.
         return MakeImage(p, 100 << 20, "").exitCode == 0 &&
                RunShell("mkfs.fat -F 32 " + Quote(p)).exitCode == 0;
     },
     "not an MBR disk"},
};

// Parameterised over the kBadDrives rows.
class BadInput : public ::testing::TestWithParam<BadDrive> {};

// Each drive is made fresh and hashed, then every command must fail the same way, and the hash
// must match at the end.
TEST_P(BadInput, ClearMessageExitOneAndNothingChanged) {
    const BadDrive& c = GetParam();
    TempDir dir;
    const std::string drive = dir / "drive.img";
    // Stops this row if the maker failed, so a setup problem is not reported as a CLI failure.
    ASSERT_TRUE(c.make(drive)) << "could not make the drive";
    // Taken after the drive is made and before any command runs.
    const std::string before = Digest(drive);

    // restore and erase give the same reason after their scan.
    for (const std::string command : {"scan", "scan --json", "layout", "layout --json",
                                      "restore --region 0", "erase --yes --region 0"}) {
        // Each command gets the quoted path as its last argument.
        const CommandResult r = RunCli(command + " " + Quote(drive));
        EXPECT_EQ(r.exitCode, 1) << command << "\n" << r.Describe();
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << command << "\n" << r.Describe();
        // Nothing on stdout, the --json forms included.
        EXPECT_EQ(r.out, "") << command;
    }
    // Checked once after all six commands, erase --yes among them, so a write by any of them shows
    // up here.
    EXPECT_EQ(Digest(drive), before) << "the drive was changed";
}

INSTANTIATE_TEST_SUITE_P(Drives, BadInput, ::testing::ValuesIn(kBadDrives),
                         [](const auto& row) { return std::string(row.param.name); });

// A drive that cannot be opened: the window's text, then the reason.
TEST(BadInputMessages, UnopenableDriveSaysUnableToOpenFirst) {
    // Pins the whole of stderr: the first line, then the prefixed reason. std::strerror is used so
    // the expected text follows the platform's own wording.
    TempDir dir;
    const std::string missing = dir / "missing.img";
    // Each command ends in a space, so the quoted path can be appended directly.
    for (const std::string command : {"scan ", "layout ", "restore --region 1 "}) {
        const CommandResult r = RunCli(command + Quote(missing));
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_EQ(r.err, "Unable to open " + missing + "\nmosswick-cli: " + missing + ": " +
                             std::strerror(ENOENT) + "\n")
            << command;
    }
}

// Exact equality on stderr means exactly these three lines appear for a GPT disk, in this order,
// with the final line giving the full reason.
TEST(BadInputMessages, WindowTextsComeFirstOneLineEach) {
    TempDir dir;
    const std::string drive = dir / "gpt.img";
    ASSERT_TRUE(Sfdisk(drive, 100 << 20, "label: gpt\nsize=10M\n"));
    const CommandResult r = RunCli("scan " + Quote(drive));
    EXPECT_EQ(r.err, std::string(std::strerror(EMEDIUMTYPE)) +
                         "\nError in IOCTL_DISK_GET_DRIVE_LAYOUT\n"
                         "mosswick-cli: " +
                         drive +
                         ": not an MBR disk Mosswick may change (a GPT disk, or a file system, "
                         "RAID or LVM signature on the whole disk); nothing was changed\n");
}

// The file's mode is set to 000 so it cannot be read. The folder gets 755 so the path can still be
// reached, including by another user.
TEST(BadInputMessages, UnreadableImage) {
    TempDir dir;
    const std::string drive = dir / "locked.img";
    ASSERT_EQ(MakeImage(drive, 20 << 20, "").exitCode, 0);
    ASSERT_EQ(RunShell("chmod 000 " + Quote(drive) + " && chmod 755 " + Quote(dir.Path())).exitCode,
              0);
    // Root reads any file; run the command as nobody to take that away.
    std::string prefix;
    // Permission bits do not stop root, so as root the binary runs as uid and gid 65534 with no
    // supplementary groups. The test is skipped if setpriv is missing.
    if (::geteuid() == 0) {
        if (RunShell("command -v setpriv").exitCode != 0) GTEST_SKIP() << "needs setpriv as root";
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const CommandResult r =
        RunShell(prefix + "timeout 60 " + Quote(MOSSWICK_CLI) + " scan " + Quote(drive));
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.Describe();
}

// One good image and one missing: the command fails as a whole and prints no line for the good
// image either.
TEST(BadInputMessages, DrivesRefusesAMissingImageAndListsNothing) {
    TempDir dir;
    const std::string good = dir / "good.img";
    ASSERT_EQ(MakeImage(good, 20 << 20, "").exitCode, 0);
    const CommandResult r = RunCli("drives " + Quote(good) + " " + Quote(dir / "gone.img"));
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.out, "");
    // The message names the missing path, followed by the system's reason.
    EXPECT_NE(r.err.find("gone.img: No such file or directory"), std::string::npos) << r.err;
}

// One command line that must be rejected before any drive is used, with a substring of the
// complaint expected.
struct UsageCase {
    const char* name;
    const char* arguments;
    const char* problem;
};

class Usage : public ::testing::TestWithParam<UsageCase> {};

// Usage errors must exit 2, which the drive failures above (exit 1) never do. Because a.img never
// exists here, every one of these checks has to happen before a drive is opened.
TEST_P(Usage, ExitsTwoWithTheUsage) {
    const CommandResult r = RunCli(GetParam().arguments);
    EXPECT_EQ(r.exitCode, 2) << r.Describe();
    EXPECT_NE(r.err.find(GetParam().problem), std::string::npos) << r.Describe();
    // The problem line and the usage text both go to stderr.
    EXPECT_NE(r.err.find("usage: mosswick-cli"), std::string::npos) << r.Describe();
    EXPECT_EQ(r.out, "");
}

// Covers missing and extra arguments, unknown, abbreviated and short options, values on switches,
// options given twice in either form, and repeated --help or --version.
INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    ::testing::Values(
        UsageCase{"NoCommand", "", "no command given"},
        UsageCase{"UnknownCommand", "frobnicate", "unknown command frobnicate"},
        UsageCase{"ScanWithoutDrive", "scan --json", "scan needs a DRIVE"},
        UsageCase{"ScanWithTwoDrives", "scan a.img b.img", "scan takes one DRIVE"},
        UsageCase{"UnknownOption", "scan --bogus a.img", "unknown option --bogus"},
        UsageCase{"LayoutWithoutDrive", "layout", "layout needs a DRIVE"},
        UsageCase{"DrivesHasNoOptions", "drives --json", "unknown option --json"},
        UsageCase{"DemoWithoutPath", "demo", "demo needs a PATH"},
        UsageCase{"SwitchWithAValue", "scan --json=yes a.img", "--json takes no value"},
        UsageCase{"RestoreWithoutRegion", "restore a.img", "restore needs --region INDEX"},
        UsageCase{"RegionIsNoNumber", "erase a.img --region=x", "--region takes a region index"},
        UsageCase{"RestoreYesWithoutOffset", "restore a.img --region 1 --yes",
                  "--yes goes with --offset"},
        UsageCase{"SearchWithoutRegion", "search a.img", "search needs --region INDEX"},
        UsageCase{"SearchHasNoYes", "search a.img --region 1 --yes", "unknown option --yes"},
        UsageCase{"OffsetNotANumber", "restore a.img --region 1 --offset 12k",
                  "--offset takes a byte offset"},
        UsageCase{"UndoWithoutDrive", "undo", "undo needs a DRIVE"},
        UsageCase{"UndoHasNoRegion", "undo a.img --region 1", "unknown option --region"},
        UsageCase{"RegionWithoutValue", "erase a.img --region", "--region needs a value"},
        UsageCase{"RegionTwice", "erase a.img --region 1 --region 0",
                  "--region is given twice; give it once"},
        UsageCase{"RegionTwiceInBothForms", "restore --region=1 a.img --region 1",
                  "--region is given twice"},
        UsageCase{"OffsetTwice", "restore a.img --region 1 --offset 0 --offset=512",
                  "--offset is given twice"},
        UsageCase{"SwitchTwice", "scan --json a.img --json", "--json is given twice"},
        UsageCase{"YesTwice", "erase a.img --yes --region 1 --yes", "--yes is given twice"},
        UsageCase{"AbbreviatedOption", "search a.img --reg 1", "unknown option --reg"},
        UsageCase{"AbbreviatedSwitch", "layout a.img --js", "unknown option --js"},
        UsageCase{"ShortOption", "scan -j a.img", "unknown option -j"},
        UsageCase{"HelpTwice", "--help --help", "--help is given twice"},
        UsageCase{"VersionTwice", "--version --version", "--version is given twice"},
        UsageCase{"HelpWithAnOption", "-h --json", "unknown option --json"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mosswick
