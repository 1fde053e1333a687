/*
 * Attaches an image to a loop device by shelling out to losetup and returns an object that owns
 * that device until it is destroyed. AttachWith checks for root and the tools, runs losetup and
 * picks the device path out of its output. Attach then asks partx for the table's partition
 * numbers and adds any that sysfs does not list. MountNtfs records each successful mount, and the
 * destructor unmounts them in reverse order before detaching the device.
 */
#include "loop_device.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mosswick::testing {

std::unique_ptr<LoopDevice> LoopDevice::Attach(const std::string& image, std::string& whyNot,
                                               bool readOnly) {
    std::unique_ptr<LoopDevice> loop =
        AttachWith(readOnly ? "--partscan --read-only" : "--partscan", image, whyNot);
    if (!loop) return nullptr;
    // The kernel's own scan may find nothing (no MBR parser built in), and
    // partx -u stops at the first number missing between 1 and 5: add the
    // partitions the table holds one by one.
    std::string output;
    // If partx fails, the output is cleared so that the loop below adds nothing and the kernel's
    // own scan stands.
    if (!Shell("partx -g -o NR " + Quote(loop->Path()), &output)) output.clear();
    std::istringstream numbers(output);
    // Reading stops at the first token that is not a number, so empty output adds no partitions.
    for (int number = 0; numbers >> number;) {
        if (loop->HasPartition(number)) continue;
        std::string log;
        if (!Shell("partx -a --nr " + std::to_string(number) + " " + Quote(loop->Path()), &log)) {
            whyNot = "partx could not tell the kernel about partition " + std::to_string(number) +
                     ": " + log;
            return nullptr;  // the destructor detaches
        }
    }
    return loop;
}

std::unique_ptr<LoopDevice> LoopDevice::AttachRange(const std::string& image, std::uint64_t offset,
                                                    std::uint64_t bytes, std::string& whyNot) {
    return AttachWith(
        "--offset " + std::to_string(offset) + " --sizelimit " + std::to_string(bytes), image,
        whyNot);
}

std::unique_ptr<LoopDevice> LoopDevice::AttachFourKiB(const std::string& image,
                                                      std::string& whyNot) {
    return AttachWith("--sector-size 4096", image, whyNot);
}

std::unique_ptr<LoopDevice> LoopDevice::AttachWith(const std::string& options,
                                                   const std::string& image, std::string& whyNot) {
    if (::geteuid() != 0) {
        whyNot = "attaching loop devices needs root";
        return nullptr;
    }
    // This check runs before losetup so that a missing tool gives its own reason instead of a
    // shell error.
    if (!Shell("command -v losetup && command -v partx")) {
        whyNot = "losetup or partx is not installed (util-linux)";
        return nullptr;
    }
    std::string output;
    // On failure `output` holds losetup's message, which becomes the reason.
    if (!Shell("losetup --find --show " + options + " " + Quote(image), &output)) {
        whyNot = "losetup could not attach a loop device: " + output;
        return nullptr;
    }
    // losetup may warn before it names the device (a file under 512 bytes).
    std::string path;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("/dev/", 0) == 0) path = line;
    if (path.empty()) {
        whyNot = "losetup named no device: " + output;
        return nullptr;
    }
    return std::unique_ptr<LoopDevice>(new LoopDevice(path));
}

// Mounts go first because they keep the device or its partitions busy.
LoopDevice::~LoopDevice() {
    UnmountAll();
    Shell("losetup -d " + Quote(path_));
}

// For "/dev/loop3" the slash is at index 4, so the result is "loop3".
std::string LoopDevice::Name() const { return path_.substr(path_.rfind('/') + 1); }

std::string LoopDevice::PartitionPath(int number) const {
    return path_ + "p" + std::to_string(number);
}

// The kernel shows a partition it knows as a directory such as /sys/block/loop3/loop3p5.
bool LoopDevice::HasPartition(int number) const {
    return std::filesystem::exists("/sys/block/" + Name() + "/" + Name() + "p" +
                                   std::to_string(number));
}

std::string LoopDevice::KernelPartitions() const {
    std::ostringstream out;
    const std::string dir = "/sys/block/" + Name();
    // Only numbers 1 to 63 are probed and absent ones are skipped, so the output may jump, for
    // example from 3 to 5.
    for (int n = 1; n < 64; ++n) {
        const std::string pdir = dir + "/" + Name() + "p" + std::to_string(n);
        if (!std::filesystem::exists(pdir)) continue;
        std::string start, size;
        std::ifstream(pdir + "/start") >> start;
        std::ifstream(pdir + "/size") >> size;
        out << n << " " << start << " " << size << "\n";
    }
    return out.str();
}

bool LoopDevice::MountNtfs(int number, const std::string& mountPoint, std::string* output) {
    std::filesystem::create_directories(mountPoint);
    // Number 0 mounts the device itself, as for a volume attached by AttachRange.
    const std::string device = number == 0 ? path_ : PartitionPath(number);
    if (!Shell("ntfs-3g " + Quote(device) + " " + Quote(mountPoint), output)) return false;
    // A mount point is recorded only on success, so UnmountAll never touches a failed one.
    mounts_.push_back(mountPoint);
    return true;
}

void LoopDevice::UnmountAll() {
    // Later mounts are undone first, and a lazy unmount is the fallback when a plain one fails.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
        if (!Shell("umount " + Quote(*it))) Shell("umount -l " + Quote(*it));
    }
    // Clearing the list makes the destructor's call a no-op after an explicit UnmountAll.
    mounts_.clear();
}

}  // namespace mosswick::testing
