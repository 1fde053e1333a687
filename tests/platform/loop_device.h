// Loop devices for tests: an image attached for one test and detached again
// on every path, with its partitions made known to the kernel by partx
// (kernels without the MBR parser and machines without udev see none
// otherwise). Only devices attached here are ever touched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/command_runner.h"

namespace mosswick::testing {

// The folder prefix of every loop-device test's files: block_loop_leftovers
// detaches only loop devices whose backing file lies in such a folder.
inline constexpr const char* kLoopTestPrefix = "mosswick-block-";

class LoopDevice {
public:
    // nullptr with `whyNot` set when no loop device can be had here (not
    // root, no loop driver, losetup or partx missing). `readOnly` attaches
    // a device that refuses writing.
    static std::unique_ptr<LoopDevice> Attach(const std::string& image, std::string& whyNot,
                                              bool readOnly = false);
    // Only `bytes` of the image from `offset` on, as `mount -o loop,offset=`
    // attaches one volume of an image; no partitions are looked for.
    static std::unique_ptr<LoopDevice> AttachRange(const std::string& image, std::uint64_t offset,
                                                   std::uint64_t bytes, std::string& whyNot);
    // The whole image as a device of 4096-byte logical sectors, as many
    // large disks are; no partitions are looked for.
    static std::unique_ptr<LoopDevice> AttachFourKiB(const std::string& image, std::string& whyNot);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& Path() const { return path_; }  // "/dev/loop3"
    std::string Name() const;                          // "loop3"
    std::string PartitionPath(int number) const;       // "/dev/loop3p5"
    bool HasPartition(int number) const;               // known to the kernel
    // The kernel's partitions as "N start size" lines (512-byte units).
    std::string KernelPartitions() const;

    // ntfs-3g mount of a partition (0: the loop device itself); unmounted
    // again by the destructor.
    bool MountNtfs(int number, const std::string& mountPoint, std::string* output = nullptr);
    void UnmountAll();

private:
    static std::unique_ptr<LoopDevice> AttachWith(const std::string& options,
                                                  const std::string& image, std::string& whyNot);
    explicit LoopDevice(std::string path) : path_(std::move(path)) {}
    std::string path_;
    std::vector<std::string> mounts_;
};

}  // namespace mosswick::testing
