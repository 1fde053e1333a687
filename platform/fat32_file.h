// The FAT32 formatter's bytes written into a file or device.
#pragma once

#include <cstdint>
#include <string>

#include "disk/fat32_format.h"

namespace mosswick {

// Writes a FAT32 file system (LayFat32) at byte `offset` of the existing
// file or device `path`. Ranges of zeros are punched as holes where the file
// system allows it, so sparse images stay sparse. false with `error` set.
bool FormatFat32(const std::string& path, std::uint64_t offset, const Fat32Params& params,
                 std::string& error);

}  // namespace mosswick
