// The restore action: brings back a deleted partition whose volume starts at
// the selected gap's start, one track (63 sectors) into it or 1 MiB into it.
#pragma once

#include "common/action_result.h"
#include "disk/dialog_state.h"

namespace mosswick {

// Acts on dlg.m_astrDevicePath[dlg.m_nDriveSelection] and the map's
// selection (m_nSelectedTag, and m_nSelectedIndex for a gap between two
// partitions). Every outcome is shown through dlg.messages; on success the
// drive is re-read through hooks.onSelchangeDrive before the success text.
// The result says what happened: Refused when a check stopped it before
// anything was written, Failed when a request failed or no volume was
// found ("ブートセクタが見つかりませんでした": the dialog then offers the
// search of the whole gap, recovery/gap_search.h).
ActionResult OnRestore(DialogState& dlg, const DialogHooks& hooks);

inline constexpr const char* kRestoredText = "パーティションを復元しました";
inline constexpr const char* kNoBootSectorText = "ブートセクタが見つかりませんでした";

}  // namespace mosswick
