/*
 * Reads, checks, edits and plans the writing of a GUID partition table through a DiskView. Decode
 * classifies sector 0, reads the primary copy at LBA 1 and the backup where the primary points (or
 * at the last LBA), and refuses hybrid MBRs, tables with both copies bad, misplaced or disagreeing
 * headers and entries that contradict each other; otherwise it records which parts are damaged.
 * Edits go to array_, while readArray_ keeps the entries as read. PlanWrite (undamaged tables
 * only) and PlanRepair turn these into ordered sector writes holding only what differs from the
 * disk, with every CRC32 computed through zlib.
 */
#include "disk/gpt_table.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disk/boot_records.h"
#include "disk/gpt_types.h"
#include "disk/le_fields.h"

namespace mosswick {

namespace {

// The largest entry array read: 8192 entries of 128 bytes (every tool makes
// 128 entries, 16 KiB).
constexpr std::uint64_t kMaxArrayBytes = 1 << 20;
// The largest count a 32-bit MBR sector field holds; PlanRepair caps the protective entry at it,
// so a disk of more sectors gets 0xFFFFFFFF.
constexpr std::uint64_t kMaxMbrSectors = 0xFFFFFFFFull;

enum class MbrKind {
    Protective,  // one 0xEE entry starting at LBA 1, nothing else
    Hybrid,      // a protective entry beside partitions of the MBR's own
    Missing,     // no table, an empty one, or a protective entry not at LBA 1
    Foreign,     // an MBR with partitions of its own: a dos disk
};

std::string Lba(std::uint64_t lba) { return "LBA " + std::to_string(lba); }

std::string Range(std::uint64_t first, std::uint64_t last) {
    return "LBA " + std::to_string(first) + "-" + std::to_string(last);
}

// Entries with a sector count of 0 are skipped. For example, a lone 0xEE entry starting at 1 gives
// Protective, a 0xEE entry plus a type 0x07 entry gives Hybrid, and a lone 0xEE entry starting at
// 2048 gives Missing.
MbrKind ClassifyMbr(std::span<const std::byte> sector) {
    if (ReadRecord<LeU16>(sector, offsetof(MbrSector, signature)).get() != kBootSignature)
        return MbrKind::Missing;
    const auto mbr = ReadRecord<MbrSector>(sector);
    bool protective = false, protectiveAtOne = false, others = false;
    for (const MbrPartitionEntry& e : mbr.entries) {
        // Not a partition table at all: a boot sector or leftover bytes.
        if (e.bootIndicator != 0 && e.bootIndicator != 0x80) return MbrKind::Missing;
        if (e.sectorCount.get() == 0) continue;
        if (e.type == kProtectiveType) {
            protective = true;
            protectiveAtOne |= e.startSector.get() == 1;
        } else {
            others = true;
        }
    }
    if (protective && others) return MbrKind::Hybrid;
    if (protective) return protectiveAtOne ? MbrKind::Protective : MbrKind::Missing;
    return others ? MbrKind::Foreign : MbrKind::Missing;
}

// false with rc 0 means the LBA lies past the disk's end; false with rc set means the read failed.
// ReadCopy and Decode tell the two apart.
bool ReadSector(const DiskView& disk, std::uint64_t lba, std::vector<std::byte>& out, int& rc) {
    rc = 0;
    const std::uint64_t sectors = disk.size / disk.sectorSize;
    if (lba >= sectors) return false;
    out.assign(disk.sectorSize, std::byte{0});
    rc = disk.read(lba * disk.sectorSize, out);
    return rc == 0;
}

bool HasSignature(std::span<const std::byte> sector) {
    return sector.size() >= sizeof kGptSignature &&
           std::memcmp(sector.data(), kGptSignature, sizeof kGptSignature) == 0;
}

// headerSize must not exceed the sector's length; ReadCopy checks this before calling. The CRC
// field is zeroed in a copy, so the sector itself keeps its stored CRC.
std::uint32_t HeaderCrc(std::span<const std::byte> sector, std::uint32_t headerSize) {
    std::vector<std::byte> copy(sector.begin(), sector.begin() + headerSize);
    std::memset(copy.data() + offsetof(GptHeader, headerCrc32), 0, 4);
    return GptCrc32(copy);
}

// Rounds up to whole sectors: 128 entries of 128 bytes are 16384 bytes, which is 32 sectors of 512
// or 4 of 4096.
std::uint64_t ArraySectorsOf(const GptHeader& h, std::uint32_t sectorSize) {
    const std::uint64_t bytes =
        std::uint64_t{h.numberOfPartitionEntries.get()} * h.sizeOfPartitionEntry.get();
    return (bytes + sectorSize - 1) / sectorSize;
}

// Reads the copy whose header should lie at `lba`: its header's checks,
// then its entry array's. A read that fails is the table read's failure.
Status ReadCopy(const DiskView& disk, std::uint64_t lba, GptCopy& copy) {
    const std::uint32_t ss = disk.sectorSize;
    const std::uint64_t diskSectors = disk.size / ss;
    copy = GptCopy{};
    copy.headerLba = lba;
    const auto invalid = [&copy](std::string why) {
        copy.problem = std::move(why);
        return Status{};
    };
    int rc = 0;
    if (!ReadSector(disk, lba, copy.headerSector, rc)) {
        if (rc != 0) return Status::Error(rc);
        copy.headerSector.clear();
        return invalid("lies past the disk's end (" + std::to_string(diskSectors) + " sectors)");
    }
    if (!HasSignature(copy.headerSector)) return invalid("holds no GPT header");
    copy.present = true;
    const GptHeader& h = copy.header = ReadRecord<GptHeader>(copy.headerSector);
    const std::uint32_t headerSize = h.headerSize.get();
    // The upper bound keeps HeaderCrc's copy inside the sector just read.
    if (headerSize < kGptHeaderSize || headerSize > ss)
        return invalid("gives a header size of " + std::to_string(headerSize) + " bytes");
    if (HeaderCrc(copy.headerSector, headerSize) != h.headerCrc32.get())
        return invalid("fails its header CRC check");
    if (h.myLba.get() != lba) return invalid("says it lies at " + Lba(h.myLba.get()));
    // Only the major revision is checked, so 1.x headers of any minor number pass.
    if (h.revision.get() >> 16 != 1) return invalid("has an unknown revision");
    const std::uint32_t entrySize = h.sizeOfPartitionEntry.get();
    // A power of two of at least 128 is required: 128 or 256 pass, while 192 or 64 are refused.
    if (entrySize < kGptEntrySize || (entrySize & (entrySize - 1)) != 0)
        return invalid("gives entries of " + std::to_string(entrySize) + " bytes");
    const std::uint64_t arrayBytes = std::uint64_t{h.numberOfPartitionEntries.get()} * entrySize;
    // A count of 0 is refused; the cap keeps the array allocation and the later offset arithmetic
    // small.
    if (arrayBytes == 0 || arrayBytes > kMaxArrayBytes)
        return invalid("gives an entry array of " + std::to_string(arrayBytes) + " bytes");
    const std::uint64_t arrayLba = h.partitionEntryLba.get();
    const std::uint64_t arraySectors = ArraySectorsOf(h, ss);
    // The size test subtracts rather than adds, so a huge arrayLba cannot wrap; arrayLba <
    // diskSectors has already been checked.
    if (arrayLba == 0 || arrayLba >= diskSectors || arraySectors > diskSectors - arrayLba)
        return invalid("has its entry array (" + Lba(arrayLba) + ") outside the disk");
    copy.array.assign(arraySectors * ss, std::byte{0});
    if (rc = disk.read(arrayLba * ss, copy.array); rc != 0) return Status::Error(rc);
    // The CRC covers arrayBytes only, not the padding up to the last whole sector.
    if (GptCrc32(std::span(copy.array).first(arrayBytes)) != h.partitionEntryArrayCrc32.get()) {
        copy.array.clear();
        return invalid("fails its entry array CRC check");
    }
    copy.valid = true;
    return {};
}

std::string CopyName(bool primary) { return primary ? "the primary GPT" : "the backup GPT"; }

std::string Where(const GptCopy& copy, bool primary) {
    return CopyName(primary) + " (header at " + Lba(copy.headerLba) + ")";
}

// Why a copy that passed its checks cannot be one the table is read from:
// where its usable range, header and entry array lie.
std::string PlacementProblem(const GptCopy& copy, bool primary, std::uint64_t diskSectors,
                             std::uint32_t ss) {
    const GptHeader& h = copy.header;
    const std::uint64_t first = h.firstUsableLba.get(), last = h.lastUsableLba.get();
    const std::uint64_t arrayLba = h.partitionEntryLba.get();
    const std::uint64_t arrayEnd = arrayLba + ArraySectorsOf(h, ss);  // ReadCopy kept it small
    const std::string name = Where(copy, primary);
    // LBAs 0 and 1 belong to the MBR and the primary header, so no usable range may start before
    // 2.
    if (first > last || first < 2)
        return name + " gives an empty usable range (" + Range(first, last) + ")";
    if (last >= diskSectors)
        return name + " gives a usable range (" + Range(first, last) +
               ") that runs past the disk's end (" + std::to_string(diskSectors) + " sectors)";
    if (copy.headerLba >= first && copy.headerLba <= last)
        return name + " lies inside its own usable range (" + Range(first, last) + ")";
    // This is the overlap of the half-open array [arrayLba, arrayEnd) with the inclusive range
    // [first, last].
    if (arrayLba <= last && arrayEnd > first)
        return name + "'s entry array (" + Range(arrayLba, arrayEnd - 1) +
               ") overlaps the usable range (" + Range(first, last) + ")";
    if (copy.headerLba >= arrayLba && copy.headerLba < arrayEnd)
        return name + "'s entry array (" + Range(arrayLba, arrayEnd - 1) + ") overlaps its header";
    return {};
}

// Where the two headers must say the same of the disk; the arrays may
// differ (a write stopped between the two copies).
std::string Disagreement(const GptCopy& primary, const GptCopy& backup) {
    const GptHeader& p = primary.header;
    const GptHeader& b = backup.header;
    if (std::memcmp(p.diskGuid, b.diskGuid, 16) != 0) return "they name different disk GUIDs";
    if (p.firstUsableLba.get() != b.firstUsableLba.get() ||
        p.lastUsableLba.get() != b.lastUsableLba.get())
        return "they give different usable ranges (" +
               Range(p.firstUsableLba.get(), p.lastUsableLba.get()) + " and " +
               Range(b.firstUsableLba.get(), b.lastUsableLba.get()) + ")";
    if (p.numberOfPartitionEntries.get() != b.numberOfPartitionEntries.get() ||
        p.sizeOfPartitionEntry.get() != b.sizeOfPartitionEntry.get())
        return "they give entry arrays of different shapes";
    // Each header's AlternateLBA must name the LBA the other copy was actually read from.
    if (p.alternateLba.get() != backup.headerLba || b.alternateLba.get() != primary.headerLba)
        return "they do not point at each other";
    return {};
}

// A slot counts as used when any byte of its type GUID is nonzero; other fields are not looked at.
bool EntryUsed(const GptEntry& e) {
    return std::any_of(std::begin(e.partitionTypeGuid), std::end(e.partitionTypeGuid),
                       [](std::uint8_t b) { return b != 0; });
}

// Every used entry inside the usable range, none overlapping another.
std::string EntriesProblem(std::span<const std::byte> array, const GptHeader& h) {
    struct Used {
        std::uint64_t first, last;
        std::uint32_t slot;
    };
    std::vector<Used> used;
    const std::uint32_t size = h.sizeOfPartitionEntry.get();
    const std::uint64_t usableFirst = h.firstUsableLba.get(), usableLast = h.lastUsableLba.get();
    for (std::uint32_t i = 0; i < h.numberOfPartitionEntries.get(); ++i) {
        // The array holds count × size bytes at least, as ReadCopy sized it, so each offset read
        // stays inside it.
        const auto e = ReadRecord<GptEntry>(array, std::size_t{i} * size);
        if (!EntryUsed(e)) continue;
        const std::uint64_t first = e.startingLba.get(), last = e.endingLba.get();
        const std::string name = "entry " + std::to_string(i + 1) + " (" + Range(first, last) + ")";
        if (first > last) return name + " ends before it starts";
        if (first < usableFirst || last > usableLast)
            return name + " lies outside the usable range (" + Range(usableFirst, usableLast) + ")";
        used.push_back({first, last, i});
    }
    std::sort(used.begin(), used.end(),
              [](const Used& a, const Used& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < used.size(); ++i)
        if (used[i].first <= used[i - 1].last)
            return "entries " + std::to_string(used[i - 1].slot + 1) + " and " +
                   std::to_string(used[i].slot + 1) + " overlap";
    return {};
}

Status Refused(int code, const std::string& what, const std::string& todo) {
    return Status::Error(code, what + "; " + todo);
}

constexpr const char* kNothingChanged = "nothing was changed";

// Empty vectors are skipped: a header past the disk's end, or an array cleared after its CRC check
// failed.
void AddSector(std::vector<SectorBytes>& sectors, std::uint64_t offset,
               const std::vector<std::byte>& bytes) {
    if (!bytes.empty()) sectors.push_back({offset, bytes});
}

// The sectors of `bytes` (whole sectors from `lba` on) that differ from
// what `disk` holds there. Each is flushed before the next is sent, so that
// a crash or a power cut leaves a prefix of the plan on the medium: the
// undo journal puts back a change that reached the disk in order.
Status AddChangedSectors(const DiskView& disk, std::uint64_t lba, std::span<const std::byte> bytes,
                         std::vector<PlannedSector>& out) {
    const std::uint32_t ss = disk.sectorSize;
    std::vector<std::byte> now(ss);
    for (std::size_t at = 0; at + ss <= bytes.size(); at += ss) {
        const std::uint64_t offset = (lba + at / ss) * ss;
        if (const int rc = disk.read(offset, now); rc != 0) return Status::Error(rc);
        const auto next = bytes.subspan(at, ss);
        if (std::equal(next.begin(), next.end(), now.begin())) continue;
        out.push_back({offset, {next.begin(), next.end()}, true});
    }
    return {};
}

std::vector<NumberedPartition> Numbered(const std::vector<TableEntry>& entries) {
    std::vector<NumberedPartition> parts;
    for (const TableEntry& e : entries) parts.push_back({e.number, e.start, e.length, false});
    return parts;
}

}  // namespace

// The running CRC starts from zlib's initial value and is fed in pieces of at most 1 GiB, so each
// length fits a uInt; the result matches one call over all the bytes.
std::uint32_t GptCrc32(std::span<const std::byte> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt's worth at a time.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1u << 30);
        crc =
            crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(piece));
        at += piece;
    }
    return static_cast<std::uint32_t>(crc);
}

// A protective or hybrid MBR claims the disk, and a foreign one rejects it even if a GPT header
// exists. With no usable MBR, a bare "EFI PART" signature at LBA 1 or at the last LBA is enough;
// no CRC is checked here.
bool GptTable::Claims(const DiskView& disk) {
    if (!disk.read || disk.sectorSize < 512 || disk.size / disk.sectorSize < 3) return false;
    std::vector<std::byte> sector;
    int rc = 0;
    if (!ReadSector(disk, 0, sector, rc)) return false;
    switch (ClassifyMbr(sector)) {
        case MbrKind::Protective:
        case MbrKind::Hybrid: return true;
        case MbrKind::Foreign: return false;
        case MbrKind::Missing: break;
    }
    const std::uint64_t last = disk.size / disk.sectorSize - 1;
    for (const std::uint64_t lba : {std::uint64_t{1}, last})
        if (ReadSector(disk, lba, sector, rc) && HasSignature(sector)) return true;
    return false;
}

Status GptTable::Decode(const DiskView& disk, std::unique_ptr<GptTable>& out) {
    out.reset();
    const std::uint32_t ss = disk.sectorSize;
    if (ss < 512 || ss % 512 != 0 || !disk.read) return Status::Error(EINVAL);
    auto table = std::make_unique<GptTable>();
    table->sectorSize_ = ss;
    table->diskSectors_ = disk.size / ss;
    // This guards the subtraction on an empty disk; ReadSector at 0 then fails, and Decode returns
    // ENODATA.
    const std::uint64_t lastLba = table->diskSectors_ == 0 ? 0 : table->diskSectors_ - 1;
    int rc = 0;
    if (!ReadSector(disk, 0, table->mbr_, rc)) return Status::Error(rc != 0 ? rc : ENODATA);
    const MbrKind mbr = ClassifyMbr(table->mbr_);
    if (mbr == MbrKind::Hybrid)
        return Refused(EMEDIUMTYPE,
                       "the MBR is a hybrid MBR: beside its protective entry (type 0xEE) it "
                       "holds partitions of its own, so two tables describe the disk and a "
                       "change to one would not reach the other",
                       "convert it to a plain protective MBR first (gdisk's recovery menu), or "
                       "use a tool that keeps both tables in step; nothing was changed");
    table->protectiveMbr_ = mbr == MbrKind::Protective;

    GptCopy& primary = table->primary_;
    GptCopy& backup = table->backup_;
    if (Status read = ReadCopy(disk, 1, primary); read.Failed()) return read;
    // Where the primary says the backup is; the disk's last LBA without it.
    std::uint64_t backupLba = lastLba;
    // AlternateLBA values of 0 or 1 cannot place a backup, so the last LBA is used instead; a
    // damaged primary also falls back there.
    if (primary.valid && primary.header.alternateLba.get() > 1)
        backupLba = primary.header.alternateLba.get();
    if (Status read = ReadCopy(disk, backupLba, backup); read.Failed()) return read;

    // Every sector read, damaged copies included, is recorded for the plans' readFrom.
    AddSector(table->sectorsRead_, 0, table->mbr_);
    for (const GptCopy* copy : {&primary, &backup}) {
        AddSector(table->sectorsRead_, copy->headerLba * ss, copy->headerSector);
        if (!copy->array.empty())
            AddSector(table->sectorsRead_, copy->header.partitionEntryLba.get() * ss, copy->array);
    }

    // Neither copy is valid. If neither even has a signature, the table is taken as gone;
    // otherwise both copies' problems are reported.
    if (!primary.valid && !backup.valid) {
        if (!primary.present && !backup.present)
            return Refused(EUCLEAN,
                           "sector 0 holds a protective MBR (type 0xEE), but neither LBA 1 nor "
                           "the last LBA holds a GPT header: the GUID partition table is gone",
                           "look for the lost partitions with the search of a tool that needs "
                           "no table (TestDisk), or write the table back from a copy; " +
                               std::string(kNothingChanged));
        return Refused(
            EUCLEAN,
            "both copies of the GUID partition table are damaged: " + Where(primary, true) + " " +
                primary.problem + ", and " + Where(backup, false) + " " + backup.problem,
            "Mosswick cannot tell which table is right; write the table back from a "
            "copy or look for the partitions with TestDisk; " +
                std::string(kNothingChanged));
    }
    // Placement is checked only for valid copies; an invalid one already has its problem recorded.
    for (const bool isPrimary : {true, false}) {
        const GptCopy& copy = isPrimary ? primary : backup;
        if (!copy.valid) continue;
        if (std::string problem = PlacementProblem(copy, isPrimary, table->diskSectors_, ss);
            !problem.empty())
            return Refused(EUCLEAN, problem,
                           "the header contradicts where a GPT's parts lie, and a write by it "
                           "could land on data; " +
                               std::string(kNothingChanged));
    }
    if (primary.valid && backup.valid)
        if (std::string problem = Disagreement(primary, backup); !problem.empty())
            return Refused(
                EUCLEAN,
                "the primary and the backup GPT headers disagree about the disk: " + problem,
                "Mosswick cannot tell which one is right; " + std::string(kNothingChanged));

    // readArray_ and array_ both start as the entries of the copy Source() picks; only array_
    // changes with later edits.
    const GptCopy& source = table->Source();
    table->readArray_ = source.array;
    table->array_ = source.array;
    if (std::string problem = EntriesProblem(table->array_, source.header); !problem.empty())
        return Refused(EUCLEAN, "the GUID partition table contradicts itself: " + problem,
                       "correct it with gdisk or sgdisk first; " + std::string(kNothingChanged));

    TableDamage& damage = table->damage_;
    std::vector<std::string> said;
    // Because of the else-if chain, at most one of damage.primary and damage.backup is set.
    // Entries that differ between two valid copies count as a damaged backup.
    if (!primary.valid) {
        damage.primary = true;
        said.push_back(Where(primary, true) + " " + primary.problem + "; the backup at " +
                       Lba(backup.headerLba) + " is intact and is read instead");
    } else if (!backup.valid) {
        damage.backup = true;
        said.push_back(Where(backup, false) + " " + backup.problem);
    } else if (primary.array != backup.array) {
        damage.backup = true;
        said.push_back("the entries of the backup GPT differ from the primary's");
    }
    if (!table->protectiveMbr_) {
        damage.protectiveMbr = true;
        said.push_back(
            "sector 0 holds no protective MBR, so the system and other tools see no GPT");
    }
    // The messages are joined with "; ", and no separator goes before the first.
    for (const std::string& s : said) damage.detail += (damage.detail.empty() ? "" : "; ") + s;
    out = std::move(table);
    return {};
}

std::uint32_t GptTable::EntrySize() const { return Header().sizeOfPartitionEntry.get(); }

std::size_t GptTable::ArrayBytes() const {
    return std::size_t{Header().numberOfPartitionEntries.get()} * EntrySize();
}

// The start in bytes: a first usable LBA of 34 with 512-byte sectors is offset 17408.
std::uint64_t GptTable::UsableStart() const { return Header().firstUsableLba.get() * sectorSize_; }

// The end is exclusive: a last usable LBA of 2047 gives (2047+1)×512 = 1048576.
std::uint64_t GptTable::UsableEnd() const {
    return (Header().lastUsableLba.get() + 1) * sectorSize_;
}

int GptTable::SlotCount() const {
    return static_cast<int>(Header().numberOfPartitionEntries.get());
}

GptEntry GptTable::EntryAt(int slot) const {
    return ReadRecord<GptEntry>(array_, static_cast<std::size_t>(slot) * EntrySize());
}

// The range check comes first, so EntryAt is reached only for slots in [0, SlotCount()).
bool GptTable::SlotUsed(int slot) const {
    return slot >= 0 && slot < SlotCount() && EntryUsed(EntryAt(slot));
}

std::optional<int> GptTable::LowestFreeSlot() const {
    for (int slot = 0; slot < SlotCount(); ++slot)
        if (!SlotUsed(slot)) return slot;
    return std::nullopt;
}

// The whole entry is cleared first, so bytes past the 128-byte record in a larger entry end up
// zero.
void GptTable::SetEntry(int slot, const GptEntry& entry) {
    ClearEntry(slot);
    WriteRecord(array_, entry, static_cast<std::size_t>(slot) * EntrySize());
}

void GptTable::ClearEntry(int slot) {
    const auto at = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(slot) * EntrySize());
    std::fill(array_.begin() + at, array_.begin() + at + EntrySize(), std::byte{0});
}

// Numbers are slots plus one. The length is inclusive: starting LBA 2048 and ending LBA 4095 give
// 2048 sectors, which is 1048576 bytes at 512.
std::vector<TableEntry> GptTable::Entries() const {
    std::vector<TableEntry> entries;
    for (int slot = 0; slot < SlotCount(); ++slot) {
        const GptEntry e = EntryAt(slot);
        if (!EntryUsed(e)) continue;
        TableEntry entry;
        entry.slot = slot;
        entry.number = slot + 1;
        entry.start = e.startingLba.get() * sectorSize_;
        entry.length = (e.endingLba.get() - e.startingLba.get() + 1) * sectorSize_;
        entry.typeGuid = GuidAt(e.partitionTypeGuid);
        entry.uniqueGuid = GuidAt(e.uniquePartitionGuid);
        entry.name = GptNameText(e.partitionName);
        entry.attributes = e.attributes.get();
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Reports the partitions as the disk holds them now, from readArray_ and not the edits. Without a
// protective MBR it reports none, since the system sees no GPT then.
std::vector<NumberedPartition> GptTable::Partitions() const {
    if (!protectiveMbr_) return {};
    GptTable asRead = *this;
    asRead.array_ = readArray_;
    return Numbered(asRead.Entries());
}

std::unique_ptr<PartitionTable> GptTable::Clone() const {
    return std::make_unique<GptTable>(*this);
}

// The fields are written into the sector before HeaderCrc runs, because the CRC covers them;
// HeaderCrc zeroes the CRC field itself. The second write stores the CRC.
std::vector<std::byte> GptTable::HeaderSectorFor(std::vector<std::byte> sector, std::uint64_t myLba,
                                                 std::uint64_t alternateLba, std::uint64_t entryLba,
                                                 std::span<const std::byte> array) const {
    GptHeader h = ReadRecord<GptHeader>(sector);
    h.myLba.set(myLba);
    h.alternateLba.set(alternateLba);
    h.partitionEntryLba.set(entryLba);
    h.partitionEntryArrayCrc32.set(GptCrc32(array.first(ArrayBytes())));
    WriteRecord(sector, h);
    h.headerCrc32.set(HeaderCrc(sector, h.headerSize.get()));
    WriteRecord(sector, h);
    return sector;
}

Status GptTable::PlanWrite(const DiskView& disk, WritePlan& out) const {
    out = WritePlan{};
    if (damage_.Any())
        return Status::Error(EINVAL,
                             "a damaged GUID partition table is changed by its repair only");
    if (disk.sectorSize != sectorSize_) return Status::Error(EINVAL);
    out.changesTable = true;
    out.readFrom = sectorsRead_;
    // The backup first: until the primary is written, the primary (valid,
    // the old table) is what every reader takes; once a sector of it is
    // written the primary fails its checks until its header follows, and
    // the readers take the new backup.
    for (const GptCopy* copy : {&backup_, &primary_}) {
        // Each copy's array is written at the LBA its own header already names, and the array goes
        // before the header.
        const GptHeader& h = copy->header;
        if (Status added = AddChangedSectors(disk, h.partitionEntryLba.get(), array_, out.sectors);
            added.Failed())
            return added;
        // The header keeps every byte it had but its two CRCs.
        std::vector<std::byte> header =
            HeaderSectorFor(copy->headerSector, h.myLba.get(), h.alternateLba.get(),
                            h.partitionEntryLba.get(), array_);
        // The header is left out when nothing changed, for example when the edits restored the
        // entries as read, so the array CRC is the same.
        if (header != copy->headerSector)
            out.sectors.push_back({copy->headerLba * sectorSize_, std::move(header), true});
    }
    // before comes from the entries as read; after is what PartitionsAfterWrites finds once the
    // planned sectors are applied, starting from the edited entries.
    out.partitions.before = Partitions();
    out.partitions.after = PartitionsAfterWrites(disk, out.sectors, Numbered(Entries()));
    out.table = Clone();
    return {};
}

// An undamaged table gives an empty plan and success. Rebuilt copies use readArray_, so edits in
// array_ are not part of a repair; each copy's array is planned before its header.
Status GptTable::PlanRepair(const DiskView& disk, WritePlan& out) const {
    out = WritePlan{};
    if (!damage_.Any()) return {};
    if (disk.sectorSize != sectorSize_) return Status::Error(EINVAL);
    out.changesTable = true;
    out.readFrom = sectorsRead_;
    const GptHeader& source = Header();
    const std::uint64_t arraySectors = ArraySectorsOf(source, sectorSize_);
    const auto rebuild = [&](std::uint64_t myLba, std::uint64_t alternateLba,
                             std::uint64_t entryLba) -> Status {
        if (Status added = AddChangedSectors(disk, entryLba, readArray_, out.sectors);
            added.Failed())
            return added;
        const std::vector<std::byte> header =
            HeaderSectorFor(Source().headerSector, myLba, alternateLba, entryLba, readArray_);
        return AddChangedSectors(disk, myLba, header, out.sectors);
    };
    if (damage_.backup) {
        // Where the primary says the backup belongs, its array before it.
        const std::uint64_t at = source.alternateLba.get();
        // The backup array sits just before its header and must lie past the usable range. With
        // 4096 sectors, last usable 4062 and 32 array sectors, `at` 4094 is refused, while 4095
        // puts the array at 4063–4094.
        if (at >= diskSectors_ || at <= source.lastUsableLba.get() + arraySectors)
            return Status::Error(
                EINVAL, "the backup GPT belongs at " + Lba(at) + ", where it does not fit (the " +
                            "disk has " + std::to_string(diskSectors_) +
                            " sectors, the usable range ends at " +
                            Lba(source.lastUsableLba.get()) + "); nothing was written");
        // The backup header points back at LBA 1.
        if (Status built = rebuild(at, 1, at - arraySectors); built.Failed()) return built;
    }
    if (damage_.primary) {
        // LBA 2 on, where every tool puts it.
        if (2 + arraySectors > source.firstUsableLba.get())
            return Status::Error(EINVAL,
                                 "the primary entry array does not fit between LBA 2 and "
                                 "the first usable LBA " +
                                     std::to_string(source.firstUsableLba.get()) +
                                     "; nothing was written");
        // The rebuilt primary points at the MyLBA of the header being read from.
        if (Status built = rebuild(1, source.myLba.get(), 2); built.Failed()) return built;
    }
    if (damage_.protectiveMbr) {
        // Bytes of sector 0 outside the entries and signature are kept as read; all four entries
        // are cleared, and only the first is filled.
        auto mbr = ReadRecord<MbrSector>(mbr_);
        std::memset(mbr.entries, 0, sizeof mbr.entries);
        MbrPartitionEntry& e = mbr.entries[0];
        const std::uint64_t last = diskSectors_ - 1;
        e.startChs[1] = 0x02;  // cylinder 0, head 0, sector 2: LBA 1
        e.type = kProtectiveType;
        EncodeChs(last, e.endChs);
        e.startSector.set(1);
        e.sectorCount.set(static_cast<std::uint32_t>(std::min(last, kMaxMbrSectors)));
        mbr.signature.set(kBootSignature);
        std::vector<std::byte> sector = mbr_;
        WriteRecord(sector, mbr);
        out.sectors.push_back({0, std::move(sector), true});
    }
    out.partitions.before = Partitions();
    // A copy marked protective lets Partitions report the entries that the repaired disk will
    // show.
    GptTable whole = *this;
    whole.protectiveMbr_ = true;
    out.partitions.after = PartitionsAfterWrites(disk, out.sectors, whole.Partitions());
    out.table = Clone();
    return {};
}

// Kind() decides the cast; any other label gives nullptr.
const GptTable* AsGpt(const PartitionTable& table) {
    return table.Kind() == Label::Gpt ? static_cast<const GptTable*>(&table) : nullptr;
}

GptTable* AsGpt(PartitionTable& table) {
    return table.Kind() == Label::Gpt ? static_cast<GptTable*>(&table) : nullptr;
}

}  // namespace mosswick
