// Every failure of the restore and the erase, made on demand over a real
// image: the messages come in order with their icons, and the image keeps
// every byte, except where the first sector was already zeroed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "disk/scan.h"
#include "platform/linux_devices.h"
#include "recovery/action_drive.h"
#include "recovery/action_edge.h"
#include "recovery/erase.h"
#include "recovery/recovery_texts.h"
#include "recovery/restore.h"
#include "tests/recovery/image_tools.h"
#include "tests/support/disk_test_util.h"
#include "tests/support/fault_injecting_devices.h"
#include "tests/support/recording_sink.h"

namespace mosswick::testing {
namespace {

constexpr std::uint64_t kVolumeSector = 20480;    // 1 MiB into the gap behind p1
constexpr std::uint64_t kGapStart = 18432 * 512;  // behind p1: 8 MiB at 1 MiB
const std::string kCannotErase = "パーティションを消去できませんでした";
const std::string kQuestion = "復元に失敗したパーティションをいったん消去します。続行しますか?";

using Icon = MessageIcon;
struct Expected {
    std::string text;  // "<system>": the system's text for the injected code
    Icon icon;
};
const std::string kSystem = "<system>";

struct FaultCase {
    const char* name;
    FaultCall call;
    int occurrence;
    std::vector<Expected> messages;
    bool firstSectorZeroed;  // erase only
    bool rescanned;
    // Only calls at this byte offset of the drive count (reads, writes).
    std::optional<std::uint64_t> at = std::nullopt;
};

// p1 (8 MiB, type 7) and a FAT32 volume 1 MiB behind it, once with its
// entry (for the erase) and once deleted (for the restore).
class Images {
public:
    static Images& Get() {
        static Images images;
        return images;
    }
    std::string missing;
    TempDir dir;
    bool ok = false;

private:
    Images() {
        missing = MissingTools({"sfdisk", "mkfs.fat", "dd", "truncate"});
        if (!missing.empty()) return;
        const CommandResult r = RunShell(
            "set -e; truncate -s 128M present.img; "
            "printf 'label: dos\\n,8M,7\\nstart=20480,size=40M,type=c\\n' | sfdisk -q present.img "
            ">/dev/null; "
            "truncate -s 40M vol; mkfs.fat -F 32 -s 1 -h 20480 vol >/dev/null; "
            "dd if=vol of=present.img bs=1M oflag=seek_bytes seek=$((20480*512)) "
            "conv=notrunc,sparse status=none; "
            "cp --sparse=always present.img deleted.img; sfdisk -q --delete deleted.img 2",
            dir.Path());
        ok = r.exitCode == 0;
        if (!ok) missing = "image setup failed: " + r.err;
    }
};

class FaultRun {
public:
    FaultRun(const std::string& source, const std::string& name)
        : image(Images::Get().dir.File(name)) {
        RunShell("cp --sparse=always " + source + " " + name + " && cp --sparse=always " + source +
                     " " + name + ".orig",
                 Images::Get().dir.Path());
        inner = std::make_unique<LinuxDevices>(std::vector<std::string>{image});
        ops = std::make_unique<FaultInjectingDevices>(*inner);
        user.hooks.reread = [this] { ++rescans; };
    }
    ~FaultRun() { RunShell("rm -f " + image + " " + image + ".orig", Images::Get().dir.Path()); }

    void ScanAndSelect(int index) {
        const ScanResult scan = ScanDrive(*ops, image);
        ASSERT_TRUE(scan.result.Done()) << scan.result.reason;
        regions = scan.regions;
        selected = index;
        sink.shown.clear();
        ops->ResetCounts();
    }

    ActionResult Restore() { return OnRestore({*ops, image}, regions, selected, user); }
    ActionResult Erase() { return OnErase({*ops, image}, regions, selected, user); }

    void ExpectMessages(const std::vector<Expected>& expected, std::uint32_t code) {
        std::string got;
        for (const Message& m : sink.shown) got += m.text + "\n";
        ASSERT_EQ(sink.shown.size(), expected.size()) << got;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::string text = expected[i].text == kSystem
                                         ? std::string(std::strerror(int(code)))
                                         : expected[i].text;
            EXPECT_EQ(sink.shown[i].text, text) << "message " << i << " of\n" << got;
            EXPECT_EQ(sink.shown[i].icon, expected[i].icon) << "message " << i << " of\n" << got;
        }
    }

    std::set<std::uint64_t> ChangedSectors() const {
        return DifferingSectors(image + ".orig", image);
    }

    std::string image;
    std::unique_ptr<LinuxDevices> inner;
    std::unique_ptr<FaultInjectingDevices> ops;
    RecordingSink sink;
    RegionList regions;
    int selected = -1;
    UserSide user{sink, sink, {}};
    int rescans = 0;
};

class FaultFixture : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        if (!Images::Get().missing.empty()) GTEST_SKIP() << Images::Get().missing;
    }
};

// --- Restore ---------------------------------------------------------------

const FaultCase kRestoreFaults[] = {
    {"OpenDrive",
     FaultCall::OpenDrive,
     1,
     {{"Unable to open<image>", Icon::Exclamation}},
     false,
     false},
    {"Geometry", FaultCall::Geometry, 1, {{"メディア未挿入!!", Icon::Exclamation}}, false, false},
    {"LayoutRead",
     FaultCall::LayoutRead,
     1,
     {{kSystem, Icon::Stop}, {"Error in IOCTL_DISK_GET_DRIVE_LAYOUT", Icon::Exclamation}},
     false,
     false},
    {"LayoutWrite",
     FaultCall::LayoutWrite,
     1,
     {{kSystem, Icon::Stop},
      {"Error in IOCTL_DISK_SET_DRIVE_LAYOUT", Icon::Exclamation},
      {texts::kTableNotWritten, Icon::Exclamation}},
     false,
     false},
    {"DriveLock",
     FaultCall::DriveLock,
     1,
     {{kSystem, Icon::Stop}, {texts::kLockFailed, Icon::Exclamation}},
     false,
     false},
};

class RestoreFaults : public FaultFixture {};

TEST_P(RestoreFaults, ShowTheirMessagesAndChangeNothing) {
    const FaultCase& c = GetParam();
    FaultRun run("deleted.img", std::string("restore-") + c.name + ".img");
    run.ScanAndSelect(1);  // p1, the trailing gap
    run.ops->FailAt(c.call, EACCES, c.occurrence, c.at);

    const ActionResult result = run.Restore();
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.systemError, std::uint32_t(EACCES));

    EXPECT_TRUE(run.ops->Fired()) << "the " << FaultCallName(c.call) << " call never came";
    std::vector<Expected> expected = c.messages;
    for (auto& e : expected)
        if (e.text == "Unable to open<image>") e.text = "Unable to open" + run.image;
    run.ExpectMessages(expected, EACCES);
    EXPECT_EQ(run.rescans, 0);
    EXPECT_EQ(run.ops->OpenHandles(), 0) << "a handle was left open";
    EXPECT_TRUE(run.ChangedSectors().empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, RestoreFaults, ::testing::ValuesIn(kRestoreFaults),
                         [](const auto& row) { return std::string(row.param.name); });

// A window of the restore that cannot be read is read around and passed
// by: the volume 1 MiB on is restored. Only when no window gives a volume
// are the unreadable sectors reported, after "ReadFile Failed!!", with
// nothing written.
TEST_F(FaultFixture, UnreadableWindowsArePassedByAndReportedOnlyWhenNothingIsFound) {
    struct Case {
        const char* name;
        std::uint64_t badStart, badEnd;  // bytes that fail to read
        bool restored;
        const char* detail;  // after the system's text, when not restored
    };
    const Case cases[] = {
        {"the gap's first sector", kGapStart, kGapStart + 512, true, nullptr},
        {"the windows at the gap's start and one track on", kGapStart, kGapStart + 63 * 512 + 5120,
         true, nullptr},
        // The first window's last sector, the second whole and the
        // volume's own first sector: nothing to restore from.
        {"a sector of each window", kGapStart + 9 * 512, kVolumeSector * 512 + 512, false,
         "sectors 18441, 18495-18504, 20480 (512 bytes each) cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultRun run("deleted.img", "restore-unreadable-window.img");
        run.ScanAndSelect(1);
        run.ops->FailReadsIn(c.badStart, c.badEnd, EACCES);

        const ActionResult result = run.Restore();

        EXPECT_EQ(run.ops->OpenHandles(), 0) << "a handle was left open";
        if (c.restored) {
            EXPECT_TRUE(result.Done()) << result.reason;
            EXPECT_EQ(run.sink.Texts(), std::vector<std::string>{kRestoredText});
            const auto parts = SfdiskRead(run.image);
            ASSERT_EQ(parts.size(), 2u) << DumpText(parts);
            EXPECT_EQ(parts[1].start, kVolumeSector);
            continue;
        }
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_TRUE(result.Is(ReasonCode::ReadFailed));
        EXPECT_EQ(result.systemError, std::uint32_t(EACCES));
        const std::string system = std::string(std::strerror(EACCES)) + ": " + c.detail;
        EXPECT_EQ(run.sink.Texts(), (std::vector<std::string>{"ReadFile Failed!!", system}));
        EXPECT_EQ(run.rescans, 0);
        EXPECT_TRUE(run.ChangedSectors().empty());
    }
}

// A read that comes back short at the end of a drive must not let the rest
// of the buffer pass for a boot sector.
TEST_F(FaultFixture, ShortReadNeverTakesStaleBytesForABootSector) {
    FaultRun run("deleted.img", "restore-short-read.img");
    run.ScanAndSelect(1);
    run.ops->FailAt(FaultCall::ShortRead, 0, 1, kGapStart);  // the first window: 512 bytes and junk
    run.Restore();
    ASSERT_TRUE(run.ops->Fired());
    ASSERT_EQ(run.sink.Texts(), std::vector<std::string>{kRestoredText});
    const auto parts = SfdiskRead(run.image);
    ASSERT_EQ(parts.size(), 2u) << DumpText(parts);
    EXPECT_EQ(parts[1].start, kVolumeSector);
    EXPECT_EQ(parts[1].type, 0x0Cu) << "the junk NTFS sector was taken";
}

// --- Erase -----------------------------------------------------------------

const FaultCase kEraseFaults[] = {
    {"OpenDrive",
     FaultCall::OpenDrive,
     1,
     {{kQuestion, Icon::Exclamation}, {"Unable to open <image>", Icon::Exclamation}},
     false,
     false},
    {"Geometry",
     FaultCall::Geometry,
     1,
     {{kQuestion, Icon::Exclamation}, {"メディア未挿入!!", Icon::Exclamation}},
     false,
     false},
    {"OpenVolume",
     FaultCall::OpenVolume,
     1,
     {{kQuestion, Icon::Exclamation},
      {kSystem, Icon::Stop},
      {"Error in CreateFile \\\\.\\D:", Icon::Exclamation},
      {kCannotErase, Icon::Exclamation}},
     false,
     true},
    {"Lock",
     FaultCall::Lock,
     1,
     {{kQuestion, Icon::Exclamation},
      {kSystem, Icon::Stop},
      {"FSCTL_LOCK_VOLUME failed!", Icon::Exclamation},
      {kCannotErase, Icon::Exclamation}},
     false,
     true},
    // The lock is taken once to see that nobody uses the volume, dropped
    // while the layout write is checked, and taken again for the wipe.
    {"LockForTheWipe",
     FaultCall::Lock,
     2,
     {{kQuestion, Icon::Exclamation},
      {kSystem, Icon::Stop},
      {"FSCTL_LOCK_VOLUME failed!", Icon::Exclamation},
      {kCannotErase, Icon::Exclamation}},
     false,
     true},
    {"LayoutCheck",
     FaultCall::LayoutCheck,
     1,
     {{kQuestion, Icon::Exclamation},
      {kSystem, Icon::Stop},
      {"Error in IOCTL_DISK_SET_DRIVE_LAYOUT", Icon::Exclamation},
      {kCannotErase, Icon::Exclamation}},
     false,
     true},
    // The first sector is read through the drive before anything is written.
    {"ReadOfTheFirstSector",
     FaultCall::Read,
     1,
     {{kQuestion, Icon::Exclamation},
      {kSystem, Icon::Stop},
      {"ReadFile Failed!!", Icon::Exclamation},
      {kCannotErase, Icon::Exclamation}},
     false,
     true,
     kVolumeSector * 512},
    {"Write",
     FaultCall::Write,
     1,
     {{kQuestion, Icon::Exclamation},
      {kSystem, Icon::Stop},
      {"Fat32WriteBootSector#WriteFile1 Failed", Icon::Exclamation},
      {"Fat32WriteBootSector() failed with status 1", Icon::Exclamation},
      {kCannotErase, Icon::Exclamation}},
     false,
     true},
    // The table is read once, before the volume is touched; a failure of
    // the table's write after the wipe puts the first sector back.
    {"LayoutRead",
     FaultCall::LayoutRead,
     1,
     {{kQuestion, Icon::Exclamation},
      {kSystem, Icon::Stop},
      {"Error in IOCTL_DISK_GET_DRIVE_LAYOUT", Icon::Exclamation},
      {kCannotErase, Icon::Exclamation}},
     false,
     true},
    {"LayoutWrite",
     FaultCall::LayoutWrite,
     1,
     {{kQuestion, Icon::Exclamation},
      {kSystem, Icon::Stop},
      {"Error in IOCTL_DISK_SET_DRIVE_LAYOUT", Icon::Exclamation},
      {texts::kEraseRolledBack, Icon::Exclamation},
      {kCannotErase, Icon::Exclamation}},
     false,
     true},
    {"DriveLock",
     FaultCall::DriveLock,
     1,
     {{kQuestion, Icon::Exclamation},
      {kSystem, Icon::Stop},
      {texts::kLockFailed, Icon::Exclamation},
      {kCannotErase, Icon::Exclamation}},
     false,
     true},
};

class EraseFaults : public FaultFixture {};

TEST_P(EraseFaults, ShowTheirMessagesAndChangeOnlyWhatTheyMay) {
    const FaultCase& c = GetParam();
    FaultRun run("present.img", std::string("erase-") + c.name + ".img");
    run.ScanAndSelect(1);  // p1, the FAT32 partition D:, the trailing gap
    ASSERT_EQ(run.regions[1].Label(), "D: FAT32");
    run.ops->FailAt(c.call, ENOSPC, c.occurrence, c.at);

    const ActionResult result = run.Erase();
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.systemError, std::uint32_t(ENOSPC));

    EXPECT_TRUE(run.ops->Fired()) << "the " << FaultCallName(c.call) << " call never came";
    std::vector<Expected> expected = c.messages;
    for (auto& e : expected)
        if (e.text == "Unable to open <image>") e.text = "Unable to open " + run.image;
    run.ExpectMessages(expected, ENOSPC);
    EXPECT_EQ(run.rescans, c.rescanned ? 1 : 0);
    const auto changed = run.ChangedSectors();
    if (c.firstSectorZeroed) {
        EXPECT_EQ(changed, std::set<std::uint64_t>{kVolumeSector});
        EXPECT_EQ(ReadRange(run.image, kVolumeSector * 512, 512),
                  std::vector<std::uint8_t>(512, 0));
    } else {
        EXPECT_TRUE(changed.empty()) << changed.size() << " sectors changed";
    }
    EXPECT_EQ(run.ops->OpenHandles(), 0) << "a drive or volume was left open";
}

INSTANTIATE_TEST_SUITE_P(Calls, EraseFaults, ::testing::ValuesIn(kEraseFaults),
                         [](const auto& row) { return std::string(row.param.name); });

// A write that says it succeeded but moved fewer than 512 bytes is a failure.
TEST_F(FaultFixture, ShortWriteOfTheFirstSectorFails) {
    FaultRun run("present.img", "erase-short-write.img");
    run.ScanAndSelect(1);
    run.ops->FailAt(FaultCall::ShortWrite, 0, 1);
    run.Erase();
    const auto texts = run.sink.Texts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(run.sink.shown[1].icon, Icon::Stop);
    EXPECT_NE(texts[1], "Success");
    EXPECT_EQ(texts[2], "Fat32WriteBootSector#WriteFile1 Failed");
    EXPECT_EQ(texts[3], "Fat32WriteBootSector() failed with status 1");
    EXPECT_EQ(texts[4], kCannotErase);
    // Part of the first sector may be written; nothing else is.
    const auto changed = run.ChangedSectors();
    EXPECT_LE(changed.size(), 1u);
    if (!changed.empty()) {
        EXPECT_EQ(*changed.begin(), kVolumeSector);
    }
    EXPECT_EQ(SfdiskRead(run.image).size(), 2u);
}

// The table is written but the kernel keeps the old partitions: the erase
// is on the disk in full (the first sector zeroed, the partition gone from
// the table), and that is what is said, with what to do.
TEST_F(FaultFixture, AKernelThatKeepsTheOldTableLeavesTheEraseWritten) {
    FaultRun run("present.img", "erase-kernel.img");
    run.ScanAndSelect(1);
    run.ops->FailAt(FaultCall::TellKernel, EBUSY, 1);
    const ActionResult result = run.Erase();
    ASSERT_TRUE(run.ops->Fired());
    EXPECT_EQ(result.code, ReasonCode::KernelNotTold);
    EXPECT_EQ(result.disk, DiskState::Written);
    run.ExpectMessages({{kQuestion, Icon::Exclamation},
                        {kSystem, Icon::Stop},
                        {texts::kTableWrittenKernelOld, Icon::Exclamation},
                        {kCannotErase, Icon::Exclamation}},
                       EBUSY);
    EXPECT_EQ(run.ChangedSectors(), (std::set<std::uint64_t>{0, kVolumeSector}));
    EXPECT_EQ(SfdiskRead(run.image).size(), 1u);
}

// --- The writer's lock and the table check ---------------------------------
//
// A read-only drive, another writer holding the lock, and a table that
// changed since it was read are refusals with one message each of their
// own, and nothing is written.

struct WriterRefusal {
    const char* name;
    bool erase;
    FaultCall call;
    std::uint32_t code;
    const char* text;
};

class WriterRefusals : public ::testing::TestWithParam<WriterRefusal> {
protected:
    void SetUp() override {
        if (!Images::Get().missing.empty()) GTEST_SKIP() << Images::Get().missing;
    }
};

TEST_P(WriterRefusals, SayWhyAndWriteNothing) {
    const WriterRefusal& c = GetParam();
    FaultRun run(c.erase ? "present.img" : "deleted.img",
                 std::string("refusal-") + c.name + ".img");
    run.ScanAndSelect(1);
    run.ops->FailAt(c.call, static_cast<int>(c.code), 1);

    const ActionResult result = c.erase ? run.Erase() : run.Restore();
    ASSERT_TRUE(run.ops->Fired());
    EXPECT_EQ(result.outcome, Outcome::Refused);
    std::vector<Expected> expected{{c.text, Icon::Exclamation}};
    if (c.erase) {
        expected.insert(expected.begin(), {kQuestion, Icon::Exclamation});
        expected.push_back({kCannotErase, Icon::Exclamation});
    }
    run.ExpectMessages(expected, c.code);
    EXPECT_EQ(run.rescans, c.erase ? 1 : 0);
    EXPECT_TRUE(run.ChangedSectors().empty());
}

const WriterRefusal kWriterRefusals[] = {
    {"RestoreOnAReadOnlyDrive", false, FaultCall::DriveLock, EROFS, texts::kReadOnlyDrive},
    {"RestoreWhileAnotherWriterHoldsTheLock", false, FaultCall::DriveLock, EBUSY,
     texts::kDriveBusy},
    {"RestoreOfATableChangedSinceItWasRead", false, FaultCall::LayoutWrite, ESTALE,
     texts::kDriveChanged},
    {"EraseOnAReadOnlyDrive", true, FaultCall::DriveLock, EROFS, texts::kReadOnlyDrive},
    // Found by the check before the wipe: the volume is left as it was.
    {"EraseOfATableChangedSinceItWasRead", true, FaultCall::LayoutCheck, ESTALE,
     texts::kDriveChanged},
};

INSTANTIATE_TEST_SUITE_P(Checks, WriterRefusals, ::testing::ValuesIn(kWriterRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mosswick::testing
