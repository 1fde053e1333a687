// What a restore needs to know of a file system, held by its prober
// (prober.h) so that nothing outside the finder tells file systems apart by
// their names: the partition type it is given, the HiddenSectors its layout
// entry records, where its backup lies, where its boot code is, and how its
// partition's length is rounded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mosswick::finder {

// A GPT partition type, written as its text ("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
// a malformed text does not compile.
class TypeGuid {
public:
    consteval TypeGuid(const char* text) : text_(text) {
        if (text_.size() != 36) throw "a GUID is 36 characters";
        for (std::size_t i = 0; i < text_.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? text_[i] != '-' : Nibble(text_[i]) < 0) throw "not a GUID";
        }
    }

    constexpr std::string_view Text() const { return text_; }
    // The 16 bytes as a GPT entry stores them: the first three groups
    // little-endian, the last two in the order they are written.
    constexpr std::array<std::uint8_t, 16> OnDisk() const {
        constexpr std::size_t kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        std::array<std::uint8_t, 16> bytes{};
        for (std::size_t i = 0; i < 16; ++i) bytes[i] = ByteAt(kOrder[i]);
        return bytes;
    }
    constexpr bool operator==(const TypeGuid& other) const { return text_ == other.text_; }

private:
    static constexpr int Nibble(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;  // upper case only: one spelling per type
    }
    // Byte `n` of the GUID in the order its text shows it.
    constexpr std::uint8_t ByteAt(std::size_t n) const {
        std::size_t at = 2 * n + (n >= 4) + (n >= 6) + (n >= 8) + (n >= 10);
        return static_cast<std::uint8_t>(Nibble(text_[at]) << 4 | Nibble(text_[at + 1]));
    }
    std::string_view text_;
};

inline constexpr TypeGuid kBasicDataGuid{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"};
inline constexpr TypeGuid kLinuxFileSystemGuid{"0FC63DAF-8483-4772-8E79-3D69D8477DE4"};
inline constexpr TypeGuid kLinuxSwapGuid{"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F"};

// The HiddenSectors a restored layout entry records.
enum class HiddenSectorsRule : std::uint8_t {
    Recorded,  // what the boot sector records of itself (BPB_HiddSec)
    Start,     // the partition's start, in the drive's sectors
    Zero,
};

// Where a file system keeps a copy of what a search can find it by.
enum class BackupPlace : std::uint8_t {
    None,
    NearStart,    // a byte copy of the first sector a few sectors in (FAT32, exFAT)
    AfterVolume,  // a byte copy in the sector after its recorded sectors (NTFS)
    BlockGroups,  // superblock copies at the start of later block groups (ext)
};

// The code of a volume's first sector that a BIOS chain loader goes on with,
// and the system files whose names in it say that it starts a system.
// Formatters put code there that only says the disk does not boot (mkfs.fat,
// mkfs.ntfs), so code alone says nothing: the names do.
struct BootCodeArea {
    std::uint16_t offset = 0;
    std::uint16_t size = 0;  // none when 0
    // The loaders the code names when it starts a system; none: it never does.
    std::span<const std::string_view> loaders;

    // Whether `firstSector`'s code names one of the loaders.
    bool LoadsSystem(std::span<const std::byte> firstSector) const;
};

// What the Windows boot sectors load: Windows Vista on (BOOTMGR), Windows NT
// to XP (NTLDR), MS-DOS and Windows 9x (IO.SYS, as a file name and as the
// directory entry's "IO      SYS").
inline constexpr std::string_view kWindowsLoaders[] = {"BOOTMGR", "NTLDR", "IO.SYS", "IO      SYS"};

// How long a restored partition is made.
enum class LengthRule : std::uint8_t {
    // The file system's own length, grown to the disk's alignment grid when
    // that is safe (a formatter rounds down to its own units).
    GrowToGrid,
    // Exactly the file system's own length: NTFS's backup boot sector must
    // stay the partition's last sector.
    KeepOwn,
};

struct RestoreFacts {
    std::uint8_t primaryType = 0;  // partition type byte in an MBR slot
    std::uint8_t logicalType = 0;  // ... and in an EBR
    TypeGuid gptType = kBasicDataGuid;
    HiddenSectorsRule primaryHidden = HiddenSectorsRule::Start;
    HiddenSectorsRule logicalHidden = HiddenSectorsRule::Zero;
    BackupPlace backup = BackupPlace::None;
    BootCodeArea bootCode;
    LengthRule length = LengthRule::GrowToGrid;
};

}  // namespace mosswick::finder
