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
#include "disk/device_ops.h"
#include "platform/block_backend.h"
#include "platform/fs_probe.h"

namespace mosswick {

DiskView DriveBackend::View() {
    DiskView view;
    view.size = Size();
    view.sectorSize = LogicalSectorSize();
    view.read = [this](std::uint64_t offset, std::span<std::byte> buffer) {
        std::size_t done = 0;
        int rc = ReadAt(offset, buffer, done);
        if (rc != 0) return rc;
        return done == buffer.size() ? 0 : ENODATA;
    };
    return view;
}

int OpenDriveBackend(const std::string& path, DriveAccess access,
                     std::unique_ptr<DriveBackend>& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (S_ISREG(st.st_mode)) return OpenImageBackend(path, access, out);
    if (S_ISBLK(st.st_mode)) return OpenBlockBackend(path, access, out);
    return ENOTBLK;
}

int ReadDriveLayout(DriveBackend& drive, DecodedLayout& out) {
    out = DecodedLayout{};
    if (drive.Size() < drive.LogicalSectorSize()) return ENODATA;
    int rc = CheckNoWholeDiskSignature(drive.Fd(), drive.Size());
    if (rc != 0) return rc;
    return DecodeDriveLayout(drive.View(), out);
}

DRIVE_LAYOUT_INFORMATION PredictWrittenLayout(DriveBackend& drive,
                                              const std::vector<SectorWrite>& writes,
                                              const DRIVE_LAYOUT_INFORMATION& next) {
    DiskView view = drive.View();
    ByteReader disk = view.read;
    view.read = [&disk, &writes](std::uint64_t offset, std::span<std::byte> buffer) {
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
    DecodedLayout planned;
    return DecodeDriveLayout(view, planned) == 0 ? planned.record : next;
}

int ReadTableSectors(DriveBackend& drive, const DecodedLayout& layout,
                     std::vector<SectorWrite>& out) {
    out.clear();
    const ByteReader read = drive.View().read;
    for (const std::uint64_t offset : layout.tableSectors) {
        SectorWrite sector{offset, std::vector<std::byte>(drive.LogicalSectorSize())};
        if (int rc = read(offset, sector.bytes); rc != 0) return rc;
        out.push_back(std::move(sector));
    }
    return 0;
}

namespace {

bool SameSectors(const std::vector<SectorWrite>& a, const std::vector<SectorWrite>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].offset != b[i].offset || a[i].bytes != b[i].bytes) return false;
    return true;
}

// The sectors a write of `next` sends, in order, once every check has
// passed; `current` receives the layout on the disk.
int PrepareLayoutWrite(DriveBackend& drive, const DRIVE_LAYOUT_INFORMATION& next,
                       const std::vector<SectorWrite>* planned, DecodedLayout& current,
                       std::vector<SectorWrite>& writes) {
    if (drive.ReadOnly()) return EROFS;
    int rc = ReadDriveLayout(drive, current);
    if (rc != 0) return rc;
    if (planned) {
        std::vector<SectorWrite> now;
        rc = ReadTableSectors(drive, current, now);
        if (rc != 0) return rc;
        if (!SameSectors(now, *planned)) {
            SetErrorDetail(ESTALE, "the partition table of " + drive.Path() +
                                       " changed after it was read; nothing was written");
            return ESTALE;
        }
    }
    rc = PlanLayoutWrite(drive.View(), current, next, writes);
    if (rc != 0 || writes.empty()) return rc;
    return drive.BeforeLayoutWrite(current.record, PredictWrittenLayout(drive, writes, next));
}

}  // namespace

int WriteSectorsInOrder(DriveBackend& drive, const std::vector<SectorWrite>& sectors,
                        bool* allWritten) {
    if (allWritten) *allWritten = false;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        if (int rc = drive.WriteAt(sectors[i].offset, sectors[i].bytes); rc != 0) return rc;
        // Each sector is on the medium before the next one, which may link it
        // in, is sent: the device may otherwise store them in any order.
        if (int rc = drive.Flush(); rc != 0) {
            if (allWritten) *allWritten = i + 1 == sectors.size();
            return rc;
        }
    }
    if (allWritten) *allWritten = true;
    return 0;
}

int CheckDriveLayout(DriveBackend& drive, const DRIVE_LAYOUT_INFORMATION& next,
                     const std::vector<SectorWrite>* planned) {
    DecodedLayout current;
    std::vector<SectorWrite> writes;
    return PrepareLayoutWrite(drive, next, planned, current, writes);
}

int WriteDriveLayout(DriveBackend& drive, const DRIVE_LAYOUT_INFORMATION& next,
                     const LayoutWriteGuard& guard) {
    DecodedLayout current;
    std::vector<SectorWrite> writes;
    int rc = PrepareLayoutWrite(drive, next, guard.planned, current, writes);
    if (rc != 0 || writes.empty()) return rc;
    if (guard.beforeWrites && (rc = guard.beforeWrites(writes)) != 0) return rc;
    bool allWritten = false;
    rc = WriteSectorsInOrder(drive, writes, &allWritten);
    if (rc != 0) {
        if (allWritten)
            SetErrorDetail(rc, "the new partition table was written to " + drive.Path() +
                                   ", but flushing it to the medium failed: it may be lost on a "
                                   "power cut, and the system was not told about it");
        return rc;
    }
    DecodedLayout after;
    if (ReadDriveLayout(drive, after) != 0) after.record = next;
    return drive.LayoutWritten(current.record, after.record);
}

namespace {

// Exclusive flock on `fd`, retried until `deadline`.
int FlockUntil(int fd, std::chrono::steady_clock::time_point deadline) {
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
    if (sharedLockFd_ >= 0) ::close(sharedLockFd_);
}

int DriveBackend::LockWriter(std::chrono::milliseconds wait) {
    if (ReadOnly()) return EROFS;
    if (Fd() < 0) return ENOMEDIUM;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int rc = FlockUntil(Fd(), deadline);
    const std::string shared = rc == 0 ? SharedLockPath() : std::string();
    if (!shared.empty() && sharedLockFd_ < 0) {
        // Reading is enough for a lock; a file that cannot even be read is
        // one no other writer can open either.
        const int fd = ::open(shared.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            rc = FlockUntil(fd, deadline);
            if (rc == 0) {
                sharedLockFd_ = fd;
            } else {
                ::close(fd);
                ::flock(Fd(), LOCK_UN);
            }
        }
    }
    if (rc == EBUSY)
        SetErrorDetail(EBUSY, "another program is changing " + Path() +
                                  " (it holds the drive's lock); nothing was written");
    return rc;
}

void DriveBackend::UnlockWriter() {
    if (sharedLockFd_ >= 0) {
        ::close(sharedLockFd_);  // drops its lock
        sharedLockFd_ = -1;
    }
    if (Fd() >= 0) ::flock(Fd(), LOCK_UN);
}

std::vector<VolumeInfo> ProbeLayoutVolumes(DriveBackend& drive, const DecodedLayout& layout) {
    std::vector<VolumeInfo> volumes;
    const auto& record = layout.record;
    for (std::uint32_t i = 0; i < record.PartitionCount && i < kLayoutEntries; ++i) {
        const PARTITION_INFORMATION& entry = record.PartitionEntry[i];
        if (entry.PartitionNumber == 0 || !HoldsPartition(entry)) continue;
        std::string type =
            ProbeLetteredFileSystem(drive.Fd(), static_cast<std::uint64_t>(entry.StartingOffset),
                                    static_cast<std::uint64_t>(entry.PartitionLength));
        if (!IsLetteredFileSystem(type)) continue;
        VolumeInfo volume;
        volume.key = "img:" + drive.Path() + "@" + std::to_string(entry.StartingOffset) + "+" +
                     std::to_string(entry.PartitionLength);
        volume.offset = entry.StartingOffset;
        volume.length = entry.PartitionLength;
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
        if (offset >= static_cast<std::uint64_t>(length_)) return ENXIO;
        std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer.size(), static_cast<std::uint64_t>(length_) - offset));
        return ReadFully(fd_, offset, buffer.first(want), done);
    }
    int WriteAt(std::uint64_t, std::span<const std::byte>) override { return EROFS; }
    int Lock() override { return EBUSY; }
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
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size = static_cast<std::uint64_t>(st.st_size);
    } else if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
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
    out.total = std::uint64_t(vfs.f_blocks) * vfs.f_frsize;
    out.free = std::uint64_t(vfs.f_bfree) * vfs.f_frsize;
    out.freeToCaller = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    return 0;
}

}  // namespace mosswick
