// Telling the kernel about a changed partition table, one partition at a
// time (BLKPG), so that partitions that did not change stay mounted and in
// use. A full re-read (BLKRRPART) is never used: it fails on a disk with any
// partition in use, and on kernels built without the MBR parser it would
// drop every partition that partx added.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"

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

// The kernel as BringKernelTo sees it: what it holds now (sysfs) and the
// one request it is sent (BLKPG), with the wait between two tries.
class KernelPort {
public:
    virtual ~KernelPort() = default;
    virtual std::vector<KernelPartition> Current() = 0;
    virtual int Apply(const KernelChange& change) = 0;
    virtual void Pause(std::chrono::milliseconds wait) = 0;
};

// How often, and how far apart, a request the kernel answered with EBUSY
// or ENXIO is tried again.
inline constexpr int kKernelTries = 6;
inline constexpr std::chrono::milliseconds kKernelRetryWait{250};

// Brings the kernel's partitions of the disk at `device` from the old
// table to the new one (PlanKernelChanges), once the new table is on the
// disk. A request answered with EBUSY or ENXIO usually means that
// something else (udev, partprobe, blockdev --rereadpt) re-read the table
// at the same moment and added or removed the partition first: then what
// the kernel holds is read again, and when it shows the new table for every
// partition number the change touched, that is success. Otherwise the
// requests still needed are tried again, kKernelTries times in all. A
// failure's detail says that the table WAS written and what to do.
Status BringKernelTo(const std::vector<KernelPartition>& oldTable,
                     const std::vector<KernelPartition>& newTable, const std::string& device,
                     KernelPort& kernel);

}  // namespace mosswick
