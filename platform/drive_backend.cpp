/*
 * Ties drive backends to the rest of the program. The table codec reads a drive through View,
 * table writes go through WriteSectorsInOrder, and a writer stays alone by flocking the drive's
 * descriptor and, when a subclass names one, a second shared file. Opening picks the image or
 * block backend by the path's file type. The root file system's device gets a read-only volume
 * whose writes and lock always fail, and mounted volumes are measured through statvfs.
 */
#include "platform/drive_backend.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "common/fd_io.h"
#include "platform/block_backend.h"
#include "platform/fs_probe.h"

namespace mosswick {

DiskView DriveBackend::View() {
    DiskView view;
    view.size = Size();
    view.sectorSize = LogicalSectorSize();
    // The lambda holds this, so the view must not outlive the backend. A short read, which ReadAt
    // reports as success, becomes ENODATA, because the codec expects the whole buffer.
    view.read = [this](std::uint64_t offset, std::span<std::byte> buffer) {
        std::size_t done = 0;
        int rc = ReadAt(offset, buffer, done);
        if (rc != 0) return rc;
        return done == buffer.size() ? 0 : ENODATA;
    };
    return view;
}

Status OpenDriveBackend(const std::string& path, DriveAccess access,
                        std::unique_ptr<DriveBackend>& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Status::Error(errno);
    if (S_ISDIR(st.st_mode)) return Status::Error(EISDIR);
    // OpenImageBackend returns a bare errno; it is wrapped here so that every branch returns a
    // Status.
    if (S_ISREG(st.st_mode)) return Status::Error(OpenImageBackend(path, access, out));
    if (S_ISBLK(st.st_mode)) return OpenBlockBackend(path, access, out);
    return Status::Error(ENOTBLK);
}

int CheckWholeDisk(DriveBackend& drive) {
    // A drive shorter than one sector cannot hold a table, so it is refused before the signature
    // probe reads it.
    if (drive.Size() < drive.LogicalSectorSize()) return ENODATA;
    return CheckNoWholeDiskSignature(drive.Fd(), drive.Size());
}

Status ReadBackendTable(DriveBackend& drive, std::unique_ptr<PartitionTable>& out) {
    // Cleared first, so a failed check leaves no earlier table in out.
    out.reset();
    if (const int rc = CheckWholeDisk(drive); rc != 0) return Status::Error(rc);
    return DecodePartitionTable(drive.View(), out);
}

Status WriteSectorsInOrder(DriveBackend& drive, const std::vector<PlannedSector>& sectors,
                           std::size_t* sent) {
    if (sent) *sent = 0;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        if (Status written = drive.WriteAt(sectors[i].offset, sectors[i].bytes); written.Failed())
            return written;
        // Counted before the flush, so a failed flush still reports this sector as sent.
        if (sent) *sent = i + 1;
        const bool last = i + 1 == sectors.size();
        // A sector is on the medium before the next one, which may link it
        // in, is sent: the device may otherwise store them in any order.
        if (!sectors[i].flushAfter && !last) continue;
        if (const int rc = drive.Flush(); rc != 0) return Status::Error(rc);
    }
    return {};
}

namespace {

// Exclusive flock on `fd`, retried until `deadline`.
int FlockUntil(int fd, std::chrono::steady_clock::time_point deadline) {
    // LOCK_NB with polling, not a blocking flock, lets the deadline end the wait: the default 5000
    // ms with 20 ms sleeps is about 250 tries. EINTR retries at once without checking the
    // deadline.
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        if (std::chrono::steady_clock::now() >= deadline) return EBUSY;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

DriveBackend::~DriveBackend() {
    // Only the shared lock file's descriptor is owned here; the drive's own descriptor belongs to
    // the subclass. Closing this one releases its flock.
    if (sharedLockFd_ >= 0) ::close(sharedLockFd_);
}

Status DriveBackend::LockWriter(std::chrono::milliseconds wait) {
    if (ReadOnly()) return Status::Error(EROFS);
    if (Fd() < 0) return Status::Error(ENOMEDIUM);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int rc = FlockUntil(Fd(), deadline);
    // The shared path is asked for only once the drive's own lock is held; after a failure rc
    // keeps that error.
    const std::string shared = rc == 0 ? SharedLockPath() : std::string();
    if (!shared.empty() && sharedLockFd_ < 0) {
        // Reading is enough for a lock; a file that cannot even be read is
        // one no other writer can open either.
        const int fd = ::open(shared.c_str(), O_RDONLY | O_CLOEXEC);
        // When the shared file cannot be opened, rc stays 0 and only the drive's lock is held.
        if (fd >= 0) {
            rc = FlockUntil(fd, deadline);
            // On failure both the shared descriptor and the drive's lock are given up, so a failed
            // call holds neither lock.
            if (rc == 0) {
                sharedLockFd_ = fd;
            } else {
                ::close(fd);
                ::flock(Fd(), LOCK_UN);
            }
        }
    }
    // Only a timeout gets the explaining message; other flock errors pass their errno through.
    if (rc == EBUSY)
        return Status::Error(EBUSY, "another program is changing " + Path() +
                                        " (it holds the drive's lock); nothing was written");
    return Status::Error(rc);
}

void DriveBackend::UnlockWriter() {
    if (sharedLockFd_ >= 0) {
        ::close(sharedLockFd_);  // drops its lock
        sharedLockFd_ = -1;
    }
    if (Fd() >= 0) ::flock(Fd(), LOCK_UN);
}

std::vector<VolumeInfo> ProbeTableVolumes(DriveBackend& drive, const PartitionTable& table) {
    std::vector<VolumeInfo> volumes;
    for (const TableEntry& entry : table.Entries()) {
        // Entries numbered 0 or of zero length are skipped without a probe.
        if (entry.number == 0 || entry.length == 0) continue;
        std::string type = ProbeLetteredFileSystem(drive.Fd(), entry.start, entry.length);
        if (!IsLetteredFileSystem(type)) continue;
        VolumeInfo volume;
        // For example, drive path /img/a.img with an entry that starts at 1048576 and is 2097152
        // long gives img:/img/a.img@1048576+2097152, so moving or resizing the partition changes
        // the key.
        volume.key = "img:" + drive.Path() + "@" + std::to_string(entry.start) + "+" +
                     std::to_string(entry.length);
        volume.offset = static_cast<std::int64_t>(entry.start);
        volume.length = static_cast<std::int64_t>(entry.length);
        volume.fsType = type;
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

namespace {

// The mounted root file system's device: readable, never written or locked.
class RootVolume : public VolumeBackend {
public:
    RootVolume(int fd, std::int64_t length) : fd_(fd), length_(length) {}
    ~RootVolume() override { ::close(fd_); }
    std::int64_t Length() const override { return length_; }
    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        // Reads are clamped to the volume: with length 1000, offset 900 and a 512-byte buffer,
        // want is 100. An offset of 1000 or more fails with ENXIO before any read.
        if (offset >= static_cast<std::uint64_t>(length_)) return ENXIO;
        std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer.size(), static_cast<std::uint64_t>(length_) - offset));
        return ReadFully(fd_, offset, buffer.first(want), done);
    }
    Status WriteAt(std::uint64_t, std::span<const std::byte>) override {
        return Status::Error(EROFS);
    }
    Status Lock() override { return Status::Error(EBUSY); }
    int Unlock() override { return 0; }

private:
    int fd_;
    std::int64_t length_;
};

}  // namespace

int OpenRootVolume(const VolumeInfo& volume, std::unique_ptr<VolumeBackend>& out) {
    if (volume.devicePath.empty()) return ENODEV;
    int fd = ::open(volume.devicePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    // A regular file stands in for the device in tests.
    struct stat st {};
    std::uint64_t size = 0;
    // A regular file's size comes from fstat; anything else must answer the block-device size
    // ioctl, or the open fails.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size = static_cast<std::uint64_t>(st.st_size);
    } else if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
        // errno is saved before close, which may overwrite it.
        int error = errno;
        ::close(fd);
        return error;
    }
    out = std::make_unique<RootVolume>(fd, static_cast<std::int64_t>(size));
    return 0;
}

int MeasureMountedVolume(const std::string& mountPoint, VolumeSpace& out) {
    struct statvfs vfs {};
    if (::statvfs(mountPoint.c_str(), &vfs) != 0) return errno;
    // Each block count is widened to 64 bits before it is multiplied by the fragment size. free
    // counts every free block, and freeToCaller only those an unprivileged caller may use.
    out.total = std::uint64_t(vfs.f_blocks) * vfs.f_frsize;
    out.free = std::uint64_t(vfs.f_bfree) * vfs.f_frsize;
    out.freeToCaller = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    return 0;
}

}  // namespace mosswick
