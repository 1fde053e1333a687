// Device operations that answer only the volume size query, with figures
// the test chooses (a real volume of exactly 2^30 used bytes cannot be made
// on demand). Every other call fails.
#pragma once

#include <cstdint>
#include <string>

#include "disk/device_ops.h"

namespace mosswick::test {

class FakeVolumeOps : public DeviceOps {
public:
    std::string root = "C:\\";
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    int queries = 0;

    HANDLE OpenPhysicalDrive(const std::string&) override { return INVALID_HANDLE_VALUE; }
    HANDLE OpenVolume(const std::string&) override { return INVALID_HANDLE_VALUE; }
    bool DeviceIoControl(HANDLE, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                         std::uint32_t*) override {
        return false;
    }
    std::uint32_t SetFilePointer(HANDLE, std::int32_t, std::int32_t*, std::uint32_t) override {
        return INVALID_SET_FILE_POINTER;
    }
    bool ReadFile(HANDLE, void*, std::uint32_t, std::uint32_t*) override { return false; }
    bool WriteFile(HANDLE, const void*, std::uint32_t, std::uint32_t*) override { return false; }
    bool CloseHandle(HANDLE) override { return true; }
    std::uint32_t GetLastError() const override { return 2; }
    std::uint32_t GetLogicalDrives() override { return 1u << 2; }
    bool GetDiskFreeSpaceExA(const std::string& path, std::uint64_t* toCaller,
                             std::uint64_t* totalBytes, std::uint64_t* totalFree) override {
        ++queries;
        if (path != root) {
            // A failing call may leave rubbish behind; the caller must not use it.
            if (totalBytes) *totalBytes = 12345;
            return false;
        }
        if (toCaller) *toCaller = free / 2;
        if (totalBytes) *totalBytes = total;
        if (totalFree) *totalFree = free;
        return true;
    }
    std::string FormatMessage(std::uint32_t) override { return "error"; }
};

}  // namespace mosswick::test
