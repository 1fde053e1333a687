// The undo: puts the last change Mosswick made to a drive (a restore or an
// erase) back, byte for byte, from the journal the platform keeps.
#pragma once

#include "common/action_result.h"
#include "disk/dialog_state.h"

namespace mosswick {

// Acts on dlg.m_astrDevicePath[dlg.m_nDriveSelection]. Asks nothing (the
// window asks texts::kUndoQuestion first). Refused, with nothing written,
// when no change is recorded for the drive, when the drive no longer holds
// what the last change wrote, or when it is read-only or another writer
// keeps it. On success the drive is re-read through hooks.onSelchangeDrive
// and texts::kUndone is shown.
ActionResult OnUndo(DialogState& dlg, const DialogHooks& hooks);

}  // namespace mosswick
