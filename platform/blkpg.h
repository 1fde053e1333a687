// Telling the kernel about a changed partition table, one partition at a
// time (BLKPG), so that partitions that did not change stay mounted and in
// use. A full re-read (BLKRRPART) is never used: it fails on a disk with any
// partition in use, and on kernels built without the MBR parser it would
// drop every partition that partx added.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/sysfs_reader.h"

namespace mosswick {

struct KernelChange {
    enum class Kind { Delete, Resize, Add };
    Kind kind;
    KernelPartition partition;  // Delete: as the kernel has it; Resize, Add: as it becomes
    friend bool operator==(const KernelChange&, const KernelChange&) = default;
};

// The requests that bring the kernel from `current` to the new table, for
// the partition numbers whose entry differs between the old and the new
// table. Partitions the table write did not change are left as the kernel
// has them. Deletes come first, then resizes, then adds, so that no request
// meets an overlap with a partition that is about to go.
std::vector<KernelChange> PlanKernelChanges(const std::vector<KernelPartition>& oldTable,
                                            const std::vector<KernelPartition>& newTable,
                                            const std::vector<KernelPartition>& current);

// The partitions whose kernel device the plan deletes or resizes: these must
// not be in use.
std::vector<int> PartitionsTouchedInPlace(const std::vector<KernelChange>& plan);

// Sends one request to the whole-disk device `fd`. 0, or the errno.
int ApplyKernelChange(int fd, const KernelChange& change);

}  // namespace mosswick
