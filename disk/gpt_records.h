// The on-disk records of a GUID partition table: the header (at LBA 1 and,
// as its backup, at the disk's last LBA) and one entry of the partition
// entry array each header points at. Field names follow the UEFI
// standard's tables; every field is a byte array or a little-endian
// field (disk/le_fields.h), so the sizes and offsets below are those of
// the medium.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk/le_fields.h"

namespace mosswick {

// clang-format off

inline constexpr char kGptSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
inline constexpr std::uint32_t kGptRevision10 = 0x00010000;
inline constexpr std::uint32_t kGptHeaderSize = 92;
inline constexpr std::uint32_t kGptEntrySize = 128;
inline constexpr std::uint32_t kGptNameUnits = 36;  // UTF-16 code units of a name
inline constexpr std::uint8_t kProtectiveType = 0xEE;

struct GptHeader {
    char signature[8];                   // Signature: "EFI PART"
    LeU32 revision;                      // Revision: 0x00010000 for 1.0
    LeU32 headerSize;                    // HeaderSize: 92 or more, at most one sector
    LeU32 headerCrc32;                   // HeaderCRC32: over HeaderSize bytes, this field zero
    LeU32 reserved;                      // Reserved: zero
    LeU64 myLba;                         // MyLBA: where this header lies
    LeU64 alternateLba;                  // AlternateLBA: where the other header lies
    LeU64 firstUsableLba;                // FirstUsableLBA
    LeU64 lastUsableLba;                 // LastUsableLBA
    std::uint8_t diskGuid[16];           // DiskGUID
    LeU64 partitionEntryLba;             // PartitionEntryLBA: this header's entry array
    LeU32 numberOfPartitionEntries;      // NumberOfPartitionEntries
    LeU32 sizeOfPartitionEntry;          // SizeOfPartitionEntry: 128 x 2^n
    LeU32 partitionEntryArrayCrc32;      // PartitionEntryArrayCRC32
};
static_assert(sizeof(GptHeader) == kGptHeaderSize);
static_assert(offsetof(GptHeader, revision) == 8);
static_assert(offsetof(GptHeader, headerSize) == 12);
static_assert(offsetof(GptHeader, headerCrc32) == 16);
static_assert(offsetof(GptHeader, myLba) == 24);
static_assert(offsetof(GptHeader, alternateLba) == 32);
static_assert(offsetof(GptHeader, firstUsableLba) == 40);
static_assert(offsetof(GptHeader, lastUsableLba) == 48);
static_assert(offsetof(GptHeader, diskGuid) == 56);
static_assert(offsetof(GptHeader, partitionEntryLba) == 72);
static_assert(offsetof(GptHeader, numberOfPartitionEntries) == 80);
static_assert(offsetof(GptHeader, sizeOfPartitionEntry) == 84);
static_assert(offsetof(GptHeader, partitionEntryArrayCrc32) == 88);

// The first 128 bytes of every entry; a larger SizeOfPartitionEntry leaves
// the rest reserved.
struct GptEntry {
    std::uint8_t partitionTypeGuid[16];  // PartitionTypeGUID: all zero in an unused entry
    std::uint8_t uniquePartitionGuid[16];// UniquePartitionGUID
    LeU64 startingLba;                   // StartingLBA
    LeU64 endingLba;                     // EndingLBA: inclusive
    LeU64 attributes;                    // Attributes
    LeU16 partitionName[kGptNameUnits];  // PartitionName: UTF-16LE, zero-padded
};
static_assert(sizeof(GptEntry) == kGptEntrySize);
static_assert(offsetof(GptEntry, uniquePartitionGuid) == 16);
static_assert(offsetof(GptEntry, startingLba) == 32);
static_assert(offsetof(GptEntry, endingLba) == 40);
static_assert(offsetof(GptEntry, attributes) == 48);
static_assert(offsetof(GptEntry, partitionName) == 56);

// clang-format on

}  // namespace mosswick
