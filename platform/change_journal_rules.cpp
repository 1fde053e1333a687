#include "platform/change_journal_rules.h"

#include <algorithm>
#include <cstddef>

#include "disk/boot_records.h"
#include "disk/le_fields.h"
#include "disk/records.h"

namespace mosswick {

namespace {

constexpr std::size_t kUnit = 512;
constexpr std::size_t kDiskSignatureAt = offsetof(MbrSector, diskSignature);
constexpr std::size_t kSlotsAt = offsetof(MbrSector, entries);
constexpr std::size_t kSignatureAt = offsetof(MbrSector, signature);
constexpr std::uint8_t kActive = 0x80;

struct Range {
    std::uint64_t start = 0;  // bytes
    std::uint64_t end = 0;    // one past the last byte
    bool Holds(std::uint64_t offset) const { return offset >= start && offset < end; }
};

bool AllZero(const std::vector<std::byte>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

// The boot signature and four slots whose boot flags are 0 or 0x80: what
// any reader of an MBR or EBR takes for a partition table.
bool HoldsTable(const std::vector<std::byte>& sector) {
    if (sector.size() < sizeof(MbrSector)) return false;
    if (ReadRecord<LeU16>(sector, kSignatureAt).get() != kBootSignature) return false;
    for (std::size_t slot = 0; slot < 4; ++slot) {
        const auto entry =
            ReadRecord<MbrPartitionEntry>(sector, kSlotsAt + slot * sizeof(MbrPartitionEntry));
        if (entry.bootIndicator != 0 && entry.bootIndicator != kActive) return false;
    }
    return true;
}

// The table codec rewrites the slots and the boot signature of a table
// sector, and the disk signature of the MBR; every other byte keeps what
// the sector held.
bool OnlyTableBytesDiffer(const RecordedWrite& w) {
    const std::size_t from = w.kind == SectorKind::MbrTable ? kDiskSignatureAt : kSlotsAt;
    const std::size_t reservedAt = kDiskSignatureAt + 4;  // the two bytes after the disk signature
    for (std::size_t i = 0; i < w.before.size(); ++i) {
        if (w.before[i] == w.after[i]) continue;
        const bool written =
            i >= from && i < sizeof(MbrSector) && !(i >= reservedAt && i < kSlotsAt);
        if (!written) return false;
    }
    return true;
}

std::string TableSectorProblem(const RecordedWrite& w) {
    if (w.kind == SectorKind::MbrTable && w.offset != 0)
        return "an MBR is written at byte 0 only, not at byte " + std::to_string(w.offset);
    if (w.kind == SectorKind::EbrTable && w.offset == 0) return "byte 0 holds the MBR, not an EBR";
    if (!w.ChangesBytes()) return {};
    if (!HoldsTable(w.after)) return "its new bytes are no partition table";
    if (!OnlyTableBytesDiffer(w)) return "it changes bytes outside the partition table";
    return {};
}

// A GPT header's new bytes start with its signature; an entry array's
// sector holds any bytes. Neither lies at byte 0, the MBR's.
std::string GptSectorProblem(const RecordedWrite& w) {
    if (w.offset == 0) return "byte 0 holds the MBR, not a GPT sector";
    if (w.kind != SectorKind::GptHeader || !w.ChangesBytes()) return {};
    static constexpr char kSignature[] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
    if (!std::equal(std::begin(kSignature), std::end(kSignature), w.after.begin(),
                    [](char c, std::byte b) { return std::byte(c) == b; }))
        return "its new bytes are no GPT header";
    return {};
}

std::string VolumeStartProblem(const RecordedWrite& w) {
    if (!w.ChangesBytes() || AllZero(w.before) || AllZero(w.after)) return {};
    return "a volume's first sector is only zeroed (by an erase) or copied over zeros (by a "
           "restore), and neither its old nor its new bytes are zeros";
}

std::vector<Range> Ranges(const std::vector<TableEntry>& entries, bool containers) {
    std::vector<Range> out;
    for (const TableEntry& e : entries)
        if (e.container == containers) out.push_back({e.start, e.End()});
    return out;
}

// The extended partitions an MBR's bytes name.
void AddMbrContainers(const std::vector<std::byte>& mbr, std::uint32_t sectorSize,
                      std::vector<Range>& out) {
    if (!HoldsTable(mbr)) return;
    for (std::size_t slot = 0; slot < 4; ++slot) {
        const auto entry =
            ReadRecord<MbrPartitionEntry>(mbr, kSlotsAt + slot * sizeof(MbrPartitionEntry));
        if (entry.sectorCount.get() == 0 || !IsContainerType(entry.type)) continue;
        const std::uint64_t start = std::uint64_t{entry.startSector.get()} * sectorSize;
        out.push_back({start, start + std::uint64_t{entry.sectorCount.get()} * sectorSize});
    }
}

bool Inside(const std::vector<Range>& ranges, std::uint64_t offset) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [offset](const Range& r) { return r.Holds(offset); });
}

bool StartsOne(const std::vector<Range>& ranges, std::uint64_t offset) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [offset](const Range& r) { return r.start == offset; });
}

// Whether a partition starting at `offset` has the same extent now and once
// the change is undone.
bool SameStartInBoth(const std::vector<Range>& now, const std::vector<Range>& after,
                     std::uint64_t offset) {
    return std::any_of(after.begin(), after.end(), [&](const Range& a) {
        return a.start == offset && std::any_of(now.begin(), now.end(), [&](const Range& n) {
                   return n.start == a.start && n.end == a.end;
               });
    });
}

std::string EbrPlaceProblem(const RecordedWrite& w, const std::vector<Range>& containers,
                            const std::vector<Range>& dataNow,
                            const std::vector<Range>& dataAfter) {
    if (Inside(dataNow, w.offset) || Inside(dataAfter, w.offset))
        return "it lies inside a partition that holds data";
    if (!Inside(containers, w.offset)) return "it lies outside every extended partition";
    return {};
}

std::string VolumeStartPlaceProblem(const RecordedWrite& w, const std::vector<Range>& dataNow,
                                    const std::vector<Range>& dataAfter) {
    for (const auto* data : {&dataNow, &dataAfter})
        if (Inside(*data, w.offset) && !StartsOne(*data, w.offset))
            return "it lies inside a partition, not at its start";
    // The undo writes the old bytes back: a saved first sector over the
    // zeros an erase left, or zeros over a backup a restore copied.
    const bool putsSectorBack = AllZero(w.after);
    const bool startsAfterUndo = StartsOne(dataAfter, w.offset);
    if (putsSectorBack && !startsAfterUndo)
        return "no partition starts there once the change is undone";
    // A restore may replace an empty entry that starts where the volume
    // does: the undo then gives that entry back with the first sector it had.
    // Only a partition that is there, the same, before and after the undo
    // must keep its first sector.
    if (!putsSectorBack && SameStartInBoth(dataNow, dataAfter, w.offset))
        return "it would zero the first sector of a partition that stays";
    return {};
}

}  // namespace

std::string_view SectorKindName(SectorKind kind) {
    switch (kind) {
        case SectorKind::MbrTable: return "mbr";
        case SectorKind::EbrTable: return "ebr";
        case SectorKind::VolumeStart: return "volume-start";
        case SectorKind::GptHeader: return "gpt-header";
        case SectorKind::GptEntries: return "gpt-entries";
    }
    return "";
}

std::optional<SectorKind> SectorKindNamed(std::string_view name) {
    for (const SectorKind kind :
         {SectorKind::MbrTable, SectorKind::EbrTable, SectorKind::VolumeStart,
          SectorKind::GptHeader, SectorKind::GptEntries})
        if (SectorKindName(kind) == name) return kind;
    return std::nullopt;
}

std::string RecordedWriteProblem(const RecordedWrite& w) {
    const std::size_t size = w.before.size();
    if (w.after.size() != size) return "its old and new bytes differ in length";
    if (size < kUnit || size > kLargestRecordedWrite || size % kUnit != 0)
        return std::to_string(size) + " bytes are not 1 to 8 whole sectors of 512 bytes";
    if (w.offset % kUnit != 0)
        return "byte " + std::to_string(w.offset) + " is not on a sector boundary";
    switch (w.kind) {
        case SectorKind::MbrTable:
        case SectorKind::EbrTable: return TableSectorProblem(w);
        case SectorKind::VolumeStart: return VolumeStartProblem(w);
        case SectorKind::GptHeader:
        case SectorKind::GptEntries: return GptSectorProblem(w);
    }
    return "unknown kind";
}

std::string UndoWritesProblem(const RecordedChange& change,
                              const std::vector<RecordedWrite>& applied,
                              const UndoSurroundings& drive) {
    const std::vector<Range> dataNow = Ranges(drive.now, false);
    const std::vector<Range> dataAfter = Ranges(drive.after, false);
    std::vector<Range> containers = Ranges(drive.now, true);
    for (const Range& r : Ranges(drive.after, true)) containers.push_back(r);
    // A new extended partition's first EBR goes out before the MBR that
    // makes the partition: stopped between the two, only the change's own
    // MBR names it.
    for (const auto& w : change.writes)
        if (w.kind == SectorKind::MbrTable) {
            AddMbrContainers(w.before, drive.sectorSize, containers);
            AddMbrContainers(w.after, drive.sectorSize, containers);
        }

    for (const auto& w : applied) {
        const std::string at = "the write at byte " + std::to_string(w.offset) + " (" +
                               std::string(SectorKindName(w.kind)) + "): ";
        if (std::string problem = RecordedWriteProblem(w); !problem.empty()) return at + problem;
        if (w.offset % drive.sectorSize != 0)
            return at + "not on a boundary of the drive's " + std::to_string(drive.sectorSize) +
                   "-byte sectors";
        std::string problem;
        switch (w.kind) {
            case SectorKind::MbrTable:
            case SectorKind::EbrTable:
                if (w.before.size() != drive.sectorSize)
                    problem = "a table sector is one sector of " +
                              std::to_string(drive.sectorSize) + " bytes, not " +
                              std::to_string(w.before.size());
                else if (w.kind == SectorKind::EbrTable)
                    problem = EbrPlaceProblem(w, containers, dataNow, dataAfter);
                break;
            case SectorKind::VolumeStart:
                problem = VolumeStartPlaceProblem(w, dataNow, dataAfter);
                break;
            case SectorKind::GptHeader:
            case SectorKind::GptEntries:
                if (w.before.size() != drive.sectorSize)
                    problem = "a table sector is one sector of " +
                              std::to_string(drive.sectorSize) + " bytes, not " +
                              std::to_string(w.before.size());
                else if (Inside(dataNow, w.offset) || Inside(dataAfter, w.offset))
                    problem = "it lies inside a partition that holds data";
                break;
        }
        if (!problem.empty()) return at + problem;
    }
    return {};
}

}  // namespace mosswick
