// A small FAT32 formatter: enough to lay a real, checkable file system with a
// few files into a disk image (the demo disk, and test images) without
// running mkfs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mosswick {

struct Fat32File {
    std::string name;  // UTF-8; names that are not plain 8.3 get a long name
    std::string contents;
};

struct Fat32Params {
    std::uint32_t totalSectors = 0;   // of 512 bytes
    std::uint32_t hiddenSectors = 0;  // sectors in front of the volume on its disk
    std::uint32_t volumeId = 0x4D570001;
    std::string volumeLabel = "NO NAME";  // up to 11 ASCII characters
    std::vector<Fat32File> files;         // all in the root folder
};

// Fewest sectors FormatFat32 accepts: FAT32 needs at least 65,525 clusters.
inline constexpr std::uint32_t kFat32MinSectors = 66'600;

// Writes a FAT32 file system of params.totalSectors sectors at byte `offset`
// of the existing file or device `path`. Writes the boot region (with its
// backup copy at sector 6), both FATs, the root folder and the files' data;
// the rest of the data area is left as it is. Regions of zeros are punched
// as holes where the file system allows it, so sparse images stay sparse.
// false with `error` set when the volume is too small or too large for
// FAT32, the files do not fit, or a write fails.
bool FormatFat32(const std::string& path, std::uint64_t offset, const Fat32Params& params,
                 std::string& error);

}  // namespace mosswick
