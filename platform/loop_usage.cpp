/*
 * Finds which byte ranges of an image file are in use through loop devices attached to it.
 * ImageRangesInUse(fd) stats the open file and hands its device and inode to the reader-based
 * overload. That overload walks /sys/block for loop devices and matches each backing file by
 * identity. For each match it asks PartitionBusyReason about every partition and
 * LoopDeviceBusyReason about the device as a whole. The mount table is read at most once, on the
 * first matching loop device, and every range is shifted by the loop device's offset into the
 * image.
 */
#include "platform/loop_usage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/block_backend.h"

namespace mosswick {

namespace {

constexpr const char* kThroughLoop = " (a loop device of this image)";

// The loop device as a whole: mounted or held itself. An exclusive open
// says more only when it has no partitions (the kernel refuses it while any
// of them is claimed, which the partitions already answer for).
std::optional<std::string> LoopDeviceBusyReason(const SysfsBlock& block, const MountTable& mounts,
                                                const std::string& loop, bool hasPartitions) {
    const std::string device = block.DevicePath(loop);
    if (const auto dev = block.DevNumberOf(loop))
        if (const MountEntry* mount = mounts.FindDevice(*dev))
            return device + " is mounted on " + mount->mountPoint;
    if (auto holders = block.Holders(loop); !holders.empty())
        return device + " is used by " + holders.front();
    if (hasPartitions) return std::nullopt;
    // On Linux, O_EXCL without O_CREAT on a block device fails with EBUSY while anything else
    // holds it exclusively, which reveals a claim that neither mounts nor holders show.
    const int fd = ::open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Any other failure, such as EACCES or ENOENT, says nothing about use, so it yields no reason.
    if (errno == EBUSY) return device + " is in use by another program";
    return std::nullopt;
}

}  // namespace

std::vector<ImageRangeInUse> ImageRangesInUse(const SystemReader& reader, dev_t device,
                                              ino_t inode) {
    std::vector<ImageRangeInUse> ranges;
    const SysfsBlock block(reader);
    std::optional<MountTable> mounts;
    for (const std::string& loop : reader.List("/sys/block")) {
        // rfind at position 0 is a prefix test, so only names beginning with "loop" are examined.
        if (loop.rfind("loop", 0) != 0) continue;
        const std::string dir = "/sys/block/" + loop;
        const auto backing = reader.ReadLine(dir + "/loop/backing_file");
        if (!backing || backing->empty()) continue;
        // The same file by identity, whatever path it was attached by.
        struct stat st {};
        if (::stat(backing->c_str(), &st) != 0 || st.st_dev != device || st.st_ino != inode)
            continue;
        if (!mounts) mounts = MountTable::Read(reader);
        // A missing offset file counts as 0, so the loop device starts at the image's first byte.
        const std::uint64_t offset = reader.ReadNumber(dir + "/loop/offset").value_or(0);
        const auto partitions = block.Partitions(loop);
        // Partition starts are relative to the loop device: with offset 1048576 and a partition
        // starting at sector 2048 (1048576 bytes), the range starts at image byte 2097152.
        for (const SysfsPartition& part : partitions)
            if (auto why = PartitionBusyReason(block, *mounts, loop, part))
                ranges.push_back({offset + part.extent.start, part.extent.length,
                                  *why + kThroughLoop, part.extent.number, offset});
        // The range for the whole device covers its sysfs size from its offset, and has length 0
        // when the size cannot be read.
        if (auto why = LoopDeviceBusyReason(block, *mounts, loop, !partitions.empty()))
            ranges.push_back(
                {offset, block.SizeBytes(loop).value_or(0), *why + kThroughLoop, 0, offset});
    }
    return ranges;
}

std::vector<ImageRangeInUse> ImageRangesInUse(int fd) {
    struct stat st {};
    // Anything other than a regular file, or a failed fstat, gives no ranges.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return ImageRangesInUse(SystemReader("/"), st.st_dev, st.st_ino);
}

}  // namespace mosswick
