// The undo: puts the last change Mosswick made to a drive (a restore or an
// erase) back, byte for byte, from the journal the platform keeps.
#pragma once

#include "common/action_result.h"
#include "disk/drive.h"
#include "recovery/drive_ref.h"

namespace mosswick {

// Asks nothing (the window asks texts::kUndoQuestion first). Refused, with
// nothing written, when no change is recorded for the drive, when the
// drive no longer holds what the last change wrote, or when it is
// read-only or another writer keeps it. Done with texts::kUndone in its
// report.
ActionResult UndoLastChange(const DriveRef& target);

// What UndoLastChange would put back on the drive, reading only: the
// drive's Drive::LastChange (ENOENT: nothing; ENOSYS: a back end that
// keeps no record), or the error of opening the drive.
Status LastChangeOf(const DriveRef& target, ChangeSummary& out);

}  // namespace mosswick
