// When the erase is offered: the one rule behind the window's erase button
// and the command line's erase.
#pragma once

#include <cstdint>
#include <string>

#include "disk/regions.h"

namespace mosswick {

enum class EraseBlock {
    None,          // the erase may run
    Gap,           // an unallocated gap has no partition to erase
    ErrorRegion,   // the drive could not be read
    Fat16,         // FAT16 partitions are never erased
    NoMedia,       // the drive has no media
    SystemVolume,  // the volume that holds the system directory
};

// FAT16 partition types (0x04, 0x06, 0x0E, and hidden: 0x14, 0x16, 0x1E):
// a FAT16 volume is never erased, whatever its label says.
bool IsFat16PartitionType(std::uint8_t type);

// A FAT16 boot sector (512 bytes): "FAT16" as its type text, or, whatever
// the text says, a FAT12/16 parameter block whose cluster count is FAT16's.
bool IsFat16BootSector(const std::uint8_t* sector);

// For `region` of a drive's region list (nullptr: the region a window
// shows in place of the list when the drive could not be read): a
// partition of no FAT16 type whose label names neither "FAT16" nor
// "メディア未挿入" and whose first character is not the drive letter of
// `systemDirectory` (both cut after their first code-page-932 byte,
// compared without regard to case).
EraseBlock EraseBlockFor(const Region* region, const std::string& systemDirectory);

// "\\.\" and the first two code-page-932 bytes of the label: the drive
// letter and its colon for a lettered partition. A UTF-8 sequence is never
// split.
std::string VolumePathFromLabel(const std::string& label);

}  // namespace mosswick
