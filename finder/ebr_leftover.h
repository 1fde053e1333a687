// A table sector left behind by a deleted logical partition: its EBR
// records the partition's exact start and length, which can be longer than
// the file system made in it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "finder/candidate.h"

namespace mosswick::finder {

struct EbrLeftover {
    std::uint64_t offset = 0;           // of the EBR
    std::uint64_t partitionStart = 0;   // bytes, absolute
    std::uint64_t partitionLength = 0;  // bytes
};

// The sector at `offset` read as an EBR: 0x55AA, a sane entry 0 (a data
// partition whose start counts from the EBR), entry 1 empty or a link, the
// last two empty. `sectorSize` is the drive's: the unit of table entries.
std::optional<EbrLeftover> ReadEbrLeftover(std::span<const std::byte> sector, std::uint64_t offset,
                                           std::uint32_t sectorSize);

// Gives `candidate` the EBR's length when the EBR records a partition that
// starts where the volume does and holds all of it, unless that length would
// run past the gap while the volume's own does not.
bool ApplyEbrLeftover(Candidate& candidate, const EbrLeftover& ebr, ByteRange gap);

}  // namespace mosswick::finder
