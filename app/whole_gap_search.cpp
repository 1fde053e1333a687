#include "app/whole_gap_search.h"

#include <QDialog>

#include "app/gap_search_worker.h"
#include "app/search_progress_dlg.h"
#include "app/search_progress_text.h"
#include "app/search_result_dlg.h"
#include "app/search_texts.h"
#include "recovery/gap_search.h"
#include "recovery/restore.h"

namespace mosswick {
namespace {

// The search behind its progress window, and whether the user cancelled
// it. When the window's event loop was ended from outside (a signal ends
// every loop), the search is stopped before anything else runs and its
// outcome is a plain Cancelled.
struct SearchRun {
    GapSearchOutcome outcome;
    bool cancelledByUser = false;
};

SearchRun RunWithProgress(QWidget* owner, Devices& devices, const GapSearchPlan& plan,
                          std::optional<std::uint32_t> mapHundredths) {
    GapSearchWorker worker(devices, plan);
    CSearchProgressDlg progress(owner, worker, mapHundredths);
    const bool ended = progress.RunSearch() == QDialog::Accepted;
    if (worker.IsRunning()) worker.CancelAndWait();
    SearchRun run{worker.TakeOutcome(), progress.CancelledByUser()};
    if (!ended || worker.CancelRequested()) run.outcome.result = ActionResult::Cancellation();
    // Ended from outside: nothing is shown, not even what was found.
    if (run.outcome.result.outcome == Outcome::Cancelled && !run.cancelledByUser)
        run.outcome.candidates.clear();
    return run;
}

}  // namespace

Message OfferSearchQuestion() {
    Message question;
    question.text = search_texts::kOfferSearch;
    question.icon = MessageIcon::Question;
    question.buttons = MessageButtons::YesNo;
    return question;
}

ActionResult SearchWholeGap(QWidget* owner, const DriveRef& target, const RegionList& regions,
                            int index, UserSide& user, bool readOnly) {
    ActionResult prepared;
    const std::optional<GapSearchPlan> plan = PrepareGapSearch(target, regions, index, prepared);
    if (!plan) {
        Tell(user.messages, prepared);
        return prepared;
    }

    std::optional<std::uint32_t> mapHundredths;
    if (index >= 0 && index < static_cast<int>(regions.size()))
        mapHundredths = regions[static_cast<std::size_t>(index)].value;
    SearchRun run = RunWithProgress(owner, target.devices, *plan, mapHundredths);
    GapSearchOutcome& outcome = run.outcome;
    const bool cancelled = outcome.result.outcome == Outcome::Cancelled;
    // Cancelled with nothing found: nothing to show, nothing changed.
    if (cancelled && outcome.candidates.empty()) return outcome.result;
    if (!cancelled && !outcome.result.Done()) {
        Tell(user.messages, outcome.result);
        return outcome.result;
    }
    if (!outcome.readFailures.empty())
        user.messages.Exclamation(ReadFailureReport(outcome.readFailures, plan->sectorSize,
                                                    [](int error) { return SystemText(error); }));
    if (outcome.candidates.empty()) {
        const ActionResult nothing =
            ActionResult::Failure(ReasonCode::NothingFound, search_texts::kNoVolumeFound);
        Tell(user.messages, nothing);
        return nothing;
    }

    CSearchResultDlg list(owner, std::move(outcome.candidates),
                          {plan->sectorSize, cancelled, readOnly});
    ActionResult restored = ActionResult::Cancellation();
    while (const std::optional<finder::Candidate> chosen = list.Choose()) {
        restored = OnRestoreCandidate(target, regions, index, *chosen, user);
        if (restored.Done()) break;
    }
    return restored;
}

}  // namespace mosswick
