// The process's emulated drive letters.
//
// C: is the volume that holds "/". D: to Z: go to the volumes of the listed
// drives (partitions with a lettered file system), in drive order and then
// record order. A volume keeps its letter while it exists; a new volume
// takes the lowest free letter; when D: to Z: are taken, it gets none.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive_backend.h"
#include "platform/mountinfo.h"

namespace mosswick {

struct LetteredVolume {
    VolumeInfo volume;
    int drive = -1;  // index into the listed drives; -1 for the root volume
};

class LetterTable {
public:
    // Brings the table up to date with the volumes that exist now. `root`
    // is the volume holding "/" (C: stays assigned even when it is unknown).
    void Update(const std::optional<VolumeInfo>& root, const std::vector<LetteredVolume>& volumes);

    // Bit 0 = A:.
    std::uint32_t Mask() const;
    // nullptr when the letter is not assigned or names no known volume.
    const LetteredVolume* Find(char letter) const;

private:
    std::array<std::optional<LetteredVolume>, 26> slots_;
};

// The block device that holds "/" in `mounts` (MountTable::RootDevice: a
// btrfs subvolume's device comes from its source), as a volume: key
// "dev:MAJOR:MINOR", devicePath /dev/block/MAJOR:MINOR, read only. nullopt
// when "/" is not on a block device (overlayfs, tmpfs, NFS).
std::optional<VolumeInfo> RootVolumeOf(const MountTable& mounts);
// The same for this process; the device's kernel name and length are
// filled in.
std::optional<VolumeInfo> FindRootVolume();

// Parses "X:" or "X:\" (either case); 0 when it is neither.
char DriveLetterOfRoot(const std::string& root);
// Parses "\\.\X:"; 0 when it is not that form.
char DriveLetterOfVolumePath(const std::string& path);

}  // namespace mosswick
