// Which sectors a recorded change may have written: the shape and bytes of
// each kind of write, and where the undo may write them back.
#include "platform/change_journal_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/journal_sectors.h"

namespace mosswick {
namespace {

using testing::BootSector;
using testing::Bytes;
using testing::Filled;
using testing::Table;
using testing::Write;

// Each case builds one RecordedWrite and expects RecordedWriteProblem to return an empty string
// when the write is acceptable, or else exactly the message given, so any change to a message's
// wording must be made here too.
TEST(RecordedWrite, EachKindHasItsShapeAndBytes) {
    // The base MBR: a table with one entry, laid over BootSector's bytes, so the cases below can
    // change single bytes of it and keep everything else equal.
    const Bytes mbr = Table({{0, 0x0C, 2048, 81920}}, BootSector());
    Bytes otherCode = mbr;
    // Byte 100 lies before the table entries, so this copy differs from mbr only outside the
    // table; the "new boot code" case expects that to be refused.
    otherCode[100] = std::byte{0x90};
    // The case "a table with a bad boot flag" expects a first field of 0x81 to make these bytes no
    // partition table at all.
    Bytes badFlag = Table({{0x81, 0x0C, 2048, 81920}});
    // Byte 440 is allowed to change on an MBR; the "an EBR's disk signature" case below shows that
    // a change in the same area of an EBR is refused.
    Bytes signedDisk = mbr;  // the codec writes the MBR's disk signature
    signedDisk[440] = std::byte{0x12};
    // Non-zero filler, so the new-EBR case shows that an EBR's old bytes need not be a table or
    // zeros.
    Bytes garbage = Filled(0x6B);  // free space an EBR is put over
    // A GPT header sector here is all zeros except the standard "EFI PART" signature at its start;
    // with it the rebuilt-header case is accepted, and without it, as in garbage, the header case
    // is refused.
    Bytes gptHeader = Filled(0);
    const std::string efiPart = "EFI PART";
    for (std::size_t i = 0; i < efiPart.size(); ++i) gptHeader[i] = std::byte(efiPart[i]);
    // The same entries laid over garbage rather than over a boot sector, as a new EBR put over
    // free space would be.
    Bytes ebrOverGarbage = Table({{0, 0x07, 2048, 4096}}, garbage);
    // An empty problem means the write is accepted.
    struct Case {
        const char* name;
        RecordedWrite write;
        std::string problem;
    } cases[] = {
        {"an MBR change", Write(SectorKind::MbrTable, 0, mbr, Table({}, BootSector())), ""},
        {"an MBR on a blank disk", Write(SectorKind::MbrTable, 0, Filled(0), Table({})), ""},
        {"an MBR with its disk signature", Write(SectorKind::MbrTable, 0, mbr, signedDisk), ""},
        {"a new EBR over free space",
         Write(SectorKind::EbrTable, 4096 * 512, garbage, ebrOverGarbage), ""},
        {"an EBR link changed",
         Write(SectorKind::EbrTable, 4096 * 512, Table({{0, 7, 1, 8}}),
               Table({{0, 7, 1, 8}, {0, 5, 100, 50}})),
         ""},
        {"a 4096-byte table sector",
         Write(SectorKind::MbrTable, 0, Filled(0, 4096),
               [] {
                   // A 4096-byte sector whose first 512 bytes are a table, showing that
                   // RecordedWriteProblem accepts a table sector larger than 512 bytes; only
                   // UndoWritesProblem compares it with the drive's real sector size.
                   Bytes s = Filled(0, 4096);
                   const Bytes t = Table({{0, 7, 256, 1000}});
                   std::copy(t.begin(), t.end(), s.begin());
                   return s;
               }()),
         ""},
        {"an MBR elsewhere", Write(SectorKind::MbrTable, 512, Table({}), mbr),
         "an MBR is written at byte 0 only, not at byte 512"},
        {"an EBR at byte 0", Write(SectorKind::EbrTable, 0, Table({}), mbr),
         "byte 0 holds the MBR, not an EBR"},
        {"a table that is no table", Write(SectorKind::MbrTable, 0, mbr, BootSector()),
         "its new bytes are no partition table"},
        {"a table with a bad boot flag", Write(SectorKind::MbrTable, 0, Table({}), badFlag),
         "its new bytes are no partition table"},
        {"new boot code", Write(SectorKind::MbrTable, 0, mbr, otherCode),
         "it changes bytes outside the partition table"},
        {"an EBR's disk signature",
         Write(SectorKind::EbrTable, 4096 * 512, Table({}),
               [] {
                   // Byte 441 falls in the area byte 440 belongs to, which an MBR write may change
                   // but an EBR write may not.
                   Bytes s = Table({});
                   s[441] = std::byte{1};
                   return s;
               }()),
         "it changes bytes outside the partition table"},
        {"an erase's zeros", Write(SectorKind::VolumeStart, 2048 * 512, BootSector(), Filled(0)),
         ""},
        {"a backup over zeros",
         Write(SectorKind::VolumeStart, 2048 * 512, Filled(0, 4096), Filled(0x33, 4096)), ""},
        {"a boot sector over another",
         Write(SectorKind::VolumeStart, 2048 * 512, BootSector(), Filled(0x33)),
         "a volume's first sector is only zeroed (by an erase) or copied over zeros (by a "
         "restore), and neither its old nor its new bytes are zeros"},
        {"64 KiB", Write(SectorKind::VolumeStart, 2048 * 512, Filled(0, 65536), Filled(1, 65536)),
         "65536 bytes are not 1 to 8 whole sectors of 512 bytes"},
        {"part of a sector", Write(SectorKind::VolumeStart, 0, Filled(0, 100), Filled(1, 100)),
         "100 bytes are not 1 to 8 whole sectors of 512 bytes"},
        {"off a sector boundary", Write(SectorKind::VolumeStart, 1000, Filled(0), Filled(1)),
         "byte 1000 is not on a sector boundary"},
        {"old and new of two lengths",
         Write(SectorKind::VolumeStart, 0, Filled(0), Filled(1, 1024)),
         "its old and new bytes differ in length"},
        {"a GPT header rebuilt over zeros", Write(SectorKind::GptHeader, 512, Filled(0), gptHeader),
         ""},
        {"a GPT entry array sector", Write(SectorKind::GptEntries, 1024, Filled(0), garbage), ""},
        {"a GPT header that is none", Write(SectorKind::GptHeader, 512, gptHeader, garbage),
         "its new bytes are no GPT header"},
        {"a GPT sector at byte 0", Write(SectorKind::GptEntries, 0, Filled(0), garbage),
         "byte 0 holds the MBR, not a GPT sector"},
        // Written back as it was: nothing for the undo to write.
        {"no change", Write(SectorKind::MbrTable, 0, BootSector(), BootSector()), ""},
    };
    // Messages are compared whole, and the case name is printed when one differs.
    for (const auto& c : cases) EXPECT_EQ(RecordedWriteProblem(c.write), c.problem) << c.name;
}

// Every one of the five kinds must survive a round trip through its name; "gpt" alone names no
// kind and gives nullopt.
TEST(SectorKind, NamesReadBack) {
    for (const SectorKind kind :
         {SectorKind::MbrTable, SectorKind::EbrTable, SectorKind::VolumeStart,
          SectorKind::GptHeader, SectorKind::GptEntries})
        EXPECT_EQ(SectorKindNamed(SectorKindName(kind)), kind);
    EXPECT_EQ(SectorKindNamed("gpt"), std::nullopt);
}

// A partition table's entries, in 512-byte sectors.
struct Part {
    // Start and size in sectors of 512 bytes; Layout turns them into bytes.
    std::uint64_t start;
    std::uint64_t sectors;
    // Marks an extended partition, the only place the rules let an EBR be written.
    bool container = false;
};
// Builds TableEntry values in bytes, e.g. {2048, 81920} becomes start 1048576 and length 41943040.
std::vector<TableEntry> Layout(std::initializer_list<Part> parts) {
    std::vector<TableEntry> entries;
    for (const Part& p : parts) {
        TableEntry e;
        e.start = p.start * 512;
        e.length = p.sectors * 512;
        e.container = p.container;
        entries.push_back(e);
    }
    return entries;
}

// The sector size the layouts and helpers below use to turn sector numbers into byte offsets.
constexpr std::uint64_t kSector = 512;

// Each case gives the writes of a change, how many of them reached the drive, the tables as they
// are now and as they will be once the change is undone, and the drive's sector size;
// UndoWritesProblem must return the expected message or an empty string.
TEST(UndoWrites, GoOnlyWhereTheChangeCanHaveWritten) {
    // A FAT32 primary at 2048; an extended partition at 100000 holding a
    // logical partition from 102048.
    const std::vector<TableEntry> blank = Layout({});
    const std::vector<TableEntry> primary = Layout({{2048, 81920}});
    // The same start as primary but only 8192 sectors, standing for the empty entry a restore
    // replaced.
    const std::vector<TableEntry> emptyEntry = Layout({{2048, 8192}});
    // The extended container covers sectors 100000 to 199999, and its logical partition covers
    // 102048 to 122047.
    const std::vector<TableEntry> extended =
        Layout({{2048, 81920}, {100000, 100000, true}, {102048, 20000}});
    const Bytes mbrWithExtended = Table({{0, 0x0C, 2048, 81920}, {0, 0x05, 100000, 100000}});
    const Bytes mbr = Table({{0, 0x0C, 2048, 81920}});
    // An erase zeros a boot sector; otherwise zeros are replaced by a boot sector, as a restore
    // copying a backup would do.
    const auto volumeStart = [](std::uint64_t sector, bool erase) {
        return erase ? Write(SectorKind::VolumeStart, sector * kSector, BootSector(), Filled(0))
                     : Write(SectorKind::VolumeStart, sector * kSector, Filled(0), BootSector());
    };
    // An EBR written over zeros at the given sector, holding one entry.
    const auto ebr = [](std::uint64_t sector) {
        return Write(SectorKind::EbrTable, sector * kSector, Filled(0), Table({{0, 7, 2048, 8}}));
    };
    // The MBR write that adds the extended entry to the single-partition table.
    const RecordedWrite newExtended = Write(SectorKind::MbrTable, 0, mbr, mbrWithExtended);
    struct Case {
        const char* name;
        // Only the first applied writes are treated as having reached the drive.
        std::vector<RecordedWrite> change;  // applied first, then the rest
        std::size_t applied;
        // now is the layout on the drive; after is the layout once the undo has been applied.
        std::vector<TableEntry> now, after;
        std::uint32_t sectorSize;
        std::string problem;
    } cases[] = {
        // clang-format off
        {"an erase",
         {volumeStart(2048, true), Write(SectorKind::MbrTable, 0, mbr, Table({}))}, 2,
         blank, primary, 512, ""},
        {"an erase stopped after the wipe",
         {volumeStart(2048, true), Write(SectorKind::MbrTable, 0, mbr, Table({}))}, 1,
         primary, primary, 512, ""},
        {"a restore through a backup",
         {volumeStart(2048, false), newExtended}, 2,
         primary, blank, 512, ""},
        {"a restore through a backup stopped after the copy",
         {volumeStart(2048, false)}, 1,
         blank, blank, 512, ""},
        {"a new EBR in the extended partition",
         {ebr(150000)}, 1,
         extended, extended, 512, ""},
        {"a new extended partition stopped before its MBR",
         {ebr(100000), newExtended}, 1,
         primary, primary, 512, ""},
        {"a volume start inside a partition",
         {volumeStart(4096, true)}, 1,
         primary, primary, 512,
         "the write at byte 2097152 (volume-start): it lies inside a partition, not at its start"},
        {"a saved sector put where no partition starts",
         {volumeStart(90000, true)}, 1,
         primary, primary, 512,
         "the write at byte 46080000 (volume-start): no partition starts there once the change "
         "is undone"},
        // A restore that replaced an empty entry starting where the volume
        // does: the undo gives the entry back with its zeroed first sector.
        {"a restore over an empty entry at the volume's start",
         {volumeStart(2048, false)}, 1,
         primary, emptyEntry, 512, ""},
        {"zeros over a partition that stays",
         {volumeStart(2048, false)}, 1,
         primary, primary, 512,
         "the write at byte 1048576 (volume-start): it would zero the first sector of a "
         "partition that stays"},
        {"an EBR inside a logical partition",
         {ebr(110000)}, 1,
         extended, extended, 512,
         "the write at byte 56320000 (ebr): it lies inside a partition that holds data"},
        {"an EBR outside the extended partition",
         {ebr(90000)}, 1,
         extended, extended, 512,
         "the write at byte 46080000 (ebr): it lies outside every extended partition"},
        {"an EBR of an extended partition no table names",
         {ebr(100000)}, 1,
         primary, primary, 512,
         "the write at byte 51200000 (ebr): it lies outside every extended partition"},
        {"a GPT's backup header and array outside its partitions",
         {Write(SectorKind::GptEntries, 200000 * kSector, Filled(0), Filled(7)),
          Write(SectorKind::GptHeader, 200032 * kSector, Filled(0), Filled(0))}, 2,
         primary, blank, 512, ""},
        {"a GPT sector inside a partition",
         {Write(SectorKind::GptEntries, 4096 * kSector, Filled(0), Filled(7))}, 1,
         primary, primary, 512,
         "the write at byte 2097152 (gpt-entries): it lies inside a partition that holds data"},
        {"a 512-byte table on a 4096-byte drive",
         {Write(SectorKind::MbrTable, 0, mbr, Table({}))}, 1,
         blank, primary, 4096,
         "the write at byte 0 (mbr): a table sector is one sector of 4096 bytes, not 512"},
        {"off the drive's sectors",
         {volumeStart(2049, true)}, 1,
         blank, blank, 4096,
         "the write at byte 1049088 (volume-start): not on a boundary of the drive's 4096-byte "
         "sectors"},
        {"a shape no kind has",
         {Write(SectorKind::VolumeStart, 0, Filled(0, 8192), Filled(1, 8192))}, 1,
         blank, blank, 512,
         "the write at byte 0 (volume-start): 8192 bytes are not 1 to 8 whole sectors of 512 "
         "bytes"},
        // clang-format on
    };
    // Messages name the byte offset, i.e. sector times 512: ebr(110000) becomes byte 56320000,
    // which lies inside the logical partition at 102048 to 122047, and volumeStart(2049) becomes
    // byte 1049088, which is not a multiple of 4096.
    for (const auto& c : cases) {
        RecordedChange change{"change", "", c.change};
        // The cast is needed because iterator arithmetic takes a signed difference, while applied
        // is a size_t.
        const std::vector<RecordedWrite> applied(
            c.change.begin(), c.change.begin() + static_cast<std::ptrdiff_t>(c.applied));
        // Layouts are given in bytes, so the same tables serve both the 512- and the 4096-byte
        // cases.
        const UndoSurroundings drive{c.sectorSize, c.now, c.after};
        EXPECT_EQ(UndoWritesProblem(change, applied, drive), c.problem) << c.name;
    }
}

}  // namespace
}  // namespace mosswick
