// The actions as a front end runs them: the action's result told through
// the front end's message sink, with the drive re-read and the wait box
// shown where the windows always did. The command line and the windows
// both come through here, so the messages and their order are one.
#pragma once

#include <functional>

#include "common/action_result.h"
#include "common/messages.h"
#include "disk/regions.h"
#include "finder/candidate.h"
#include "recovery/drive_ref.h"

namespace mosswick {

// The front end's side of an action. Empty functions are skipped.
struct ActionHooks {
    std::function<void()> reread;    // the drive changed: read it again and show it
    std::function<void()> showWait;  // the wait box around the erase's work
    std::function<void()> hideWait;
};

struct UserSide {
    MessageSink& messages;
    Asker& asker;
    ActionHooks hooks;
};

// The restore of region `index` (a gap): on success the drive is re-read
// before "パーティションを復元しました" is shown.
ActionResult OnRestore(const DriveRef& target, const RegionList& regions, int index,
                       UserSide& user);
// The restore of a volume the search of that gap found, likewise.
ActionResult OnRestoreCandidate(const DriveRef& target, const RegionList& regions, int index,
                                const finder::Candidate& candidate, UserSide& user);
// The erase of region `index` (the last partition): asks first; once the
// drive is open and the region is one it erases, the wait box is shown
// around the work and the drive re-read afterwards, whether the erase
// succeeded or not (ErasedText after a success, "パーティションを消去できま
// せんでした" after a failure).
ActionResult OnErase(const DriveRef& target, const RegionList& regions, int index, UserSide& user);
// The undo of the drive's last change (asked about by the caller): on
// success the drive is re-read before "最後の変更を元に戻しました".
ActionResult OnUndo(const DriveRef& target, UserSide& user);

}  // namespace mosswick
