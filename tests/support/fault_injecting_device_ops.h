// Wraps a real DeviceOps and makes one chosen call fail with a chosen
// error code, so every failure path can be driven on demand over a real
// image. Everything else passes through untouched.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "disk/device_ops.h"

namespace mosswick::testing {

enum class FaultCall {
    None,
    OpenDrive,  // OpenPhysicalDrive
    OpenVolume,
    Geometry,     // IOCTL_DISK_GET_DRIVE_GEOMETRY
    LayoutRead,   // IOCTL_DISK_GET_DRIVE_LAYOUT
    LayoutWrite,  // IOCTL_DISK_SET_DRIVE_LAYOUT
    LayoutCheck,  // CheckDriveLayout
    Lock,         // FSCTL_LOCK_VOLUME
    Seek,
    Read,
    Write,
    ShortWrite,  // WriteFile succeeds but moves only half the bytes
    ShortRead,   // ReadFile succeeds with a 512-byte short count and junk past it
    DriveLock,   // IOCTL_MOSSWICK_LOCK_DRIVE
};

const char* FaultCallName(FaultCall call);

class FaultInjectingDeviceOps : public DeviceOps {
public:
    explicit FaultInjectingDeviceOps(DeviceOps& inner) : inner_(inner) {}

    // The `occurrence`-th call of that kind (1 = the first) fails with `code`.
    void FailAt(FaultCall call, std::uint32_t code, int occurrence = 1) {
        call_ = call;
        code_ = code;
        occurrence_ = occurrence;
    }
    // Every read that touches bytes [start, end) of a drive fails with
    // `code`, for as long as it is read there, as a bad area of a disk does.
    void FailReadsIn(std::uint64_t start, std::uint64_t end, std::uint32_t code) {
        badStart_ = start;
        badEnd_ = end;
        badCode_ = code;
    }
    // Starts counting afresh, so occurrences count from here on.
    void ResetCounts() { counts_.clear(); }
    bool Fired() const { return fired_; }
    int Calls(FaultCall call) const {
        auto it = counts_.find(call);
        return it == counts_.end() ? 0 : it->second;
    }
    int OpenHandles() const { return openHandles_; }

    HANDLE OpenPhysicalDrive(const std::string& path) override;
    HANDLE OpenVolume(const std::string& path) override;
    bool DeviceIoControl(HANDLE h, std::uint32_t code, const void* in, std::uint32_t inSize,
                         void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) override;
    std::uint32_t SetFilePointer(HANDLE h, std::int32_t low, std::int32_t* high,
                                 std::uint32_t method) override;
    bool ReadFile(HANDLE h, void* buffer, std::uint32_t n, std::uint32_t* read) override;
    bool WriteFile(HANDLE h, const void* buffer, std::uint32_t n, std::uint32_t* written) override;
    bool CloseHandle(HANDLE h) override;
    std::uint64_t NextDataOffset(HANDLE h, std::uint64_t offset) override {
        return inner_.NextDataOffset(h, offset);
    }
    bool CheckDriveLayout(HANDLE drive, const DRIVE_LAYOUT_INFORMATION& next) override;
    std::uint32_t GetLastError() const override;
    std::uint32_t GetLogicalDrives() override { return inner_.GetLogicalDrives(); }
    bool GetDiskFreeSpaceExA(const std::string& root, std::uint64_t* a, std::uint64_t* b,
                             std::uint64_t* c) override {
        return inner_.GetDiskFreeSpaceExA(root, a, b, c);
    }
    std::string FormatMessage(std::uint32_t code) override { return inner_.FormatMessage(code); }
    std::string GetSystemDirectory() override { return inner_.GetSystemDirectory(); }

private:
    // Counts the call; true when this one is to fail.
    bool Hit(FaultCall call);

    DeviceOps& inner_;
    FaultCall call_ = FaultCall::None;
    std::uint32_t code_ = 0;
    int occurrence_ = 1;
    bool fired_ = false;
    bool injectedLast_ = false;
    std::map<FaultCall, int> counts_;
    int openHandles_ = 0;
    std::uint64_t badStart_ = 0, badEnd_ = 0;
    std::uint32_t badCode_ = 0;
    bool badReadLast_ = false;
};

}  // namespace mosswick::testing
