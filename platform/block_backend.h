// Whole-disk block devices as drives, their partition devices as volumes.
//
// What keeps a disk tool from hurting a running system lives here:
//  - a partition the kernel has in use (mounted, swapped on, held by
//    device-mapper or md, or opened exclusively) is never deleted or resized
//    under the kernel, and the table write that would need it is refused
//    before anything is written;
//  - nothing is written through the whole disk into such a partition, and a
//    volume is only written while it is exclusively ours (O_EXCL);
//  - the kernel learns each table change partition by partition (BLKPG), so
//    that the other partitions stay mounted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/blkpg.h"
#include "platform/mountinfo.h"
#include "platform/sysfs_reader.h"

namespace mosswick {

// Why the kernel's partition `part` of `disk` must not be deleted, resized
// or written through the whole disk right now; nothing when it is free. The
// text names the device and what holds it.
std::optional<std::string> PartitionBusyReason(const SysfsBlock& block, const MountTable& mounts,
                                               const std::string& disk, const SysfsPartition& part);

}  // namespace mosswick
