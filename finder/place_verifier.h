// One place of a gap: does a volume start there? For the restore's windows,
// which look at a handful of sectors rather than the whole gap.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "finder/candidate.h"
#include "finder/sector_reader.h"

namespace mosswick::finder {

struct PlaceVerdict {
    // A volume that starts at the place, found by its own boot sector, that
    // passed its checks and is offered for the gap (see `fits`), with the
    // length of a leftover EBR where one records its partition.
    std::optional<Candidate> volume;
    // Everything the probers said of the place, accepted or not: a backup
    // (whose volume starts elsewhere) or a refused boot sector is here, with
    // its checks, so that a caller can say why nothing was taken.
    std::vector<Candidate> findings;
    int readError = 0;  // errno of a read of the place itself that failed
};

// Looks at `offset` (and, for ext, 1024 bytes on) and at the places a
// leftover EBR for it would be: the gap's start, and 1, 63 and 2048 sectors
// before `offset`. `sectorSize` is the drive's.
PlaceVerdict VerifyPlace(SectorReader& reader, ByteRange gap, std::uint64_t offset,
                         std::uint32_t sectorSize = 512);

// What every prober says of the place `offset`: each magic looked for in
// its sector from there (ext's 1024 bytes on, swap's at the end of its
// first page), each sector read once. `readError`, when given and still 0,
// gets the errno of the first of those reads that failed.
std::vector<Candidate> FindingsAt(SectorReader& reader, std::uint64_t offset,
                                  int* readError = nullptr);

// Gives `volume` the length of the nearest leftover EBR before it that
// records its partition, looked for where VerifyPlace looks; false when
// none does (the length stays the file system's).
bool ApplyLeftoverEbr(SectorReader& reader, ByteRange gap, Candidate& volume,
                      std::uint32_t sectorSize = 512);

}  // namespace mosswick::finder
