#include "loop_device.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mosswick::test {

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

int RunShell(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(("{ " + command + "\n} 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "mosswick-block-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::unique_ptr<LoopDevice> LoopDevice::Attach(const std::string& image, std::string& whyNot) {
    if (::geteuid() != 0) {
        whyNot = "attaching loop devices needs root";
        return nullptr;
    }
    if (RunShell("command -v losetup && command -v partx") != 0) {
        whyNot = "losetup or partx is not installed (util-linux)";
        return nullptr;
    }
    std::string output;
    if (RunShell("losetup --find --show --partscan " + ShellQuote(image), &output) != 0) {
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
    std::unique_ptr<LoopDevice> loop(new LoopDevice(path));
    // The kernel's own scan may find nothing (no MBR parser built in), and
    // partx -u stops at the first number missing between 1 and 5: add the
    // partitions the table holds one by one.
    if (RunShell("partx -g -o NR " + ShellQuote(loop->Path()), &output) != 0) output.clear();
    std::istringstream numbers(output);
    for (int number = 0; numbers >> number;) {
        if (loop->HasPartition(number)) continue;
        std::string log;
        if (RunShell("partx -a --nr " + std::to_string(number) + " " + ShellQuote(loop->Path()),
                     &log) != 0) {
            whyNot = "partx could not tell the kernel about partition " + std::to_string(number) +
                     ": " + log;
            return nullptr;  // the destructor detaches
        }
    }
    return loop;
}

LoopDevice::~LoopDevice() {
    UnmountAll();
    RunShell("losetup -d " + ShellQuote(path_));
}

std::string LoopDevice::Name() const { return path_.substr(path_.rfind('/') + 1); }

std::string LoopDevice::PartitionPath(int number) const {
    return path_ + "p" + std::to_string(number);
}

bool LoopDevice::HasPartition(int number) const {
    return std::filesystem::exists("/sys/block/" + Name() + "/" + Name() + "p" +
                                   std::to_string(number));
}

std::string LoopDevice::KernelPartitions() const {
    std::ostringstream out;
    const std::string dir = "/sys/block/" + Name();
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
    if (RunShell("ntfs-3g " + ShellQuote(PartitionPath(number)) + " " + ShellQuote(mountPoint),
                 output) != 0)
        return false;
    mounts_.push_back(mountPoint);
    return true;
}

void LoopDevice::UnmountAll() {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
        if (RunShell("umount " + ShellQuote(*it)) != 0) RunShell("umount -l " + ShellQuote(*it));
    }
    mounts_.clear();
}

}  // namespace mosswick::test
