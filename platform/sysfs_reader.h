// Everything the block back end learns about the machine's disks comes from
// /sys, /proc and udev through one reader, so that the probing code can be
// pointed at a fixture folder laid out like those trees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mosswick {

// A block device's number, as /sys/.../dev and mountinfo write it ("8:5").
struct DevNumber {
    unsigned major = 0;
    unsigned minor = 0;
    friend bool operator==(const DevNumber&, const DevNumber&) = default;
};

std::optional<DevNumber> ParseDevNumber(std::string_view text);
std::string FormatDevNumber(DevNumber dev);
// The device number of a block-device node; nothing for anything else.
std::optional<DevNumber> BlockDeviceNumberOf(const std::string& path);

// udev's property `key` (ID_MODEL, ID_SERIAL ...) of the block device
// `dev`; nothing when udev does not know the device or the property.
using UdevProperties =
    std::function<std::optional<std::string>(DevNumber dev, const std::string& key)>;

// The machine's udev properties, asked through libudev (udev's database is
// its own business).
std::optional<std::string> MachineUdevProperty(DevNumber dev, const std::string& key);

// Reads absolute paths ("/sys/block/sda/size") below a root folder: "/" on
// the machine, a fixture folder in tests. udev's properties come from
// `udev`; left empty, from libudev at "/" and none below any other root
// (libudev reads the machine only, so a fixture's disks must not ask it).
class SystemReader {
public:
    explicit SystemReader(std::filesystem::path root = "/", UdevProperties udev = {});

    // The whole file, or nothing when it cannot be read.
    std::optional<std::string> ReadText(const std::string& path) const;
    // The first line without surrounding white space.
    std::optional<std::string> ReadLine(const std::string& path) const;
    std::optional<std::uint64_t> ReadNumber(const std::string& path) const;
    // Entry names, sorted; empty when the folder cannot be read.
    std::vector<std::string> List(const std::string& path) const;
    bool Exists(const std::string& path) const;
    std::optional<std::string> UdevProperty(DevNumber dev, const std::string& key) const;

private:
    std::filesystem::path Resolve(const std::string& path) const;
    std::filesystem::path root_;
    UdevProperties udev_;
};

// One partition as the kernel currently knows it. Start and length are in
// bytes; the partition covers [start, start + length).
struct KernelPartition {
    int number = 0;  // sda5 -> 5
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    friend bool operator==(const KernelPartition&, const KernelPartition&) = default;
};

struct SysfsPartition {
    std::string name;  // kernel name, "loop0p5"
    DevNumber dev;
    KernelPartition extent;
};

// Block-device facts read from /sys/block (sizes there count 512-byte units
// whatever the device's sector size).
class SysfsBlock {
public:
    explicit SysfsBlock(const SystemReader& reader) : reader_(reader) {}

    // Whole disks that can hold a partition table, in name order: leaves out
    // RAM disks, zram, loop devices without a backing file, device-mapper and
    // md devices, optical and floppy drives, hidden multipath paths and
    // unconnected network block devices.
    std::vector<std::string> WholeDisks() const;
    // udev's ID_MODEL, else device/model trimmed, else the kernel name.
    std::string ModelText(const std::string& disk) const;

    // The whole disk a device number belongs to, by kernel name. For a
    // partition's number this is its parent disk, with `partition` set.
    struct Owner {
        std::string disk;
        std::optional<SysfsPartition> partition;
    };
    std::optional<Owner> FindByDevNumber(DevNumber dev) const;

    std::vector<SysfsPartition> Partitions(const std::string& disk) const;
    std::optional<DevNumber> DevNumberOf(const std::string& disk) const;
    std::optional<std::uint64_t> SizeBytes(const std::string& disk) const;
    std::uint32_t LogicalBlockSize(const std::string& disk) const;
    bool Removable(const std::string& disk) const;
    // Names of the devices built on top of this one (dm, md, bcache).
    std::vector<std::string> Holders(const std::string& disk,
                                     const std::string& partition = {}) const;
    // "/dev/" + the kernel's DEVNAME ("cciss!c0d0" names "/dev/cciss/c0d0").
    std::string DevicePath(const std::string& disk, const std::string& partition = {}) const;

    // What names the disk itself whatever the kernel calls it today:
    // "wwn-" + its World Wide Name, else "serial-" + its serial number (from
    // udev, else sysfs); empty when it has neither.
    std::string HardwareId(const std::string& disk) const;
    // The file a loop device reads and where in it the device starts.
    struct LoopBacking {
        std::string file;
        std::uint64_t offset = 0;
    };
    std::optional<LoopBacking> LoopBackingOf(const std::string& disk) const;

private:
    std::string DiskDir(const std::string& disk) const { return "/sys/block/" + disk; }
    bool IsListedDisk(const std::string& name) const;
    std::optional<std::string> UdevProperty(const std::string& disk, const std::string& key) const;
    const SystemReader& reader_;
};

}  // namespace mosswick
