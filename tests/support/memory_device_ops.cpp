/*
 * Emulates a raw drive behind a Win32-style handle interface, entirely in memory. Bytes live in a
 * sparse map of 512-byte sectors. Each handle is an Open record with its own base, length and file
 * position, and a volume handle is a window onto the drive starting at its volume's offset. The
 * partition layout is a plain record that the layout control codes read and replace, not table
 * sectors. Failures set lastError_ to an errno value, and public counters and error fields let
 * tests watch and steer the calls.
 */
#include "tests/support/memory_device_ops.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mosswick::testing {
namespace {
// Bytes in one cylinder of 255 tracks of 63 sectors of 512 bytes: 8,225,280.
constexpr std::uint64_t kCylinderBytes = 255ULL * 63ULL * 512ULL;
}

MemoryDeviceOps::MemoryDeviceOps(std::uint64_t bytes) : deviceBytes(bytes) {
    // Whole cylinders only. Example: 10,000,000 bytes gives 1 cylinder, yet the bytes past it stay
    // reachable through a drive handle, whose length is deviceBytes.
    geometry.Cylinders = static_cast<std::int64_t>(bytes / kCylinderBytes);
    geometry.MediaType = 12;
    geometry.TracksPerCylinder = 255;
    geometry.SectorsPerTrack = 63;
    geometry.BytesPerSector = 512;
    layout.PartitionCount = 4;
    layout.Signature = 0x12345678;
}

void MemoryDeviceOps::WriteBytes(std::int64_t offset, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t at = offset + static_cast<std::int64_t>(i);
        // Example: offset 1000 is byte 488 of sector 1.
        auto& sector = sectors_[at / 512];  // value-initialised: zeros
        sector[static_cast<std::size_t>(at % 512)] = p[i];
    }
}

std::vector<std::uint8_t> MemoryDeviceOps::ReadBytes(std::int64_t offset, std::size_t n) const {
    std::vector<std::uint8_t> out(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t at = offset + static_cast<std::int64_t>(i);
        auto it = sectors_.find(at / 512);
        // Sectors never written read as zeros and are not created, which keeps this const.
        if (it != sectors_.end()) out[i] = it->second[static_cast<std::size_t>(at % 512)];
    }
    return out;
}

void MemoryDeviceOps::AddVolume(char letter, std::int64_t offset, std::int64_t length) {
    volumes_[letter] = {offset, length};
}

HANDLE MemoryDeviceOps::OpenPhysicalDrive(const std::string& path) {
    if (path != kDrivePath) {
        lastError_ = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    // Drive handles start at base 0 and span deviceBytes; handle numbers count up from 100 and are
    // not reused.
    handles_[next_] = Open{0, static_cast<std::int64_t>(deviceBytes), 0, false, 0, false};
    ++openHandles;
    return next_++;
}

HANDLE MemoryDeviceOps::OpenVolume(const std::string& path) {
    // "\\.\X:"
    if (path.size() != 6 || path.compare(0, 4, "\\\\.\\") != 0 || path[5] != ':' ||
        !volumes_.count(path[4])) {
        lastError_ = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    const Volume& v = volumes_[path[4]];
    // The volume's offset becomes the handle's base, so positions on this handle are relative to
    // the volume.
    handles_[next_] = Open{v.offset, v.length, 0, true, path[4], false};
    ++openHandles;
    return next_++;
}

bool MemoryDeviceOps::DeviceIoControl(HANDLE h, std::uint32_t code, const void* in,
                                      std::uint32_t inSize, void* out, std::uint32_t outSize,
                                      std::uint32_t* bytesReturned) {
    auto it = handles_.find(h);
    if (it == handles_.end()) return Fail(EBADF);
    Open& o = it->second;
    if (bytesReturned) *bytesReturned = 0;
    switch (code) {
        case IOCTL_DISK_GET_DRIVE_GEOMETRY:
            if (o.isVolume || outSize < sizeof geometry) return Fail(EINVAL);
            std::memcpy(out, &geometry, sizeof geometry);
            return true;
        case IOCTL_DISK_GET_DRIVE_LAYOUT:
            if (o.isVolume || outSize < sizeof layout) return Fail(EINVAL);
            std::memcpy(out, &layout, sizeof layout);
            return true;
        case IOCTL_DISK_SET_DRIVE_LAYOUT:
            if (o.isVolume || inSize < sizeof layout) return Fail(EINVAL);
            if (layoutWriteError != 0) return Fail(layoutWriteError);
            std::memcpy(&layout, in, sizeof layout);
            // lastWritten keeps the RewritePartition flags as handed in, while the stored layout
            // has them cleared, so a later layout read sees them at zero.
            lastWritten = layout;
            for (auto& e : layout.PartitionEntry) e.RewritePartition = 0;
            ++layoutWrites;
            return true;
        case IOCTL_DISK_GET_LENGTH_INFO:
            if (outSize < sizeof(std::int64_t)) return Fail(EINVAL);
            std::memcpy(out, &o.length, sizeof o.length);
            return true;
        case FSCTL_LOCK_VOLUME:
            if (!o.isVolume) return Fail(EINVAL);
            // Set by HoldLockElsewhere to act as another holder of the volume lock.
            if (lockedElsewhere_[o.letter]) return Fail(EBUSY);
            o.locked = true;
            return true;
        case FSCTL_UNLOCK_VOLUME: o.locked = false; return true;
        case IOCTL_MOSSWICK_LOCK_DRIVE:
            if (o.isVolume) return Fail(EINVAL);
            if (driveLockError != 0) return Fail(driveLockError);
            ++driveLocks;
            return true;
        case IOCTL_MOSSWICK_UNLOCK_DRIVE:
            if (o.isVolume) return Fail(EINVAL);
            ++driveUnlocks;
            return true;
        default: return Fail(ENOTTY);
    }
}

std::uint32_t MemoryDeviceOps::SetFilePointer(HANDLE h, std::int32_t low, std::int32_t* high,
                                              std::uint32_t method) {
    auto it = handles_.find(h);
    if (it == handles_.end() || method != FILE_BEGIN) {
        lastError_ = it == handles_.end() ? EBADF : EINVAL;
        return INVALID_SET_FILE_POINTER;
    }
    // Joins high and low as unsigned 32-bit halves. Example: low -512 with high 0 gives position
    // 4,294,966,784, not a negative offset. lastError_ is cleared so that a low part equal to
    // INVALID_SET_FILE_POINTER can be told apart from a failure.
    const std::uint64_t hi = high ? static_cast<std::uint32_t>(*high) : 0;
    it->second.position = static_cast<std::int64_t>((hi << 32) | static_cast<std::uint32_t>(low));
    lastError_ = 0;
    return static_cast<std::uint32_t>(low);
}

bool MemoryDeviceOps::ReadFile(HANDLE h, void* buffer, std::uint32_t n, std::uint32_t* read) {
    auto it = handles_.find(h);
    if (it == handles_.end()) return Fail(EBADF);
    Open& o = it->second;
    ++dataReads;
    // Reads are cut at the handle's length, and a read past it succeeds with zero bytes. Example:
    // length 1000, position 900 and n 512 reads 100. Every call counts in dataReads, even an empty
    // one.
    const std::int64_t left = std::max<std::int64_t>(0, o.length - o.position);
    const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(n, left));
    const auto bytes = ReadBytes(o.base + o.position, count);
    std::memcpy(buffer, bytes.data(), count);
    o.position += count;
    if (read) *read = count;
    return true;
}

bool MemoryDeviceOps::WriteFile(HANDLE h, const void* buffer, std::uint32_t n,
                                std::uint32_t* written) {
    auto it = handles_.find(h);
    if (it == handles_.end()) return Fail(EBADF);
    Open& o = it->second;
    // A write that would pass the end fails whole, with nothing written; writesAt gets the drive
    // offset, base included.
    if (o.position + n > o.length) return Fail(ENOSPC);
    writesAt.push_back(o.base + o.position);
    WriteBytes(o.base + o.position, buffer, n);
    o.position += n;
    if (written) *written = n;
    return true;
}

bool MemoryDeviceOps::CloseHandle(HANDLE h) {
    // Unknown handles close without error; only a real close lowers openHandles.
    if (handles_.erase(h)) --openHandles;
    return true;
}

std::uint32_t MemoryDeviceOps::GetLogicalDrives() {
    std::uint32_t mask = 0;
    // Bit 0 is 'A': a volume at 'C' sets bit 2, value 4.
    for (const auto& [letter, v] : volumes_) mask |= 1u << (letter - 'A');
    return mask;
}

bool MemoryDeviceOps::CheckDriveLayout(HANDLE h, const DRIVE_LAYOUT_INFORMATION&) {
    auto it = handles_.find(h);
    if (it == handles_.end() || it->second.isVolume) return Fail(EBADF);
    // The proposed layout is not examined; the check only counts, and fails when layoutCheckError
    // is set.
    ++layoutChecks;
    return layoutCheckError == 0 ? true : Fail(layoutCheckError);
}

std::string MemoryDeviceOps::FormatMessage(std::uint32_t code) { return std::strerror(int(code)); }

}  // namespace mosswick::testing
