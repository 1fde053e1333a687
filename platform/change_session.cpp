#include "platform/change_session.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/block_backend.h"

namespace mosswick {

namespace {

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string ErrorText(int code) {
    char buffer[256];
    return strerror_r(code, buffer, sizeof buffer);
}

std::string Describe(const RecordedChange& change) { return change.action + " of " + change.time; }

}  // namespace

ChangeSession::ChangeSession(DriveIdentity identity, std::string action, std::string journalPath)
    : identity_(std::move(identity)),
      action_(std::move(action)),
      journalPath_(std::move(journalPath)) {}

int ChangeSession::Load() {
    if (loaded_) return 0;
    int rc = LoadJournal(journalPath_, journal_);
    // No record yet (or no folder for one, which the save will report).
    if (rc == ENOENT || rc == ENOTDIR) rc = 0;
    if (rc == EBADMSG)
        SetErrorDetail(rc, "the undo record " + journalPath_ +
                               " is damaged; move it away to go on; nothing was written");
    else if (rc != 0)
        SetErrorDetail(rc, "the undo record " + journalPath_ +
                               " could not be read; nothing was "
                               "written");
    if (rc != 0) return rc;
    loaded_ = true;
    return 0;
}

int ChangeSession::Record(std::uint64_t offset, std::span<const std::byte> after,
                          const ByteReader& read) {
    if (journalPath_.empty()) {
        SetErrorDetail(ENOENT,
                       "there is no folder for the undo record (neither XDG_STATE_HOME "
                       "nor HOME is set); nothing was written");
        return ENOENT;
    }
    if (int rc = Load(); rc != 0) return rc;
    std::vector<std::byte> before(after.size());
    if (int rc = read(offset, before); rc != 0) return rc;

    const DriveJournal kept = journal_;
    // The oldest change is only dropped once this one is known to have
    // reached the drive (Finish).
    if (!started_) journal_.changes.push_back({action_, UtcNow(), {}});
    AddWrite(journal_.changes.back(), offset, std::move(before), {after.begin(), after.end()});
    journal_.identity = identity_.key;
    journal_.drive = identity_.label;
    if (int rc = SaveJournal(journalPath_, journal_); rc != 0) {
        journal_ = kept;
        SetErrorDetail(rc, "the undo record could not be saved in " + journalPath_ + " (" +
                               ErrorText(rc) + "); nothing was written");
        return rc;
    }
    started_ = true;
    return 0;
}

int ChangeSession::RecordAll(const std::vector<SectorWrite>& writes, const ByteReader& read) {
    for (const auto& write : writes)
        if (int rc = Record(write.offset, write.bytes, read); rc != 0) return rc;
    return 0;
}

void ChangeSession::Finish(const ByteReader& read) {
    if (!started_ || journal_.changes.empty()) return;
    started_ = false;
    ChangeOnDrive onDrive;
    if (CheckChange(journal_.changes.back(), read, onDrive) != 0) return;
    if (onDrive.state == ChangeOnDrive::State::Absent)
        journal_.changes.pop_back();
    else if (journal_.changes.size() > kKeptChanges)
        journal_.changes.erase(journal_.changes.begin(),
                               journal_.changes.end() - static_cast<std::ptrdiff_t>(kKeptChanges));
    else
        return;
    SaveJournal(journalPath_, journal_);
}

int UndoLastChange(DriveBackend& drive, const std::string& journalPath, std::string& action) {
    action.clear();
    if (drive.ReadOnly()) return EROFS;
    const std::string nothing = "no change of " + drive.Path() + " is recorded";
    if (journalPath.empty()) {
        SetErrorDetail(ENOENT, nothing + " (neither XDG_STATE_HOME nor HOME is set)");
        return ENOENT;
    }
    DriveJournal journal;
    if (int rc = LoadJournal(journalPath, journal); rc != 0) {
        SetErrorDetail(rc, rc == ENOENT ? nothing + " in " + journalPath
                                        : "the undo record " + journalPath + " is damaged");
        return rc;
    }

    // A change whose writes never reached the drive (the program ended
    // before the first one) is no change: the one before it is the last.
    const ByteReader read = drive.View().read;
    ChangeOnDrive onDrive;
    bool dropped = false;
    while (!journal.changes.empty()) {
        if (int rc = CheckChange(journal.changes.back(), read, onDrive); rc != 0) return rc;
        if (onDrive.state != ChangeOnDrive::State::Absent) break;
        journal.changes.pop_back();
        dropped = true;
    }
    if (dropped) SaveJournal(journalPath, journal);
    if (journal.changes.empty()) {
        SetErrorDetail(ENOENT, nothing + " that is still on it");
        return ENOENT;
    }
    const RecordedChange& change = journal.changes.back();
    action = change.action;
    if (onDrive.state == ChangeOnDrive::State::Changed) {
        SetErrorDetail(ESTALE, drive.Path() + " was changed after the last change (" +
                                   Describe(change) + "): byte " +
                                   std::to_string(change.writes[onDrive.changedWrite].offset) +
                                   " holds neither what it wrote nor what was there before; "
                                   "nothing was written");
        return ESTALE;
    }

    const std::vector<SectorWrite> writes = UndoWrites(change, onDrive);
    DecodedLayout before;
    ReadDriveLayout(drive, before);
    const DRIVE_LAYOUT_INFORMATION predicted = PredictWrittenLayout(drive, writes, before.record);
    if (int rc = drive.BeforeLayoutWrite(before.record, predicted); rc != 0) return rc;
    bool allWritten = false;
    if (int rc = WriteSectorsInOrder(drive, writes, &allWritten); rc != 0) {
        if (allWritten)
            SetErrorDetail(rc, "the " + Describe(change) + " was put back on " + drive.Path() +
                                   ", but flushing it to the medium failed: it may be lost on a "
                                   "power cut, and the system was not told about it");
        return rc;
    }
    journal.changes.pop_back();
    SaveJournal(journalPath, journal);
    DecodedLayout after;
    if (ReadDriveLayout(drive, after) != 0) after.record = predicted;
    return drive.LayoutWritten(before.record, after.record);
}

}  // namespace mosswick
