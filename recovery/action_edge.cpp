#include "recovery/action_edge.h"

#include "recovery/erase.h"
#include "recovery/gap_search.h"
#include "recovery/restore.h"
#include "recovery/undo.h"

namespace mosswick {

namespace {

void Run(const std::function<void()>& hook) {
    if (hook) hook();
}

// A change that went through is shown on the drive as it now is before it
// is reported.
ActionResult RereadThenTell(ActionResult result, UserSide& user) {
    if (result.Done()) Run(user.hooks.reread);
    Tell(user.messages, result);
    return result;
}

}  // namespace

ActionResult OnRestore(const DriveRef& target, const RegionList& regions, int index,
                       UserSide& user) {
    return RereadThenTell(RestoreGap(target, regions, index), user);
}

ActionResult OnRestoreCandidate(const DriveRef& target, const RegionList& regions, int index,
                                const finder::Candidate& candidate, UserSide& user) {
    return RereadThenTell(RestoreCandidate(target, regions, index, candidate, user.asker), user);
}

ActionResult OnErase(const DriveRef& target, const RegionList& regions, int index, UserSide& user) {
    EraseStart start;
    if (ActionResult started = StartErase(target, regions, index, user.asker, start);
        !started.Done()) {
        Tell(user.messages, started);
        return started;
    }
    // Named now: the re-read below may replace the caller's region list.
    const std::string erased = ErasedText(regions[static_cast<std::size_t>(index)]);
    Run(user.hooks.showWait);
    ActionResult result =
        ErasePartition(target.devices, start.drive, start.volumePath, start.entry);
    // A failure is told while the wait box is up, as the windows always
    // did; a success after the drive was read again, as the restore's.
    if (!result.Done()) {
        result.Say(kCannotEraseText);
        Tell(user.messages, result);
    }
    Run(user.hooks.hideWait);
    // The drive is read again with the erase's drive closed.
    start.drive.Close();
    Run(user.hooks.reread);
    if (result.Done()) {
        result.SayDone(erased);
        Tell(user.messages, result);
    }
    return result;
}

ActionResult OnUndo(const DriveRef& target, UserSide& user) {
    return RereadThenTell(UndoLastChange(target), user);
}

}  // namespace mosswick
