// Which drive a change was made to, across runs and device names: the undo
// journal keeps one file per identity.
#pragma once

#include <cstdint>
#include <string>

namespace mosswick {

struct DriveIdentity {
    // Names the journal file: letters, digits, '.', '_' and '-' only.
    std::string key;
    // How messages name the drive: the path it was opened by.
    std::string label;
};

// An image file, or a loop device over one starting `offset` bytes in: the
// file's device, inode and (where the file system keeps it) birth time, so a
// renamed image keeps its record while a copy, or a new file that got a
// removed one's inode, gets none. `path` is relative to `dirFd` (AT_FDCWD,
// or an open file with an empty path). 0 or an errno.
int FileIdentityKey(int dirFd, const char* path, std::uint64_t offset, std::string& key);

// A whole-disk block device: what names the disk (a WWN or serial number,
// else the kernel's name for it) with the disk signature and size, so that
// another disk put in the same place is never taken for this one.
std::string DiskIdentityKey(const std::string& hardwareId, const std::string& kernelName,
                            std::uint32_t signature, std::uint64_t size);

// `text` with everything but letters, digits, '.', '_' and '-' made '_'.
std::string SafeFileName(const std::string& text);

}  // namespace mosswick
