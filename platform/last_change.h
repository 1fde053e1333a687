// What the undo of a drive would put back, found without writing anything:
// the windows name it in the undo item before the user chooses it.
#pragma once

#include <string>

#include "disk/drive.h"
#include "platform/drive_backend.h"

namespace mosswick {

// The last change in the drive's journal (`key`) in `folder` that reached
// `drive` (changes whose writes never got there are passed over, as the
// undo passes them over). ENOENT when there is none (or no folder);
// another error when the journal cannot be read or trusted.
Status LastRecordedChange(DriveBackend& drive, const std::string& folder, const std::string& key,
                          ChangeSummary& out);

}  // namespace mosswick
