/*
 * Emulates a Windows device API over Linux drives and disk images. Handles map to Object entries
 * that hold a drive or volume backend and a file position, and the read, write, seek, query and
 * lock calls act through them. Volume paths resolve through the letter table, which is rebuilt
 * from the listed drives unless their fingerprint is unchanged. A drive handle's lock opens a
 * ChangeSession that records each write before it lands, and volume writes on that drive are
 * recorded through the lock holder's session. Failures go to a per-thread last error.
 */
#include "platform/linux_device_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "disk/records.h"
#include "platform/block_backend.h"
#include "platform/change_session.h"
#include "platform/file_identity.h"

namespace mosswick {

// One open handle: a physical drive or a volume, and its file position.
struct LinuxDeviceOps::Object {
    // Only one of drive and volume is set on an inserted handle; DeviceIoControl, ReadFile and
    // Write choose their branch by testing drive.
    std::unique_ptr<DriveBackend> drive;    // set for a physical drive
    std::unique_ptr<VolumeBackend> volume;  // set for a volume
    std::uint64_t position = 0;
    // For a volume of a listed drive: that drive and the volume's offset.
    std::string volumeDrive;
    // -1 marks the root volume, which has no listed drive: GetVolumeExtent then fails with ENOENT,
    // and Write records nothing.
    std::int64_t volumeOffset = -1;
    // Which file or device node the drive is (the volume's drive, for a
    // volume): finds the lock holder of a volume's drive.
    std::string node;
    // Drive handles: the table sectors the last layout read decoded, which
    // a layout write must still find on the disk.
    std::optional<std::vector<SectorWrite>> tableRead;
    // Drive handles holding the writer's lock: the change being recorded.
    std::unique_ptr<ChangeSession> session;
};

namespace {

// The file or device node behind a path or descriptor, whatever it is called.
std::string NodeKey(const struct stat& st) {
    // Block devices are keyed by device number and other files by file system and inode, so two
    // paths naming the same node give equal keys.
    if (S_ISBLK(st.st_mode)) return "b" + std::to_string(st.st_rdev);
    return "f" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string NodeOfFd(int fd) {
    struct stat st {};
    // An empty key means unknown; LockHolderOf then finds no holder for it.
    return fd >= 0 && ::fstat(fd, &st) == 0 ? NodeKey(st) : std::string();
}

std::string NodeOfPath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? NodeKey(st) : std::string();
}

constexpr std::uint32_t kFixedMedia = 12;  // MEDIA_TYPE FixedMedia
// The same geometry is reported for every drive; only Cylinders depends on its size.
constexpr std::uint32_t kTracksPerCylinder = 255;
constexpr std::uint32_t kSectorsPerTrack = 63;
constexpr std::uint32_t kFileCurrent = 1;
constexpr std::uint32_t kFileEnd = 2;

// As on Windows, each thread has its own last error.
thread_local std::uint32_t tLastError = 0;

}  // namespace

// rootFinder_ starts as FindRootVolume, and RefreshLetters calls it on each rescan.
LinuxDeviceOps::LinuxDeviceOps(std::vector<std::string> drivePaths, JournalPlace journal)
    : drivePaths_(std::move(drivePaths)),
      journalPlace_(std::move(journal)),
      rootFinder_(&FindRootVolume) {}

LinuxDeviceOps::~LinuxDeviceOps() {
    // A handle that still holds the writer's lock finishes its session and releases the lock, as
    // CloseHandle does.
    for (auto& [handle, object] : handles_)
        if (object->session) UnlockDrive(*object);
}

bool LinuxDeviceOps::Fail(int error) {
    // Always returns false, so callers can write return Fail(rc).
    tLastError = static_cast<std::uint32_t>(error);
    return false;
}

// Returns the calling thread's last error, not one kept per handle or object.
std::uint32_t LinuxDeviceOps::GetLastError() const { return tLastError; }

HANDLE LinuxDeviceOps::Insert(std::unique_ptr<Object> object) {
    const std::lock_guard<std::mutex> lock(handlesMutex_);
    // Handles are never reused within a run, and never 0 or -1.
    HANDLE h = nextHandle_++;
    // If the counter reaches zero or below, numbering restarts at 1.
    if (nextHandle_ <= 0) nextHandle_ = 1;
    handles_[h] = std::move(object);
    return h;
}

LinuxDeviceOps::Object* LinuxDeviceOps::Find(HANDLE h) {
    const std::lock_guard<std::mutex> lock(handlesMutex_);
    auto it = handles_.find(h);
    return it == handles_.end() ? nullptr : it->second.get();
}

HANDLE LinuxDeviceOps::OpenPhysicalDrive(const std::string& path) {
    ClearErrorDetail();
    auto object = std::make_unique<Object>();
    int rc = OpenDriveBackend(path, DriveAccess::ReadWrite, object->drive);
    if (rc != 0) {
        Fail(rc);
        return INVALID_HANDLE_VALUE;
    }
    // node records which file or device this drive is, so volume handles on it can find this
    // handle while it holds the lock.
    object->node = NodeOfFd(object->drive->Fd());
    return Insert(std::move(object));
}

namespace {

// Identity and last change of every listed drive when all of them are image
// files that have settled; empty otherwise.
std::string DrivesFingerprint(const std::vector<std::string>& paths) {
    // The result is "v1" followed by one "|identity" per path; any path that cannot be stat'ed or
    // has no settled identity makes the whole result empty.
    std::string fingerprint = "v1";
    for (const auto& path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return {};
        std::string identity = SettledFileIdentity(st);
        if (identity.empty()) return {};
        fingerprint += "|" + identity;
    }
    return fingerprint;
}

}  // namespace

void LinuxDeviceOps::RefreshLetters() {
    // Probing every partition for a file system is what costs; image files
    // that have not changed since the last look hold the same volumes.
    // Block devices are probed every time (their node's times do not move
    // when their contents do).
    std::string fingerprint = DrivesFingerprint(drivePaths_);
    // An empty fingerprint never matches, so block devices and unsettled images are rescanned
    // every time; an equal non-empty one skips the scan.
    if (!fingerprint.empty() && fingerprint == lettersFingerprint_) return;
    lettersFingerprint_ = std::move(fingerprint);
    std::vector<LetteredVolume> volumes;
    for (std::size_t i = 0; i < drivePaths_.size(); ++i) {
        std::unique_ptr<DriveBackend> drive;
        // A drive that fails to open or list is left out, so Update drops its volumes' letters; if
        // it comes back, they take the lowest free letters.
        if (OpenDriveBackend(drivePaths_[i], DriveAccess::ReadOnly, drive) != 0) continue;
        std::vector<VolumeInfo> found;
        if (drive->ListVolumes(found) != 0) continue;
        for (auto& volume : found) volumes.push_back({std::move(volume), static_cast<int>(i)});
    }
    // With no rootFinder_, no root volume is passed: C: stays empty in the table but is still set
    // in the mask.
    letters_.Update(rootFinder_ ? rootFinder_() : std::nullopt, volumes);
}

HANDLE LinuxDeviceOps::OpenVolume(const std::string& path) {
    ClearErrorDetail();
    char letter = DriveLetterOfVolumePath(path);
    // Only "\\.\X:" paths resolve; anything else fails with ENOENT.
    if (letter == 0) {
        Fail(ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    RefreshLetters();
    const LetteredVolume* entry = letters_.Find(letter);
    if (!entry) {
        Fail(ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_unique<Object>();
    int rc = 0;
    // A negative drive index is the root volume; it opens through OpenRootVolume, with no drive
    // path, so volumeOffset stays -1.
    if (entry->drive < 0) {
        rc = mosswick::OpenRootVolume(entry->volume, object->volume);
    } else {
        std::unique_ptr<DriveBackend> drive;
        rc = OpenDriveBackend(
            drivePaths_[static_cast<std::size_t>(entry->drive)],
            entry->volume.readOnly ? DriveAccess::ReadOnly : DriveAccess::ReadWrite, drive);
        if (rc == 0) rc = drive->OpenVolume(entry->volume, object->volume);
        object->volumeDrive = drivePaths_[static_cast<std::size_t>(entry->drive)];
        object->volumeOffset = entry->volume.offset;
        // node comes from the drive path by stat, giving the same key that NodeOfFd gave to a
        // drive handle opened on that file or device.
        object->node = NodeOfPath(object->volumeDrive);
    }
    if (rc != 0) {
        Fail(rc);
        return INVALID_HANDLE_VALUE;
    }
    return Insert(std::move(object));
}

bool LinuxDeviceOps::DeviceIoControl(HANDLE h, std::uint32_t code, const void* in,
                                     std::uint32_t inSize, void* out, std::uint32_t outSize,
                                     std::uint32_t* bytesReturned) {
    // A detail explains only the failure of the call that set it.
    ClearErrorDetail();
    if (bytesReturned) *bytesReturned = 0;
    Object* object = Find(h);
    if (!object) return Fail(EBADF);
    // Drive handles take the disk controls and volume handles the length and lock controls; any
    // other code fails with ENOTTY.
    if (object->drive) return DriveRequest(*object, code, in, inSize, out, outSize, bytesReturned);
    return VolumeRequest(*object, code, out, outSize, bytesReturned);
}

bool LinuxDeviceOps::DriveRequest(Object& object, std::uint32_t code, const void* in,
                                  std::uint32_t inSize, void* out, std::uint32_t outSize,
                                  std::uint32_t* bytesReturned) {
    DriveBackend& drive = *object.drive;
    switch (code) {
        case IOCTL_DISK_GET_DRIVE_GEOMETRY: {
            if (!out || outSize < sizeof(DISK_GEOMETRY)) return Fail(EINVAL);
            if (!drive.HasMedia()) return Fail(ENOMEDIUM);
            DISK_GEOMETRY geometry{};
            geometry.BytesPerSector = drive.LogicalSectorSize();
            geometry.SectorsPerTrack = kSectorsPerTrack;
            geometry.TracksPerCylinder = kTracksPerCylinder;
            geometry.MediaType = kFixedMedia;
            // Cylinders are size / (255 × 63 × sector size), rounded down: a 1073741824-byte drive
            // with 512-byte sectors gives 1073741824 / 8225280 = 130.
            geometry.Cylinders = static_cast<std::int64_t>(
                drive.Size() /
                (std::uint64_t(kTracksPerCylinder) * kSectorsPerTrack * drive.LogicalSectorSize()));
            std::memcpy(out, &geometry, sizeof geometry);
            if (bytesReturned) *bytesReturned = sizeof geometry;
            return true;
        }
        case IOCTL_DISK_GET_DRIVE_LAYOUT: {
            if (!out || outSize < sizeof(DRIVE_LAYOUT_INFORMATION)) return Fail(EINVAL);
            DecodedLayout layout;
            int rc = ReadDriveLayout(drive, layout);
            if (rc != 0) return Fail(rc);
            std::vector<SectorWrite> sectors;
            // The previous view is dropped first; a new one is kept only when the layout and its
            // table sectors were both read.
            object.tableRead.reset();
            if (ReadTableSectors(drive, layout, sectors) == 0)
                object.tableRead = std::move(sectors);
            // Only the fixed DRIVE_LAYOUT_INFORMATION record is copied, so outSize only needs to
            // hold that record.
            std::memcpy(out, &layout.record, sizeof layout.record);
            if (bytesReturned) *bytesReturned = sizeof layout.record;
            return true;
        }
        case IOCTL_DISK_SET_DRIVE_LAYOUT: {
            if (!in || inSize < sizeof(DRIVE_LAYOUT_INFORMATION)) return Fail(EINVAL);
            DRIVE_LAYOUT_INFORMATION next;
            std::memcpy(&next, in, sizeof next);
            // SetLayout takes the writer's lock for this call alone when the handle does not
            // already hold it.
            int rc = SetLayout(object, next);
            return rc == 0 ? true : Fail(rc);
        }
        case IOCTL_MOSSWICK_LOCK_DRIVE: {
            const char* name = static_cast<const char*>(in);
            // The action name ends at the first NUL or after inSize bytes, whichever comes first;
            // with no input the session is named "change".
            const std::string action = name && inSize > 0
                                           ? std::string(name, ::strnlen(name, inSize))
                                           : std::string("change");
            int rc = LockDrive(object, action);
            return rc == 0 ? true : Fail(rc);
        }
        // Unlocking always reports success, also on a handle that holds no lock.
        case IOCTL_MOSSWICK_UNLOCK_DRIVE: UnlockDrive(object); return true;
        case IOCTL_MOSSWICK_UNDO_CHANGE: {
            int rc = Undo(object, out, outSize, bytesReturned);
            return rc == 0 ? true : Fail(rc);
        }
        case IOCTL_DISK_GET_LENGTH_INFO: {
            if (!out || outSize < sizeof(std::int64_t)) return Fail(EINVAL);
            auto length = static_cast<std::int64_t>(drive.Size());
            std::memcpy(out, &length, sizeof length);
            if (bytesReturned) *bytesReturned = sizeof length;
            return true;
        }
        default: return Fail(ENOTTY);
    }
}

bool LinuxDeviceOps::VolumeRequest(Object& object, std::uint32_t code, void* out,
                                   std::uint32_t outSize, std::uint32_t* bytesReturned) {
    VolumeBackend& volume = *object.volume;
    switch (code) {
        case IOCTL_DISK_GET_LENGTH_INFO: {
            if (!out || outSize < sizeof(std::int64_t)) return Fail(EINVAL);
            std::int64_t length = volume.Length();
            std::memcpy(out, &length, sizeof length);
            if (bytesReturned) *bytesReturned = sizeof length;
            return true;
        }
        case FSCTL_LOCK_VOLUME: {
            int rc = volume.Lock();
            return rc == 0 ? true : Fail(rc);
        }
        case FSCTL_UNLOCK_VOLUME: {
            int rc = volume.Unlock();
            return rc == 0 ? true : Fail(rc);
        }
        default: return Fail(ENOTTY);
    }
}

std::uint32_t LinuxDeviceOps::SetFilePointer(HANDLE h, std::int32_t low, std::int32_t* high,
                                             std::uint32_t method) {
    Object* object = Find(h);
    if (!object) {
        Fail(EBADF);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the distance is the signed 32-bit low part.
    std::int64_t distance =
        high ? static_cast<std::int64_t>((std::uint64_t(std::uint32_t(*high)) << 32) |
                                         std::uint32_t(low))
             : std::int64_t(low);
    std::int64_t base = 0;
    // Method 1 counts from the current position, method 2 from the end (drive size or volume
    // length), FILE_BEGIN from 0; any other method fails with EINVAL.
    if (method == kFileCurrent) {
        base = static_cast<std::int64_t>(object->position);
    } else if (method == kFileEnd) {
        base = object->drive ? static_cast<std::int64_t>(object->drive->Size())
                             : object->volume->Length();
    } else if (method != FILE_BEGIN) {
        Fail(EINVAL);
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t target = 0;
    // For example, low 0 with high 1 gives distance 0x100000000, while low -512 without high gives
    // -512. A target below 0, or beyond the int64 range, fails with EINVAL and leaves the position
    // unchanged.
    if (__builtin_add_overflow(base, distance, &target) || target < 0) {
        Fail(EINVAL);
        return INVALID_SET_FILE_POINTER;
    }
    object->position = static_cast<std::uint64_t>(target);
    // A position whose low half is 0xFFFFFFFF is told apart from a failure
    // by a last error of 0.
    tLastError = 0;
    // The new position is returned in two halves: the high half through *high, the low half as the
    // result.
    if (high) *high = static_cast<std::int32_t>(object->position >> 32);
    return static_cast<std::uint32_t>(object->position & 0xFFFFFFFFu);
}

bool LinuxDeviceOps::ReadFile(HANDLE h, void* buffer, std::uint32_t n, std::uint32_t* read) {
    if (read) *read = 0;
    Object* object = Find(h);
    if (!object) return Fail(EBADF);
    // A null buffer is accepted only for a zero-byte read.
    if (n > 0 && !buffer) return Fail(EFAULT);
    std::span<std::byte> bytes(static_cast<std::byte*>(buffer), n);
    std::size_t done = 0;
    int rc = object->drive ? object->drive->ReadAt(object->position, bytes, done)
                           : object->volume->ReadAt(object->position, bytes, done);
    if (rc != 0) return Fail(rc);
    // The position moves by the bytes actually read, which can be fewer than n.
    object->position += done;
    if (read) *read = static_cast<std::uint32_t>(done);
    return true;
}

bool LinuxDeviceOps::WriteFile(HANDLE h, const void* buffer, std::uint32_t n,
                               std::uint32_t* written) {
    ClearErrorDetail();
    if (written) *written = 0;
    Object* object = Find(h);
    if (!object) return Fail(EBADF);
    if (n > 0 && !buffer) return Fail(EFAULT);
    std::span<const std::byte> bytes(static_cast<const std::byte*>(buffer), n);
    int rc = Write(*object, bytes);
    if (rc != 0) return Fail(rc);
    // Write succeeds or fails as a whole, so on success the position moves by all n bytes.
    object->position += n;
    if (written) *written = n;
    return true;
}

int LinuxDeviceOps::Write(Object& object, std::span<const std::byte> bytes) {
    if (object.drive) {
        DriveBackend& drive = *object.drive;
        // Without a session, or for an empty write, nothing is recorded.
        if (!object.session || bytes.empty()) return drive.WriteAt(object.position, bytes);
        // Under the lock: recorded first, and on the medium before whatever
        // the change writes next.
        if (int rc = object.session->RecordVolumeStart(object.position, bytes, drive.View().read);
            rc != 0)
            return rc;
        if (int rc = drive.WriteAt(object.position, bytes); rc != 0) return rc;
        return drive.Flush();
    }
    VolumeBackend& volume = *object.volume;
    // A volume write is recorded in the session of whichever drive handle holds the writer's lock
    // on the same node; writes with no holder, and writes to the root volume, are not recorded.
    Object* holder = LockHolderOf(object);
    if (holder && !bytes.empty() && object.volumeOffset >= 0) {
        const std::uint64_t base = static_cast<std::uint64_t>(object.volumeOffset);
        // The session reads by drive offset, so the reader subtracts base: with base 1048576,
        // drive offset 1049088 reads volume offset 512. An offset before the volume fails with
        // EINVAL, and a short read with ENODATA.
        const ByteReader read = [&volume, base](std::uint64_t offset, std::span<std::byte> out) {
            std::size_t done = 0;
            if (offset < base) return EINVAL;
            int rc = volume.ReadAt(offset - base, out, done);
            if (rc != 0) return rc;
            return done == out.size() ? 0 : ENODATA;
        };
        if (int rc = holder->session->RecordVolumeStart(base + object.position, bytes, read);
            rc != 0)
            return rc;
    }
    return volume.WriteAt(object.position, bytes);
}

LinuxDeviceOps::Object* LinuxDeviceOps::LockHolderOf(const Object& volume) {
    if (volume.node.empty()) return nullptr;
    const std::lock_guard<std::mutex> lock(handlesMutex_);
    // The scan runs under the mutex, and the first handle with a session on this node is returned.
    for (auto& [handle, object] : handles_)
        if (object->session && object->node == volume.node) return object.get();
    return nullptr;
}

int LinuxDeviceOps::LockDrive(Object& object, const std::string& action) {
    // Locking a second time from the same handle does nothing.
    if (object.session) return 0;
    DriveBackend& drive = *object.drive;
    // The writer lock comes first; if identifying the drive then fails, the lock is released, so
    // no lock is left held without a session.
    if (int rc = drive.LockWriter(); rc != 0) return rc;
    DriveIdentity identity;
    if (int rc = drive.Identify(identity); rc != 0) {
        drive.UnlockWriter();
        return rc;
    }
    object.session = std::make_unique<ChangeSession>(identity, action, journalPlace_);
    return 0;
}

void LinuxDeviceOps::UnlockDrive(Object& object) {
    if (!object.session) return;
    // The session finishes with the drive's reader and is dropped before the writer lock is
    // released.
    object.session->Finish(object.drive->View().read);
    object.session.reset();
    object.drive->UnlockWriter();
}

int LinuxDeviceOps::SetLayout(Object& object, const DRIVE_LAYOUT_INFORMATION& next) {
    DriveBackend& drive = *object.drive;
    // A write from a handle that did not take the lock takes it for itself.
    const bool ownLock = !object.session;
    if (ownLock)
        if (int rc = LockDrive(object, "layout"); rc != 0) return rc;
    LayoutWriteGuard guard;
    // After a layout read, the write must find those sectors still on the disk; without one, there
    // is nothing planned to compare.
    if (object.tableRead) guard.planned = &*object.tableRead;
    // Table sectors go into the session before WriteDriveLayout writes them; the lambda needs the
    // session that LockDrive set up above.
    guard.beforeWrites = [&](const std::vector<SectorWrite>& writes) {
        return object.session->RecordTableSectors(writes, drive.View().read);
    };
    const int rc = WriteDriveLayout(drive, next, guard);
    // What the handle knows of the table is now what is on the disk; after
    // a failure, nothing it knew may be taken as still true.
    object.tableRead.reset();
    if (rc == 0) {
        // After a successful write the view is read again, so a later SET_DRIVE_LAYOUT is checked
        // against the table just written; if that read fails, tableRead stays empty.
        DecodedLayout now;
        std::vector<SectorWrite> sectors;
        if (ReadDriveLayout(drive, now) == 0 && ReadTableSectors(drive, now, sectors) == 0)
            object.tableRead = std::move(sectors);
    }
    // A lock taken only for this call is released whether the write succeeded or not; a lock the
    // handle held before stays.
    if (ownLock) UnlockDrive(object);
    return rc;
}

int LinuxDeviceOps::Undo(Object& object, void* out, std::uint32_t outSize,
                         std::uint32_t* bytesReturned) {
    const bool ownLock = !object.session;
    if (ownLock)
        if (int rc = LockDrive(object, "undo"); rc != 0) return rc;
    std::string action;
    // The action name is returned even when the undo fails, and the handle's table view is dropped
    // because the table may have changed.
    const int rc = UndoLastChange(*object.drive, *object.session, action);
    object.tableRead.reset();
    if (ownLock) UnlockDrive(object);
    if (out && outSize > 0) {
        // The name is cut to outSize - 1 bytes and NUL-terminated: outSize 4 with action "layout"
        // gives "lay\0" and bytesReturned 4.
        const std::size_t n = std::min<std::size_t>(action.size(), outSize - 1);
        std::memcpy(out, action.data(), n);
        static_cast<char*>(out)[n] = '\0';
        if (bytesReturned) *bytesReturned = static_cast<std::uint32_t>(n + 1);
    }
    return rc;
}

bool LinuxDeviceOps::CloseHandle(HANDLE h) {
    std::unique_ptr<Object> closing;  // closed outside the lock
    {
        const std::lock_guard<std::mutex> lock(handlesMutex_);
        auto it = handles_.find(h);
        if (it == handles_.end()) return Fail(EBADF);
        closing = std::move(it->second);
        handles_.erase(it);
    }
    // The lock is released only after the handle leaves the map, so LockHolderOf can no longer
    // find it.
    if (closing->session) UnlockDrive(*closing);
    return true;
}

std::uint64_t LinuxDeviceOps::NextDataOffset(HANDLE h, std::uint64_t offset) {
    Object* object = Find(h);
    // Volume handles and unknown handles report data at the offset itself, so the caller reads it.
    if (!object || !object->drive) return offset;
    return object->drive->NextData(offset);
}

bool LinuxDeviceOps::CheckDriveLayout(HANDLE h, const DRIVE_LAYOUT_INFORMATION& next) {
    ClearErrorDetail();
    Object* object = Find(h);
    if (!object) return Fail(EBADF);
    if (!object->drive) return Fail(ENOTTY);
    // The table must still be the one the handle's last layout read saw.
    const std::vector<SectorWrite>* planned = object->tableRead ? &*object->tableRead : nullptr;
    // planned is null when the handle has made no layout read, or when its last read or write left
    // no view.
    int rc = mosswick::CheckDriveLayout(*object->drive, next, planned);
    return rc == 0 ? true : Fail(rc);
}

bool LinuxDeviceOps::GetVolumeExtent(HANDLE h, std::string& drivePath,
                                     std::int64_t& startingOffset) {
    Object* object = Find(h);
    if (!object || !object->volume) return Fail(EBADF);
    // The root volume's partition device is not one of the listed drives.
    if (object->volumeOffset < 0) return Fail(ENOENT);
    drivePath = object->volumeDrive;
    startingOffset = object->volumeOffset;
    return true;
}

std::uint32_t LinuxDeviceOps::GetLogicalDrives() {
    // The table is refreshed first so that the mask reflects the drives as they are now.
    RefreshLetters();
    return letters_.Mask();
}

bool LinuxDeviceOps::GetDiskFreeSpaceExA(const std::string& root, std::uint64_t* freeToCaller,
                                         std::uint64_t* totalBytes, std::uint64_t* totalFree) {
    char letter = DriveLetterOfRoot(root);
    if (letter == 0) return Fail(ENOENT);
    RefreshLetters();
    const LetteredVolume* entry = letters_.Find(letter);
    if (!entry) return Fail(ENOENT);
    VolumeSpace space;
    int rc = 0;
    // The root volume is measured through its mount at "/", and other volumes through their drive
    // backend's MeasureVolume.
    if (entry->drive < 0) {
        rc = MeasureMountedVolume("/", space);
    } else {
        std::unique_ptr<DriveBackend> drive;
        rc = OpenDriveBackend(drivePaths_[static_cast<std::size_t>(entry->drive)],
                              DriveAccess::ReadOnly, drive);
        if (rc == 0) rc = drive->MeasureVolume(entry->volume, space);
    }
    if (rc != 0) return Fail(rc);
    if (freeToCaller) *freeToCaller = space.freeToCaller;
    if (totalBytes) *totalBytes = space.total;
    if (totalFree) *totalFree = space.free;
    return true;
}

std::string LinuxDeviceOps::FormatMessage(std::uint32_t code) {
    char buffer[256];
    // GNU strerror_r: the text may or may not be placed in the buffer.
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    std::string message = text ? std::string(text) : std::string();
    // A block device that refused says which partition and why.
    if (std::string detail = TakeErrorDetail(static_cast<int>(code)); !detail.empty())
        message += ": " + detail;
    return message;
}

}  // namespace mosswick
