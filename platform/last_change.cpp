/*
 * Walks a drive's change journal from the newest change back and reports the first one whose
 * writes are found on the drive, checking only by reading. LoadJournal fills the journal, and
 * CheckChange compares each change with the drive through the drive's byte reader.
 */
#include "platform/last_change.h"

#include <cerrno>

#include "platform/change_journal.h"
#include "platform/change_journal_file.h"

namespace mosswick {

Status LastRecordedChange(DriveBackend& drive, const std::string& folder, const std::string& key,
                          ChangeSummary& out) {
    out = {};
    if (folder.empty()) return Status::Error(ENOENT);
    DriveJournal journal;
    std::string why;
    if (const int rc = LoadJournal(folder, key, journal, why); rc != 0)
        return Status::Error(rc, why);
    const ByteReader read = drive.View().read;
    // Newest first: with changes A then B, where B's writes are judged Absent, A is reported; when
    // every change is Absent the result is ENOENT.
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
