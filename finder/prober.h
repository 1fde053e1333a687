// One object per file system, all in one list (prober_list.cpp), in the
// manner of libblkid's idinfo table: a name, the magics the search tests on
// every sector, a probe that checks the rest, the facts a restore needs
// (restore_facts.h) and, where there is one, the reader of its free space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "common/byte_io.h"
#include "disk/partition_names.h"
#include "finder/candidate.h"
#include "finder/restore_facts.h"
#include "finder/sector_reader.h"

namespace mosswick::finder {

// The unit the search steps by: every 512 bytes of a gap is looked at.
inline constexpr std::size_t kScanSector = 512;

// Bytes a file system shows at a fixed place from its volume's start, as
// libblkid's idmag: the search tests them in the 512-byte sector that holds
// them (ext's superblock magic at 1080 in the sector 1024 in; swap's
// signature at the end of its first page).
struct Magic {
    std::string_view bytes;
    std::uint32_t offset;  // from the volume's start; within one 512-byte sector

    // Bytes from the volume's start to the sector that holds the magic.
    constexpr std::uint32_t Sector() const {
        return static_cast<std::uint32_t>(offset / kScanSector * kScanSector);
    }
    // Where in that sector the magic starts.
    constexpr std::size_t InSector() const { return offset % kScanSector; }
    bool Matches(std::span<const std::byte, kScanSector> sector) const {
        return sector[InSector()] == std::byte(bytes[0]) &&
               std::memcmp(sector.data() + InSector(), bytes.data(), bytes.size()) == 0;
    }
};

struct ProbeContext {
    SectorReader& reader;  // for the structures the sector points at
    std::uint64_t offset;  // byte offset of `sector` on the drive
    std::span<const std::byte, kScanSector> sector;
    const Magic& magic;  // the magic `sector` shows
};

// What a list calls the structure a volume is found by when it is found by
// its own first one rather than a backup.
enum class FirstMark : std::uint8_t { BootSector, Superblock, SwapHeader };

// Size and free space of an unmounted volume from its own records, as
// finder/volume_usage.h reads them: `read` reads the volume (byte 0 = its
// first sector), `length` is its length. EOPNOTSUPP when the volume is not
// this file system's.
struct VolumeUsage;
using UsageReader = int (*)(const ByteReader& read, std::uint64_t length, VolumeUsage& out);

struct FsProber {
    std::string_view name;          // of the file system, or its family ("ext2/3/4")
    std::span<const Magic> magics;  // any of them must be there before `probeSector` is called
    // What the sector at ctx.offset says: a volume starting there, or a
    // backup of one starting elsewhere, with the checks made; nullopt when
    // it is not this file system's sector at all. Use Probe().
    std::optional<Candidate> (*probeSector)(const ProbeContext& ctx);
    FirstMark firstMark = FirstMark::BootSector;
    RestoreFacts restore;
    UsageReader usage = nullptr;  // none: the pie has nothing to show for it
    // What a partition found to hold it looks like in the map (its colour).
    PartitionLook look = PartitionLook::Unknown;

    // probeSector's answer, which carries this object with its facts.
    std::optional<Candidate> Probe(const ProbeContext& ctx) const {
        std::optional<Candidate> found = probeSector(ctx);
        if (found) found->prober = this;
        return found;
    }
};

// Every prober, in the order in which a sector is tried (NTFS first: a
// sector that reads "NTFS" at 3 and "FAT32" at 82 is NTFS).
std::span<const FsProber* const> FsProbers();

// For tests: puts `prober` behind the list's own for as long as this lives,
// so that a test can show that a file system needs nothing but its prober.
// One at a time, and never while a search runs.
class ExtraProberForTests {
public:
    explicit ExtraProberForTests(const FsProber& prober);
    ~ExtraProberForTests();
    ExtraProberForTests(const ExtraProberForTests&) = delete;
    ExtraProberForTests& operator=(const ExtraProberForTests&) = delete;
};

}  // namespace mosswick::finder
