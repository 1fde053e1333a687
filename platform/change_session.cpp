#include "platform/change_session.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "disk/partition_table.h"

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

Status ChangeSession::Load() {
    if (loaded_) return {};
    int rc = LoadJournal(journalPath_, journal_);
    // No record yet (or no folder for one, which the save will report).
    if (rc == ENOENT || rc == ENOTDIR) rc = 0;
    if (rc == EBADMSG)
        return Status::Error(rc, "the undo record " + journalPath_ +
                                     " is damaged; move it away to go on; nothing was written");
    if (rc != 0)
        return Status::Error(rc, "the undo record " + journalPath_ +
                                     " could not be read; nothing was "
                                     "written");
    loaded_ = true;
    return {};
}

Status ChangeSession::Record(std::uint64_t offset, std::span<const std::byte> after,
                             const ByteReader& read) {
    if (journalPath_.empty())
        return Status::Error(ENOENT,
                             "there is no folder for the undo record (neither XDG_STATE_HOME "
                             "nor HOME is set); nothing was written");
    if (Status loaded = Load(); loaded.Failed()) return loaded;
    std::vector<std::byte> before(after.size());
    if (int rc = read(offset, before); rc != 0) return Status::Error(rc);

    const DriveJournal kept = journal_;
    // The oldest change is only dropped once this one is known to have
    // reached the drive (Finish).
    if (!started_) journal_.changes.push_back({action_, UtcNow(), {}});
    AddWrite(journal_.changes.back(), offset, std::move(before), {after.begin(), after.end()});
    journal_.identity = identity_.key;
    journal_.drive = identity_.label;
    if (int rc = SaveJournal(journalPath_, journal_); rc != 0) {
        journal_ = kept;
        return Status::Error(rc, "the undo record could not be saved in " + journalPath_ + " (" +
                                     ErrorText(rc) + "); nothing was written");
    }
    started_ = true;
    return {};
}

Status ChangeSession::RecordAll(const std::vector<PlannedSector>& writes, const ByteReader& read) {
    for (const auto& write : writes)
        if (Status recorded = Record(write.offset, write.bytes, read); recorded.Failed())
            return recorded;
    return {};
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

Status UndoLastChange(DriveBackend& drive, const std::string& journalPath, UndoneChange& out) {
    out = {};
    std::string& action = out.change;
    if (drive.ReadOnly()) return Status::Error(EROFS);
    const std::string nothing = "no change of " + drive.Path() + " is recorded";
    if (journalPath.empty())
        return Status::Error(ENOENT, nothing + " (neither XDG_STATE_HOME nor HOME is set)");
    DriveJournal journal;
    if (int rc = LoadJournal(journalPath, journal); rc != 0)
        return Status::Error(rc, rc == ENOENT ? nothing + " in " + journalPath
                                              : "the undo record " + journalPath + " is damaged");

    // A change whose writes never reached the drive (the program ended
    // before the first one) is no change: the one before it is the last.
    const ByteReader read = drive.View().read;
    ChangeOnDrive onDrive;
    bool dropped = false;
    while (!journal.changes.empty()) {
        if (int rc = CheckChange(journal.changes.back(), read, onDrive); rc != 0)
            return Status::Error(rc);
        if (onDrive.state != ChangeOnDrive::State::Absent) break;
        journal.changes.pop_back();
        dropped = true;
    }
    if (dropped) SaveJournal(journalPath, journal);
    if (journal.changes.empty()) return Status::Error(ENOENT, nothing + " that is still on it");
    const RecordedChange& change = journal.changes.back();
    action = change.action;
    if (onDrive.state == ChangeOnDrive::State::Changed)
        return Status::Error(
            ESTALE, drive.Path() + " was changed after the last change (" + Describe(change) +
                        "): byte " + std::to_string(change.writes[onDrive.changedWrite].offset) +
                        " holds neither what it wrote nor what was there before; "
                        "nothing was written");

    std::vector<PlannedSector> writes;
    for (SectorWrite& write : UndoWrites(change, onDrive))
        writes.push_back({write.offset, std::move(write.bytes), true});
    PartitionChange partitions;
    std::unique_ptr<PartitionTable> before;
    if (DecodePartitionTable(drive.View(), before).Ok()) partitions.before = before->Partitions();
    partitions.after = PartitionsAfterWrites(drive.View(), writes, partitions.before);
    if (Status refused = drive.BeforeTableWrite(partitions); refused.Failed()) return refused;
    for (const PlannedSector& write : writes) out.sectors.push_back(write.offset);
    if (Status written = WriteSectorsInOrder(drive, writes, &out.putBack); written.Failed()) {
        if (out.putBack == writes.size())
            return Status::Error(written.code,
                                 "the " + Describe(change) + " was put back on " + drive.Path() +
                                     ", but flushing it to the medium failed: it may be lost on a "
                                     "power cut, and the system was not told about it");
        return written;
    }
    journal.changes.pop_back();
    SaveJournal(journalPath, journal);
    std::unique_ptr<PartitionTable> after;
    if (DecodePartitionTable(drive.View(), after).Ok()) partitions.after = after->Partitions();
    out.partitions = partitions;
    return {};
}

}  // namespace mosswick
