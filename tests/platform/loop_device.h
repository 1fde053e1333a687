// Loop devices for tests: an image attached for one test and detached again
// on every path, with its partitions made known to the kernel by partx
// (kernels without the MBR parser and machines without udev see none
// otherwise). Only devices attached here are ever touched.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mosswick::test {

// Runs a shell command; the exit status, and its stdout and stderr in `output`.
int RunShell(const std::string& command, std::string* output = nullptr);
std::string ShellQuote(const std::string& text);

// A temporary folder, removed with what is in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class LoopDevice {
public:
    // nullptr with `whyNot` set when no loop device can be had here (not
    // root, no loop driver, losetup or partx missing).
    static std::unique_ptr<LoopDevice> Attach(const std::string& image, std::string& whyNot);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& Path() const { return path_; }  // "/dev/loop3"
    std::string Name() const;                          // "loop3"
    std::string PartitionPath(int number) const;       // "/dev/loop3p5"
    bool HasPartition(int number) const;               // known to the kernel
    // The kernel's partitions as "N start size" lines (512-byte units).
    std::string KernelPartitions() const;

    // ntfs-3g mount of a partition; unmounted again by the destructor.
    bool MountNtfs(int number, const std::string& mountPoint, std::string* output = nullptr);
    void UnmountAll();

private:
    explicit LoopDevice(std::string path) : path_(std::move(path)) {}
    std::string path_;
    std::vector<std::string> mounts_;
};

}  // namespace mosswick::test
