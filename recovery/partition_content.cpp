/*
 * Names what lies at a partition's start by running the finder's probers over its byte range
 * through a DriveSectorReader. ContentOf and FileSystemIn return the first file system recognised
 * there. HoldsNoFileSystem decides whether a partition may be replaced: it adds a direct read of
 * the first sector to look for FAT12/FAT16, and it treats any read error as content.
 */
#include "recovery/partition_content.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "finder/file_system_at.h"
#include "finder/prober.h"
#include "recovery/drive_reader.h"
#include "recovery/erase_rule.h"

namespace mosswick {

std::optional<PartitionName> ContentOf(Drive& drive, const DriveInfo& info,
                                       const TableEntry& entry) {
    DriveSectorReader reader(drive, info.size);
    const std::optional<finder::Candidate> found =
        finder::FileSystemAt(reader, {entry.start, entry.start + entry.length});
    if (!found) return std::nullopt;
    // A candidate with no prober still keeps its file system name; its look is Unknown.
    return PartitionName{found->fileSystem,
                         found->prober ? found->prober->look : PartitionLook::Unknown};
}

ContentProbe FileSystemProbe() { return ContentOf; }

namespace {

// A FAT12 or FAT16 boot sector: signed, its type text saying FAT, or counted
// as FAT16 by its clusters.
bool HoldsOlderFat(Drive& drive, std::uint64_t driveSize, std::uint64_t start, int& readError) {
    std::array<std::byte, 512> sector{};
    std::size_t done = 0;
    DriveSectorReader reader(drive, driveSize);
    readError = reader.ReadAt(start, sector, done);
    if (readError != 0 || done != sector.size()) {
        // A short read with no errno still counts as failed, so HoldsNoFileSystem sees a nonzero
        // readError and refuses.
        if (readError == 0) readError = EIO;
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(sector.data());
    if (bytes[510] != 0x55 || bytes[511] != 0xAA) return false;
    // Offset 54 is where a FAT12/16 boot sector keeps its type text; the signature at 510 and 511
    // is checked first.
    return std::memcmp(bytes + 54, "FAT1", 4) == 0 || IsFat16BootSector(bytes);
}

}  // namespace

std::optional<std::string> FileSystemIn(Drive& drive, std::uint64_t driveSize, std::uint64_t start,
                                        std::uint64_t length) {
    DriveSectorReader reader(drive, driveSize);
    std::optional<finder::Candidate> found = finder::FileSystemAt(reader, {start, start + length});
    if (!found) return std::nullopt;
    return std::move(found->fileSystem);
}

bool HoldsNoFileSystem(Drive& drive, std::uint64_t driveSize, std::uint64_t start,
                       std::uint64_t length) {
    DriveSectorReader reader(drive, driveSize);
    int readError = 0;
    const bool found =
        finder::FileSystemAt(reader, {start, start + length}, &readError).has_value();
    // Both a recognised file system and a failed probe read keep the partition from being
    // replaced.
    if (found || readError != 0) return false;
    return !HoldsOlderFat(drive, driveSize, start, readError) && readError == 0;
}

}  // namespace mosswick
