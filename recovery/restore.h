// The restore action: brings back a deleted NTFS or FAT32 partition whose
// boot sector lies at the start of the selected gap or 1 MiB into it.
#pragma once

#include "common/action_result.h"
#include "disk/dialog_state.h"

namespace mosswick {

// Acts on dlg.m_astrDevicePath[dlg.m_nDriveSelection] and the map's
// selection (m_nSelectedTag, and m_nSelectedIndex for a gap between two
// partitions). Every outcome is shown through dlg.messages; on success the
// drive is re-read through hooks.onSelchangeDrive before the success text.
// The result says what happened: Refused when a check stopped it before
// anything was read or written, Failed when a request failed or no boot
// sector was found.
ActionResult OnRestore(DialogState& dlg, const DialogHooks& hooks);

inline constexpr const char* kRestoredText = "パーティションを復元しました";

}  // namespace mosswick
