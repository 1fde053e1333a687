// The things that stand for drives behind the platform's Drive
// (platform/linux_drive.h).
//
// A DriveBackend is one open physical drive: an image file (ImageBackend) or
// a whole-disk block device (BlockBackend). A VolumeBackend is one open
// volume of such a drive: a byte range of the image, or a partition device.
// Every call returns 0 or an errno value, or a Status where the back end can
// say more than the errno (which partition is in use); nothing throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/status.h"
#include "disk/drive.h"
#include "disk/mbr_codec.h"
#include "disk/partition_table.h"
#include "disk/write_plan.h"
#include "platform/drive_identity.h"

namespace mosswick {

// A partition of a drive that holds a file system we give a letter to.
struct VolumeInfo {
    // Identity while the volume exists: the letter table keeps a volume's
    // letter as long as the same key shows up again. Image volumes use
    // "img:PATH@OFFSET+LENGTH"; block volumes "dev:MAJOR:MINOR" (the root
    // volume's key has that form too, so the partition holding "/" on a
    // listed drive is recognized as C:).
    std::string key;
    std::int64_t offset = 0;  // first byte on the drive
    std::int64_t length = 0;  // bytes
    std::string fsType;       // libblkid TYPE
    std::string devicePath;   // partition device ("/dev/sda5"); empty for images
    bool readOnly = false;    // writes and the lock are refused (the root volume)
};

class VolumeBackend {
public:
    virtual ~VolumeBackend() = default;
    virtual std::int64_t Length() const = 0;
    // Reads what lies at `offset`; `done` receives the byte count (short at
    // the end of the volume). Offsets at or past the end fail with ENXIO.
    virtual int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) = 0;
    // All bytes or an error; nothing is written outside the volume (ENOSPC).
    virtual Status WriteAt(std::uint64_t offset, std::span<const std::byte> data) = 0;
    // Exclusive use of the volume until Unlock or destruction; fails (EBUSY)
    // while anyone else has it open or locked.
    virtual Status Lock() = 0;
    virtual int Unlock() = 0;
};

// How long a writer waits for another one to finish before it gives up.
inline constexpr std::chrono::milliseconds kDriveLockWait{5000};

class DriveBackend {
public:
    virtual ~DriveBackend();

    virtual const std::string& Path() const = 0;
    virtual std::uint64_t Size() const = 0;               // bytes
    virtual std::uint32_t LogicalSectorSize() const = 0;  // 512 for images
    // false for a removable drive without media: the geometry request fails.
    virtual bool HasMedia() const { return true; }
    // Opened for reading only (the file or device refused writing): every
    // write fails with EROFS.
    virtual bool ReadOnly() const { return false; }
    // Which journal file this drive's changes belong to.
    virtual int Identify(DriveIdentity& out) = 0;
    // The descriptor for libblkid probes of the whole drive and its ranges.
    virtual int Fd() const = 0;

    virtual int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) = 0;
    // Past the page cache where the file or device allows it (Drive::ReadUncached).
    virtual int ReadUncached(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) {
        return ReadAt(offset, buffer, done);
    }
    // The first offset at or after `offset` that may hold data (SEEK_DATA
    // on an image); Size() when only a hole is left. A device has no holes.
    virtual std::uint64_t NextData(std::uint64_t offset) { return offset; }
    // All bytes or an error; never past the end of the drive (ENOSPC).
    virtual Status WriteAt(std::uint64_t offset, std::span<const std::byte> data) = 0;
    // Until what was written is on the medium (fdatasync).
    virtual int Flush() = 0;

    // Called before any table sector is written, with the partitions of the
    // table on the disk and of the one the planned sectors make: a block
    // device refuses (EBUSY) when the kernel would have to drop or move a
    // partition in use, an image when a loop device of it has one in use.
    virtual Status BeforeTableWrite(const PartitionChange& /*change*/) { return {}; }

    // Called after new table sectors reached the disk: a block device tells
    // the kernel (BLKPG) which partitions were added, removed or resized.
    virtual Status TellKernel(const PartitionChange& change) = 0;

    // The drive's partitions that hold a lettered file system, in record order.
    virtual int ListVolumes(std::vector<VolumeInfo>& out) = 0;
    virtual int OpenVolume(const VolumeInfo& volume, std::unique_ptr<VolumeBackend>& out) = 0;
    virtual int MeasureVolume(const VolumeInfo& volume, VolumeSpace& out) = 0;

    // The codec's view of this drive.
    DiskView View();

    // The one-writer lock: BSD flock on the image file or the whole-disk
    // device node (the lock udev and partitioning tools honour), and on
    // SharedLockPath() when there is one, tried until `wait` has passed.
    // EROFS on a read-only drive, EBUSY when another writer keeps it. Held
    // until UnlockWriter or the drive's close.
    Status LockWriter(std::chrono::milliseconds wait = kDriveLockWait);
    void UnlockWriter();

protected:
    // Another file whose lock stands for this drive's too: the image file a
    // loop device shows, which a writer may reach by its own name.
    virtual std::string SharedLockPath() const { return {}; }

private:
    int sharedLockFd_ = -1;  // open while the writer's lock is held
};

enum class DriveAccess { ReadOnly, ReadWrite };

// An image file or a whole-disk block device at `path`. EISDIR for a
// directory, ENOTBLK for anything else that is neither; a partition of a
// disk is refused (EMEDIUMTYPE, naming the disk to choose instead).
Status OpenDriveBackend(const std::string& path, DriveAccess access,
                        std::unique_ptr<DriveBackend>& out);
int OpenImageBackend(const std::string& path, DriveAccess access,
                     std::unique_ptr<DriveBackend>& out);
Status OpenBlockBackend(const std::string& path, DriveAccess access,
                        std::unique_ptr<DriveBackend>& out);

// 0 when the drive is at least one sector long and carries no whole-disk
// signature; else ENODATA, EMEDIUMTYPE or the probe's read error.
int CheckWholeDisk(DriveBackend& drive);

// The drive's partition table, checked and decoded as every reader of it
// does (disk/partition_table.h).
Status ReadBackendTable(DriveBackend& drive, std::unique_ptr<PartitionTable>& out);

// Writes `sectors` in the order given, flushing after each one that asks
// for it and after the last. A failure stops there; `sent` receives how
// many leading sectors the drive took (all of them when only a flush
// failed).
Status WriteSectorsInOrder(DriveBackend& drive, const std::vector<PlannedSector>& sectors,
                           std::size_t* sent = nullptr);

// The volume holding "/": its block device, opened read only. Writes fail
// with EROFS and the lock with EBUSY (it is mounted and in use).
int OpenRootVolume(const VolumeInfo& volume, std::unique_ptr<VolumeBackend>& out);
// Space of a mounted file system, from statvfs of its mount point.
int MeasureMountedVolume(const std::string& mountPoint, VolumeSpace& out);

// Partitions of a decoded table (table order) whose range holds a lettered
// file system, probed through the drive's descriptor. Image drives use it
// directly; the key is "img:PATH@OFFSET+LENGTH".
std::vector<VolumeInfo> ProbeTableVolumes(DriveBackend& drive, const PartitionTable& table);

}  // namespace mosswick
