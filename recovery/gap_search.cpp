/*
 * Runs the gap search in its three steps. PrepareGapSearch checks the chosen gap through
 * OpenSelectedGap and copies what later steps need (path, gap, sizes, slot kinds, grid) into a
 * plan. SearchPreparedGap and LookUpCandidate each open their own drive through OwnDrive, read the
 * gap through the finder, and fit every volume they return to the plan. RestoreCandidate opens the
 * gap again, checks the candidate anew at its place, fits it, checks the empty first sector when a
 * backup copy will be written, places it, asks about backup-found volumes, and only then writes. A
 * drive that cannot be opened or vanishes is reported with the system's text first.
 */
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

// The drive of one search or look-up, opened on its own thread and closed
// on every way out.
class OwnDrive {
public:
    // drive_ is declared before opened_, so it is already constructed when OpenDrive fills it. The
    // reader is built only when a drive came back, so Reader() may be called only after Opened()
    // did not fail.
    OwnDrive(Devices& devices, const GapSearchPlan& plan)
        : opened_(devices.OpenDrive(plan.devicePath, drive_)), size_(plan.driveBytes) {
        if (drive_) reader_.emplace(*drive_, size_);
    }

    const Status& Opened() const { return opened_; }
    finder::SectorReader& Reader() { return *reader_; }

private:
    // Destroyed after reader_, which is declared later and holds a reference to *drive_.
    std::unique_ptr<Drive> drive_;
    Status opened_;
    std::uint64_t size_;
    std::optional<DriveSectorReader> reader_;
};

// The report joins the restore's cannot-open text with the device path.
ActionResult CannotOpen(const Status& status, const GapSearchPlan& plan) {
    return ActionResult::FailureAfterSystemText(
        ReasonCode::CannotOpen, texts::kRestoreCannotOpen + plan.devicePath, status);
}

ActionResult DriveLost(const finder::ReadFailure& lost) {
    return ActionResult::FailureAfterSystemText(ReasonCode::SearchDriveLost,
                                                texts::kSearchDriveLost, Status::Error(lost.error));
}

// Gives the candidate the length and type a restore into this gap would give it, using the plan's
// gap, grid and sector size and reading through the same reader.
void FitToPlan(finder::Candidate& candidate, const GapSearchPlan& plan,
               finder::SectorReader& reader) {
    FitToGap(candidate, plan.gap, plan.layoutGrid, plan.sectorSize,
             StartsInOnDrive(reader, plan.sectorSize));
}

// The candidate checked again at its place on the drive as it is now: by
// its boot sector, or by the backup it was found through.
std::optional<finder::Candidate> Recheck(finder::SectorReader& reader, const OpenGap& opened,
                                         const finder::Candidate& candidate) {
    // A volume found by its boot sector is verified again there; one found through a backup is
    // looked up again at that same backup place.
    std::optional<finder::Candidate> fresh;
    if (candidate.foundBy == finder::FoundBy::BootSector)
        fresh = finder::VerifyPlace(reader, opened.gap, candidate.start,
                                    opened.drive.sizes.bytesPerSector)
                    .volume;
    else
        fresh = finder::BackupAt(reader, opened.gap, candidate.start, candidate.foundAt,
                                 opened.drive.sizes.bytesPerSector);
    // A volume that now reads as another file system counts as gone, so the restore refuses rather
    // than placing something other than what was chosen.
    if (fresh && fresh->fileSystem != candidate.fileSystem) fresh.reset();
    return fresh;
}

// The question before a volume found through its backup is restored; it
// says what will be written, or that the file system needs a repair.
Message BackupQuestion(const finder::Candidate& volume) {
    char text[1024];
    // Bytes from the volume's start to the backup it was found through.
    const auto distance = static_cast<unsigned long long>(volume.foundAt - volume.start);
    // A backup boot sector is shown in sectors, with the divisor kept at least 1. For example,
    // 3072 bytes with 512-byte sectors gives 6. Otherwise the text shows bytes.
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

std::optional<GapSearchPlan> PrepareGapSearch(const DriveRef& target, const RegionList& regions,
                                              int index, ActionResult& result) {
    OpenGap opened;
    result = OpenSelectedGap(target, regions, index, opened);
    // On failure `result` already holds OpenSelectedGap's reason.
    if (!result.Done()) return std::nullopt;
    GapSearchPlan plan;
    plan.devicePath = target.path;
    plan.region = index;
    plan.gap = opened.gap;
    plan.driveBytes = opened.drive.sizes.deviceBytes;
    plan.sectorSize = opened.drive.sizes.bytesPerSector;
    // The kind at the gap's start goes into `slot`, and the logical area is kept beside it, so
    // GapSearchPlan::SlotFor can choose again for each candidate's own start.
    plan.slot = opened.SlotFor(opened.gap.start);
    plan.logicalArea = opened.LogicalArea();
    plan.layoutGrid = opened.layoutGrid;
    return plan;
}

GapSearchOutcome SearchPreparedGap(Devices& devices, const GapSearchPlan& plan,
                                   const GapSearchOptions& options) {
    GapSearchOutcome out;
    // Opened here and closed when `drive` goes out of scope, on every return below.
    OwnDrive drive(devices, plan);
    if (drive.Opened().Failed()) {
        out.result = CannotOpen(drive.Opened(), plan);
        return out;
    }
    finder::SearchOptions search;
    search.sectorSize = plan.sectorSize;
    search.onProgress = options.onProgress;
    search.onReadFailure = options.onReadFailure;
    search.onFound = options.onFound;
    search.cancel = options.cancel;
    finder::SearchResult found = finder::SearchGap(drive.Reader(), plan.gap, search);

    out.candidates = std::move(found.candidates);
    out.readFailures = std::move(found.readFailures);
    out.bytesDone = found.bytesDone;
    // A cancelled search still has its candidates fitted below. Only a lost drive skips fitting,
    // since fitting reads the drive.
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

CandidateLookup LookUpCandidate(Devices& devices, const GapSearchPlan& plan, std::uint64_t offset,
                                const GapSearchOptions& options) {
    CandidateLookup out;
    // Only places a search would look at are accepted: inside the gap and a whole number of
    // kScanSector steps from its start. Anything else fails before the drive is opened.
    if (!plan.gap.Contains(offset) || (offset - plan.gap.start) % finder::kScanSector != 0) {
        out.result = ActionResult::Failure(ReasonCode::NoVolumeAt, texts::kNoVolumeAt);
        return out;
    }
    OwnDrive drive(devices, plan);
    if (drive.Opened().Failed()) {
        out.result = CannotOpen(drive.Opened(), plan);
        return out;
    }
    // The volume's own boot sector is tried first. The backup lookup runs only when that finds
    // nothing, because it may read far into the gap and can be cancelled.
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
    // Nothing found by either way gives the same failure as a bad offset.
    if (!out.candidate) {
        out.result = ActionResult::Failure(ReasonCode::NoVolumeAt, texts::kNoVolumeAt);
        return out;
    }
    FitToPlan(*out.candidate, plan, drive.Reader());
    out.result = ActionResult::Success();
    return out;
}

ActionResult RestoreCandidate(const DriveRef& target, const RegionList& regions, int index,
                              const finder::Candidate& candidate, Asker& asker) {
    OpenGap opened;
    // The table is read again with the "restore" wording, so a candidate from step 2 is checked
    // against the drive as it is now, not as it was searched.
    if (ActionResult opening = OpenSelectedGap(target, regions, index, opened, "restore");
        !opening.Done())
        return opening;
    const DriveSizes& sizes = opened.drive.sizes;
    DriveSectorReader reader(*opened.drive.drive, sizes.deviceBytes);

    std::optional<finder::Candidate> volume = Recheck(reader, opened, candidate);
    // The volume has gone since the search, so this is a refusal rather than a failure.
    if (!volume) return ActionResult::Refusal(ReasonCode::NoVolumeAt, texts::kNoVolumeAt);
    FitToGap(*volume, opened.gap, opened.layoutGrid, sizes.bytesPerSector,
             StartsInOnDrive(reader, sizes.bytesPerSector));
    // Runs only when a backup copy will be written over the first sector, which must be empty.
    if (volume->firstSectorCopy)
        if (ActionResult empty = CheckFirstSectorEmpty(opened, *volume); !empty.Done())
            return empty;
    if (ActionResult placing = PlaceVolume(opened, *volume); !placing.Done()) return placing;
    // The question comes after every check, so the user is asked only about a restore that can go
    // through. Cancel leaves the drive untouched.
    if (volume->foundBy == finder::FoundBy::Backup &&
        asker.Ask(BackupQuestion(*volume)) != MessageAnswer::Ok)
        return ActionResult::Cancellation();
    return WriteRestore(opened, *volume);
}

}  // namespace mosswick
