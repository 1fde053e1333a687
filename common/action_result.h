// What an action did: its outcome, a reason code the front ends decide on
// (never a message text), the failed request's error with its detail, and
// the messages that tell the user, in order. The actions show nothing
// themselves; their edge shows `report` through a MessageSink.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/status.h"

namespace mosswick {

enum class Outcome {
    Done,       // the action did what was asked
    Refused,    // a check stopped it before anything was written
    Failed,     // a request failed or nothing was found to act on
    Cancelled,  // the user said no; nothing was touched
};

// Why an action ended as it did.
enum class ReasonCode {
    None,       // done
    Cancelled,  // the user said no

    // The drive.
    NoDrive,       // no drive is chosen
    CannotOpen,    // the drive (or the volume) cannot be opened
    NoMedia,       // the drive's size cannot be read: no media
    LayoutRead,    // its partition table cannot be read
    LayoutWrite,   // its partition table cannot be written (or the write was refused)
    ReadFailed,    // a read of the drive failed
    ReadOnly,      // the drive can only be read
    Busy,          // another writer keeps the drive
    LockFailed,    // the writer's lock failed otherwise
    DriveChanged,  // the table changed since it was read: nothing was written

    // The restore and the search.
    RegionStale,          // the region no longer matches the drive's table
    NoRoom,               // the table has no place for the volume, or the volume does not fit
    NoBootSector,         // no volume starts where the restore looks: the search is offered
    NoVolumeAt,           // no volume starts at the place named
    NothingFound,         // the search of a gap found no volume
    SearchDriveLost,      // the drive went away during the search
    FirstSectorNotEmpty,  // a backup would be copied over a sector that holds data
    CopyFailed,           // the backup boot sector could not be copied

    // The erase.
    NotLastPartition,     // only the last partition of the list is erased
    NotAPartition,        // the region holds no partition
    PartitionStale,       // the partition is no longer in the table
    Fat16,                // FAT16 partitions are never erased
    WouldDropPartitions,  // partitions behind it would be lost
    VolumeOpen,           // the volume cannot be opened
    VolumeLock,           // the volume cannot be locked (in use)
    WipeFailed,           // its first sector could not be written

    // The undo.
    NothingToUndo,
    UndoDriveChanged,  // the drive was changed otherwise since the last change
    UndoFailed,
};

// What an action did besides its plain task that the windows do not show
// (their messages stay as they are); the command line says it on stderr.
enum class ActionNote {
    MarkedActive,  // the restored primary partition was marked active (bootable)
    KeptInPlace,   // a partition that would have moved is in use: the volume took a free slot
};

struct ActionResult {
    Outcome outcome = Outcome::Done;
    ReasonCode code = ReasonCode::None;
    // The message that says why, for every outcome but Done.
    std::string reason;
    // The system error code (errno) of the request that failed, else 0, and
    // what the layer that failed knew besides.
    std::uint32_t systemError = 0;
    std::string systemDetail;
    std::vector<ActionNote> notes;
    // What the user is told, in order: the program's texts with the
    // exclamation icon, the system's with the stop icon, what a change did
    // with the information icon.
    std::vector<Message> report;

    bool Done() const { return outcome == Outcome::Done; }
    bool Is(ReasonCode c) const { return code == c; }
    // The failed request's error and detail.
    Status SystemStatus() const { return {static_cast<int>(systemError), systemDetail}; }

    static ActionResult Success(std::vector<Message> report = {});
    // Stopped by a check before anything was written: `why` is said.
    static ActionResult Refusal(ReasonCode code, std::string why);
    // A request failed (or nothing was found): `why` is said.
    static ActionResult Failure(ReasonCode code, std::string why, const Status& status = {});
    // The system's text for `status` first, then `why`.
    static ActionResult FailureAfterSystemText(ReasonCode code, std::string why,
                                               const Status& status);
    // `why` first, then the system's text for `status`.
    static ActionResult FailureBeforeSystemText(ReasonCode code, std::string why,
                                                const Status& status);
    static ActionResult Cancellation();

    // Appends a text of the program's own (exclamation icon).
    ActionResult& Say(std::string text);
    // Appends what was done, after a success (information icon).
    ActionResult& SayDone(std::string text);
    // Appends the system's text for a failure (stop icon).
    ActionResult& SaySystemText(const Status& status);
};

// A message with the exclamation icon, or the system's text with the stop
// icon, as every message the actions show; what a change did, with the
// information icon.
Message ProgramText(std::string text);
Message DoneText(std::string text);
Message SystemTextMessage(const Status& status);

// Shows the report, in order.
void Tell(MessageSink& messages, const ActionResult& result);

}  // namespace mosswick
