// The gpt label: the protective MBR in sector 0, the primary header at
// LBA 1 with its entry array, and the backup header (at the disk's last
// LBA, or where the primary says) with its own array. Decoded into one
// table from the copy that passes its checks, the primary when both do;
// changed by rewriting both copies, the backup first.
//
// Errors (errno values with a detail that says what is wrong and what to
// do; shown through the system's text):
//   EMEDIUMTYPE  a hybrid MBR: a protective entry beside partitions of the
//                MBR's own, which two tables then describe
//   EUCLEAN      no copy passes its checks (both damaged, or a protective
//                MBR and no GPT header at all), the two copies disagree
//                about the disk, a header's entry array overlaps its usable
//                range, or the entries contradict themselves
//   a read's errno when a table sector cannot be read
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disk/gpt_records.h"
#include "disk/mbr_codec.h"
#include "disk/partition_table.h"

namespace mosswick {

// One copy of the table, as read.
struct GptCopy {
    std::uint64_t headerLba = 0;
    bool present = false;  // its sector starts with "EFI PART"
    bool valid = false;    // header and entry array pass every check
    std::string problem;   // why it is not valid, in words
    GptHeader header{};
    std::vector<std::byte> headerSector;  // the sector as read; empty when past the end
    std::vector<std::byte> array;         // the entry array's sectors as read (valid copies)
};

class GptTable final : public PartitionTable {
public:
    // Whether the gpt driver reads `disk`: sector 0 holds a protective entry
    // (0xEE), or it holds no partition and a GPT header lies at LBA 1 or
    // the last LBA (the protective MBR was overwritten or zeroed). An MBR
    // with partitions of its own is a dos disk, as the kernel reads it.
    static bool Claims(const DiskView& disk);
    static Status Decode(const DiskView& disk, std::unique_ptr<GptTable>& out);

    Label Kind() const override { return Label::Gpt; }
    // The used entries of the array (as changed since the read), in slot
    // order; numbered slot + 1, as the kernel numbers them.
    std::vector<TableEntry> Entries() const override;
    // As read; none while sector 0 holds no protective MBR, for the kernel
    // then reads no GPT.
    std::vector<NumberedPartition> Partitions() const override;
    const std::vector<SectorBytes>& SectorsRead() const override { return sectorsRead_; }
    // The changed entries written to both copies: the backup's changed
    // array sectors and its header, then the primary's; every sector is
    // flushed before the next is sent.
    // EINVAL on a damaged table: only its repair changes it.
    Status PlanWrite(const DiskView& disk, WritePlan& out) const override;
    std::unique_ptr<PartitionTable> Clone() const override;
    TableDamage Damage() const override { return damage_; }
    // The damaged copy rebuilt from the good one (its array, then its
    // header), then the protective MBR when it is gone (the rest of sector
    // 0 keeps its bytes); every sector flushed before the next.
    Status PlanRepair(const DiskView& disk, WritePlan& out) const override;

    std::uint32_t SectorSize() const { return sectorSize_; }
    // The header the table was read from.
    const GptHeader& Header() const { return Source().header; }
    bool ReadFromBackup() const { return !primary_.valid; }
    const GptCopy& Primary() const { return primary_; }
    const GptCopy& Backup() const { return backup_; }
    // The usable range in bytes, [start, end).
    std::uint64_t UsableStart() const;
    std::uint64_t UsableEnd() const;

    int SlotCount() const;
    bool SlotUsed(int slot) const;
    // The lowest slot no entry uses; none when the array is full.
    std::optional<int> LowestFreeSlot() const;
    GptEntry EntryAt(int slot) const;
    // A new entry in `slot` (the rest of a larger entry zero), or none.
    void SetEntry(int slot, const GptEntry& entry);
    void ClearEntry(int slot);

private:
    const GptCopy& Source() const { return primary_.valid ? primary_ : backup_; }
    std::uint32_t EntrySize() const;
    std::size_t ArrayBytes() const;  // entries x entry size, the CRC's extent
    // `sector` (a header as read) saying it lies at `myLba`, its array at
    // `entryLba` holds `array`, with both CRCs made anew.
    std::vector<std::byte> HeaderSectorFor(std::vector<std::byte> sector, std::uint64_t myLba,
                                           std::uint64_t alternateLba, std::uint64_t entryLba,
                                           std::span<const std::byte> array) const;

    std::uint32_t sectorSize_ = 512;
    std::uint64_t diskSectors_ = 0;
    GptCopy primary_;
    GptCopy backup_;
    std::vector<std::byte> mbr_;        // sector 0 as read
    bool protectiveMbr_ = true;         // sector 0 holds a protective MBR
    std::vector<std::byte> readArray_;  // the source's array sectors as read
    std::vector<std::byte> array_;      // ... as changed since
    TableDamage damage_;
    std::vector<SectorBytes> sectorsRead_;
};

// The table of a GPT disk, or nullptr for another label.
const GptTable* AsGpt(const PartitionTable& table);
GptTable* AsGpt(PartitionTable& table);

// The CRC32 of the GPT's header and entry array (zlib's).
std::uint32_t GptCrc32(std::span<const std::byte> bytes);

}  // namespace mosswick
