// The restore: brings back a deleted partition whose volume starts at a
// gap's start, one track (63 sectors) into it or 1 MiB into it.
#pragma once

#include "common/action_result.h"
#include "disk/regions.h"
#include "recovery/drive_ref.h"

namespace mosswick {

// Restores into the gap at `index` of `regions` (the scan's list of the
// drive). Asks nothing. Done with "パーティションを復元しました" in its report;
// Refused when a check stopped it before anything was written; Failed when
// a request failed, or with ReasonCode::NoBootSector when no volume starts
// where it looks ("ブートセクタが見つかりませんでした": the windows then offer
// the search of the whole gap, recovery/gap_search.h).
ActionResult RestoreGap(const DriveRef& target, const RegionList& regions, int index);

inline constexpr const char* kRestoredText = "パーティションを復元しました";
inline constexpr const char* kNoBootSectorText = "ブートセクタが見つかりませんでした";

}  // namespace mosswick
