// The naming rule of a partition region, one for every label: what the map
// writes after a partition's drive letter, and the kind its colour follows.
//
// A partition is named by the file system found in its first sectors (the
// finder's probers, read by the scan's content probe, disk/scan.h); else by
// its type in the label's table of types (dos: the type byte; gpt: the type
// GUID); else by the type itself ("種類 0x8F", "種類 " and the GUID). What
// the map knew of old keeps its text and colour when nothing else is found:
// 0x04 " FAT16", 0x06 " 未フォーマット", 0x07 and 0x80 " NTFS", 0x0B and
// 0x0C " FAT32".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "disk/partition_table.h"

namespace mosswick {

// What a partition region is, as far as its colour goes; one colour each
// (RegionColor, disk/regions.h).
enum class PartitionLook : std::uint8_t {
    Volume,       // the Windows volumes the map always showed: NTFS, FAT32, FAT16, FAT12
    Unformatted,  // type 0x06 with nothing recognised in it
    ExFat,
    LinuxFileSystem,  // ext2, ext3, ext4 found
    Linux,            // a Linux type (0x83) with no file system recognised in it
    Swap,             // a swap area found, or the Linux swap type
    Lvm,
    Raid,
    Efi,
    Hidden,   // a Windows type hidden by its 0x10 bit, the recovery environment
    Foreign,  // a type of another system the table names (BSD, Solaris, VMware ...)
    Unknown,  // a type no table names: " 種類 0xNN"
};

// A partition's name without its leading blank ("ext4", "Linux swap",
// "種類 0x8F") and its look.
struct PartitionName {
    std::string text;
    PartitionLook look = PartitionLook::Unknown;
    friend bool operator==(const PartitionName&, const PartitionName&) = default;
};

// The name of the entry's type in its label's table; nullopt for a type
// the table does not name.
std::optional<PartitionName> TypeName(Label label, const TableEntry& entry);

// The naming rule: `found` (what the partition's first sectors hold, when
// anything is recognised there), else TypeName, else the type itself.
PartitionName NamePartition(Label label, const TableEntry& entry,
                            const std::optional<PartitionName>& found);

// A GPT type by the naming rule alone: "EFI system partition", "Basic data",
// "Linux swap", ...; else "種類 " and the type's GUID.
std::string GptTypeName(const Guid& type);

}  // namespace mosswick
