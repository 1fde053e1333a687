// The typed seam between the core and the machine: the drives and volumes
// the scan, the search and the actions work on.
//
// Every call returns a Status (the errno and what the layer knows besides,
// together); nothing is kept for a later "last error". Back ends: the Linux
// platform layer (platform/linux_devices.h: image files and block devices)
// and, in tests, drives held in memory or wrappers that fail at a chosen
// call.
//
// Threads: a search reads a drive on a thread of its own, through a Drive
// of its own. So Devices::OpenDrive and every call on different Drive
// objects may run on two threads at once; one Drive is used by one thread
// at a time. The letter calls (OpenVolume, LetterMask, FreeSpace) belong
// to the thread that runs the front end.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/status.h"
#include "disk/write_plan.h"

namespace mosswick {

// What a drive is, as far as the core needs to know.
struct DriveInfo {
    std::uint64_t size = 0;          // bytes the drive really has
    std::uint32_t sectorSize = 512;  // logical sector size
    bool readOnly = false;           // opened for reading only: every write fails with EROFS
};

// The last change Mosswick recorded for a drive, as its undo would find it.
struct ChangeSummary {
    std::string action;         // "restore", "erase", ... as the writer named it
    std::string time;           // when it was made, UTC: "2026-12-12T18:53:37Z"
    bool changedSince = false;  // the drive no longer holds what it wrote: the undo refuses
};

// What an undo put back (Drive::UndoLastChange).
struct UndoneChange {
    std::string change;  // the change's name: "restore", "erase", ...
    // The drive offsets of the sectors the undo writes, in the order it
    // writes them, and how many of them are back: all once it succeeded;
    // after a failed write, those before it (the rest still hold what the
    // change wrote, and another undo finishes the work).
    std::vector<std::uint64_t> sectors;
    std::size_t putBack = 0;
    // The partitions before and after the undo, for TellKernel.
    PartitionChange partitions;
};

// One open physical drive: an image file or a whole-disk block device.
class Drive {
public:
    virtual ~Drive() = default;

    // The path it was opened by, unchanged.
    virtual const std::string& Path() const = 0;
    // Size and sector size. ENOMEDIUM for a removable drive without media.
    virtual Status Describe(DriveInfo& out) = 0;
    // Whether the drive carries a file system, RAID or LVM signature as a
    // whole: EMEDIUMTYPE (with the signature named) when it does, a read's
    // errno when the probe could not read. Its partition table must then
    // not be read as one, nor written.
    virtual Status CheckWholeDisk() = 0;

    // Reads what lies at `offset`; `done` receives the byte count, short
    // only where the drive ends (0 past it).
    virtual Status ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) = 0;
    // Reads as ReadAt does, but from the medium itself, past the system's
    // cache (O_DIRECT): a read fails only when one of the drive's own
    // sectors in it cannot be read, never for a good sector that shares a
    // cache page with a bad one, and a large read costs no copy. The
    // finder reads this way. A back end that cannot reads as ReadAt.
    virtual Status ReadUncached(std::uint64_t offset, std::span<std::byte> buffer,
                                std::size_t& done) {
        return ReadAt(offset, buffer, done);
    }
    // The first offset at or after `offset` that may hold anything but
    // zeros: the drive's size or more when nothing after `offset` does. A
    // sparse image answers from its holes so that a search passes them by
    // unread; a device has none and answers `offset`.
    virtual std::uint64_t NextData(std::uint64_t offset) { return offset; }

    // Makes this Drive the drive's one writer for the change named `change`
    // ("restore", "erase", "undo"): an exclusive lock that other writers
    // (this program in another process, udev, partitioning tools) honour,
    // waited for a few seconds. EROFS on a read-only drive, EBUSY while
    // another writer keeps it. Every write under the lock is recorded in
    // the drive's undo journal before it is made. Held until Unlock or the
    // Drive's end.
    virtual Status Lock(const std::string& change) = 0;
    virtual void Unlock() = 0;

    // Everything Write checks before its first sector, and nothing written:
    // a read-only drive, a table that is no longer the one the plan was made
    // from (ESTALE), a whole-disk signature, a partition in use that the new
    // table would drop, move or resize (EBUSY with the partition named).
    virtual Status Check(const WritePlan& plan) = 0;
    // Checks as above, records every sector of the plan in the undo
    // journal, then writes the sectors in plan order, flushing the drive
    // at each flush point before anything after it is sent. Without the
    // lock it takes the lock for this one write. Telling the kernel is a
    // step of its own (TellKernel).
    virtual Status Write(const WritePlan& plan) = 0;
    // Tells the kernel which partitions the written plan added, removed or
    // resized (nothing for an image file); the other partitions stay as
    // the kernel has them, mounted or not.
    virtual Status TellKernel(const PartitionChange& change) = 0;

    // Puts the last change recorded for this drive back, when the drive
    // still holds what it wrote (or what an interruption of it left).
    // ENOENT when nothing is recorded, ESTALE when the drive was changed
    // otherwise since; nothing is written then. `out` says what was put
    // back, also when a write failed part of the way. Telling the kernel is
    // a step of its own (TellKernel with out.partitions).
    virtual Status UndoLastChange(UndoneChange& out) = 0;
    // What UndoLastChange would put back, reading only: ENOENT when no
    // change of this drive is recorded (or none reached it), ENOSYS from a
    // back end that keeps no record.
    virtual Status LastChange(ChangeSummary& out) {
        out = {};
        return Status::Error(ENOSYS);
    }
};

// Space of a volume, in bytes.
struct VolumeSpace {
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    std::uint64_t freeToCaller = 0;
};

// Where a volume lies: the path of its physical drive (as the drive is
// listed) and its first byte there.
struct VolumeExtent {
    std::string drivePath;
    std::uint64_t offset = 0;
};

// One open volume "\\.\X:" (byte 0 is the partition's first sector).
class Volume {
public:
    virtual ~Volume() = default;

    virtual Status Length(std::uint64_t& bytes) = 0;
    // Where the volume lies; nothing when the back end cannot tell (the
    // scan then matches a volume to a partition by its length alone).
    virtual std::optional<VolumeExtent> Extent() = 0;

    // Reads are short at the volume's end and fail with ENXIO at or past
    // it; writes must fit in the volume (ENOSPC).
    virtual Status ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) = 0;
    virtual Status WriteAt(std::uint64_t offset, std::span<const std::byte> data) = 0;
    // Exclusive use of the volume until Unlock or the Volume's end; EBUSY
    // while anyone else has it open, locked or mounted.
    virtual Status Lock() = 0;
    virtual Status Unlock() = 0;
};

// The drives and volumes of the machine, and its drive letters.
class Devices {
public:
    virtual ~Devices() = default;

    // A physical drive by its device path (an image file or a whole-disk
    // block device), opened for reading and writing where it allows it.
    virtual Status OpenDrive(const std::string& path, std::unique_ptr<Drive>& out) = 0;

    // Bit 0 = A:. The letter table of the process.
    virtual std::uint32_t LetterMask() = 0;
    // "\\.\X:" (exactly that form, either case); ENOENT for anything else.
    virtual Status OpenVolume(const std::string& path, std::unique_ptr<Volume>& out) = 0;
    // `root` is "X:" or "X:\".
    virtual Status FreeSpace(const std::string& root, VolumeSpace& out) = 0;
    // The system directory ("C:\" here: the volume holding "/" is C:).
    virtual std::string SystemDirectory() = 0;
};

}  // namespace mosswick
