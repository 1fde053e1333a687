// One prober per file system, all in one list (prober_list.cpp), in the
// manner of libblkid's idinfo table: a name, a magic the search tests on
// every sector, and a probe that checks the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "finder/candidate.h"
#include "finder/sector_reader.h"

namespace mosswick::finder {

// The unit the search steps by: every 512 bytes of a gap is looked at.
inline constexpr std::size_t kScanSector = 512;

struct ProbeContext {
    SectorReader& reader;  // for the structures the sector points at
    std::uint64_t offset;  // byte offset of `sector` on the drive
    std::span<const std::byte, kScanSector> sector;
};

struct FsProber {
    std::string_view name;
    std::uint16_t magicOffset;  // within the 512-byte sector
    std::string_view magic;     // must be there before `probe` is called
    // Bytes from a volume's start to the sector whose magic a volume found
    // by its boot sector shows (ext: 1024, where the superblock is).
    std::uint32_t anchor;
    // What the sector at ctx.offset says: a volume starting there, or a
    // backup of one starting elsewhere, with the checks made; nullopt when
    // it is not this file system's sector at all.
    std::optional<Candidate> (*probe)(const ProbeContext& ctx);

    bool MagicMatches(std::span<const std::byte, kScanSector> sector) const {
        return sector[magicOffset] == std::byte(magic[0]) &&
               std::memcmp(sector.data() + magicOffset, magic.data(), magic.size()) == 0;
    }
};

// Every prober, in the order in which a sector is tried (NTFS first: a
// sector that reads "NTFS" at 3 and "FAT32" at 82 is NTFS).
std::span<const FsProber* const> FsProbers();

}  // namespace mosswick::finder
