// A volume whose first sector is gone, looked for through its backup at
// the places its file system keeps one, for a restore at a place the user
// names (the search finds such volumes too, but reads the whole gap).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "finder/candidate.h"
#include "finder/gap_search.h"
#include "finder/sector_reader.h"

namespace mosswick::finder {

struct BackupLookupOptions {
    std::uint32_t sectorSize = 512;  // the drive's: the unit of table entries
    std::size_t chunkBytes = kDefaultChunkBytes;
    // Chunks read ahead of the checks (ChunkReadOptions): none by default, so
    // that the look-up ends with the chunk the backup is in, reading no more.
    std::size_t readAhead = 0;
    // After every read: bytes read on from the place, out of the rest of
    // the gap.
    std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;
    const std::atomic<bool>* cancel = nullptr;  // looked at before every read
};

struct BackupLookup {
    // Found through a backup, starting at the place, accepted and offered for
    // the gap, with a leftover EBR's length where one records it.
    std::optional<Candidate> volume;
    bool cancelled = false;
    std::optional<ReadFailure> driveLost;
};

// Reads the gap on from `start` as the search reads it (holes skipped, a
// bad area read around to the sector), until a backup that points back at
// `start` turns up: every sector is tried by every prober. The backups lie where their file systems
// keep them, so the read is short but for NTFS: FAT32's at BPB_BkBootSec (6 sectors on) and exFAT's
// 12 sectors on are in the first read, ext's superblock copy in block group 1 (8 MiB or 128 MiB on
// for the usual groups), and NTFS's in the volume's last sector, which only its lost first sector
// could name.
BackupLookup FindByBackup(SectorReader& reader, ByteRange gap, std::uint64_t start,
                          const BackupLookupOptions& options = {});

// The sector at `at` read as a backup of the volume that starts at `start`
// (to check again a volume found through it), as FindByBackup gives it;
// nullopt when it is none.
std::optional<Candidate> BackupAt(SectorReader& reader, ByteRange gap, std::uint64_t start,
                                  std::uint64_t at, std::uint32_t sectorSize = 512);

}  // namespace mosswick::finder
