/*
 * Keeps the emulated drive letters. Update rebuilds a 26-slot array from the root volume and the
 * listed drives' volumes, keeping the letter of any volume whose key is still present, and Mask
 * and Find read that array. The root volume is found from the mount table, with its kernel device
 * name and its size read afterwards. The last two functions parse letter paths.
 */
#include "platform/letter_table.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sstream>

namespace mosswick {

namespace {

// Slot indexes count from A: at 0, so C: is slot 2 and D: slot 3; Update never fills A: or B:.
constexpr int kRootSlot = 'C' - 'A';
constexpr int kFirstVolumeSlot = 'D' - 'A';

}  // namespace

void LetterTable::Update(const std::optional<VolumeInfo>& root,
                         const std::vector<LetteredVolume>& volumes) {
    std::optional<LetteredVolume> rootEntry;
    // Drive -1 marks an entry that callers open through the root path rather than through a listed
    // drive.
    if (root) rootEntry = LetteredVolume{*root, -1};

    std::vector<bool> placed(volumes.size(), false);
    std::array<std::optional<LetteredVolume>, 26> next;

    // The partition that holds "/" is C: even when it sits on a listed drive.
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        // When the root volume is also one of the listed volumes, that entry, with its drive
        // index, becomes C:, is made read only and is marked placed, so it takes no second letter.
        if (root && volumes[i].volume.key == root->key) {
            rootEntry = volumes[i];
            rootEntry->volume.readOnly = true;
            placed[i] = true;
        }
    }
    next[kRootSlot] = rootEntry;

    // Letters that still name an existing volume stay where they are.
    for (int slot = kFirstVolumeSlot; slot < 26; ++slot) {
        // Matching is by volume key against the previous table; a volume whose key is gone loses
        // its letter, which frees it for the next pass.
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
    // C: is always in the mask, even with no root volume known; a table holding only F: gives bit
    // 2 | bit 5 = 0x24.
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

std::optional<VolumeInfo> RootVolumeOf(const MountTable& mounts) {
    const std::optional<DevNumber> dev = mounts.RootDevice();
    if (!dev) return std::nullopt;
    VolumeInfo volume;
    volume.key = "dev:" + FormatDevNumber(*dev);
    volume.devicePath = "/dev/block/" + FormatDevNumber(*dev);
    volume.readOnly = true;
    return volume;
}

std::optional<VolumeInfo> FindRootVolume() {
    const SystemReader reader("/");
    auto root = RootVolumeOf(MountTable::Read(reader));
    if (!root) return root;
    // /dev/block/MAJ:MIN links exist only where udev runs; the kernel's own
    // name for the device is in sysfs and devtmpfs always has that node.
    const std::string devno = root->key.substr(root->key.find(':') + 1);
    if (auto uevent = reader.ReadText("/sys/dev/block/" + devno + "/uevent")) {
        // The last DEVNAME= line wins; without a readable uevent file the /dev/block path is kept.
        std::istringstream lines(*uevent);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("DEVNAME=", 0) == 0) root->devicePath = "/dev/" + line.substr(8);
    }
    // When the device cannot be opened or sized, the length keeps its default and the volume is
    // still returned.
    int fd = ::open(root->devicePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::uint64_t size = 0;
        if (::ioctl(fd, BLKGETSIZE64, &size) == 0) root->length = static_cast<std::int64_t>(size);
        ::close(fd);
    }
    return root;
}

char DriveLetterOfRoot(const std::string& root) {
    // Only 2 or 3 characters are accepted: "d:" and "D:\" give 'D', while "D:/" and "DD:" give 0.
    if (root.size() < 2 || root.size() > 3 || root[1] != ':') return 0;
    if (root.size() == 3 && root[2] != '\\') return 0;
    char letter = root[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

char DriveLetterOfVolumePath(const std::string& path) {
    // Exactly six characters: the "\\.\" prefix plus "X:"; "\\.\C:\" has seven and is rejected.
    if (path.size() != 6 || path.compare(0, 4, "\\\\.\\") != 0) return 0;
    return DriveLetterOfRoot(path.substr(4));
}

}  // namespace mosswick
