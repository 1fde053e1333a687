#include "recovery/gap_search.h"

#include <cstdio>

#include "finder/backup_lookup.h"
#include "finder/place_verifier.h"
#include "finder/prober.h"
#include "recovery/drive_reader.h"
#include "recovery/recovery_texts.h"
#include "recovery/restore_steps.h"

namespace mosswick {
namespace {

// The drive handle of one search or look-up, opened on its own thread and
// closed on every way out.
class OwnDrive {
public:
    OwnDrive(DeviceOps& ops, const GapSearchPlan& plan)
        : handle_(ops, ops.OpenPhysicalDrive(plan.devicePath)),
          reader_(ops, handle_.Get(), plan.driveBytes) {}

    bool Valid() const { return handle_.Valid(); }
    finder::SectorReader& Reader() { return reader_; }

private:
    ScopedHandle handle_;
    DriveSectorReader reader_;
};

ActionResult CannotOpen(DeviceOps& ops, const GapSearchPlan& plan) {
    return ActionResult::Failure(texts::kRestoreCannotOpen + plan.devicePath, ops.GetLastError(),
                                 FailedRequest::OpenDrive);
}

ActionResult DriveLost(const finder::ReadFailure& lost) {
    return ActionResult::Failure(texts::kSearchDriveLost, static_cast<std::uint32_t>(lost.error));
}

void FitToPlan(finder::Candidate& candidate, const GapSearchPlan& plan,
               finder::SectorReader& reader) {
    FitToGap(candidate, plan.gap, plan.layoutGrid, plan.sectorSize,
             StartsInOnDrive(reader, plan.sectorSize));
}

// The candidate checked again at its place on the drive as it is now: by
// its boot sector, or by the backup it was found through.
std::optional<finder::Candidate> Recheck(finder::SectorReader& reader, const OpenGap& opened,
                                         const finder::Candidate& candidate) {
    std::optional<finder::Candidate> fresh;
    if (candidate.foundBy == finder::FoundBy::BootSector)
        fresh =
            finder::VerifyPlace(reader, opened.gap, candidate.start, opened.sizes.bytesPerSector)
                .volume;
    else
        fresh = finder::BackupAt(reader, opened.gap, candidate.start, candidate.foundAt,
                                 opened.sizes.bytesPerSector);
    if (fresh && fresh->fileSystem != candidate.fileSystem) fresh.reset();
    return fresh;
}

// The question before a volume found through its backup is restored; it
// says what will be written, or that the file system needs a repair.
Message BackupQuestion(const finder::Candidate& volume) {
    char text[1024];
    const auto distance = static_cast<unsigned long long>(volume.foundAt - volume.start);
    if (volume.firstSectorCopy) {
        std::snprintf(
            text, sizeof text,
            "このボリュームは先頭のブートセクタが失われていて、バックアップのブートセクタ"
            "(ボリュームの先頭から%lluセクタ目)から見つかりました。パーティションを復元する前に、"
            "このバックアップを空になっているボリュームの先頭セクタに書き戻します。"
            "ボリュームのうち書き込むのはこの1セクタだけです。続行しますか?",
            distance / std::max<std::uint32_t>(volume.bytesPerSector, 1));
    } else {
        std::snprintf(
            text, sizeof text,
            "このボリュームは先頭のスーパーブロックが壊れていて、バックアップのスーパーブロック"
            "(ボリュームの先頭から%lluバイト目)から見つかりました。パーティションだけを復元し、"
            "ボリュームには何も書き込みません。復元したあとで、e2fsck でバックアップの"
            "スーパーブロックから修復してください。続行しますか?",
            distance);
    }
    Message question;
    question.text = text;
    question.icon = MessageIcon::Exclamation;
    question.buttons = MessageButtons::OkCancel;
    return question;
}

}  // namespace

std::optional<GapSearchPlan> PrepareGapSearch(DialogState& dlg, ActionResult& result) {
    OpenGap opened(dlg.ops);
    result = OpenSelectedGap(dlg, opened);
    if (!result.Done()) return std::nullopt;
    GapSearchPlan plan;
    plan.devicePath = *dlg.DevicePathAt(dlg.m_nDriveSelection);
    plan.region = dlg.m_map.m_nSelectedIndex;
    plan.gap = opened.gap;
    plan.driveBytes = opened.sizes.deviceBytes;
    plan.sectorSize = opened.sizes.bytesPerSector;
    plan.slot = opened.SlotFor(opened.gap.start);
    plan.logicalArea = opened.LogicalArea();
    plan.layoutGrid = opened.layoutGrid;
    return plan;
}

GapSearchOutcome SearchPreparedGap(DeviceOps& ops, const GapSearchPlan& plan,
                                   const GapSearchOptions& options) {
    GapSearchOutcome out;
    OwnDrive drive(ops, plan);
    if (!drive.Valid()) {
        out.result = CannotOpen(ops, plan);
        return out;
    }
    finder::SearchOptions search;
    search.sectorSize = plan.sectorSize;
    search.onProgress = options.onProgress;
    search.onReadFailure = options.onReadFailure;
    search.cancel = options.cancel;
    finder::SearchResult found = finder::SearchGap(drive.Reader(), plan.gap, search);

    out.candidates = std::move(found.candidates);
    out.readFailures = std::move(found.readFailures);
    out.bytesDone = found.bytesDone;
    switch (found.end) {
        case finder::SearchEnd::Finished: out.result = ActionResult::Success(); break;
        case finder::SearchEnd::Cancelled: out.result = ActionResult::Cancellation(); break;
        case finder::SearchEnd::DriveLost:
            out.driveLost = found.driveLost;
            out.result = DriveLost(found.driveLost);
            return out;  // nothing more can be read
    }
    for (finder::Candidate& candidate : out.candidates) FitToPlan(candidate, plan, drive.Reader());
    return out;
}

CandidateLookup LookUpCandidate(DeviceOps& ops, const GapSearchPlan& plan, std::uint64_t offset,
                                const GapSearchOptions& options) {
    CandidateLookup out;
    if (!plan.gap.Contains(offset) || (offset - plan.gap.start) % finder::kScanSector != 0) {
        out.result = ActionResult::Failure(texts::kNoVolumeAt);
        return out;
    }
    OwnDrive drive(ops, plan);
    if (!drive.Valid()) {
        out.result = CannotOpen(ops, plan);
        return out;
    }
    out.candidate = finder::VerifyPlace(drive.Reader(), plan.gap, offset, plan.sectorSize).volume;
    if (!out.candidate) {
        finder::BackupLookupOptions lookup;
        lookup.sectorSize = plan.sectorSize;
        lookup.onProgress = options.onProgress;
        lookup.cancel = options.cancel;
        finder::BackupLookup found = finder::FindByBackup(drive.Reader(), plan.gap, offset, lookup);
        if (found.cancelled) {
            out.result = ActionResult::Cancellation();
            return out;
        }
        if (found.driveLost) {
            out.result = DriveLost(*found.driveLost);
            return out;
        }
        out.candidate = std::move(found.volume);
    }
    if (!out.candidate) {
        out.result = ActionResult::Failure(texts::kNoVolumeAt);
        return out;
    }
    FitToPlan(*out.candidate, plan, drive.Reader());
    out.result = ActionResult::Success();
    return out;
}

void ShowSearchFailure(DeviceOps& ops, MessageSink& messages, const ActionResult& result) {
    if (result.outcome != Outcome::Failed && result.outcome != Outcome::Refused) return;
    if (result.systemError != 0) ShowSystemError(ops, messages, result.systemError);
    messages.Exclamation(result.reason);
}

ActionResult RestoreCandidate(DialogState& dlg, const DialogHooks& hooks,
                              const finder::Candidate& candidate) {
    OpenGap opened(dlg.ops);
    if (ActionResult opening = OpenSelectedGap(dlg, opened, "restore"); !opening.Done())
        return opening;
    DriveSectorReader reader(dlg.ops, opened.drive.Get(), opened.sizes.deviceBytes);

    std::optional<finder::Candidate> volume = Recheck(reader, opened, candidate);
    if (!volume) {
        dlg.messages.Exclamation(texts::kNoVolumeAt);
        return ActionResult::Refusal(texts::kNoVolumeAt);
    }
    FitToGap(*volume, opened.gap, opened.layoutGrid, opened.sizes.bytesPerSector,
             StartsInOnDrive(reader, opened.sizes.bytesPerSector));
    if (volume->firstSectorCopy)
        if (ActionResult empty = CheckFirstSectorEmpty(dlg, opened, *volume); !empty.Done())
            return empty;
    if (ActionResult placing = PlaceVolume(dlg, opened, *volume); !placing.Done()) return placing;
    if (volume->foundBy == finder::FoundBy::Backup &&
        dlg.messages.Show(BackupQuestion(*volume)) != MessageAnswer::Ok)
        return ActionResult::Cancellation();
    return WriteRestore(dlg, hooks, opened, *volume);
}

}  // namespace mosswick
