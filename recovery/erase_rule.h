// When the erase is offered: the one rule behind the window's erase button
// and the command line's erase.
#pragma once

#include <cstdint>
#include <string>

#include "map/percentage_model.h"

namespace mosswick {

enum class EraseBlock {
    None,          // the erase may run
    Gap,           // an unallocated gap has no partition to erase
    ErrorRegion,   // the drive could not be read
    Fat16,         // FAT16 partitions are never erased
    NoMedia,       // the drive has no media
    SystemVolume,  // the volume that holds the system directory
};

// FAT16 partition types (0x04, 0x06, 0x0E): a FAT16 volume is never
// erased, whatever its label says.
bool IsFat16PartitionType(std::uint8_t type);

// For the item at `index` of `map`, whose layout entry has `partitionType`:
// a partition of no FAT16 type whose label names neither "FAT16" nor
// "メディア未挿入" and whose first character is not the drive letter of
// `systemDirectory` (compared on the selected item's label, both cut after
// their first code-page-932 byte, without regard to case).
EraseBlock EraseBlockFor(const PercentageModel& map, int index, const std::string& systemDirectory,
                         std::uint8_t partitionType);

// "\\.\" and the first two code-page-932 bytes of the label: the drive
// letter and its colon for a lettered partition. A UTF-8 sequence is never
// split.
std::string VolumePathFromLabel(const std::string& label);

}  // namespace mosswick
