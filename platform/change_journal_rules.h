// Which sectors a change may have written, and so which the undo may write
// back. A record names the kind of each sector (change_journal.h); the
// shape and the bytes of every write must fit its kind, and where the undo
// writes must fit the partition tables the drive holds before and after
// the undo. A record that does not is damaged, and nothing is written.
// docs/writes.md says what is checked and why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/partition_table.h"
#include "platform/change_journal.h"

namespace mosswick {

// The most bytes one recorded write may have: a logical sector, or the
// first sector of a file system, is at most 4 KiB.
inline constexpr std::size_t kLargestRecordedWrite = 4096;

// "mbr", "ebr", "volume-start": the kind as the journal file spells it.
std::string_view SectorKindName(SectorKind kind);
std::optional<SectorKind> SectorKindNamed(std::string_view name);

// Empty when `write` has a shape and bytes its kind allows, whatever the
// drive; otherwise why not:
// - every write: on a 512-byte boundary, 512 to 4096 bytes in whole
//   512-byte sectors;
// - a table sector (MBR at byte 0 only, EBR anywhere else): its new bytes
//   carry the boot signature and four slots with valid boot flags, and old
//   and new bytes differ only where the table codec writes (the four slots
//   and the signature; in the MBR also the disk signature);
// - a volume's first sector: its old or its new bytes are all zero.
// A write that changes nothing is only checked for its shape.
std::string RecordedWriteProblem(const RecordedWrite& write);

// The drive as the undo sees it: its logical sector size, the entries of
// the partition table it holds now, and of the one it will hold once the
// undo's writes are on it.
struct UndoSurroundings {
    std::uint32_t sectorSize = 512;
    std::vector<TableEntry> now;
    std::vector<TableEntry> after;
};

// Empty when every write in `applied` (the writes of `change` the drive
// holds, see AppliedWrites) is one the change can have made where it lies;
// otherwise why not:
// - a table sector is one logical sector at a sector boundary; an EBR lies
//   in no partition that holds data, now or after the undo, and inside an
//   extended container of either table or of an MBR the change wrote;
// - a volume's first sector lies, in both tables, at the start of a
//   partition or outside all of them; when the undo puts a saved first
//   sector back (an erase's), a partition starts there after the undo;
//   when it writes zeros back (a restore's copy), none does.
std::string UndoWritesProblem(const RecordedChange& change,
                              const std::vector<RecordedWrite>& applied,
                              const UndoSurroundings& drive);

}  // namespace mosswick
