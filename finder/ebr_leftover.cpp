/*
 * Reads one sector as the table an extended partition leaves behind and, when it fits, lends a
 * found volume the partition length that table recorded. ReadEbrLeftover checks the sector's shape
 * and converts entry 0 to bytes; ApplyEbrLeftover then only compares those bytes with the
 * candidate and the gap.
 */
#include "finder/ebr_leftover.h"

#include <algorithm>

#include "disk/boot_records.h"
#include "disk/records.h"

namespace mosswick::finder {
namespace {

// Empty means every byte of the entry is zero, not just its type.
bool IsEmpty(const MbrPartitionEntry& entry) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&entry);
    return std::all_of(bytes, bytes + sizeof entry, [](std::uint8_t b) { return b == 0; });
}

// An entry with a zero type, start or count, or an odd boot indicator, is not used; unless it is
// also all zeros it is not empty either, so it makes the whole sector fail.
bool IsUsed(const MbrPartitionEntry& entry) {
    return (entry.bootIndicator == 0x00 || entry.bootIndicator == 0x80) && entry.type != 0 &&
           entry.startSector.get() != 0 && entry.sectorCount.get() != 0;
}

}  // namespace

std::optional<EbrLeftover> ReadEbrLeftover(std::span<const std::byte> sector, std::uint64_t offset,
                                           std::uint32_t sectorSize) {
    // A span too short for the table record cannot be an EBR.
    if (sector.size() < sizeof(MbrSector)) return std::nullopt;
    const auto table = ReadRecord<MbrSector>(sector);
    const MbrPartitionEntry& volume = table.entries[0];
    const MbrPartitionEntry& link = table.entries[1];
    if (table.signature.get() != kBootSignature || !IsUsed(volume) ||
        IsContainerType(volume.type) ||
        !(IsEmpty(link) || (IsUsed(link) && IsContainerType(link.type))) ||
        !IsEmpty(table.entries[2]) || !IsEmpty(table.entries[3]))
        return std::nullopt;
    EbrLeftover ebr;
    ebr.offset = offset;
    // Entry 0's start counts from the EBR itself: an EBR at 1,048,576 with start 63 and 512-byte
    // sectors gives 1,048,576 + 32,256 = 1,080,832.
    ebr.partitionStart = offset + std::uint64_t{volume.startSector.get()} * sectorSize;
    ebr.partitionLength = std::uint64_t{volume.sectorCount.get()} * sectorSize;
    return ebr;
}

bool ApplyEbrLeftover(Candidate& candidate, const EbrLeftover& ebr, ByteRange gap) {
    // The EBR's partition must begin exactly at the volume and be no shorter than it.
    if (ebr.partitionStart != candidate.start || ebr.partitionLength < candidate.volumeLength)
        return false;
    // Refused only when the EBR's length overruns the gap while the volume's own length stays
    // inside; when both overrun, the EBR length is still taken and `fits` comes out false.
    if (!gap.Holds(candidate.start, ebr.partitionLength) &&
        gap.Holds(candidate.start, candidate.volumeLength))
        return false;
    candidate.length = ebr.partitionLength;
    candidate.lengthFrom = LengthFrom::Ebr;
    candidate.ebrOffset = ebr.offset;
    candidate.fits = gap.Holds(candidate.start, candidate.length);
    return true;
}

}  // namespace mosswick::finder
