/*
 * Gives partition entries a display name and a PartitionLook. Fixed tables map dos type bytes and
 * GPT type-GUID texts to a name and look. TypeName searches the table that matches the label.
 * NamePartition prefers a name the caller already found, then a table match, then a generic text
 * that holds the raw type with the look Unknown. GptTypeName runs that same chain for a bare GUID.
 */
#include "disk/partition_names.h"

#include <cstdio>
#include <string_view>

#include "disk/gpt_types.h"

namespace mosswick {
namespace {

// One row of the dos table: a type byte, its display text and the look used to group it.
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

// The GUID is stored as text and compared for exact equality with GuidText's output, so each row
// must be spelled exactly as GuidText writes it.
struct GptType {
    std::string_view guid;
    const char* text;
    PartitionLook look;
};

// The GPT types a user meets on PCs and Linux machines, by the names their
// makers give them.
constexpr GptType kGptTypes[] = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system partition", Efi},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot", Foreign},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved", Hidden},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Basic data", Volume},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery", Hidden},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "LDM metadata", Foreign},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "LDM data", Foreign},
    {"E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", "Storage Spaces", Foreign},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux file system", Linux},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap", Swap},
    {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)", Linux},
    {"44479540-F297-41B2-9AF7-D131D5F0458A", "Linux root (x86)", Linux},
    {"B921B045-1DF0-41C3-AF44-4C6F280D3FAE", "Linux root (ARM64)", Linux},
    {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home", Linux},
    {"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Linux extended boot", Linux},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "LVM", Lvm},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "RAID", Raid},
    {"CA7D7CCB-63ED-4C53-861C-1742536059CC", "LUKS", Foreign},
    {"8DA63339-0007-60C0-C436-083AC8230908", "Linux reserved", Linux},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+", Foreign},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS", Foreign},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD", Foreign},
    {"6A898CC3-1DD2-11B2-99A6-080020736631", "ZFS", Foreign},
};

// The buffer holds the prefix and two hex digits; snprintf cuts the text short rather than writing
// past 32 bytes.
std::string TypeText(std::uint8_t type) {
    char text[32];
    // The byte is cast to unsigned to match %02X, so type 5 prints as 0x05.
    std::snprintf(text, sizeof text, "種類 0x%02X", static_cast<unsigned>(type));
    return text;
}

}  // namespace

std::optional<PartitionName> TypeName(Label label, const TableEntry& entry) {
    // GPT entries are matched by type GUID alone and their typeByte is ignored; every other label
    // is matched by typeByte.
    if (label == Label::Gpt) {
        const std::string guid = GuidText(entry.typeGuid);
        // Linear scan; the first matching row wins.
        for (const GptType& known : kGptTypes)
            if (known.guid == guid) return PartitionName{known.text, known.look};
        return std::nullopt;
    }
    // A byte with no row, such as the extended containers 0x05, 0x0F and 0x85, gives nullopt.
    for (const DosType& known : kDosTypes)
        if (known.type == entry.typeByte) return PartitionName{known.text, known.look};
    return std::nullopt;
}

std::string GptTypeName(const Guid& type) {
    // Only typeGuid is set; the other fields keep the TableEntry defaults, which a GPT lookup does
    // not read.
    TableEntry entry;
    entry.typeGuid = type;
    // Passing nullopt sends the lookup to the table; an unknown GUID comes back as the prefix
    // followed by the GUID text.
    return NamePartition(Label::Gpt, entry, std::nullopt).text;
}

PartitionName NamePartition(Label label, const TableEntry& entry,
                            const std::optional<PartitionName>& found) {
    // A name the caller already found takes precedence, even over a table match.
    if (found) return *found;
    if (std::optional<PartitionName> named = TypeName(label, entry)) return *named;
    // The fallback text is the prefix followed by the raw GUID, with the look Unknown.
    if (label == Label::Gpt) return {"種類 " + GuidText(entry.typeGuid), PartitionLook::Unknown};
    return {TypeText(entry.typeByte), PartitionLook::Unknown};
}

}  // namespace mosswick
