// The search of a whole gap as the main dialog runs it: from the selected
// gap to the list of volumes found, and the restore of the one chosen.
#pragma once

#include "common/action_result.h"
#include "common/messages.h"
#include "disk/regions.h"
#include "recovery/action_edge.h"
#include "recovery/drive_ref.h"

class QWidget;

namespace mosswick {

// The Yes/No question that offers it.
Message OfferSearchQuestion();

// Reads gap `index` of `regions` on a thread of its own behind a modal
// progress window over `owner`, then shows what it found: the read
// failures, "no volume", or the list, from which the chosen volume is
// restored (OnRestoreCandidate, with its checks, question and messages; on
// success the drive is re-read through the user's hooks). A restore that
// does not happen brings the list back. Cancel changes nothing; a search
// cancelled after it found volumes lists them. On a `readOnly` drive the
// list is shown and nothing can be restored from it. Returns the
// restore's result, or the search's when none was made (Cancelled for a
// list closed without a choice).
ActionResult SearchWholeGap(QWidget* owner, const DriveRef& target, const RegionList& regions,
                            int index, UserSide& user, bool readOnly = false);

}  // namespace mosswick
