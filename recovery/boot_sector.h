// Recognising the boot sector of a lost NTFS or FAT32 volume.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mosswick {

inline constexpr std::size_t kBootSectorSize = 512;

enum class VolumeKind { Ntfs, Fat32 };

// The fields of a found boot sector that the restore writes back.
struct BootSectorFields {
    VolumeKind kind = VolumeKind::Ntfs;
    std::uint16_t bytesPerSector = 0;
    std::uint64_t totalSectors = 0;  // as the boot sector records it
    std::uint32_t hiddenSectors = 0;
};

// Offset of the first whole 512-byte sector within the first `count` bytes
// of `window` that carries "NTFS" at byte 3 or, failing that, "FAT32" at
// byte 82; -1 when none does. Bytes at or past `count` are never looked at,
// so a short read at the end of a drive cannot make stale bytes count.
long FindBootSector(const std::uint8_t* window, std::size_t count, VolumeKind& kind);

BootSectorFields ReadBootSectorFields(VolumeKind kind, const std::uint8_t* sector);

// The boot sector carries code to start a system: its boot-code area is
// not all zero.
bool HoldsBootCode(VolumeKind kind, const std::uint8_t* sector);

// A FAT16 boot sector: "FAT16" as its type text, or, whatever the text
// says, a FAT12/16 parameter block whose cluster count is FAT16's.
bool IsFat16BootSector(const std::uint8_t* sector);

// The volume's length in bytes. NTFS records one sector less than its
// partition holds (the last sector keeps the backup boot sector), so that
// sector is added back; FAT32's count covers the whole partition.
std::uint64_t VolumeLengthBytes(const BootSectorFields& fields);

}  // namespace mosswick
