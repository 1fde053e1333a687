// The demo disk: a small MBR disk image with one live FAT32 partition and,
// behind it, a FAT32 volume whose table entry has been deleted - the case
// the tool exists for. Made entirely by our own code, byte for byte the same
// every time.
#pragma once

#include <cstdint>
#include <string>

namespace mosswick {

// 24 whole cylinders of 255 x 63 x 512 bytes (about 188 MiB), so the disk
// size the geometry gives is the whole image.
inline constexpr std::uint64_t kDemoDiskBytes = 24ULL * 255 * 63 * 512;
// The live partition: MBR slot 0, FAT32, 64 MiB at 1 MiB.
inline constexpr std::uint32_t kDemoLiveStartSector = 2048;
inline constexpr std::uint32_t kDemoLiveSectors = 131'072;
// The deleted volume: FAT32, 96 MiB, 1 MiB behind the live partition's end
// (where the restore's second window looks). Its slot 1 entry is all zero.
inline constexpr std::uint32_t kDemoLostStartSector =
    kDemoLiveStartSector + kDemoLiveSectors + 2048;
inline constexpr std::uint32_t kDemoLostSectors = 196'608;

// Writes the demo disk to `path`. An existing file is replaced only when it
// is itself a demo disk; anything else there is refused and left alone.
// The image is written beside `path` and renamed over it, so a failure never
// leaves half an image. false with `error` set on failure.
bool WriteDemoImage(const std::string& path, std::string& error);

// Whether `path` is a demo disk (its first sector carries our marker).
bool IsDemoImage(const std::string& path);

}  // namespace mosswick
