// Closes a device handle on every way out of the scope that opened it.
#pragma once

#include "disk/device_ops.h"

namespace mosswick {

class ScopedHandle {
public:
    ScopedHandle(DeviceOps& ops, HANDLE h) : ops_(ops), h_(h) {}
    ~ScopedHandle() {
        if (Valid()) ops_.CloseHandle(h_);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    bool Valid() const { return h_ != 0 && h_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return h_; }
    // Forget the handle after the caller has closed it.
    void Release() { h_ = 0; }
    // Take `h` over, closing the one held before.
    void Adopt(HANDLE h) {
        if (Valid()) ops_.CloseHandle(h_);
        h_ = h;
    }

private:
    DeviceOps& ops_;
    HANDLE h_;
};

// SetFilePointer to a 64-bit offset from the start; false on the failure
// the call reports (0xFFFFFFFF together with a nonzero last error).
inline bool SeekTo(DeviceOps& ops, HANDLE h, std::int64_t offset) {
    std::int32_t high = static_cast<std::int32_t>(static_cast<std::uint64_t>(offset) >> 32);
    const std::int32_t low = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset));
    const std::uint32_t result = ops.SetFilePointer(h, low, &high, FILE_BEGIN);
    return !(result == INVALID_SET_FILE_POINTER && ops.GetLastError() != 0);
}

}  // namespace mosswick
