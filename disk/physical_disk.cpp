/*
 * Opens a physical drive through DeviceOps and sizes it from its geometry, closing any handle it
 * held before. A failure is shown through the message sink and also returned with the system's
 * error code.
 */
#include "disk/physical_disk.h"

#include "disk/records.h"

namespace mosswick {

CPhysicalDisk::~CPhysicalDisk() {
    if (m_hDisk != 0) {
        ops_.CloseHandle(m_hDisk);
        m_hDisk = 0;
    }
}

ActionResult CPhysicalDisk::OpenDrive(const std::string& path) {
    if (m_hDisk != 0) {
        ops_.CloseHandle(m_hDisk);
        m_hDisk = 0;
    }
    // The last error is read before the message is shown, so the code comes from the call that
    // failed.
    auto fail = [this](const std::string& text, FailedRequest request) {
        const std::uint32_t code = ops_.GetLastError();
        messages_.Exclamation(text);
        return ActionResult::Failure(text, code, request);
    };
    m_hDisk = ops_.OpenPhysicalDrive(path);
    if (m_hDisk == INVALID_HANDLE_VALUE)
        return fail("Unable to open " + path, FailedRequest::OpenDrive);
    DISK_GEOMETRY geometry{};
    std::uint32_t returned = 0;
    if (!ops_.DeviceIoControl(m_hDisk, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                              sizeof geometry, &returned))
        return fail("メディア未挿入!!", FailedRequest::Geometry);
    // The size is bytes per sector times sectors per track, tracks per cylinder and cylinders;
    // zero cylinders give 0.
    m_nDiskSize = static_cast<std::int64_t>(DiskSizeBytes(geometry));
    return ActionResult::Success();
}

void ShowSystemError(DeviceOps& ops, MessageSink& messages, std::uint32_t code) {
    std::string text = ops.FormatMessage(code);
    if (text.empty()) text = "System error " + std::to_string(code);
    messages.Stop(text);
}

}  // namespace mosswick
