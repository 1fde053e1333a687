// Which parts of an image file are in use through loop devices attached to
// it. The kernel guards a mounted partition of /dev/loop3 against writes
// through /dev/loop3, but not against writes into the image file itself:
// an image's volume reached both ways must be guarded by us.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mountinfo.h"
#include "platform/sysfs_reader.h"

namespace mosswick {

// A byte range of the image that a loop device of it has in use.
struct ImageRangeInUse {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::string reason;  // "/dev/loop3p1 is mounted on /mnt/x (...)"
    // The loop device's partition number (0: the loop device as a whole),
    // and where that loop device starts in the image: for a loop device of
    // the whole image the kernel numbers its partitions from the image's
    // table, so a renumbered partition is a moved one.
    int partitionNumber = 0;
    std::uint64_t loopOffset = 0;
    bool Overlaps(std::uint64_t offset, std::uint64_t bytes) const {
        return offset < start + length && start < offset + bytes;
    }
};

// Every loop device whose backing file is the file (device, inode), found
// through /sys/block/loop*/loop/backing_file, loop/offset and the loop
// device's size: each of its partitions (loopNpM) that is mounted, held by
// dm or md, or opened exclusively, and the loop device itself when it is
// mounted or held (a volume attached on its own with an offset).
std::vector<ImageRangeInUse> ImageRangesInUse(const SystemReader& reader, dev_t device,
                                              ino_t inode);

// The ranges in use of the image file open on `fd`; empty when it cannot
// be told.
std::vector<ImageRangeInUse> ImageRangesInUse(int fd);

}  // namespace mosswick
