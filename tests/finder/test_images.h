// Images for the finder's tests, made with the real tools: each volume is
// made in a sparse file of its own and copied into a sparse disk image at
// the offset a test chooses.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "finder/candidate.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir.h"

namespace mosswick::finder::testing {

inline constexpr std::uint64_t kSector = 512;
inline constexpr std::uint64_t kMiB = 1 << 20;

// The shared helpers of tests/support, under the names these tests use.
using mosswick::testing::CommandResult;
using mosswick::testing::MissingTools;
using mosswick::testing::Quote;
using mosswick::testing::RunShell;
using mosswick::testing::TempDir;

enum class Fs {
    Fat32,
    Ntfs,
    Ntfs4kSectors,      // mkfs.ntfs -s 4096
    NtfsLargeClusters,  // 2 MiB clusters, the 0xF4 encoding
    Exfat,
    Ext2,  // 1 KiB blocks
    Ext3,  // 1 KiB blocks
    Ext4Blocks1k,
    Ext4Blocks4k,
    Swap,          // mkswap: the machine's 4 KiB pages
    Swap64kPages,  // mkswap -p 65536, as on ppc64 and some ARM machines
};

struct VolumeRecipe {
    Fs fs = Fs::Fat32;
    std::uint64_t bytes = 0;
    std::string label;
    std::uint64_t hiddenSectors = 0;  // FAT32 and NTFS record it
};

// The UUID the swap areas are made with.
inline constexpr const char* kSwapUuid = "0b1e9a4c-5c2e-4d1a-9a51-1f0c7a3b2d10";

// The tools `fs` is made with, for MissingTools.
std::vector<std::string> ToolsFor(Fs fs);
// Blocks per group the ext volumes are made with (small, so that small
// volumes have several groups and backups).
inline constexpr std::uint64_t kExtBlocksPerGroup = 2048;

// Makes the volume in `file`, with a few files copied in where a tool can
// (mcopy, ntfscp, mkfs.ext* -d; exFAT gets none). false with `log`.
bool MakeVolume(const std::string& file, const VolumeRecipe& recipe, std::string& log);

// Grows `image` (sparse) to at least `imageBytes` and copies `volume` into
// it at `offset`.
bool PlaceVolume(const std::string& image, std::uint64_t imageBytes, const std::string& volume,
                 std::uint64_t offset, std::string& log);

void WriteBytes(const std::string& path, std::uint64_t offset,
                const std::vector<std::uint8_t>& bytes);
void ZeroBytes(const std::string& path, std::uint64_t offset, std::uint64_t length);
std::vector<std::uint8_t> ReadBytes(const std::string& path, std::uint64_t offset,
                                    std::size_t length);

// A partition table sector (MBR or EBR) with these entries, starts relative
// to whatever the sector's kind counts from; the rest of the sector zero.
struct TableEntry {
    std::uint8_t type = 0;
    std::uint32_t start = 0;  // sectors
    std::uint32_t count = 0;  // sectors
};
void WriteTableSector(const std::string& image, std::uint64_t offset,
                      const std::vector<TableEntry>& entries);

// One line per candidate, for failure messages.
std::string Describe(const std::vector<Candidate>& candidates);

// One volume made by `recipe` in a sparse image, in a gap that runs from
// `gapStartSector` to the image's end, 1 MiB behind the volume.
struct OneVolume {
    TempDir dir;
    std::string image = dir.File("disk.img");
    std::uint64_t start = 0;
    ByteRange gap;
};
// Skip reason or failure in `why`: false when a tool is missing (why starts
// with "missing") or failed.
bool Build(OneVolume& disk, const VolumeRecipe& recipe, std::uint64_t startSector,
           std::uint64_t gapStartSector, std::string& why);

}  // namespace mosswick::finder::testing
