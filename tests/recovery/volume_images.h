// Volumes made with the real tools for the image tests: how each is made in
// a file of its own and copied into a disk image, and how it is checked and
// read back once restored (copied out of the image into volume.img).
// Commands run in a folder that holds hello.txt and files/hello.txt.
#pragma once

#include <cstdint>
#include <string>

namespace mosswick::testing {

inline const std::string kHello = "hello from the lost volume";
inline constexpr const char* kSwapUuid = "5d3c1f0e-2b7a-4c89-9e41-0a6b8d2f7c13";

// Fat32Small: a FAT32 under 65525 clusters, which mtools takes for FAT16 and
// cannot write to: made without the file, checked by fsck.fat alone.
// Ext2Kib1, Ext4Kib1: 1 KiB blocks.
enum class Fs { Fat32, Fat32Small, Ntfs, Exfat, Ext2Kib1, Ext3, Ext4, Ext4Kib1, Swap };

struct Volume {
    Fs fs;
    std::uint64_t sector;   // its first sector on the disk
    std::uint64_t sectors;  // the size of the file it is made in
    std::uint64_t hidden;   // what FAT32 and NTFS record as their start
};

// The shell that makes `vol` as `v` (with hello.txt in it where the tools
// can copy it) and copies it into disk.img at its sector.
std::string PutVolumeCommand(const Volume& v);

// The check of volume.img that passes for a sound volume of `fs` (for swap:
// blkid -p knows it by its label and UUID).
std::string CheckCommand(Fs fs);

// The shell that prints hello.txt from volume.img; empty where no tool here
// reads the file system (exFAT, swap, the small FAT32).
std::string ReadCommand(Fs fs);

// Copies `sectors` sectors at `start` of disk.img into volume.img.
std::string ExtractCommand(std::uint64_t start, std::uint64_t sectors);

}  // namespace mosswick::testing
