#include "platform/change_session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/block_backend.h"
#include "platform/change_journal_codec.h"
#include "platform/change_journal_file.h"
#include "platform/change_journal_rules.h"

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

// The drive as it will read once `writes` are on it.
ByteReader Overlay(const ByteReader& disk, const std::vector<SectorWrite>& writes) {
    return [disk, &writes](std::uint64_t offset, std::span<std::byte> buffer) {
        if (int rc = disk(offset, buffer); rc != 0) return rc;
        for (const auto& write : writes) {
            const std::uint64_t end = write.offset + write.bytes.size();
            if (write.offset >= offset + buffer.size() || end <= offset) continue;
            const std::uint64_t from = std::max(offset, write.offset);
            const std::uint64_t to = std::min<std::uint64_t>(offset + buffer.size(), end);
            std::copy(write.bytes.begin() + static_cast<std::ptrdiff_t>(from - write.offset),
                      write.bytes.begin() + static_cast<std::ptrdiff_t>(to - write.offset),
                      buffer.begin() + static_cast<std::ptrdiff_t>(from - offset));
        }
        return 0;
    };
}

// The tables before and after the undo, and whether its writes are ones
// the change may have made there. 0, or an error with its detail set.
int CheckUndoWrites(DriveBackend& drive, const std::string& journalPath,
                    const RecordedChange& change, const ChangeOnDrive& onDrive,
                    const std::vector<SectorWrite>& writes, UndoSurroundings& out) {
    out.sectorSize = drive.LogicalSectorSize();
    if (int rc = ReadDriveLayout(drive, out.now); rc != 0) {
        SetErrorDetail(rc, "the partition table of " + drive.Path() +
                               " does not read, so the undo cannot be checked; nothing was "
                               "written");
        return rc;
    }
    DiskView after = drive.View();
    after.read = Overlay(after.read, writes);
    if (int rc = DecodeDriveLayout(after, out.after); rc != 0) {
        SetErrorDetail(EBADMSG, "the undo record " + journalPath +
                                    " is damaged: the table it would leave does not read (" +
                                    ErrorText(rc) + "); nothing was written");
        return EBADMSG;
    }
    const std::string problem = UndoWritesProblem(change, AppliedWrites(change, onDrive), out);
    if (!problem.empty()) {
        SetErrorDetail(EBADMSG, "the undo record " + journalPath + " is damaged: in the " +
                                    Describe(change) + ", " + problem + "; nothing was written");
        return EBADMSG;
    }
    return 0;
}

}  // namespace

ChangeSession::ChangeSession(DriveIdentity identity, std::string action, JournalPlace place)
    : identity_(std::move(identity)), action_(std::move(action)), place_(std::move(place)) {}

int ChangeSession::Load() {
    if (loaded_) return 0;
    std::string why;
    int rc = LoadJournal(place_.folder, identity_.key, journal_, why);
    // No record yet (or no folder for one, which the save will report).
    if (rc == ENOENT || rc == ENOTDIR) rc = 0;
    if (rc != 0) {
        const std::string path = JournalPath(place_.folder, identity_.key);
        SetErrorDetail(
            rc, why.empty() ? "the undo record " + path + " could not be read; nothing was written"
                            : why + "; move it away to go on; nothing was written");
        return rc;
    }
    loaded_ = true;
    return 0;
}

int ChangeSession::Record(const std::vector<Planned>& writes, const ByteReader& read) {
    if (place_.folder.empty()) {
        SetErrorDetail(ENOENT, "there is no folder for the undo record (" + place_.missing +
                                   "); nothing was written");
        return ENOENT;
    }
    if (int rc = Load(); rc != 0) return rc;

    const DriveJournal kept = journal_;
    const auto refuse = [&](int rc, const std::string& detail) {
        journal_ = kept;
        SetErrorDetail(rc, detail);
        return rc;
    };
    // The oldest change is only dropped once this one is known to have
    // reached the drive (Finish).
    if (!started_) journal_.changes.push_back({action_, UtcNow(), {}});
    RecordedChange& change = journal_.changes.back();
    for (const Planned& write : writes) {
        std::vector<std::byte> before(write.after.size());
        if (int rc = read(write.offset, before); rc != 0) return refuse(rc, {});
        AddWrite(change, write.offset, write.kind, std::move(before),
                 {write.after.begin(), write.after.end()});
    }
    for (const RecordedWrite& w : change.writes)
        if (std::string problem = RecordedWriteProblem(w); !problem.empty())
            return refuse(EINVAL, "the write at byte " + std::to_string(w.offset) + " (" +
                                      std::string(SectorKindName(w.kind)) +
                                      ") is none the undo could take back: " + problem +
                                      "; nothing was written");
    journal_.identity = identity_.key;
    journal_.drive = identity_.label;
    const std::string path = JournalPath(place_.folder, identity_.key);
    if (!FitJournal(journal_))
        return refuse(
            EFBIG, "the change is too large for the undo record " + path + "; nothing was written");
    std::string why;
    if (int rc = SaveJournal(place_.folder, identity_.key, journal_, why); rc != 0)
        return refuse(rc, "the undo record could not be saved in " + path + " (" +
                              (why.empty() ? ErrorText(rc) : why) + "); nothing was written");
    started_ = true;
    return 0;
}

int ChangeSession::RecordTableSectors(const std::vector<SectorWrite>& writes,
                                      const ByteReader& read) {
    std::vector<Planned> planned;
    for (const auto& w : writes)
        planned.push_back(
            {w.offset, w.offset == 0 ? SectorKind::MbrTable : SectorKind::EbrTable, w.bytes});
    return Record(planned, read);
}

int ChangeSession::RecordVolumeStart(std::uint64_t offset, std::span<const std::byte> after,
                                     const ByteReader& read) {
    return Record({{offset, SectorKind::VolumeStart, after}}, read);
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
    std::string why;
    SaveJournal(place_.folder, identity_.key, journal_, why);
}

int UndoLastChange(DriveBackend& drive, const ChangeSession& session, std::string& action) {
    action.clear();
    if (drive.ReadOnly()) return EROFS;
    const JournalPlace& place = session.Place();
    const std::string& key = session.Identity().key;
    const std::string nothing = "no change of " + drive.Path() + " is recorded";
    if (place.folder.empty()) {
        SetErrorDetail(ENOENT, nothing + " (" + place.missing + ")");
        return ENOENT;
    }
    const std::string path = JournalPath(place.folder, key);
    DriveJournal journal;
    std::string why;
    if (int rc = LoadJournal(place.folder, key, journal, why); rc != 0) {
        if (rc == ENOENT)
            SetErrorDetail(rc, nothing + " in " + path);
        else
            SetErrorDetail(rc,
                           (why.empty() ? "the undo record " + path + " could not be read" : why) +
                               "; nothing was written");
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
    if (dropped) SaveJournal(place.folder, key, journal, why);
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
    UndoSurroundings tables;
    if (int rc = CheckUndoWrites(drive, path, change, onDrive, writes, tables); rc != 0) return rc;
    if (int rc = drive.BeforeLayoutWrite(tables.now.record, tables.after.record); rc != 0)
        return rc;
    bool allWritten = false;
    if (int rc = WriteSectorsInOrder(drive, writes, &allWritten); rc != 0) {
        if (allWritten)
            SetErrorDetail(rc, "the " + Describe(change) + " was put back on " + drive.Path() +
                                   ", but flushing it to the medium failed: it may be lost on a "
                                   "power cut, and the system was not told about it");
        return rc;
    }
    journal.changes.pop_back();
    SaveJournal(place.folder, key, journal, why);
    DecodedLayout after;
    if (ReadDriveLayout(drive, after) != 0) after = tables.after;
    return drive.LayoutWritten(tables.now.record, after.record);
}

}  // namespace mosswick
