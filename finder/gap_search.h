// The search of a whole gap: every 512 bytes of it read once, in large
// sequential reads, each tried by every prober and as a leftover EBR.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "finder/candidate.h"
#include "finder/chunk_reader.h"
#include "finder/sector_reader.h"

namespace mosswick::finder {

enum class SearchEnd { Finished, Cancelled, DriveLost };

struct SearchOptions {
    std::size_t chunkBytes = kDefaultChunkBytes;  // a multiple of 512
    // The drive's: the unit of table entries and of a bad area.
    std::uint32_t sectorSize = 512;
    // Chunks read ahead of the checking, on a thread of their own (0: each
    // read in turn with its check, on the searching thread).
    std::size_t readAhead = kDefaultReadAhead;
    // On the searching thread, after every chunk and at the end: bytes of
    // the gap done, out of `total`.
    std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;
    // On the searching thread, in order: sectors that could not be read,
    // neighbours with the same error as one.
    std::function<void(const ReadFailure& failure)> onReadFailure;
    // After a chunk in which the count of volumes found so far grew.
    std::function<void(std::size_t volumes)> onFound;
    // Looked at before every read and every chunk's check; the search stops
    // within one chunk.
    const std::atomic<bool>* cancel = nullptr;
    // The earliest start a volume found in the gap is offered with: a
    // backup in the gap may belong to a volume that starts before it, under
    // a newer partition. Such a volume never fits the gap. Past the gap's
    // start (the default): the gap's start.
    std::uint64_t offerFrom = UINT64_MAX;
};

struct SearchResult {
    SearchEnd end = SearchEnd::Finished;
    ReadFailure driveLost;  // where the drive went, when end is DriveLost
    std::uint64_t bytesDone = 0;
    std::vector<ReadFailure> readFailures;
    // Offered for the gap, in start order; when the search did not finish,
    // those found so far.
    std::vector<Candidate> candidates;
};

// Never writes. The part of `gap` past the drive's end is not read.
SearchResult SearchGap(SectorReader& reader, ByteRange gap, const SearchOptions& options = {});

}  // namespace mosswick::finder
