/*
 * Wraps another DeviceOps and passes each call through while counting calls by kind, so a test can
 * fail the Nth call of one chosen kind, shorten the Nth read or write, or fail every read that
 * touches a byte range. An injected failure never reaches the inner object, and GetLastError
 * reports the injected code until the next counted call clears the flag. Successful opens and all
 * closes adjust a handle count, so a test can check that every handle was closed.
 */
#include "tests/support/fault_injecting_device_ops.h"

#include <algorithm>
#include <cstring>

#include "tests/support/boot_sectors.h"

namespace mosswick::testing {

// Readable names for the call kinds, for test messages; "?" covers any value outside the enum.
const char* FaultCallName(FaultCall call) {
    switch (call) {
        case FaultCall::None: return "none";
        case FaultCall::OpenDrive: return "open drive";
        case FaultCall::OpenVolume: return "open volume";
        case FaultCall::Geometry: return "geometry";
        case FaultCall::LayoutRead: return "layout read";
        case FaultCall::LayoutWrite: return "layout write";
        case FaultCall::LayoutCheck: return "layout check";
        case FaultCall::Lock: return "lock";
        case FaultCall::Seek: return "seek";
        case FaultCall::Read: return "read";
        case FaultCall::Write: return "write";
        case FaultCall::ShortWrite: return "short write";
        case FaultCall::ShortRead: return "short read";
        case FaultCall::DriveLock: return "drive lock";
    }
    return "?";
}

// Counts are kept per kind and start at one, so occurrence 1 fails the first call of that kind;
// each counted call first clears both flags, so an earlier injected code is not reported after a
// later success.
bool FaultInjectingDeviceOps::Hit(FaultCall call) {
    injectedLast_ = false;
    badReadLast_ = false;
    const int n = ++counts_[call];
    if (call != call_ || n != occurrence_) return false;
    fired_ = true;
    return true;
}

// A bad-range read takes precedence over an injected failure; with neither, the inner object's own
// error is passed on.
std::uint32_t FaultInjectingDeviceOps::GetLastError() const {
    if (badReadLast_) return badCode_;
    return injectedLast_ ? code_ : inner_.GetLastError();
}

HANDLE FaultInjectingDeviceOps::OpenPhysicalDrive(const std::string& path) {
    // An injected open failure never calls the inner object, so no handle exists and none is
    // counted.
    if (Hit(FaultCall::OpenDrive)) {
        injectedLast_ = true;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = inner_.OpenPhysicalDrive(path);
    if (h != INVALID_HANDLE_VALUE) ++openHandles_;
    return h;
}

HANDLE FaultInjectingDeviceOps::OpenVolume(const std::string& path) {
    if (Hit(FaultCall::OpenVolume)) {
        injectedLast_ = true;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = inner_.OpenVolume(path);
    if (h != INVALID_HANDLE_VALUE) ++openHandles_;
    return h;
}

bool FaultInjectingDeviceOps::DeviceIoControl(HANDLE h, std::uint32_t code, const void* in,
                                              std::uint32_t inSize, void* out,
                                              std::uint32_t outSize, std::uint32_t* bytesReturned) {
    // Only these five control codes are counted; any other code passes through without touching
    // the counts.
    FaultCall call = FaultCall::None;
    if (code == IOCTL_DISK_GET_DRIVE_GEOMETRY) call = FaultCall::Geometry;
    if (code == IOCTL_DISK_GET_DRIVE_LAYOUT) call = FaultCall::LayoutRead;
    if (code == IOCTL_DISK_SET_DRIVE_LAYOUT) call = FaultCall::LayoutWrite;
    if (code == FSCTL_LOCK_VOLUME) call = FaultCall::Lock;
    if (code == IOCTL_MOSSWICK_LOCK_DRIVE) call = FaultCall::DriveLock;
    if (call != FaultCall::None && Hit(call)) {
        injectedLast_ = true;
        return false;
    }
    // The flag is cleared here too, so an uncounted code does not report a failure injected by an
    // earlier call.
    injectedLast_ = false;
    return inner_.DeviceIoControl(h, code, in, inSize, out, outSize, bytesReturned);
}

std::uint32_t FaultInjectingDeviceOps::SetFilePointer(HANDLE h, std::int32_t low,
                                                      std::int32_t* high, std::uint32_t method) {
    if (Hit(FaultCall::Seek)) {
        injectedLast_ = true;
        return INVALID_SET_FILE_POINTER;
    }
    return inner_.SetFilePointer(h, low, high, method);
}

bool FaultInjectingDeviceOps::ReadFile(HANDLE h, void* buffer, std::uint32_t n,
                                       std::uint32_t* read) {
    if (badEnd_ > badStart_) {
        std::int32_t high = 0;
        // The position comes straight from the inner object, so this seek is not counted as a Seek
        // and cannot itself be failed.
        const std::uint32_t low = inner_.SetFilePointer(h, 0, &high, 1 /* FILE_CURRENT */);
        const std::uint64_t at = (std::uint64_t(std::uint32_t(high)) << 32) | low;
        // The bad range is half-open: with bytes 1024 to 1535 bad, a 512-byte read at 512 passes,
        // while one at 1000 overlaps the range and fails.
        if (at < badEnd_ && at + n > badStart_) {
            badReadLast_ = true;
            if (read) *read = 0;
            return false;
        }
    }
    // Reads refused for the bad range have already returned, so they do not count as Read calls.
    if (Hit(FaultCall::Read)) {
        injectedLast_ = true;
        return false;
    }
    // Every read that gets this far counts as a ShortRead occurrence, even one of 512 bytes or
    // fewer, which cannot be shortened and so uses up that occurrence without firing.
    const int shortReads = ++counts_[FaultCall::ShortRead];
    if (call_ == FaultCall::ShortRead && shortReads == occurrence_ && n > 512) {
        // The end of a drive: fewer bytes than asked, and the rest of the
        // caller's buffer holds what a careless reader would take for an
        // NTFS boot sector.
        fired_ = true;
        const bool ok = inner_.ReadFile(h, buffer, 512, read);
        auto* p = static_cast<std::uint8_t*>(buffer);
        const Sector junk = NtfsBootSector(16, 0);
        // For a 2048-byte read, the first 512 bytes come from the inner object and the sectors at
        // 512, 1024 and 1536 get the junk sector; a trailing partial sector is left untouched.
        for (std::uint32_t i = 512; i + 512 <= n; i += 512) std::memcpy(p + i, junk.data(), 512);
        return ok;
    }
    return inner_.ReadFile(h, buffer, n, read);
}

bool FaultInjectingDeviceOps::WriteFile(HANDLE h, const void* buffer, std::uint32_t n,
                                        std::uint32_t* written) {
    if (Hit(FaultCall::Write)) {
        injectedLast_ = true;
        return false;
    }
    // Writes already failed by Hit have returned, so they do not count as ShortWrite occurrences.
    const int shortWrites = ++counts_[FaultCall::ShortWrite];
    if (call_ == FaultCall::ShortWrite && shortWrites == occurrence_) {
        fired_ = true;
        // Only half is handed down, so of a 4096-byte write 2048 bytes are written, and written
        // reports what the inner object wrote.
        return inner_.WriteFile(h, buffer, n / 2, written);
    }
    return inner_.WriteFile(h, buffer, n, written);
}

bool FaultInjectingDeviceOps::CheckDriveLayout(HANDLE drive, const DRIVE_LAYOUT_INFORMATION& next) {
    // Counted as LayoutCheck, separately from the layout write control code.
    if (Hit(FaultCall::LayoutCheck)) {
        injectedLast_ = true;
        return false;
    }
    injectedLast_ = false;
    return inner_.CheckDriveLayout(drive, next);
}

bool FaultInjectingDeviceOps::CloseHandle(HANDLE h) {
    // Decrements for any handle other than 0 or INVALID_HANDLE_VALUE, whether or not it was opened
    // through this wrapper.
    if (h != 0 && h != INVALID_HANDLE_VALUE) --openHandles_;
    return inner_.CloseHandle(h);
}

}  // namespace mosswick::testing
