// A volume the finder believes in, or refuses, and why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mosswick::finder {

struct FsProber;
struct RestoreFacts;

// Bytes [start, end) of a drive.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    bool Contains(std::uint64_t offset) const { return offset >= start && offset < end; }
    // Whether [from, from + length) lies inside, without overflow.
    bool Holds(std::uint64_t from, std::uint64_t length) const {
        return from >= start && from <= end && length <= end - from;
    }
};

enum class FoundBy {
    BootSector,  // its own first structure (ext: the primary superblock; swap: its header)
    Backup,      // a backup copy, which yields the start; never a start itself
};
// "boot sector" or "backup", as lists and JSON show it.
std::string_view FoundByText(FoundBy foundBy);

enum class CheckState : std::uint8_t { Passed, Failed, NotChecked };

// One test a prober made. NotChecked: the place could not be read. A
// candidate is accepted when none of its required checks failed; the others
// are recorded to explain a choice.
struct Check {
    std::string_view name;  // short English words, e.g. "MFT record"
    CheckState state = CheckState::NotChecked;
    bool required = true;
};

enum class Slot { Primary, Logical };

enum class LengthFrom {
    FileSystem,  // the length the volume records of itself
    Ebr,         // the length a leftover EBR records for the partition
};

struct Candidate {
    std::uint64_t start = 0;         // byte offset of the volume's first sector
    std::uint64_t length = 0;        // bytes the partition should get
    std::uint64_t volumeLength = 0;  // bytes the file system records (NTFS: with its backup sector)
    LengthFrom lengthFrom = LengthFrom::FileSystem;
    std::string fileSystem;  // "NTFS", "FAT32", "exFAT", "ext2", "ext3", "ext4", "swap"
    // The file system's object (prober.h), with the facts a restore needs;
    // set by FsProber::Probe.
    const FsProber* prober = nullptr;
    std::string label;  // UTF-8, empty when there is none
    FoundBy foundBy = FoundBy::BootSector;
    std::uint64_t foundAt = 0;  // the sector whose contents told
    // Where an intact byte copy of the volume's first sector lies, when it
    // was found through one (FAT32, NTFS, exFAT backups); a restore copies
    // it over the lost first sector.
    std::optional<std::uint64_t> firstSectorCopy;
    std::optional<std::uint64_t> ebrOffset;  // the leftover EBR that records the partition
    std::uint64_t hiddenSectors = 0;     // as the boot sector records it (exFAT: PartitionOffset)
    std::uint32_t bytesPerSector = 512;  // the file system's own sector
    // The finder says whether [start, start + length) lies inside the gap;
    // the restore's decision for the gap then says whether its restore would
    // be written as it stands (recovery/restore_plan.h, DecideRestore).
    bool fits = false;
    // Set by that decision: the partition it overlaps first (its table
    // slot), whether its restore may take that partition's place (the only
    // one it overlaps, holding no file system of its own), and the type byte
    // its restored entry gets.
    std::optional<int> collidesWith;
    bool mayReplace = false;
    std::uint8_t restoredType = 0;
    std::vector<Check> checks;

    std::uint64_t End() const { return start + length; }
    // The facts of its file system; those of none (type 0) without a prober.
    const RestoreFacts& Restore() const;
    std::uint8_t PartitionType(Slot slot) const;
    // HiddenSectors as its restored layout entry records them, in the
    // drive's sectors of `sectorSize` bytes.
    std::uint32_t HiddenSectors(Slot slot, std::uint32_t sectorSize) const;
    // The short name a map shows after a drive letter: " NTFS", " ext4", " swap".
    std::string DisplayName() const { return " " + fileSystem; }
    void Record(std::string_view name, CheckState state, bool required = true);
    void Record(std::string_view name, bool passed, bool required = true);
    bool Accepted() const;
    // The first required check that failed, for a refusal's message.
    const Check* FirstFailure() const;
};

}  // namespace mosswick::finder
