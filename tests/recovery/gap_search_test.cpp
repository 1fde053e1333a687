// The search API over a real image: the gap as the restore takes it, holes
// passed by, a bad area read around, a drive that goes away, a search on a
// thread of its own next to the dialog's use of the drive, and the restore
// of what it found, checked again and asked about.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "disk/scan.h"
#include "platform/linux_devices.h"
#include "recovery/action_edge.h"
#include "recovery/gap_search.h"
#include "recovery/recovery_texts.h"
#include "recovery/restore.h"
#include "tests/recovery/image_tools.h"
#include "tests/support/command_runner.h"
#include "tests/support/disk_test_util.h"
#include "tests/support/fault_injecting_devices.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace mosswick::testing {
namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t kFat32At = 64 * MiB;
constexpr std::uint64_t kNtfsAt = 160 * MiB;
constexpr std::uint64_t kDisk = 256 * MiB;
constexpr std::uint64_t kGapStart = 17 * MiB;  // behind p1: 16 MiB at 1 MiB

// p1 and, in the trailing gap, a FAT32 and an NTFS volume; the rest holes.
class GapSearch : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing =
            MissingTools({"sfdisk", "mkfs.fat", "mkfs.ntfs", "dd", "truncate"});
        if (!missing.empty()) GTEST_SKIP() << "needs these tools: " << missing;
        const CommandResult r =
            RunShell("set -e; truncate -s " + std::to_string(kDisk) +
                         " disk.img; "
                         "printf 'label: dos\\nstart=2048, size=32768, type=7\\n' | sfdisk -q "
                         "disk.img >/dev/null; "
                         "truncate -s 40M fat; mkfs.fat -F 32 -s 1 -n FOUND fat >/dev/null; "
                         "dd if=fat of=disk.img bs=1M seek=64 conv=notrunc,sparse status=none; "
                         "truncate -s 16M ntfs; mkfs.ntfs -q -f -F -L Found ntfs >/dev/null 2>&1; "
                         "dd if=ntfs of=disk.img bs=1M seek=160 conv=notrunc,sparse status=none; "
                         "cp --sparse=always disk.img before.img",
                     dir_.Path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        image_ = dir_.File("disk.img");
        inner_ = std::make_unique<LinuxDevices>(std::vector<std::string>{image_});
        ops_ = std::make_unique<FaultInjectingDevices>(*inner_);
        Select(1);  // p1, the trailing gap
        user_.hooks.reread = [this] { ++rescans_; };
    }

    void Select(int index) {
        const ScanResult scan = ScanDrive(*ops_, image_);
        ASSERT_TRUE(scan.result.Done()) << scan.result.reason;
        regions_ = scan.regions;
        selected_ = index;
    }

    DriveRef Target() { return {*ops_, image_}; }

    GapSearchPlan Prepare() {
        ActionResult result;
        const std::optional<GapSearchPlan> plan =
            PrepareGapSearch(Target(), regions_, selected_, result);
        EXPECT_TRUE(plan.has_value()) << result.reason;
        return plan.value_or(GapSearchPlan{});
    }

    ActionResult RestoreCandidate(const finder::Candidate& candidate) {
        return OnRestoreCandidate(Target(), regions_, selected_, candidate, user_);
    }

    static std::vector<std::uint64_t> Starts(const std::vector<finder::Candidate>& candidates) {
        std::vector<std::uint64_t> starts;
        for (const auto& c : candidates) starts.push_back(c.start);
        return starts;
    }

    std::set<std::uint64_t> Changed() const {
        return DifferingSectors(dir_.File("before.img"), image_);
    }

    TempDir dir_;
    std::string image_;
    std::unique_ptr<LinuxDevices> inner_;
    std::unique_ptr<FaultInjectingDevices> ops_;
    RegionList regions_;
    int selected_ = -1;
    RecordingSink sink_;
    UserSide user_{sink_, sink_, {}};
    int rescans_ = 0;
};

TEST_F(GapSearch, EveryVolumeOfTheGapIsListedAndTheHolesAreNotRead) {
    const GapSearchPlan plan = Prepare();
    EXPECT_EQ(plan.gap.start, kGapStart);
    EXPECT_EQ(plan.gap.end, kDisk);
    EXPECT_EQ(plan.region, 1);

    ops_->ResetCounts();
    const GapSearchOutcome outcome = SearchPreparedGap(*ops_, plan);
    ASSERT_TRUE(outcome.result.Done()) << outcome.result.reason;
    EXPECT_EQ(Starts(outcome.candidates), (std::vector<std::uint64_t>{kFat32At, kNtfsAt}));
    // As a restore would write it: a primary in the lowest free slot.
    EXPECT_EQ(outcome.candidates[0].restoredType, 0x0C);
    EXPECT_EQ(outcome.candidates[0].collidesWith, std::nullopt);
    EXPECT_TRUE(outcome.candidates[0].fits);
    EXPECT_EQ(outcome.candidates[0].label, "FOUND");
    EXPECT_EQ(outcome.candidates[1].length, 16 * MiB);
    EXPECT_EQ(outcome.bytesDone, kDisk - kGapStart);
    // 239 MiB of gap read in 4 MiB pieces would take 60 reads; the holes
    // are passed by, and the volumes' structures read where they are.
    EXPECT_LT(ops_->Calls(FaultCall::Read), 40);
    EXPECT_TRUE(sink_.shown.empty());
    EXPECT_TRUE(Changed().empty());
}

TEST_F(GapSearch, ABadAreaIsReportedWithItsOffsetAndTheSearchGoesOn) {
    const GapSearchPlan plan = Prepare();
    const std::uint64_t fat = kFat32At + 32 * 512;  // the first FAT: data, not a hole
    ops_->FailReadsIn(fat, fat + 4096, EIO);
    std::vector<finder::ReadFailure> reported;
    GapSearchOptions options;
    options.onReadFailure = [&](const finder::ReadFailure& failure) {
        reported.push_back(failure);
    };

    const GapSearchOutcome outcome = SearchPreparedGap(*ops_, plan, options);

    ASSERT_TRUE(outcome.result.Done()) << outcome.result.reason;
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].offset, fat);
    EXPECT_EQ(reported[0].length, 4096u);
    EXPECT_EQ(reported[0].error, EIO);
    EXPECT_EQ(outcome.readFailures.size(), 1u);
    EXPECT_EQ(Starts(outcome.candidates), (std::vector<std::uint64_t>{kFat32At, kNtfsAt}));
}

TEST_F(GapSearch, ADriveThatGoesAwayEndsTheSearchWithWhatWasFound) {
    const GapSearchPlan plan = Prepare();
    ops_->FailReadsIn(kNtfsAt - MiB, kDisk, ENODEV);

    const GapSearchOutcome outcome = SearchPreparedGap(*ops_, plan);

    EXPECT_EQ(outcome.result.outcome, Outcome::Failed);
    EXPECT_EQ(outcome.result.reason, texts::kSearchDriveLost);
    EXPECT_EQ(outcome.result.systemError, std::uint32_t(ENODEV));
    ASSERT_TRUE(outcome.driveLost.has_value());
    EXPECT_EQ(Starts(outcome.candidates), (std::vector<std::uint64_t>{kFat32At}));
    Tell(sink_, outcome.result);
    EXPECT_EQ(sink_.Texts(),
              (std::vector<std::string>{std::strerror(ENODEV), texts::kSearchDriveLost}));
    EXPECT_EQ(sink_.shown[0].icon, MessageIcon::Stop);
}

// As the windows run it: the search on a thread of its own with a drive of
// its own, the windows' thread using the same devices meanwhile, and a
// cancel that stops the search within one read.
TEST_F(GapSearch, RunsOffTheDialogsThreadAndStopsOnCancel) {
    const GapSearchPlan plan = Prepare();
    LinuxDevices& devices = *inner_;
    std::atomic<bool> cancel{false};
    std::atomic<std::uint64_t> doneAtCancel{0};
    std::atomic<bool> onOtherThread{true};
    const auto dialogThread = std::this_thread::get_id();
    GapSearchOptions options;
    options.cancel = &cancel;
    options.onProgress = [&](std::uint64_t done, std::uint64_t) {
        if (std::this_thread::get_id() == dialogThread) onOtherThread = false;
        if (done > kFat32At - kGapStart && !cancel) {  // the FAT32 volume read
            doneAtCancel = done;
            cancel = true;
        }
    };
    GapSearchOutcome outcome;
    std::thread search([&] { outcome = SearchPreparedGap(devices, plan, options); });
    for (int i = 0; i < 20; ++i) {  // the windows re-read the drive meanwhile
        const ScanResult scan = ScanDrive(devices, image_);
        EXPECT_TRUE(scan.result.Done()) << scan.result.reason;
    }
    search.join();

    EXPECT_TRUE(onOtherThread);
    EXPECT_EQ(outcome.result.outcome, Outcome::Cancelled);
    EXPECT_LE(outcome.bytesDone, doneAtCancel + finder::kDefaultChunkBytes);
    EXPECT_EQ(Starts(outcome.candidates), (std::vector<std::uint64_t>{kFat32At}));
}

// A volume found through its backup: asked about first, a Cancel writes
// nothing; then the backup goes over the zeroed first sector and the table
// gets the entry; a candidate no longer where the search saw it, or whose
// first sector is not empty, is refused.
TEST_F(GapSearch, RestoringACandidateChecksItAgainAndAsksBeforeCopyingABackup) {
    RunShell("dd if=/dev/zero of=disk.img bs=512 seek=" + std::to_string(kFat32At / 512) +
                 " count=1 conv=notrunc status=none && cp --sparse=always disk.img before.img",
             dir_.Path());
    const GapSearchPlan plan = Prepare();
    const GapSearchOutcome outcome = SearchPreparedGap(*ops_, plan);
    ASSERT_EQ(Starts(outcome.candidates), (std::vector<std::uint64_t>{kFat32At, kNtfsAt}));
    const finder::Candidate fat = outcome.candidates[0];
    const finder::Candidate ntfs = outcome.candidates[1];
    ASSERT_EQ(fat.foundBy, finder::FoundBy::Backup);

    sink_.answers = {MessageAnswer::Cancel};
    EXPECT_EQ(RestoreCandidate(fat).outcome, Outcome::Cancelled);
    ASSERT_EQ(sink_.shown.size(), 1u);
    EXPECT_EQ(sink_.shown[0].buttons, MessageButtons::OkCancel);
    EXPECT_NE(sink_.shown[0].text.find("6セクタ目"), std::string::npos) << sink_.shown[0].text;
    EXPECT_TRUE(Changed().empty());

    // The NTFS volume's first sector is zeroed after the search saw it.
    RunShell("dd if=/dev/zero of=disk.img bs=512 seek=" + std::to_string(kNtfsAt / 512) +
                 " count=1 conv=notrunc status=none && cp --sparse=always disk.img before.img",
             dir_.Path());
    sink_.shown.clear();
    EXPECT_EQ(RestoreCandidate(ntfs).outcome, Outcome::Refused);
    EXPECT_EQ(sink_.Texts(), std::vector<std::string>{texts::kNoVolumeAt});
    EXPECT_TRUE(Changed().empty());

    sink_.shown.clear();
    EXPECT_TRUE(RestoreCandidate(fat).Done());
    EXPECT_EQ(sink_.Texts().back(), kRestoredText);
    EXPECT_EQ(rescans_, 1);
    EXPECT_EQ(ReadRange(image_, kFat32At, 512), ReadRange(image_, kFat32At + 6 * 512, 512));
    DRIVE_LAYOUT_INFORMATION layout{};
    ASSERT_TRUE(ReadLayout(image_, layout));
    EXPECT_EQ(layout.PartitionEntry[1].StartingOffset, std::int64_t(kFat32At));
    EXPECT_EQ(layout.PartitionEntry[1].PartitionType, 0x0C);
}

TEST_F(GapSearch, ABackupIsNeverCopiedOverAFirstSectorThatHoldsAnything) {
    RunShell("printf 'not a boot sector' | dd of=disk.img bs=1 seek=" + std::to_string(kFat32At) +
                 " conv=notrunc status=none && cp --sparse=always disk.img before.img",
             dir_.Path());
    const GapSearchPlan plan = Prepare();
    const CandidateLookup found = LookUpCandidate(*ops_, plan, kFat32At);
    ASSERT_TRUE(found.result.Done()) << found.result.reason;
    EXPECT_EQ(found.candidate->foundBy, finder::FoundBy::Backup);

    EXPECT_EQ(RestoreCandidate(*found.candidate).outcome, Outcome::Refused);
    EXPECT_EQ(sink_.Texts(), std::vector<std::string>{texts::kFirstSectorNotEmpty});
    EXPECT_TRUE(Changed().empty());

    const CandidateLookup nothing = LookUpCandidate(*ops_, plan, kFat32At + 4096);
    EXPECT_EQ(nothing.result.reason, texts::kNoVolumeAt);
    const CandidateLookup outside = LookUpCandidate(*ops_, plan, MiB);  // inside p1
    EXPECT_EQ(outside.result.reason, texts::kNoVolumeAt);
}

}  // namespace
}  // namespace mosswick::testing
