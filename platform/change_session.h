// One change to a drive, from the writer's lock to its release: every write
// the lock holder makes to the drive, through the drive or through one of
// its volumes, is recorded in the drive's journal (and the record flushed)
// before the write itself goes out. The undo puts the last change back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/status.h"
#include "platform/change_journal.h"
#include "platform/drive_backend.h"

namespace mosswick {

class ChangeSession {
public:
    // `journalPath` empty: there is nowhere to record, and every write is
    // refused (ENOENT) rather than made without a way back.
    ChangeSession(DriveIdentity identity, std::string action, std::string journalPath);

    const std::string& JournalPath() const { return journalPath_; }

    // Records the write of `after` at `offset` (drive bytes), reading what
    // the range holds now through `read`. Success once the record is on the
    // medium; otherwise the write must not be made.
    Status Record(std::uint64_t offset, std::span<const std::byte> after, const ByteReader& read);
    Status RecordAll(const std::vector<PlannedSector>& writes, const ByteReader& read);

    // The lock's end: a change none of whose writes reached the drive (every
    // check refused it, or its first write failed) is dropped again.
    void Finish(const ByteReader& read);

private:
    Status Load();

    DriveIdentity identity_;
    std::string action_;
    std::string journalPath_;
    DriveJournal journal_;
    bool loaded_ = false;
    bool started_ = false;  // this session's change is the journal's last
};

// Puts the last change recorded for `drive` back (Drive::UndoLastChange):
// the old bytes of the ranges that hold the change's new bytes, in the
// reverse of the order they were written, each flushed before the next.
// ENOENT when nothing is recorded, ESTALE when the drive no longer holds
// what the change left; nothing is written then. `out` receives the
// change's name, the sectors put back and the partitions to tell the
// kernel about.
Status UndoLastChange(DriveBackend& drive, const std::string& journalPath, UndoneChange& out);

}  // namespace mosswick
