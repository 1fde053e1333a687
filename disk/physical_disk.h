// The physical-drive holder the erase action keeps open between runs.
#pragma once

#include <cstdint>
#include <string>

#include "common/action_result.h"
#include "common/messages.h"
#include "disk/device_ops.h"

namespace mosswick {

class CPhysicalDisk {
public:
    CPhysicalDisk(DeviceOps& ops, MessageSink& messages) : ops_(ops), messages_(messages) {}
    ~CPhysicalDisk();
    CPhysicalDisk(const CPhysicalDisk&) = delete;
    CPhysicalDisk& operator=(const CPhysicalDisk&) = delete;

    // TRUE (true) on failure, after the failure has been shown.
    bool Open(std::string path) { return !OpenDrive(path).Done(); }
    // The same, saying what happened.
    ActionResult OpenDrive(const std::string& path);

    DeviceOps& Ops() { return ops_; }

    HANDLE m_hDisk = 0;  // 0: none; INVALID_HANDLE_VALUE after a failed open
    std::int64_t m_nDiskSize = 0;

private:
    DeviceOps& ops_;
    MessageSink& messages_;
};

// The system's text for an error code, shown with the stop icon.
void ShowSystemError(DeviceOps& ops, MessageSink& messages, std::uint32_t code);

}  // namespace mosswick
