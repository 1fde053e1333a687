// Sparse MBR images with real NTFS and FAT32 volumes, made with sfdisk,
// mkfs.ntfs and mkfs.fat, for the loop-device tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mosswick::testing {

enum class Fs { None, Ntfs, Fat32 };

struct VolumeSpec {
    std::uint64_t start = 0;  // 512-byte sectors
    std::uint64_t size = 0;
    Fs fs = Fs::None;
};

// Writes `sfdiskScript` ("label: dos" ...) onto a new sparse image of
// `megabytes` MiB, then a file system into each volume. false with `log`.
bool MakeFormattedImage(const std::string& path, std::uint64_t megabytes,
                        const std::string& sfdiskScript, const std::vector<VolumeSpec>& volumes,
                        std::string& log);

}  // namespace mosswick::testing
