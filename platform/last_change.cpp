#include "platform/last_change.h"

#include <cerrno>

#include "platform/change_journal.h"

namespace mosswick {

Status LastRecordedChange(DriveBackend& drive, const std::string& journalPath, ChangeSummary& out) {
    out = {};
    if (journalPath.empty()) return Status::Error(ENOENT);
    DriveJournal journal;
    if (const int rc = LoadJournal(journalPath, journal); rc != 0) return Status::Error(rc);
    const ByteReader read = drive.View().read;
    for (auto change = journal.changes.rbegin(); change != journal.changes.rend(); ++change) {
        ChangeOnDrive onDrive;
        if (const int rc = CheckChange(*change, read, onDrive); rc != 0) return Status::Error(rc);
        if (onDrive.state == ChangeOnDrive::State::Absent) continue;
        out.action = change->action;
        out.time = change->time;
        out.changedSince = onDrive.state == ChangeOnDrive::State::Changed;
        return {};
    }
    return Status::Error(ENOENT);
}

}  // namespace mosswick
