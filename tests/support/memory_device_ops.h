// A drive held in memory, for layouts too large for an image file: a
// sparse sector store, a layout record kept as it is (no table sectors),
// and volumes by drive letter as byte ranges of the drive.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "disk/device_ops.h"
#include "disk/records.h"

namespace mosswick::testing {

class MemoryDeviceOps : public DeviceOps {
public:
    static constexpr const char* kDrivePath = "memory-drive";

    // A geometry of whole cylinders covering `deviceBytes` (rounded down);
    // the drive itself ends at `deviceBytes`.
    explicit MemoryDeviceOps(std::uint64_t deviceBytes);

    void WriteBytes(std::int64_t offset, const void* data, std::size_t n);
    std::vector<std::uint8_t> ReadBytes(std::int64_t offset, std::size_t n) const;
    void AddVolume(char letter, std::int64_t offset, std::int64_t length);
    void HoldLockElsewhere(char letter) { lockedElsewhere_[letter] = true; }

    DRIVE_LAYOUT_INFORMATION layout{};
    DISK_GEOMETRY geometry{};
    std::uint64_t deviceBytes = 0;
    int layoutWrites = 0;
    int dataReads = 0;
    DRIVE_LAYOUT_INFORMATION lastWritten{};  // the buffer as handed to the last layout write
    int openHandles = 0;
    std::vector<std::int64_t> writesAt;  // drive offsets of every data write
    // Nonzero: the layout check, or the layout write, fails with this code.
    std::uint32_t layoutCheckError = 0;
    std::uint32_t layoutWriteError = 0;
    int layoutChecks = 0;
    // The writer's lock of the drive: how often it was taken and released,
    // and the error it fails with when set (EROFS, EBUSY...).
    int driveLocks = 0;
    int driveUnlocks = 0;
    std::uint32_t driveLockError = 0;

    HANDLE OpenPhysicalDrive(const std::string& path) override;
    HANDLE OpenVolume(const std::string& path) override;
    bool DeviceIoControl(HANDLE h, std::uint32_t code, const void* in, std::uint32_t inSize,
                         void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) override;
    std::uint32_t SetFilePointer(HANDLE h, std::int32_t low, std::int32_t* high,
                                 std::uint32_t method) override;
    bool ReadFile(HANDLE h, void* buffer, std::uint32_t n, std::uint32_t* read) override;
    bool WriteFile(HANDLE h, const void* buffer, std::uint32_t n, std::uint32_t* written) override;
    bool CloseHandle(HANDLE h) override;
    std::uint32_t GetLastError() const override { return lastError_; }
    std::uint32_t GetLogicalDrives() override;
    bool GetDiskFreeSpaceExA(const std::string&, std::uint64_t*, std::uint64_t*,
                             std::uint64_t*) override {
        return false;
    }
    std::string FormatMessage(std::uint32_t code) override;
    bool CheckDriveLayout(HANDLE h, const DRIVE_LAYOUT_INFORMATION& next) override;

private:
    struct Open {
        std::int64_t base = 0;
        std::int64_t length = 0;
        std::int64_t position = 0;
        bool isVolume = false;
        char letter = 0;
        bool locked = false;
    };
    struct Volume {
        std::int64_t offset;
        std::int64_t length;
    };
    bool Fail(std::uint32_t code) {
        lastError_ = code;
        return false;
    }

    std::map<std::int64_t, std::array<std::uint8_t, 512>> sectors_;
    std::map<char, Volume> volumes_;
    std::map<char, bool> lockedElsewhere_;
    std::map<HANDLE, Open> handles_;
    HANDLE next_ = 100;
    std::uint32_t lastError_ = 0;
};

}  // namespace mosswick::testing
