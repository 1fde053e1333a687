// What is mounted where, from /proc/self/mountinfo as libmount reads it:
// used to answer the free space of a mounted volume from its mount point and
// to find the volume that holds "/".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysfs_reader.h"

namespace mosswick {

struct MountEntry {
    DevNumber dev;           // st_dev of the file system (0:N for btrfs, NFS, ...)
    std::string root;        // the file system's folder mounted here
    std::string mountPoint;  // unescaped ("\040" back to a blank)
    std::string fsType;
    std::string source;  // "/dev/sda5", or whatever the file system says
};

// Lines that do not parse are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

class MountTable {
public:
    // How a mount's source text is turned into a device number; the default
    // stats the path. Tests give a table of their own.
    using SourceResolver = std::function<std::optional<DevNumber>(const std::string&)>;

    explicit MountTable(std::vector<MountEntry> entries, SourceResolver resolve = nullptr);
    static MountTable Read(const SystemReader& reader);

    // The first mount of the block device `dev`: its number in the mount
    // entry (fuseblk, ext4, vfat) or a source that names the device.
    const MountEntry* FindDevice(DevNumber dev) const;
    // The block device that holds "/" (the topmost mount on "/").
    std::optional<DevNumber> RootDevice() const;

    const std::vector<MountEntry>& Entries() const { return entries_; }

private:
    std::optional<DevNumber> DeviceOf(const MountEntry& entry) const;
    std::vector<MountEntry> entries_;
    SourceResolver resolve_;
};

}  // namespace mosswick
