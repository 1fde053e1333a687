// Disk-image files standing for physical drives.
//
// The image is a drive with 512-byte sectors; its volumes are byte ranges
// of the file. Each volume handle opens the file again, so that it has its
// own open file description for the lock: an open volume holds a shared OFD
// lock on its range, and the volume lock upgrades it to an exclusive one.
// Two handles (in this process or any other) therefore cannot both lock a
// volume, and a volume cannot be locked while another handle has it open.
#pragma once

#include <memory>
#include <string>

#include "platform/drive_backend.h"

namespace mosswick {

// A byte range [offset, offset + length) of the file at `path`, opened on
// its own. `readOnly` opens it without write access.
int OpenImageVolume(const std::string& path, std::int64_t offset, std::int64_t length,
                    bool readOnly, std::unique_ptr<VolumeBackend>& out);

}  // namespace mosswick
