// Which file system begins where a partition does, from its first 8 KiB
// alone: for a map that names every partition it draws, at the cost of one
// short read each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "finder/candidate.h"
#include "finder/sector_reader.h"

namespace mosswick::finder {

inline constexpr std::size_t kFileSystemAtBytes = 8 << 10;

// The volume the probers find starting at `partition.start`, by its own
// first structure, its checks passed as far as the partition's first 8 KiB
// show them: a check of a structure further in is left open, as after a
// read error, and one that points past the partition's end fails. Its name
// (`fileSystem`, DisplayName()), facts (`prober`) and the label where those
// bytes hold it. nullopt when no prober knows the place, or when the read
// failed (then `readError` gets its errno, when given).
std::optional<Candidate> FileSystemAt(SectorReader& reader, ByteRange partition,
                                      int* readError = nullptr);

}  // namespace mosswick::finder
