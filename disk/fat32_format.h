// A small FAT32 formatter: enough to lay a real, checkable file system with a
// few files into a disk image (the demo disk, and test images) without
// running mkfs. The bytes are made here; platform/fat32_file.h writes them
// into a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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

// Where the formatter puts a volume's bytes; offsets count from the volume's
// first byte. Both return 0 or an errno value.
class VolumeSink {
public:
    virtual ~VolumeSink() = default;
    virtual int Write(std::uint64_t offset, std::span<const std::byte> data) = 0;
    // Zeroes a range: a hole where the medium can punch one.
    virtual int Zero(std::uint64_t offset, std::uint64_t length) = 0;
};

// Lays a FAT32 file system of params.totalSectors sectors into `out`: the
// boot region (with its backup copy at sector 6), both FATs, the root folder
// and the files' data; the rest of the data area is not touched. false with
// `error` set when the volume is too small or too large for FAT32, the files
// do not fit, or the sink fails (then `error` names its errno's text).
bool LayFat32(const Fat32Params& params, VolumeSink& out, std::string& error);

}  // namespace mosswick
