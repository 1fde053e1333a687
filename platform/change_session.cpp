/*
 * Keeps a drive's undo journal in step with the writes a session makes, and takes the last
 * recorded change back. A session loads the journal once, and its first successful Record appends
 * one change stamped with its action and the UTC time; later Record calls add to that same change.
 * Any refused Record puts the in-memory journal back as it was before the call. Finish, at the
 * lock's end, either drops the change when none of it reached the drive or trims the oldest
 * changes. UndoLastChange loads its own copy of the journal, checks what the drive holds, checks
 * the reverse writes against the partition tables, writes them, and only then removes the change.
 */
#include "platform/change_session.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>

#include "disk/partition_table.h"
#include "platform/change_journal_codec.h"
#include "platform/change_journal_file.h"
#include "platform/change_journal_rules.h"

namespace mosswick {

namespace {

// The timestamp of a new change, in UTC to the second with a trailing Z; its 20 characters fit the
// 32-byte buffer.
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Names a change in error messages as its action followed by its recorded time.
std::string Describe(const RecordedChange& change) { return change.action + " of " + change.time; }

// The tables before and after the undo, and whether its writes are ones
// the change may have made there.
Status CheckUndoWrites(DriveBackend& drive, const std::string& journalPath,
                       const RecordedChange& change, const ChangeOnDrive& onDrive,
                       const std::vector<PlannedSector>& writes, PartitionChange& partitions) {
    // The table the drive holds now, read before anything is written.
    std::unique_ptr<PartitionTable> now;
    if (Status read = ReadBackendTable(drive, now); read.Failed())
        return Status::Error(read.code, "the partition table of " + drive.Path() +
                                            " does not read, so the undo cannot be checked; "
                                            "nothing was written");
    DiskView view = drive.View();
    // Overlays the undo's sectors on the reads, so the table the undo would leave can be decoded
    // without writing anything.
    view.read = WithPlannedWrites(view.read, writes);
    std::unique_ptr<PartitionTable> after;
    // A table that does not decode after the undo means the record, not the drive, is at fault, so
    // this reports EBADMSG.
    if (Status decoded = DecodePartitionTable(view, after); decoded.Failed())
        return Status::Error(EBADMSG, "the undo record " + journalPath +
                                          " is damaged: the table it would leave does not read (" +
                                          SystemText(decoded.code) + "); nothing was written");
    const UndoSurroundings tables{drive.LogicalSectorSize(), now->Entries(), after->Entries()};
    // The partitions before and after are handed back for BeforeTableWrite, which runs before the
    // first undo write.
    partitions.before = now->Partitions();
    partitions.after = after->Partitions();
    // Only the writes the drive still holds are checked, since AppliedWrites leaves out those the
    // change never made.
    const std::string problem = UndoWritesProblem(change, AppliedWrites(change, onDrive), tables);
    if (!problem.empty())
        return Status::Error(EBADMSG, "the undo record " + journalPath + " is damaged: in the " +
                                          Describe(change) + ", " + problem +
                                          "; nothing was written");
    return {};
}

}  // namespace

ChangeSession::ChangeSession(DriveIdentity identity, std::string action, JournalPlace place)
    : identity_(std::move(identity)), action_(std::move(action)), place_(std::move(place)) {}

Status ChangeSession::Load() {
    // Loads at most once per session, so later Record calls reuse journal_ together with this
    // session's own change.
    if (loaded_) return {};
    std::string why;
    int rc = LoadJournal(place_.folder, identity_.key, journal_, why);
    // No record yet (or no folder for one, which the save will report).
    if (rc == ENOENT || rc == ENOTDIR) rc = 0;
    if (rc != 0) {
        const std::string path = JournalPath(place_.folder, identity_.key);
        // When LoadJournal gives a reason, the record exists but is unusable, so the message tells
        // the user to move it away.
        return Status::Error(
            rc, why.empty() ? "the undo record " + path + " could not be read; nothing was written"
                            : why + "; move it away to go on; nothing was written");
    }
    loaded_ = true;
    return {};
}

Status ChangeSession::Record(const std::vector<Planned>& writes, const ByteReader& read) {
    // Refused before loading or reading anything, so without a folder no write is ever recorded or
    // allowed.
    if (place_.folder.empty())
        return Status::Error(ENOENT, "there is no folder for the undo record (" + place_.missing +
                                         "); nothing was written");
    if (Status loaded = Load(); loaded.Failed()) return loaded;

    // A copy taken before this call: every refusal below restores it, so a failed first Record
    // leaves no half-built change behind.
    const DriveJournal kept = journal_;
    const auto refuse = [&](int rc, std::string detail) {
        journal_ = kept;
        return Status::Error(rc, std::move(detail));
    };
    // The oldest change is only dropped once this one is known to have
    // reached the drive (Finish).
    if (!started_) journal_.changes.push_back({action_, UtcNow(), {}});
    // Either the change just pushed or, once started_, this session's change from earlier Record
    // calls.
    RecordedChange& change = journal_.changes.back();
    for (const Planned& write : writes) {
        // The old bytes are read over exactly the range the new bytes will cover.
        std::vector<std::byte> before(write.after.size());
        // A read failure is refused with no detail of its own; only the code is reported.
        if (int rc = read(write.offset, before); rc != 0) return refuse(rc, {});
        AddWrite(change, write.offset, write.kind, std::move(before),
                 {write.after.begin(), write.after.end()});
    }
    // Checks every write in the change, including those from earlier calls, once the new ones have
    // been added.
    for (const RecordedWrite& w : change.writes)
        if (std::string problem = RecordedWriteProblem(w); !problem.empty())
            return refuse(EINVAL, "the write at byte " + std::to_string(w.offset) + " (" +
                                      std::string(SectorKindName(w.kind)) +
                                      ") is none the undo could take back: " + problem +
                                      "; nothing was written");
    journal_.identity = identity_.key;
    journal_.drive = identity_.label;
    const std::string path = JournalPath(place_.folder, identity_.key);
    // A journal that has grown past what FitJournal allows is refused with EFBIG rather than
    // saved.
    if (!FitJournal(journal_))
        return refuse(
            EFBIG, "the change is too large for the undo record " + path + "; nothing was written");
    std::string why;
    if (int rc = SaveJournal(place_.folder, identity_.key, journal_, why); rc != 0)
        return refuse(rc, "the undo record could not be saved in " + path + " (" +
                              (why.empty() ? SystemText(rc) : why) + "); nothing was written");
    // Set only after the save succeeds, so the next Record appends to this change instead of
    // pushing another.
    started_ = true;
    return {};
}

namespace {

// What a sector of a plan is to the journal: a table change writes the MBR
// at byte 0, and elsewhere a dos table's EBRs or a GPT's headers (they
// start with their signature) and entry array sectors.
SectorKind KindOf(const WritePlan& plan, const PlannedSector& w) {
    // A plan that changes no table writes only volume first sectors, so every one of its sectors
    // gets that kind.
    if (!plan.changesTable) return SectorKind::VolumeStart;
    if (w.offset == 0) return SectorKind::MbrTable;
    // Without a GPT, every table sector other than byte 0 is taken as an EBR.
    if (!plan.table || plan.table->Kind() != Label::Gpt) return SectorKind::EbrTable;
    static constexpr char kSignature[] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
    // A GPT sector counts as a header when it begins with the 8 bytes "EFI PART"; anything else,
    // including a sector shorter than 8 bytes, counts as entry array.
    const bool header = w.bytes.size() >= sizeof kSignature &&
                        std::equal(std::begin(kSignature), std::end(kSignature), w.bytes.begin(),
                                   [](char c, std::byte b) { return std::byte(c) == b; });
    return header ? SectorKind::GptHeader : SectorKind::GptEntries;
}

}  // namespace

Status ChangeSession::RecordPlan(const WritePlan& plan, const ByteReader& read) {
    std::vector<Planned> planned;
    // Keeps the plan's order; the spans point into the plan's bytes, which Record copies before
    // returning.
    for (const auto& w : plan.sectors) planned.push_back({w.offset, KindOf(plan, w), w.bytes});
    return Record(planned, read);
}

Status ChangeSession::RecordVolumeStart(std::uint64_t offset, std::span<const std::byte> after,
                                        const ByteReader& read) {
    return Record({{offset, SectorKind::VolumeStart, after}}, read);
}

void ChangeSession::Finish(const ByteReader& read) {
    // A session that never recorded, or whose Record calls all failed, has nothing to finish.
    if (!started_ || journal_.changes.empty()) return;
    // Cleared first, so a second Finish call does nothing.
    started_ = false;
    ChangeOnDrive onDrive;
    // When the drive cannot be checked, the journal is left as saved.
    if (CheckChange(journal_.changes.back(), read, onDrive) != 0) return;
    if (onDrive.state == ChangeOnDrive::State::Absent)
        journal_.changes.pop_back();
    else if (journal_.changes.size() > kKeptChanges)
        journal_.changes.erase(journal_.changes.begin(),
                               journal_.changes.end() - static_cast<std::ptrdiff_t>(kKeptChanges));
    else
        return;
    std::string why;
    // The save's result is ignored; the lock is ending either way.
    SaveJournal(place_.folder, identity_.key, journal_, why);
}

Status UndoLastChange(DriveBackend& drive, const ChangeSession& session, UndoneChange& out) {
    // Cleared first, so a failure never leaves output from an earlier call.
    out = {};
    std::string& action = out.change;
    // A read-only drive is refused before the journal is even opened.
    if (drive.ReadOnly()) return Status::Error(EROFS);
    const JournalPlace& place = session.Place();
    const std::string& key = session.Identity().key;
    const std::string nothing = "no change of " + drive.Path() + " is recorded";
    if (place.folder.empty()) return Status::Error(ENOENT, nothing + " (" + place.missing + ")");
    const std::string path = JournalPath(place.folder, key);
    DriveJournal journal;
    std::string why;
    if (int rc = LoadJournal(place.folder, key, journal, why); rc != 0) {
        // No journal file means no change was ever recorded for this drive.
        if (rc == ENOENT) return Status::Error(rc, nothing + " in " + path);
        return Status::Error(
            rc, (why.empty() ? "the undo record " + path + " could not be read" : why) +
                    "; nothing was written");
    }

    // A change whose writes never reached the drive (the program ended
    // before the first one) is no change: the one before it is the last.
    const ByteReader read = drive.View().read;
    ChangeOnDrive onDrive;
    bool dropped = false;
    // Walks back from the newest change, dropping each one the drive shows none of, and stops at
    // the first one that left a trace.
    while (!journal.changes.empty()) {
        if (int rc = CheckChange(journal.changes.back(), read, onDrive); rc != 0)
            return Status::Error(rc);
        if (onDrive.state != ChangeOnDrive::State::Absent) break;
        journal.changes.pop_back();
        dropped = true;
    }
    // The dropped entries are saved away even though the undo may still fail below; the result of
    // the save is ignored.
    if (dropped) SaveJournal(place.folder, key, journal, why);
    if (journal.changes.empty()) return Status::Error(ENOENT, nothing + " that is still on it");
    const RecordedChange& change = journal.changes.back();
    action = change.action;
    // The drive holds neither side of one of the change's writes; the message names that write's
    // offset.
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
    // Every write is checked against the tables before and after the undo before BeforeTableWrite
    // and the first write.
    if (Status checked = CheckUndoWrites(drive, path, change, onDrive, writes, partitions);
        checked.Failed())
        return checked;
    if (Status refused = drive.BeforeTableWrite(partitions); refused.Failed()) return refused;
    // The offsets are listed before writing, so a caller sees which sectors were involved even
    // when writing fails partway.
    for (const PlannedSector& write : writes) out.sectors.push_back(write.offset);
    if (Status written = WriteSectorsInOrder(drive, writes, &out.putBack); written.Failed()) {
        // All sectors were written and only the flush failed, so the message says the bytes are
        // back but may not last.
        if (out.putBack == writes.size())
            return Status::Error(written.code,
                                 "the " + Describe(change) + " was put back on " + drive.Path() +
                                     ", but flushing it to the medium failed: it may be lost on a "
                                     "power cut, and the system was not told about it");
        return written;
    }
    // The change leaves the journal only after all its writes succeeded.
    journal.changes.pop_back();
    SaveJournal(place.folder, key, journal, why);
    std::unique_ptr<PartitionTable> after;
    // Re-reads the table the drive now holds; when it does not decode, the partitions predicted in
    // CheckUndoWrites are kept.
    if (DecodePartitionTable(drive.View(), after).Ok()) partitions.after = after->Partitions();
    out.partitions = partitions;
    return {};
}

}  // namespace mosswick
