/*
 * Puts an opened drive backend behind the core's Drive and a volume backend behind its Volume, and
 * ties them together through a WriterRegistry keyed by file or device node. Lock takes the
 * backend's writer lock, opens a ChangeSession and registers the drive under its node; Unlock
 * undoes these in reverse order. Write and UndoLastChange take the lock themselves when the caller
 * has not, so their work always runs under a session. LinuxVolume::WriteAt looks its drive's node
 * up in the registry and, when a holder is found, has it record the write at drive position before
 * the bytes go out.
 */
#include "platform/linux_drive.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs_probe.h"
#include "platform/last_change.h"

namespace mosswick {

namespace {

// Block devices are keyed by device number, so two nodes for the same disk match; files by file
// system and inode, so different paths to one file match. The "b" and "f" prefixes keep the two
// kinds apart.
std::string NodeKey(const struct stat& st) {
    if (S_ISBLK(st.st_mode)) return "b" + std::to_string(st.st_rdev);
    return "f" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

// A negative descriptor or a failed fstat gives "", which WriterRegistry::Add ignores and Holder
// never finds.
std::string NodeOfFd(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 ? NodeKey(st) : std::string();
}

std::string NodeOfPath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? NodeKey(st) : std::string();
}

// A second drive added on the same node replaces the first.
void WriterRegistry::Add(const std::string& node, LinuxDrive* drive) {
    if (node.empty()) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    holders_[node] = drive;
}

// Erases only while the entry still names this drive, so a drive that was replaced on its node
// cannot remove the newer holder.
void WriterRegistry::Remove(const std::string& node, LinuxDrive* drive) {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto it = holders_.find(node);
    if (it != holders_.end() && it->second == drive) holders_.erase(it);
}

LinuxDrive* WriterRegistry::Holder(const std::string& node) {
    if (node.empty()) return nullptr;
    const std::lock_guard<std::mutex> lock(mutex_);
    auto it = holders_.find(node);
    return it == holders_.end() ? nullptr : it->second;
}

// node_ is read from backend_'s descriptor; this works because backend_ is declared, and so set,
// before node_.
LinuxDrive::LinuxDrive(std::unique_ptr<DriveBackend> backend,
                       std::shared_ptr<WriterRegistry> writers, JournalPlace journal)
    : backend_(std::move(backend)),
      writers_(std::move(writers)),
      node_(NodeOfFd(backend_->Fd())),
      journal_(std::move(journal)) {}

// A drive destroyed while it holds the lock finishes its session and releases the lock.
LinuxDrive::~LinuxDrive() { Unlock(); }

Status LinuxDrive::Describe(DriveInfo& out) {
    if (!backend_->HasMedia()) return Status::Error(ENOMEDIUM);
    out.size = backend_->Size();
    out.sectorSize = backend_->LogicalSectorSize();
    out.readOnly = backend_->ReadOnly();
    return {};
}

Status LinuxDrive::CheckWholeDisk() {
    return Status::Error(CheckNoWholeDiskSignature(backend_->Fd(), backend_->Size()));
}

Status LinuxDrive::ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) {
    return Status::Error(backend_->ReadAt(offset, buffer, done));
}

Status LinuxDrive::Lock(const std::string& change) {
    // Locking again while a session is open succeeds without starting a new change; the first
    // change name stays.
    if (session_) return {};
    if (Status locked = backend_->LockWriter(); locked.Failed()) return locked;
    DriveIdentity identity;
    if (const int rc = backend_->Identify(identity); rc != 0) {
        // The writer lock is released again, so a failed Lock leaves nothing held.
        backend_->UnlockWriter();
        return Status::Error(rc);
    }
    session_ = std::make_unique<ChangeSession>(identity, change, journal_);
    // Registered only once the session exists, so a volume that finds this drive can record into
    // it.
    if (writers_) writers_->Add(node_, this);
    return {};
}

void LinuxDrive::Unlock() {
    if (!session_) return;
    // The reverse of Lock's order: registry entry first, then the session is finished, then the
    // backend's lock is released.
    if (writers_) writers_->Remove(node_, this);
    session_->Finish(backend_->View().read);
    session_.reset();
    backend_->UnlockWriter();
}

Status LinuxDrive::CheckBeforeWrite(const WritePlan& plan) {
    if (backend_->ReadOnly()) return Status::Error(EROFS);
    // A drive never grows: every sector must lie inside it.
    const std::uint64_t size = backend_->Size();
    // Written to avoid overflow: offset > size is tested first so size - offset never wraps; with
    // size 1000, 8 bytes at offset 996 fail since 8 > 4.
    for (const PlannedSector& sector : plan.sectors)
        if (sector.offset > size || sector.bytes.size() > size - sector.offset)
            return Status::Error(ENOSPC);
    // What the table read made sure of must still hold.
    if (plan.changesTable)
        if (const int rc = mosswick::CheckWholeDisk(*backend_); rc != 0) return Status::Error(rc);
    const ByteReader read = backend_->View().read;
    // Each sector the plan was built from is read again; any difference refuses the whole plan
    // with ESTALE before anything is written.
    for (const SectorBytes& sector : plan.readFrom) {
        std::vector<std::byte> now(sector.bytes.size());
        if (const int rc = read(sector.offset, now); rc != 0) return Status::Error(rc);
        if (now != sector.bytes)
            return Status::Error(ESTALE, "the partition table of " + Path() +
                                             " changed after it was read; nothing was written");
    }
    // BeforeTableWrite runs only for a non-empty plan that changes the table.
    if (plan.Empty() || !plan.changesTable) return {};
    return backend_->BeforeTableWrite(plan.partitions);
}

Status LinuxDrive::Check(const WritePlan& plan) { return CheckBeforeWrite(plan); }

Status LinuxDrive::Write(const WritePlan& plan) {
    // A write from a drive that did not take the lock takes it for itself.
    const bool ownLock = !session_;
    if (ownLock)
        if (Status locked = Lock(plan.changesTable ? "layout" : "write"); locked.Failed())
            return locked;
    Status result = CheckBeforeWrite(plan);
    // The plan goes into the journal before any sector is written, so a failed record leaves the
    // drive untouched.
    if (result.Ok() && !plan.Empty()) result = session_->RecordPlan(plan, backend_->View().read);
    if (result.Ok() && !plan.Empty()) {
        bool allWritten = false;
        result = WriteSectorsInOrder(*backend_, plan.sectors, &allWritten);
        // Only when every sector went out and a table changed is the detail replaced; other
        // failures keep what WriteSectorsInOrder gave.
        if (result.Failed() && allWritten && plan.changesTable)
            result.detail = "the new partition table was written to " + Path() +
                            ", but flushing it to the medium failed: it may be lost on a power "
                            "cut, and the system was not told about it";
    }
    // A lock taken here is released, finishing its session, even on failure; a caller's lock is
    // left for the caller's Unlock.
    if (ownLock) Unlock();
    return result;
}

Status LinuxDrive::TellKernel(const PartitionChange& change) {
    return backend_->TellKernel(change);
}

Status LinuxDrive::UndoLastChange(std::string& change) {
    // As in Write, a lock named "undo" is taken only when none is held, and released afterwards.
    const bool ownLock = !session_;
    if (ownLock)
        if (Status locked = Lock("undo"); locked.Failed()) return locked;
    const Status undone = mosswick::UndoLastChange(*backend_, *session_, change);
    if (ownLock) Unlock();
    return undone;
}

Status LinuxDrive::LastChange(ChangeSummary& out) {
    // Cleared first so a failed identify leaves no summary behind.
    out = {};
    DriveIdentity identity;
    if (const int rc = backend_->Identify(identity); rc != 0) return Status::Error(rc);
    return LastRecordedChange(*backend_, journal_.folder, identity.key, out);
}

Status LinuxDrive::RecordVolumeWrite(std::uint64_t offset, std::span<const std::byte> after,
                                     const ByteReader& read) {
    // Without a session the write is not recorded and reports success.
    if (!session_) return {};
    return session_->RecordVolumeStart(offset, after, read);
}

LinuxVolume::LinuxVolume(std::unique_ptr<VolumeBackend> backend, std::string drivePath,
                         std::optional<std::uint64_t> offset,
                         std::shared_ptr<WriterRegistry> writers)
    : backend_(std::move(backend)),
      drivePath_(std::move(drivePath)),
      offset_(offset),
      node_(drivePath_.empty() ? std::string() : NodeOfPath(drivePath_)),
      writers_(std::move(writers)) {}

Status LinuxVolume::Length(std::uint64_t& bytes) {
    bytes = static_cast<std::uint64_t>(backend_->Length());
    return {};
}

std::optional<VolumeExtent> LinuxVolume::Extent() {
    // The root volume's partition device is not one of the listed drives.
    if (!offset_) return std::nullopt;
    return VolumeExtent{drivePath_, *offset_};
}

Status LinuxVolume::ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) {
    return Status::Error(backend_->ReadAt(offset, buffer, done));
}

Status LinuxVolume::WriteAt(std::uint64_t offset, std::span<const std::byte> data) {
    // A holder is looked up only for a volume with a known offset and a non-empty write.
    LinuxDrive* holder = writers_ && offset_ && !data.empty() ? writers_->Holder(node_) : nullptr;
    if (holder) {
        // Under the drive's lock: recorded at its place on the drive first.
        const std::uint64_t base = *offset_;
        // Maps drive positions to volume positions by subtracting base: with base 1048576, drive
        // byte 1049088 is volume byte 512. Positions before the volume give EINVAL, a short read
        // ENODATA.
        const ByteReader read = [this, base](std::uint64_t at, std::span<std::byte> out) {
            std::size_t done = 0;
            if (at < base) return EINVAL;
            if (const int rc = backend_->ReadAt(at - base, out, done); rc != 0) return rc;
            return done == out.size() ? 0 : ENODATA;
        };
        // A failed record stops the write before any volume byte changes.
        if (Status recorded = holder->RecordVolumeWrite(base + offset, data, read);
            recorded.Failed())
            return recorded;
    }
    return backend_->WriteAt(offset, data);
}

}  // namespace mosswick
