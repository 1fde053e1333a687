// One change to a drive, from the writer's lock to its release: every write
// the lock holder makes to the drive, through the drive or through one of
// its volumes, is recorded in the drive's journal (and the record flushed)
// before the write itself goes out. The undo puts the last change back.
//
// What the write path uses of the journal is this file and
// change_journal_place.h; nothing else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/status.h"
#include "disk/write_plan.h"
#include "platform/change_journal.h"
#include "platform/change_journal_place.h"
#include "platform/drive_backend.h"

namespace mosswick {

class ChangeSession {
public:
    // `place.folder` empty: there is nowhere to record, and every write is
    // refused (ENOENT) rather than made without a way back.
    ChangeSession(DriveIdentity identity, std::string action, JournalPlace place);

    const DriveIdentity& Identity() const { return identity_; }
    const JournalPlace& Place() const { return place_; }

    // Each Record call reads what the ranges hold now through `read`, adds
    // them to this session's change and saves the journal. Success once the
    // record is on the medium; otherwise none of the writes may be made. A
    // write its kind does not allow (change_journal_rules.h) is refused
    // with EINVAL.
    //
    // The sectors of a plan, in the order they will be written: those of a
    // table change are table sectors (the MBR at byte 0, extended boot
    // records anywhere else), the one of any other plan a volume's first
    // sector (a backup boot sector a restore copies over zeros).
    Status RecordPlan(const WritePlan& plan, const ByteReader& read);
    // A volume's first sector at drive byte `offset`, written through the
    // volume: an erase's zeros.
    Status RecordVolumeStart(std::uint64_t offset, std::span<const std::byte> after,
                             const ByteReader& read);

    // The lock's end: a change none of whose writes reached the drive (every
    // check refused it, or its first write failed) is dropped again.
    void Finish(const ByteReader& read);

private:
    struct Planned {
        std::uint64_t offset;
        SectorKind kind;
        std::span<const std::byte> after;
    };
    Status Record(const std::vector<Planned>& writes, const ByteReader& read);
    Status Load();

    DriveIdentity identity_;
    std::string action_;
    JournalPlace place_;
    DriveJournal journal_;
    bool loaded_ = false;
    bool started_ = false;  // this session's change is the journal's last
};

// Puts the last change recorded for `drive` back (Drive::UndoLastChange),
// under `session`'s lock and from its journal:
// the old bytes of the ranges that hold the change's new bytes, in the
// reverse of the order they were written, each flushed before the next;
// then the kernel is told as after a table write. Nothing is written when
// the journal cannot be trusted or read (EPERM, EFBIG, EBADMSG), when a
// write is not one the change may have made where it lies (EBADMSG), when
// nothing is recorded (ENOENT) or when the drive no longer holds what the
// change left (ESTALE); the status's detail says why. `action` receives
// the change's name.
Status UndoLastChange(DriveBackend& drive, const ChangeSession& session, std::string& action);

}  // namespace mosswick
