// The device operations the scan, restore and erase are written against.
//
// Each method stands for one platform call and keeps that call's contract:
// results are reported by return value only, and the code of the call that
// just failed is available from GetLastError() (errno values on Linux).
// Back ends: LinuxDeviceOps (disk images and block devices) and, in tests,
// wrappers that fail at one chosen call.
//
// Threads: the search of a gap reads on a thread of its own, through a
// handle of its own. So OpenPhysicalDrive, DeviceIoControl on a drive
// handle, SetFilePointer, ReadFile, NextDataOffset, CloseHandle and
// GetLastError must allow two threads at once on different handles, and
// GetLastError answers for the calling thread, as on Windows. Everything
// else is called from one thread only.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "disk/records.h"

namespace mosswick {

using HANDLE = std::intptr_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Request codes, with their platform values.
inline constexpr std::uint32_t IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x00070000;
inline constexpr std::uint32_t IOCTL_DISK_GET_DRIVE_LAYOUT = 0x0007400C;
inline constexpr std::uint32_t IOCTL_DISK_SET_DRIVE_LAYOUT = 0x0007C010;
inline constexpr std::uint32_t IOCTL_DISK_GET_LENGTH_INFO = 0x0007405C;
inline constexpr std::uint32_t FSCTL_LOCK_VOLUME = 0x00090018;
inline constexpr std::uint32_t FSCTL_UNLOCK_VOLUME = 0x0009001C;

// Mosswick's own requests on a physical-drive handle, under a vendor device
// type as drivers define theirs.
//
// LOCK_DRIVE makes the handle the drive's one writer: an exclusive lock that
// other writers (this program in another process, udev, partitioning tools)
// honour, waited for a few seconds. `in` names the change about to be made
// ("restore", "erase"); the undo journal records it under that name. The
// lock fails with ERROR_DRIVE_READ_ONLY on a drive that could only be
// opened for reading and ERROR_DRIVE_BUSY when another writer keeps it. It
// lasts until UNLOCK_DRIVE or the handle's close.
//
// UNDO_CHANGE puts the drive's last recorded change back, when the drive
// still holds what that change wrote (or what an interruption of it left).
// `out`, when given, receives the change's name as a NUL-terminated text.
inline constexpr std::uint32_t IOCTL_MOSSWICK_LOCK_DRIVE = 0x80002000;
inline constexpr std::uint32_t IOCTL_MOSSWICK_UNLOCK_DRIVE = 0x80002004;
inline constexpr std::uint32_t IOCTL_MOSSWICK_UNDO_CHANGE = 0x80002008;

// Error codes the actions tell apart (errno values).
inline constexpr std::uint32_t ERROR_DRIVE_READ_ONLY = EROFS;
inline constexpr std::uint32_t ERROR_DRIVE_BUSY = EBUSY;
// The set-layout request: the table is no longer the one the handle's last
// layout read saw. The undo: the drive no longer holds what the change wrote.
inline constexpr std::uint32_t ERROR_DRIVE_CHANGED = ESTALE;
// The undo: no change of this drive is recorded.
inline constexpr std::uint32_t ERROR_NOTHING_TO_UNDO = ENOENT;

inline constexpr std::uint32_t FILE_BEGIN = 0;
inline constexpr std::uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

class DeviceOps {
public:
    virtual ~DeviceOps() = default;

    // Physical drive: read/write, all sharing, open existing.
    // Returns INVALID_HANDLE_VALUE on failure.
    virtual HANDLE OpenPhysicalDrive(const std::string& path) = 0;
    // Volume "\\.\X:": read/write, read+write sharing, open existing.
    // Byte 0 of the handle is the partition's first sector.
    virtual HANDLE OpenVolume(const std::string& path) = 0;

    // Nonzero (true) on success. The geometry, layout and length requests
    // fill `out` (outSize must be at least the record's size; the layout
    // request expects the whole 1288-byte buffer, zero-filled by the caller).
    // The set-layout request takes the whole 1288-byte buffer as `in`.
    virtual bool DeviceIoControl(HANDLE h, std::uint32_t code, const void* in, std::uint32_t inSize,
                                 void* out, std::uint32_t outSize,
                                 std::uint32_t* bytesReturned) = 0;

    // Returns the new low 32 bits of the position and stores the high 32
    // bits through `high` when it is given; INVALID_SET_FILE_POINTER with a
    // nonzero GetLastError() on failure. A return of 0xFFFFFFFF with
    // GetLastError() == 0 is a success.
    virtual std::uint32_t SetFilePointer(HANDLE h, std::int32_t low, std::int32_t* high,
                                         std::uint32_t method) = 0;
    virtual bool ReadFile(HANDLE h, void* buffer, std::uint32_t n, std::uint32_t* read) = 0;
    virtual bool WriteFile(HANDLE h, const void* buffer, std::uint32_t n,
                           std::uint32_t* written) = 0;
    virtual bool CloseHandle(HANDLE h) = 0;  // harmless on INVALID_HANDLE_VALUE

    // The first offset at or after `offset` of a physical drive that may
    // hold anything but zeros: the drive's size or more when nothing after
    // `offset` does. A sparse image answers from its holes so that a search
    // can pass them by unread; a device has none and answers `offset`, as
    // does any back end that cannot tell.
    virtual std::uint64_t NextDataOffset(HANDLE /*drive*/, std::uint64_t offset) { return offset; }

    virtual std::uint32_t GetLastError() const = 0;

    // Bit 0 = A:. The emulated letter table of the process.
    virtual std::uint32_t GetLogicalDrives() = 0;
    // root is "X:" or "X:\". Any pointer may be null.
    virtual bool GetDiskFreeSpaceExA(const std::string& root, std::uint64_t* freeToCaller,
                                     std::uint64_t* totalBytes, std::uint64_t* totalFree) = 0;

    // The system's text for an error code (strerror's text on Linux).
    virtual std::string FormatMessage(std::uint32_t code) = 0;

    // Whether IOCTL_DISK_SET_DRIVE_LAYOUT with `next` would go through on
    // `drive`, writing nothing: the sectors are planned and every refusal
    // the write itself makes is run (a record that cannot be put on disk or
    // addressed, a partition in use that would be dropped, moved or resized,
    // a disk held as a whole). false with GetLastError() set as the write
    // would set it (EBUSY, with its detail, for a partition in use). A back
    // end that cannot tell says yes; the write still checks.
    virtual bool CheckDriveLayout(HANDLE /*drive*/, const DRIVE_LAYOUT_INFORMATION& /*next*/) {
        return true;
    }

    // Where the volume behind an open volume handle lies: the device path of
    // its physical drive (as that drive is listed) and its first byte there.
    // false when the back end cannot tell; the scan then matches a volume to
    // a partition by length alone.
    virtual bool GetVolumeExtent(HANDLE /*volume*/, std::string& /*drivePath*/,
                                 std::int64_t& /*startingOffset*/) {
        return false;
    }

    // The first letter of the system directory ("C:\..." on Windows; the
    // volume holding "/" always has letter C here).
    virtual std::string GetSystemDirectory() { return "C:\\Windows\\system32"; }
};

}  // namespace mosswick
