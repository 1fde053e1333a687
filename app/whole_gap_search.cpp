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
GapSearchOutcome RunWithProgress(QWidget* owner, DeviceOps& ops, const GapSearchPlan& plan) {
    GapSearchWorker worker(ops, plan);
    CSearchProgressDlg progress(owner, worker);
    const bool cancelled = progress.RunSearch() != QDialog::Accepted;
    if (worker.IsRunning()) worker.CancelAndWait();
    GapSearchOutcome outcome = worker.TakeOutcome();
    if (cancelled || worker.CancelRequested()) outcome.result = ActionResult::Cancellation();
    return outcome;
}

}  // namespace

bool RestoreFoundNothing(const ActionResult& restore) {
    return restore.outcome == Outcome::Failed && restore.reason == kNoBootSectorText;
}

Message OfferSearchQuestion() {
    Message question;
    question.text = search_texts::kOfferSearch;
    question.icon = MessageIcon::Question;
    question.buttons = MessageButtons::YesNo;
    return question;
}

ActionResult SearchWholeGap(QWidget* owner, DialogState& dlg, const DialogHooks& hooks) {
    ActionResult prepared;
    const std::optional<GapSearchPlan> plan = PrepareGapSearch(dlg, prepared);
    if (!plan) return prepared;  // its messages have been shown

    GapSearchOutcome outcome = RunWithProgress(owner, dlg.ops, *plan);
    if (outcome.result.outcome == Outcome::Cancelled) return outcome.result;
    if (!outcome.result.Done()) {
        ShowSearchFailure(dlg.ops, dlg.messages, outcome.result);
        return outcome.result;
    }
    if (!outcome.readFailures.empty())
        dlg.messages.Exclamation(ReadFailureReport(outcome.readFailures, [&dlg](int error) {
            return dlg.ops.FormatMessage(static_cast<std::uint32_t>(error));
        }));
    if (outcome.candidates.empty()) {
        dlg.messages.Exclamation(search_texts::kNoVolumeFound);
        return ActionResult::Failure(search_texts::kNoVolumeFound);
    }

    CSearchResultDlg list(owner, std::move(outcome.candidates), plan->sectorSize);
    ActionResult restored = ActionResult::Cancellation();
    while (const std::optional<finder::Candidate> chosen = list.Choose()) {
        restored = RestoreCandidate(dlg, hooks, *chosen);
        if (restored.Done()) break;
    }
    return restored;
}

}  // namespace mosswick
