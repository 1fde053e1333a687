// Whole-disk block devices as drives; see block_backend.h for the rules.
#include "platform/block_backend.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include "common/fd_io.h"
#include "finder/volume_usage.h"
#include "platform/direct_reads.h"
#include "platform/drive_backend.h"
#include "platform/fs_probe.h"

namespace mosswick {

namespace {

// The whole disk and each partition have page caches of their own: what the
// erase wrote through /dev/sda5 is not seen through /dev/sda while stale
// pages of that range stay cached. Dropping the clean pages on open and
// after writes keeps every reader looking at the disk itself.
void DropCachedPages(int fd) {
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

// The kernel's view of numbered partitions, as BLKPG takes them.
std::vector<KernelPartition> KernelPartitionsOf(const std::vector<NumberedPartition>& parts) {
    std::vector<KernelPartition> kernel;
    for (const NumberedPartition& p : parts) kernel.push_back({p.number, p.start, p.length});
    return kernel;
}

bool Overlaps(std::uint64_t aStart, std::uint64_t aLength, std::uint64_t bStart,
              std::uint64_t bLength) {
    return aStart < bStart + bLength && bStart < aStart + aLength;
}

// An open partition device standing for a volume.
class PartitionVolume : public VolumeBackend {
public:
    PartitionVolume(int fd, std::string path, std::int64_t length, bool readOnly)
        : fd_(fd), path_(std::move(path)), length_(length), readOnly_(readOnly) {}
    ~PartitionVolume() override {
        Unlock();
        ::close(fd_);
    }

    std::int64_t Length() const override { return length_; }

    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        if (offset >= static_cast<std::uint64_t>(length_)) return ENXIO;
        const auto want = std::min<std::uint64_t>(buffer.size(), length_ - offset);
        return ReadFully(fd_, offset, buffer.first(static_cast<std::size_t>(want)), done);
    }

    // Only ever into a volume that is ours alone: through the lock when it is
    // held, else through an exclusive open for this one write, which fails
    // while the volume is mounted or held.
    Status WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
        if (readOnly_) return Status::Error(EROFS);
        if (offset > static_cast<std::uint64_t>(length_) || data.size() > length_ - offset)
            return Status::Error(ENOSPC);
        int fd = exclusiveFd_;
        if (fd < 0) fd = ::open(path_.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
        if (fd < 0) return Status::Error(errno);
        int rc = WriteFully(fd, offset, data);
        if (rc == 0 && ::fsync(fd) != 0) rc = errno;
        if (fd != exclusiveFd_) ::close(fd);
        DropCachedPages(fd_);
        return Status::Error(rc);
    }

    Status Lock() override {
        if (readOnly_) return Status::Error(EBUSY);
        if (exclusiveFd_ >= 0) return {};
        exclusiveFd_ = ::open(path_.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
        return Status::Error(exclusiveFd_ >= 0 ? 0 : errno);
    }

    int Unlock() override {
        if (exclusiveFd_ < 0) return 0;
        DropCachedPages(exclusiveFd_);
        ::close(exclusiveFd_);
        exclusiveFd_ = -1;
        return 0;
    }

private:
    int fd_;
    int exclusiveFd_ = -1;
    std::string path_;
    std::int64_t length_;
    bool readOnly_;
};

class BlockBackend : public DriveBackend {
public:
    BlockBackend(std::string path, int fd, std::string disk, std::uint64_t size,
                 std::uint32_t sectorSize, bool readOnly = false)
        : path_(std::move(path)),
          fd_(fd),
          disk_(std::move(disk)),
          size_(size),
          sectorSize_(sectorSize),
          readOnly_(readOnly) {}
    ~BlockBackend() override {
        if (fd_ >= 0) ::close(fd_);
    }

    const std::string& Path() const override { return path_; }
    std::uint64_t Size() const override { return size_; }
    std::uint32_t LogicalSectorSize() const override { return sectorSize_; }
    bool HasMedia() const override { return fd_ >= 0 && size_ > 0; }
    bool ReadOnly() const override { return readOnly_; }
    int Fd() const override { return fd_; }
    int Identify(DriveIdentity& out) override;

    // A drive that went away (unplugged, its loop device detached) answers
    // EIO or a short read; it is told apart from a bad sector by its size,
    // which the kernel drops to 0, and by its node, which udev removes.
    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        if (fd_ < 0) return ENOMEDIUM;
        if (offset >= size_) return 0;
        const auto want = std::min<std::uint64_t>(buffer.size(), size_ - offset);
        const int rc = ReadFully(fd_, offset, buffer.first(static_cast<std::size_t>(want)), done);
        if ((rc == EIO || (rc == 0 && done < want)) && Vanished(offset + want)) return ENODEV;
        return rc;
    }

    // O_DIRECT: at the device's logical sector, whatever the page cache's unit.
    int ReadUncached(std::uint64_t offset, std::span<std::byte> buffer,
                     std::size_t& done) override {
        done = 0;
        if (fd_ < 0) return ENOMEDIUM;
        if (offset >= size_) return 0;
        const auto want = std::min<std::uint64_t>(buffer.size(), size_ - offset);
        const int rc = direct_.ReadAt(offset, buffer.first(static_cast<std::size_t>(want)), done);
        if ((rc == EIO || (rc == 0 && done < want)) && Vanished(offset + want)) return ENODEV;
        return rc;
    }

    Status WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
        if (fd_ < 0) return Status::Error(ENOMEDIUM);
        if (readOnly_) return Status::Error(EROFS);
        if (offset > size_ || data.size() > size_ - offset) return Status::Error(ENOSPC);
        if (Status refused = RefuseWriteIntoBusyPartition(offset, data.size()); refused.Failed())
            return refused;
        return Status::Error(WriteFully(fd_, offset, data));
    }

    int Flush() override {
        if (fd_ < 0) return ENOMEDIUM;
        return ::fdatasync(fd_) == 0 ? 0 : errno;
    }

    Status BeforeTableWrite(const PartitionChange& change) override;
    Status TellKernel(const PartitionChange& change) override;

    int ListVolumes(std::vector<VolumeInfo>& out) override;
    int OpenVolume(const VolumeInfo& volume, std::unique_ptr<VolumeBackend>& out) override;
    int MeasureVolume(const VolumeInfo& volume, VolumeSpace& out) override;

protected:
    // A loop device over an image file: a writer of the file by its own name
    // must wait for this one, and this one for it.
    std::string SharedLockPath() const override {
        const auto backing = SysfsBlock(reader_).LoopBackingOf(disk_);
        if (!backing) return {};
        struct stat st {};
        return ::stat(backing->file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? backing->file
                                                                              : std::string();
    }

private:
    bool Vanished(std::uint64_t neededBytes) const {
        std::uint64_t now = 0;
        struct stat st {};
        return ::ioctl(fd_, BLKGETSIZE64, &now) != 0 || now < neededBytes ||
               ::stat(path_.c_str(), &st) != 0;
    }
    Status RefuseWriteIntoBusyPartition(std::uint64_t offset, std::uint64_t length);
    std::vector<KernelChange> Plan(const PartitionChange& change) const;
    Status RefuseBusy(const std::vector<KernelChange>& plan);
    void WaitForDeviceNode(const std::string& partitionName) const;
    class DiskKernel;

    std::string path_;
    int fd_;
    std::string disk_;  // kernel name under /sys/block
    std::uint64_t size_;
    std::uint32_t sectorSize_;
    bool readOnly_;
    SystemReader reader_{"/"};
    DirectReads direct_{fd_};
};

// The kernel's partitions of this disk: read from sysfs, changed by BLKPG.
class BlockBackend::DiskKernel : public KernelPort {
public:
    explicit DiskKernel(const BlockBackend& disk) : disk_(disk) {}
    std::vector<KernelPartition> Current() override {
        std::vector<KernelPartition> current;
        for (const auto& part : SysfsBlock(disk_.reader_).Partitions(disk_.disk_))
            current.push_back(part.extent);
        return current;
    }
    int Apply(const KernelChange& change) override { return ApplyKernelChange(disk_.fd_, change); }
    void Pause(std::chrono::milliseconds wait) override { std::this_thread::sleep_for(wait); }

private:
    const BlockBackend& disk_;
};

int BlockBackend::Identify(DriveIdentity& out) {
    if (fd_ < 0) return ENOMEDIUM;
    out.label = path_;
    const SysfsBlock block(reader_);
    // A loop device over an image from its first byte is that image: both
    // ways to it share one record.
    if (auto backing = block.LoopBackingOf(disk_)) {
        struct stat st {};
        if (::stat(backing->file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            FileIdentityKey(AT_FDCWD, backing->file.c_str(), backing->offset, out.key) == 0)
            return 0;
    }
    std::array<std::byte, 512> sector{};
    std::size_t done = 0;
    if (int rc = ReadAt(0, sector, done); rc != 0) return rc;
    std::uint32_t signature = 0;
    for (int i = 3; i >= 0; --i)
        signature = (signature << 8) | std::to_integer<std::uint32_t>(sector[440 + i]);
    out.key = DiskIdentityKey(block.HardwareId(disk_), disk_, signature, size_);
    return 0;
}

Status BlockBackend::RefuseWriteIntoBusyPartition(std::uint64_t offset, std::uint64_t length) {
    const SysfsBlock block(reader_);
    const MountTable mounts = MountTable::Read(reader_);
    for (const auto& part : block.Partitions(disk_)) {
        if (!Overlaps(offset, length, part.extent.start, part.extent.length)) continue;
        if (auto reason = PartitionBusyReason(block, mounts, disk_, part))
            return Status::Error(EBUSY, *reason + "; nothing was written");
    }
    return {};
}

std::vector<KernelChange> BlockBackend::Plan(const PartitionChange& change) const {
    std::vector<KernelPartition> current;
    for (const auto& part : SysfsBlock(reader_).Partitions(disk_)) current.push_back(part.extent);
    return PlanKernelChanges(KernelPartitionsOf(change.before), KernelPartitionsOf(change.after),
                             current);
}

Status BlockBackend::RefuseBusy(const std::vector<KernelChange>& plan) {
    const SysfsBlock block(reader_);
    const MountTable mounts = MountTable::Read(reader_);
    const auto touched = PartitionsTouchedInPlace(plan);
    for (const auto& part : block.Partitions(disk_)) {
        if (std::find(touched.begin(), touched.end(), part.extent.number) == touched.end())
            continue;
        if (auto reason = PartitionBusyReason(block, mounts, disk_, part))
            return Status::Error(EBUSY, *reason +
                                            ", and the new table would remove or move it; "
                                            "nothing was written");
    }
    return {};
}

Status BlockBackend::BeforeTableWrite(const PartitionChange& change) {
    if (fd_ < 0) return Status::Error(ENOMEDIUM);
    const SysfsBlock block(reader_);
    if (auto holders = block.Holders(disk_); !holders.empty())
        return Status::Error(
            EBUSY, path_ + " is used as a whole by " + holders.front() + "; nothing was written");
    return RefuseBusy(Plan(change));
}

void BlockBackend::WaitForDeviceNode(const std::string& partitionName) const {
    // devtmpfs makes the node at once; udev, where it runs, may still be
    // settling its permissions. Without either, make it ourselves.
    const SysfsBlock block(reader_);
    const std::string node = block.DevicePath(disk_, partitionName);
    for (int i = 0; i < 20; ++i) {
        if (BlockDeviceNumberOf(node)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const auto& part : block.Partitions(disk_))
        if (part.name == partitionName)
            ::mknod(node.c_str(), S_IFBLK | 0600, ::makedev(part.dev.major, part.dev.minor));
}

Status BlockBackend::TellKernel(const PartitionChange& change) {
    if (fd_ < 0) return Status::Error(ENOMEDIUM);
    // Checked again: something may have mounted a partition since the check
    // before the write. The table is on the disk then, but the kernel keeps
    // the partition as it is rather than losing it under its user.
    if (Status busy = RefuseBusy(Plan(change)); busy.Failed())
        return Status::Error(busy.code, busy.detail +
                                            " (the table was written; the kernel sees the old "
                                            "one until the partition is released and partprobe " +
                                            path_ + " is run)");
    DiskKernel kernel(*this);
    const auto oldTable = KernelPartitionsOf(change.before);
    const auto newTable = KernelPartitionsOf(change.after);
    if (Status told = BringKernelTo(oldTable, newTable, path_, kernel); told.Failed()) return told;
    for (const auto& part : SysfsBlock(reader_).Partitions(disk_))
        for (const auto& wanted : newTable)
            if (part.extent == wanted &&
                std::find(oldTable.begin(), oldTable.end(), wanted) == oldTable.end())
                WaitForDeviceNode(part.name);
    return {};
}

int BlockBackend::ListVolumes(std::vector<VolumeInfo>& out) {
    out.clear();
    if (!HasMedia()) return ENOMEDIUM;
    std::unique_ptr<PartitionTable> table;
    if (Status read = ReadBackendTable(*this, table); read.Failed()) return read.code;
    const SysfsBlock block(reader_);
    const auto parts = block.Partitions(disk_);
    const auto root = MountTable::Read(reader_).RootDevice();
    for (auto& volume : ProbeTableVolumes(*this, *table)) {
        // A volume is the kernel's partition device for exactly its range; a
        // partition the kernel does not know has no device and no letter.
        auto part = std::find_if(parts.begin(), parts.end(), [&](const SysfsPartition& p) {
            return p.extent.start == static_cast<std::uint64_t>(volume.offset) &&
                   p.extent.length == static_cast<std::uint64_t>(volume.length);
        });
        if (part == parts.end()) continue;
        volume.key = "dev:" + FormatDevNumber(part->dev);
        volume.devicePath = block.DevicePath(disk_, part->name);
        volume.readOnly = root == part->dev;
        out.push_back(std::move(volume));
    }
    return 0;
}

int BlockBackend::OpenVolume(const VolumeInfo& volume, std::unique_ptr<VolumeBackend>& out) {
    if (volume.devicePath.empty()) return ENODEV;
    bool readOnly = volume.readOnly || readOnly_;
    int fd = ::open(volume.devicePath.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0 && !readOnly && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        readOnly = true;
        fd = ::open(volume.devicePath.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return errno;
    // The name may have been given to another partition since the letters
    // were handed out: the device must still be the one of the key.
    struct stat st {};
    std::uint64_t size = 0;
    int rc = 0;
    if (::fstat(fd, &st) != 0 || ::ioctl(fd, BLKGETSIZE64, &size) != 0) {
        rc = errno;
    } else if ("dev:" + FormatDevNumber({::major(st.st_rdev), ::minor(st.st_rdev)}) != volume.key ||
               size != static_cast<std::uint64_t>(volume.length)) {
        rc = ENODEV;
    }
    if (rc != 0) {
        ::close(fd);
        return rc;
    }
    DropCachedPages(fd);
    out = std::make_unique<PartitionVolume>(fd, volume.devicePath, volume.length, readOnly);
    return 0;
}

int BlockBackend::MeasureVolume(const VolumeInfo& volume, VolumeSpace& out) {
    out = {};
    auto dev = BlockDeviceNumberOf(volume.devicePath);
    if (!dev) return ENODEV;
    const MountTable mounts = MountTable::Read(reader_);
    if (const MountEntry* mount = mounts.FindDevice(*dev))
        return MeasureMountedVolume(mount->mountPoint, out);
    // Unmounted: the file system's own records, read through the whole disk.
    const auto start = static_cast<std::uint64_t>(volume.offset);
    const auto length = static_cast<std::uint64_t>(volume.length);
    ByteReader read = [this, start, length](std::uint64_t offset, std::span<std::byte> buffer) {
        if (offset > length || buffer.size() > length - offset) return ENODATA;
        std::size_t done = 0;
        int rc = ReadAt(start + offset, buffer, done);
        if (rc != 0) return rc;
        return done == buffer.size() ? 0 : ENODATA;
    };
    finder::VolumeUsage usage;
    if (int rc = finder::MeasureVolumeUsage(read, length, usage); rc != 0) return rc;
    out.total = usage.totalBytes;
    out.free = usage.freeBytes;
    out.freeToCaller = usage.freeBytes;
    return 0;
}

}  // namespace

std::optional<std::string> PartitionBusyReason(const SysfsBlock& block, const MountTable& mounts,
                                               const std::string& disk,
                                               const SysfsPartition& part) {
    const std::string device = block.DevicePath(disk, part.name);
    if (const MountEntry* mount = mounts.FindDevice(part.dev))
        return device + " is mounted on " + mount->mountPoint;
    if (auto holders = block.Holders(disk, part.name); !holders.empty())
        return device + " is used by " + holders.front();
    // Swap, a file system mounted in another namespace, or a program that
    // opened it exclusively: the kernel refuses a second exclusive open.
    int fd = ::open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    if (errno == EBUSY) return device + " is in use by another program";
    return std::nullopt;
}

Status OpenBlockBackend(const std::string& path, DriveAccess access,
                        std::unique_ptr<DriveBackend>& out) {
    auto dev = BlockDeviceNumberOf(path);
    if (!dev) return Status::Error(ENOTBLK);
    const SystemReader reader("/");
    const SysfsBlock block(reader);
    auto owner = block.FindByDevNumber(*dev);
    if (!owner) return Status::Error(ENODEV);
    // A partition is no drive: a table written into it would be nonsense.
    if (owner->partition)
        return Status::Error(EMEDIUMTYPE,
                             path + " is a partition; choose the whole disk /dev/" + owner->disk);
    bool readOnly = access == DriveAccess::ReadOnly;
    int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    // A write-protected card, a read-only loop device: still readable.
    if (fd < 0 && !readOnly && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        const int refused = errno;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Status::Error(refused);
        readOnly = true;
    }
    if (fd < 0 && errno == ENOMEDIUM) {
        // A card reader or an optical drive without media: still a drive,
        // whose geometry request fails.
        out = std::make_unique<BlockBackend>(path, -1, owner->disk, 0, 512);
        return {};
    }
    if (fd < 0) return Status::Error(errno);
    std::uint64_t size = 0;
    int sectorSize = 512;
    if (::ioctl(fd, BLKGETSIZE64, &size) != 0 || ::ioctl(fd, BLKSSZGET, &sectorSize) != 0) {
        int error = errno;
        ::close(fd);
        return Status::Error(error);
    }
    // Opened for writing, but the kernel may still hold the device read-only.
    int roFlag = 0;
    if (!readOnly && ::ioctl(fd, BLKROGET, &roFlag) == 0 && roFlag != 0) readOnly = true;
    DropCachedPages(fd);
    out = std::make_unique<BlockBackend>(path, fd, owner->disk, size,
                                         static_cast<std::uint32_t>(sectorSize), readOnly);
    return {};
}

}  // namespace mosswick
