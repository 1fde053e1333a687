// An in-memory drive for the scan's arithmetic: it serves a given geometry,
// layout and letter table, can fail any of the requests the scan makes, and
// counts open handles so a test can see that every one was closed.
#pragma once

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "disk/device_ops.h"
#include "disk/records.h"

namespace mosswick::testing {

// One volume the fake serves, keyed by its letter in volumes; each optional left empty makes the
// matching request fail instead of answering.
struct FakeVolume {
    bool opens = true;
    std::optional<std::int64_t> length;       // nullopt: the length request fails
    std::optional<std::uint64_t> totalBytes;  // nullopt: the free-space query fails
    std::optional<std::pair<std::string, std::int64_t>> extent;  // drive and offset, if known
};

// The public fields are both the test's settings and its record: set geometry, layout and volumes
// before the scan, then read opens, openHandles and volumesOpened after it.
class FakeDeviceOps : public DeviceOps {
public:
    std::string drivePath = "fake0";
    bool driveOpens = true;
    std::optional<DISK_GEOMETRY> geometry = DISK_GEOMETRY{0, 12, 255, 63, 512};
    std::optional<DRIVE_LAYOUT_INFORMATION> layout = DRIVE_LAYOUT_INFORMATION{4, 0, {}};
    // The error GetLastError reports when the layout request is made while layout is cleared.
    std::uint32_t layoutError = EIO;
    std::map<char, FakeVolume> volumes;  // by letter; every key is in the mask

    // Counts every open attempt, failed ones included, while openHandles holds only the handles
    // not yet closed.
    int opens = 0;
    std::set<HANDLE> openHandles;
    std::set<char> volumesOpened;

    HANDLE OpenPhysicalDrive(const std::string& path) override {
        ++opens;
        // Any path other than drivePath fails with ENOENT, and so does every path when driveOpens
        // is false.
        if (!driveOpens || path != drivePath) return Fail(ENOENT);
        return Track(kDrive);
    }
    HANDLE OpenVolume(const std::string& path) override {
        ++opens;
        if (path.size() != 6 || path.compare(0, 4, "\\\\.\\") != 0 || path[5] != ':')
            return Fail(ENOENT);
        const auto it = volumes.find(path[4]);
        if (it == volumes.end() || !it->second.opens) return Fail(ENOENT);
        volumesOpened.insert(path[4]);
        // A volume's handle is kVolumeBase plus its letter's character code, so a handle maps back
        // to its letter by subtraction and reopening a letter yields the same handle.
        return Track(kVolumeBase + path[4]);
    }
    bool DeviceIoControl(HANDLE h, std::uint32_t code, const void*, std::uint32_t, void* out,
                         std::uint32_t outSize, std::uint32_t*) override {
        // Any handle not currently open, including one already closed, fails with EBADF before the
        // control code is looked at.
        if (!openHandles.count(h)) return Failed(EBADF);
        if (h == kDrive && code == IOCTL_DISK_GET_DRIVE_GEOMETRY && geometry &&
            outSize >= sizeof(DISK_GEOMETRY)) {
            std::memcpy(out, &*geometry, sizeof(DISK_GEOMETRY));
            return true;
        }
        // The layout request must offer at least 1288 output bytes, yet only
        // sizeof(DRIVE_LAYOUT_INFORMATION) bytes are copied into it.
        if (h == kDrive && code == IOCTL_DISK_GET_DRIVE_LAYOUT && outSize >= 1288) {
            if (!layout) return Failed(layoutError);
            std::memcpy(out, &*layout, sizeof(DRIVE_LAYOUT_INFORMATION));
            return true;
        }
        // Length queries are answered only on volume handles, copying the 8-byte signed length.
        if (h > kVolumeBase && code == IOCTL_DISK_GET_LENGTH_INFO && outSize >= 8) {
            const auto& volume = volumes.at(static_cast<char>(h - kVolumeBase));
            if (!volume.length) return Failed(EIO);
            std::memcpy(out, &*volume.length, 8);
            return true;
        }
        // Control codes the fake does not serve, and requests whose buffer is too small, fail with
        // ENOTTY.
        return Failed(ENOTTY);
    }
    // Seeking, reading and writing always fail, so the scan must get everything it needs from
    // queries.
    std::uint32_t SetFilePointer(HANDLE, std::int32_t, std::int32_t*, std::uint32_t) override {
        lastError_ = EINVAL;
        return INVALID_SET_FILE_POINTER;
    }
    bool ReadFile(HANDLE, void*, std::uint32_t, std::uint32_t*) override { return Failed(EIO); }
    bool WriteFile(HANDLE, const void*, std::uint32_t, std::uint32_t*) override {
        return Failed(EROFS);
    }
    // Closing never fails, even for an unknown handle; removal from openHandles is how a test sees
    // that every handle was closed.
    bool CloseHandle(HANDLE h) override {
        openHandles.erase(h);
        return true;
    }
    std::uint32_t GetLastError() const override { return lastError_; }
    std::uint32_t GetLogicalDrives() override {
        std::uint32_t mask = 0;
        // Each letter sets bit letter - 'A', so volumes C and E give the mask 0b10100.
        for (const auto& [letter, volume] : volumes) mask |= 1u << (letter - 'A');
        return mask;
    }
    bool GetDiskFreeSpaceExA(const std::string& root, std::uint64_t* freeToCaller,
                             std::uint64_t* totalBytes, std::uint64_t* totalFree) override {
        // The letter is the first character of a root such as C:\, taken only when a colon follows
        // it.
        const auto it = root.size() >= 2 && root[1] == ':' ? volumes.find(root[0]) : volumes.end();
        if (it == volumes.end() || !it->second.totalBytes) return Failed(ENOENT);
        if (totalBytes) *totalBytes = *it->second.totalBytes;
        // Only the total is a chosen figure; both free-space outputs are always reported as zero.
        if (freeToCaller) *freeToCaller = 0;
        if (totalFree) *totalFree = 0;
        return true;
    }
    bool GetVolumeExtent(HANDLE h, std::string& drive, std::int64_t& offset) override {
        // Drive handles and closed handles are both rejected with EBADF.
        if (!openHandles.count(h) || h < kVolumeBase) return Failed(EBADF);
        const auto& volume = volumes.at(static_cast<char>(h - kVolumeBase));
        if (!volume.extent) return Failed(ENOENT);
        drive = volume.extent->first;
        offset = volume.extent->second;
        return true;
    }
    std::string FormatMessage(std::uint32_t code) override { return std::strerror(int(code)); }

private:
    // The single drive always gets handle 100, and every volume handle lies above 1000.
    static constexpr HANDLE kDrive = 100;
    static constexpr HANDLE kVolumeBase = 1000;

    HANDLE Track(HANDLE h) {
        openHandles.insert(h);
        return h;
    }
    // Fail and Failed store the error for GetLastError and return the failure value of the handle
    // calls and the boolean calls respectively.
    HANDLE Fail(std::uint32_t code) {
        lastError_ = code;
        return INVALID_HANDLE_VALUE;
    }
    bool Failed(std::uint32_t code) {
        lastError_ = code;
        return false;
    }
    std::uint32_t lastError_ = 0;
};

}  // namespace mosswick::testing
