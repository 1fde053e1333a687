// The machine's whole disks as a drive source, read through a SystemReader
// so that tests can point it at a fixture folder.
#pragma once

#include <filesystem>
#include <memory>

#include "disk/enumerate.h"
#include "platform/sysfs_reader.h"

namespace mosswick {

// The whole disks under /sys/block, in name order.
std::unique_ptr<DriveSource> MakeMachineDriveSource();
// `root` stands for "/": the source reads root/sys/block, and udev's
// properties from `udev` (see SystemReader).
std::unique_ptr<DriveSource> MakeMachineDriveSource(std::filesystem::path root,
                                                    UdevProperties udev = {});

}  // namespace mosswick
