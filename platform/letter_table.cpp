#include "platform/letter_table.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace mosswick {

namespace {

constexpr int kRootSlot = 'C' - 'A';
constexpr int kFirstVolumeSlot = 'D' - 'A';

}  // namespace

void LetterTable::Update(const std::optional<VolumeInfo>& root,
                         const std::vector<LetteredVolume>& volumes) {
    std::optional<LetteredVolume> rootEntry;
    if (root) rootEntry = LetteredVolume{*root, -1};

    std::vector<bool> placed(volumes.size(), false);
    std::array<std::optional<LetteredVolume>, 26> next;

    // The partition that holds "/" is C: even when it sits on a listed drive.
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        if (root && volumes[i].volume.key == root->key) {
            rootEntry = volumes[i];
            rootEntry->volume.readOnly = true;
            placed[i] = true;
        }
    }
    next[kRootSlot] = rootEntry;

    // Letters that still name an existing volume stay where they are.
    for (int slot = kFirstVolumeSlot; slot < 26; ++slot) {
        if (!slots_[slot]) continue;
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            if (!placed[i] && volumes[i].volume.key == slots_[slot]->volume.key) {
                next[slot] = volumes[i];
                placed[i] = true;
                break;
            }
        }
    }
    // New volumes take the lowest free letters, in drive and record order.
    int slot = kFirstVolumeSlot;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        if (placed[i]) continue;
        while (slot < 26 && next[slot]) ++slot;
        if (slot == 26) break;
        next[slot] = volumes[i];
        placed[i] = true;
    }
    slots_ = std::move(next);
}

std::uint32_t LetterTable::Mask() const {
    std::uint32_t mask = 1u << kRootSlot;
    for (int slot = 0; slot < 26; ++slot)
        if (slots_[slot]) mask |= 1u << slot;
    return mask;
}

const LetteredVolume* LetterTable::Find(char letter) const {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return nullptr;
    const auto& slot = slots_[letter - 'A'];
    return slot ? &*slot : nullptr;
}

std::optional<VolumeInfo> RootVolumeFromMountInfo(const std::string& mountinfoText) {
    // Fields: id parent major:minor root mountpoint options ... - type source
    // The last mount on "/" is the one the process sees.
    std::optional<VolumeInfo> root;
    std::istringstream lines(mountinfoText);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, fsRoot, mountPoint;
        if (!(fields >> id >> parent >> devno >> fsRoot >> mountPoint)) continue;
        if (mountPoint != "/") continue;
        auto colon = devno.find(':');
        if (colon == std::string::npos) continue;
        unsigned major = 0, minor = 0;
        try {
            major = static_cast<unsigned>(std::stoul(devno.substr(0, colon)));
            minor = static_cast<unsigned>(std::stoul(devno.substr(colon + 1)));
        } catch (...) {
            continue;
        }
        if (major == 0) {  // overlay, tmpfs, btrfs subvolumes: no block device to open
            root.reset();
            continue;
        }
        VolumeInfo volume;
        volume.key = "dev:" + std::to_string(major) + ":" + std::to_string(minor);
        volume.devicePath = "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
        volume.readOnly = true;
        root = volume;
    }
    return root;
}

namespace {

// /dev/block/MAJ:MIN links exist only where udev runs; the kernel's own
// name for the device is in sysfs and devtmpfs always has that node.
std::string DevicePathFromSysfs(const std::string& key, const std::string& fallback) {
    const std::string devno = key.substr(key.find(':') + 1);
    std::ifstream uevent("/sys/dev/block/" + devno + "/uevent");
    std::string line;
    while (std::getline(uevent, line))
        if (line.rfind("DEVNAME=", 0) == 0) return "/dev/" + line.substr(8);
    return fallback;
}

}  // namespace

std::optional<VolumeInfo> FindRootVolume() {
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    auto root = RootVolumeFromMountInfo(text.str());
    if (!root) return root;
    root->devicePath = DevicePathFromSysfs(root->key, root->devicePath);
    int fd = ::open(root->devicePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::uint64_t size = 0;
        if (::ioctl(fd, BLKGETSIZE64, &size) == 0) root->length = static_cast<std::int64_t>(size);
        ::close(fd);
    }
    return root;
}

char DriveLetterOfRoot(const std::string& root) {
    if (root.size() < 2 || root.size() > 3 || root[1] != ':') return 0;
    if (root.size() == 3 && root[2] != '\\') return 0;
    char letter = root[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

char DriveLetterOfVolumePath(const std::string& path) {
    if (path.size() != 6 || path.compare(0, 4, "\\\\.\\") != 0) return 0;
    return DriveLetterOfRoot(path.substr(4));
}

}  // namespace mosswick
