// The drive an action works on: the machine's devices and the drive's
// device path, as the drive list names it. The action opens the drive
// itself and closes it before it returns.
#pragma once

#include <string>

#include "disk/drive.h"

namespace mosswick {

struct DriveRef {
    Devices& devices;
    std::string path;
};

}  // namespace mosswick
