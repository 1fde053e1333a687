// The undo journal: for each drive, the last few changes Mosswick made to
// it, each as the sectors it wrote with what they held before. A change is
// recorded, and the record flushed, before its first byte reaches the disk,
// so it can be put back exactly. The disk never needs the journal to stay
// consistent; the format and the checks are described in docs/writes.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "disk/mbr_codec.h"

namespace mosswick {

// What a recorded write is. Mosswick writes nothing else under a change,
// and the undo checks each kind's own rules (change_journal_rules.h)
// before it writes a byte back.
enum class SectorKind {
    MbrTable,     // sector 0: the MBR's partition table
    EbrTable,     // an extended boot record of the extended partition's chain
    VolumeStart,  // a volume's first sector: zeroed by an erase, or a backup
                  // boot sector a restore copied over zeros
};

// One range a change wrote, and what it held before.
struct RecordedWrite {
    std::uint64_t offset = 0;  // bytes from the drive's start
    SectorKind kind = SectorKind::MbrTable;
    std::vector<std::byte> before;
    std::vector<std::byte> after;  // as long as `before`
    // A range written back as it was (by a change that undid its own step)
    // changes nothing.
    bool ChangesBytes() const { return before != after; }
};

struct RecordedChange {
    std::string action;                 // "restore", "erase", ... as the writer named it
    std::string time;                   // UTC, "2026-12-12T18:53:37Z"
    std::vector<RecordedWrite> writes;  // in the order they were written
};

struct DriveJournal {
    std::string identity;                 // the drive's identity key (the file's name)
    std::string drive;                    // the path the last change was made through
    std::vector<RecordedChange> changes;  // oldest first
};

// Changes kept per drive; older ones are dropped.
inline constexpr std::size_t kKeptChanges = 8;

// Adds a write of `after` at `offset` to `change`; `before` is what the
// range holds now. A range the change already wrote keeps its first
// `before`, its kind and its place in the order.
void AddWrite(RecordedChange& change, std::uint64_t offset, SectorKind kind,
              std::vector<std::byte> before, std::vector<std::byte> after);

// How much of a recorded change the drive holds. The change's writes that
// change bytes went out in order, each flushed before the next, so a change
// that was interrupted left a leading part of them: those hold their new
// bytes, the rest their old ones. Anything else means the drive was changed
// since.
struct ChangeOnDrive {
    enum class State { Absent, Present, Changed };
    State state = State::Absent;
    std::size_t applied = 0;       // Present: how many leading writes hold their new bytes
    std::size_t changedWrite = 0;  // Changed: the first write holding neither
};
// 0 or the read's error.
int CheckChange(const RecordedChange& change, const ByteReader& read, ChangeOnDrive& out);

// The writes of a present change that reached the drive, in the order
// they were written (those that change bytes only).
std::vector<RecordedWrite> AppliedWrites(const RecordedChange& change,
                                         const ChangeOnDrive& onDrive);

// What puts a present change back: the old bytes of its applied writes,
// the last written first.
std::vector<SectorWrite> UndoWrites(const RecordedChange& change, const ChangeOnDrive& onDrive);

}  // namespace mosswick
