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

// The search behind its progress window. Cancelled when the user cancelled,
// and also when the window's event loop was ended from outside (a signal
// ends every loop): the search is then stopped before anything else runs.
GapSearchOutcome RunWithProgress(QWidget* owner, Devices& devices, const GapSearchPlan& plan) {
    GapSearchWorker worker(devices, plan);
    CSearchProgressDlg progress(owner, worker);
    const bool cancelled = progress.RunSearch() != QDialog::Accepted;
    if (worker.IsRunning()) worker.CancelAndWait();
    GapSearchOutcome outcome = worker.TakeOutcome();
    if (cancelled || worker.CancelRequested()) outcome.result = ActionResult::Cancellation();
    return outcome;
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
                            int index, UserSide& user) {
    ActionResult prepared;
    const std::optional<GapSearchPlan> plan = PrepareGapSearch(target, regions, index, prepared);
    if (!plan) {
        Tell(user.messages, prepared);
        return prepared;
    }

    GapSearchOutcome outcome = RunWithProgress(owner, target.devices, *plan);
    if (outcome.result.outcome == Outcome::Cancelled) return outcome.result;
    if (!outcome.result.Done()) {
        Tell(user.messages, outcome.result);
        return outcome.result;
    }
    if (!outcome.readFailures.empty())
        user.messages.Exclamation(
            ReadFailureReport(outcome.readFailures, [](int error) { return SystemText(error); }));
    if (outcome.candidates.empty()) {
        const ActionResult nothing =
            ActionResult::Failure(ReasonCode::NothingFound, search_texts::kNoVolumeFound);
        Tell(user.messages, nothing);
        return nothing;
    }

    CSearchResultDlg list(owner, std::move(outcome.candidates), plan->sectorSize);
    ActionResult restored = ActionResult::Cancellation();
    while (const std::optional<finder::Candidate> chosen = list.Choose()) {
        restored = OnRestoreCandidate(target, regions, index, *chosen, user);
        if (restored.Done()) break;
    }
    return restored;
}

}  // namespace mosswick
