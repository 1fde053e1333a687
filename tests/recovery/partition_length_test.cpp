// The length a restored partition gets: the grid the disk shows, and when a
// file system shorter than its partition is grown to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finder/prober.h"
#include "recovery/partition_length.h"

namespace mosswick::testing {
namespace {

// Tests how a restored partition's length is chosen. LayoutGrid and GridFor pick the alignment
// grid from the table's other partitions or from a start offset. RestoreLength may then grow a
// file system that ends short of the grid to the next boundary, if the free room and the StartsIn
// callback allow it. Each test runs a table of cases and tags each failure with the case's name.
constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t kCylinder = kCylinderSectors * kSector;

struct Part {
    std::uint64_t startSector, sectors;
    std::uint8_t type;
};

DRIVE_LAYOUT_INFORMATION LayoutOf(const std::vector<Part>& parts) {
    DRIVE_LAYOUT_INFORMATION layout{};
    // The entry count is rounded up to whole groups of four: 0 parts gives 0, 3 gives 4, and 5
    // gives 8.
    layout.PartitionCount = 4 * static_cast<std::uint32_t>((parts.size() + 3) / 4);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        PARTITION_INFORMATION& e = layout.PartitionEntry[i];
        // Parts are given in sectors and stored in bytes. Entries past the given parts stay
        // zeroed.
        e.StartingOffset = static_cast<std::int64_t>(parts[i].startSector * kSector);
        e.PartitionLength = static_cast<std::int64_t>(parts[i].sectors * kSector);
        e.PartitionType = parts[i].type;
    }
    return layout;
}

struct GridCase {
    const char* name;
    std::vector<Part> parts;
    std::uint64_t expect;
};

// Each case's expected grid follows whichever alignment most of its partitions show, and a tie
// goes to 1 MiB.
TEST(PartitionLength, TheGridIsWhatTheOtherPartitionsShow) {
    const GridCase cases[] = {
        {"no partitions", {}, kNoGrid},
        {"parted and fdisk", {{2048, 81920, 0x0C}, {83968, 40960, 0x07}}, kMiBGrid},
        {"Windows XP, the container left out",
         {{63, 80262, 0x0C}, {80325, 160650, 0x0F}, {80388, 80262, 0x0B}},
         kCylinder},
        {"neither", {{100, 5000, 0x07}}, kNoGrid},
        {"a tie goes to 1 MiB", {{63, 80262, 0x0C}, {2048 * 100, 2048, 0x07}}, kMiBGrid},
        {"more XP partitions than others",
         {{63, 16002, 0x0C}, {16128, 16002, 0x07}, {2048 * 64, 2048, 0x07}},
         kCylinder},
    };
    for (const GridCase& c : cases)
        EXPECT_EQ(LayoutGrid(LayoutOf(c.parts), 512), c.expect) << c.name;

    // When the offset lies on a boundary, that boundary's grid wins whatever the second argument
    // says. For 100 sectors the second argument comes back, and 2111 sectors (2048 + 63) lies on
    // neither boundary, so kNoGrid stays.
    EXPECT_EQ(GridFor(MiB, kCylinder, 512), kMiBGrid);
    EXPECT_EQ(GridFor(63 * kSector, kMiBGrid, 512), kCylinder);
    EXPECT_EQ(GridFor((16065 + 63) * kSector, kNoGrid, 512), kCylinder);
    EXPECT_EQ(GridFor(100 * kSector, kMiBGrid, 512), kMiBGrid);
    EXPECT_EQ(GridFor(2111 * kSector, kNoGrid, 512), kNoGrid);
}

// The file system's object, whose facts say how its length rounds.
const finder::FsProber* ProberNamed(std::string_view name) {
    // Linear search by the prober's name. On a miss the test is marked failed but keeps running
    // with a null prober.
    for (const finder::FsProber* prober : finder::FsProbers())
        if (prober->name == name) return prober;
    ADD_FAILURE() << "no prober " << name;
    return nullptr;
}

struct LengthCase {
    const char* name;
    std::uint64_t startSector, sectors;
    const char* fileSystem;  // the prober's name
    finder::LengthFrom from;
    std::uint64_t grid;
    std::uint64_t roomEndSector;
    bool somethingInTail;
    std::uint64_t expectSectors;
};

// For example, the 61-sectors-short case starts at 2048 and ends at 83907, and the next
// 2048-sector boundary is 83968, so the length becomes 81920. The exFAT case ends at 32048 and
// grows to 32768, giving 30720.
TEST(PartitionLength, AShortFileSystemGrowsToTheNextBoundaryWhereThatIsSafe) {
    const std::uint64_t big = 1 << 24;
    const LengthCase cases[] = {
        // mkfs.fat made 80256 sectors in an XP first partition of 80262.
        {"XP FAT32 by mkfs.fat", 63, 80256, "FAT32", finder::LengthFrom::FileSystem, kCylinder, big,
         false, 80262},
        {"Linux FAT32 61 sectors short", 2048, 81920 - 61, "FAT32", finder::LengthFrom::FileSystem,
         kMiBGrid, big, false, 81920},
        {"exFAT", 2048, 30000, "exFAT", finder::LengthFrom::FileSystem, kMiBGrid, big, false,
         30720},
        {"ext4 of 4 KiB blocks", 80388, 80256, "ext2/3/4", finder::LengthFrom::FileSystem,
         kCylinder, big, false, 80262},
        {"swap of 4 KiB pages", 80388, 80256, "swap", finder::LengthFrom::FileSystem, kCylinder,
         big, false, 80262},
        {"on the grid already", 2048, 81920, "FAT32", finder::LengthFrom::FileSystem, kMiBGrid, big,
         false, 81920},
        {"NTFS keeps its backup last", 63, 80000, "NTFS", finder::LengthFrom::FileSystem, kCylinder,
         big, false, 80000},
        {"a leftover EBR's length", 80388, 80000, "FAT32", finder::LengthFrom::Ebr, kCylinder, big,
         false, 80000},
        {"no grid", 100, 80000, "FAT32", finder::LengthFrom::FileSystem, kNoGrid, big, false,
         80000},
        {"the boundary is past the gap", 63, 80256, "FAT32", finder::LengthFrom::FileSystem,
         kCylinder, 80324, false, 80256},
        {"the boundary is the gap's end", 63, 80256, "FAT32", finder::LengthFrom::FileSystem,
         kCylinder, 80325, false, 80262},
        {"a volume starts on the way", 63, 80256, "FAT32", finder::LengthFrom::FileSystem,
         kCylinder, big, true, 80256},
    };
    for (const LengthCase& c : cases) {
        finder::Candidate candidate;
        candidate.start = c.startSector * kSector;
        candidate.length = c.sectors * kSector;
        // The volume length equals the partition length, so the file system fills exactly the
        // found span and any growth comes only from the grid rule.
        candidate.volumeLength = candidate.length;
        candidate.prober = ProberNamed(c.fileSystem);
        candidate.lengthFrom = c.from;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
        // Records every range RestoreLength asks about and answers with the case's flag, so a true
        // flag stands for a volume starting in the tail.
        const StartsIn startsIn = [&](std::uint64_t from, std::uint64_t to) {
            asked.emplace_back(from, to);
            return c.somethingInTail;
        };
        // The room runs from byte 0 to the case's end. A room end of 80325 = 63 + 80262 lets the
        // XP case reach its boundary, while 80324 stops it short.
        const std::uint64_t length =
            RestoreLength(candidate, {0, c.roomEndSector * kSector}, c.grid, startsIn);
        EXPECT_EQ(length, c.expectSectors * kSector) << c.name;
        // Any range that was asked about must start where the file system ends and stop on a grid
        // boundary.
        for (const auto& [from, to] : asked) {
            EXPECT_EQ(from, candidate.start + candidate.length) << c.name;
            EXPECT_EQ(to % c.grid, 0u) << c.name;
        }
    }
}

}  // namespace
}  // namespace mosswick::testing
