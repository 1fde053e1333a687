#include "disk/partition_names.h"

#include <cstdio>

namespace mosswick {
namespace {

struct DosType {
    std::uint8_t type;
    const char* text;
    PartitionLook look;
};

using enum PartitionLook;

// The dos types a user meets, named as fdisk and the Windows tools name
// them. Extended containers (0x05, 0x0F, 0x85) are never regions.
constexpr DosType kDosTypes[] = {
    {0x01, "FAT12", Volume},
    {0x04, "FAT16", Volume},
    {0x06, "未フォーマット", Unformatted},
    {0x07, "NTFS", Volume},
    {0x0B, "FAT32", Volume},
    {0x0C, "FAT32", Volume},
    {0x0E, "FAT16", Volume},
    {0x11, "FAT12 (隠し)", Hidden},
    {0x12, "OEM 診断", Foreign},
    {0x14, "FAT16 (隠し)", Hidden},
    {0x16, "FAT16 (隠し)", Hidden},
    {0x17, "NTFS (隠し)", Hidden},
    {0x1B, "FAT32 (隠し)", Hidden},
    {0x1C, "FAT32 (隠し)", Hidden},
    {0x1E, "FAT16 (隠し)", Hidden},
    {0x27, "Windows 回復環境", Hidden},
    {0x42, "Windows 動的ディスク", Foreign},
    {0x80, "NTFS", Volume},
    {0x82, "Linux swap", Swap},
    {0x83, "Linux", Linux},
    {0x8E, "LVM", Lvm},
    {0xA5, "FreeBSD", Foreign},
    {0xA6, "OpenBSD", Foreign},
    {0xA8, "Darwin UFS", Foreign},
    {0xA9, "NetBSD", Foreign},
    {0xAF, "HFS+", Foreign},
    {0xBF, "Solaris", Foreign},
    {0xDE, "Dell ユーティリティ", Foreign},
    {0xEF, "EFI", Efi},
    {0xFB, "VMware VMFS", Foreign},
    {0xFD, "RAID", Raid},
};

std::string TypeText(std::uint8_t type) {
    char text[32];
    std::snprintf(text, sizeof text, "種類 0x%02X", static_cast<unsigned>(type));
    return text;
}

}  // namespace

std::optional<PartitionName> TypeName(Label label, const TableEntry& entry) {
    if (label != Label::Dos) return std::nullopt;
    for (const DosType& known : kDosTypes)
        if (known.type == entry.typeByte) return PartitionName{known.text, known.look};
    return std::nullopt;
}

PartitionName NamePartition(Label label, const TableEntry& entry,
                            const std::optional<PartitionName>& found) {
    if (found) return *found;
    if (std::optional<PartitionName> named = TypeName(label, entry)) return *named;
    return {TypeText(entry.typeByte), PartitionLook::Unknown};
}

}  // namespace mosswick
