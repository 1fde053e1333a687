// File-system signatures through libblkid.
#pragma once

#include <cstdint>
#include <string>

namespace mosswick {

// The signature libblkid finds in [offset, offset + size) of the open file or
// device `fd` ("ntfs", "vfat", "exfat", "ext4", "linux_raid_member",
// "LVM2_member", ...), or an empty text when there is none. When the probe
// cannot run, or two signatures contradict each other, `ambiguous` is set.
std::string ProbeSignature(int fd, std::uint64_t offset, std::uint64_t size,
                           bool* ambiguous = nullptr);

// The lettered file system (see IsLetteredFileSystem) in the range, or an
// empty text; other signatures are not looked for.
std::string ProbeLetteredFileSystem(int fd, std::uint64_t offset, std::uint64_t size);

// Whether a volume of this libblkid type gets a drive letter.
bool IsLetteredFileSystem(const std::string& type);

// 0 when the whole disk carries no file system, RAID or LVM signature of its
// own; EMEDIUMTYPE when it does (the layout must not be read or written
// then); the read's error (EIO when it gave none) when the disk could not be
// read to tell. `found` receives the type.
int CheckNoWholeDiskSignature(int fd, std::uint64_t size, std::string* found = nullptr);

}  // namespace mosswick
