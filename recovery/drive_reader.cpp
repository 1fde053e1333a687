#include "recovery/drive_reader.h"

#include <algorithm>
#include <cerrno>

#include "recovery/device_handle.h"

namespace mosswick {
namespace {

// ReadFile counts in 32 bits; the finder's reads are a few MiB.
constexpr std::size_t kLargestRead = 1u << 30;

int LastErrorOr(DeviceOps& ops, int fallback) {
    const std::uint32_t code = ops.GetLastError();
    return code != 0 ? static_cast<int>(code) : fallback;
}

}  // namespace

std::uint64_t DriveBytes(DeviceOps& ops, HANDLE drive, std::uint64_t fallback) {
    std::int64_t length = 0;
    std::uint32_t returned = 0;
    if (ops.DeviceIoControl(drive, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                            &returned) &&
        length > 0)
        return static_cast<std::uint64_t>(length);
    return fallback;
}

int DriveSectorReader::ReadAt(std::uint64_t offset, std::span<std::byte> buffer,
                              std::size_t& done) {
    done = 0;
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return EINVAL;
    if (!SeekTo(ops_, drive_, static_cast<std::int64_t>(offset))) return LastErrorOr(ops_, EINVAL);
    while (done < buffer.size()) {
        const auto n = static_cast<std::uint32_t>(std::min(buffer.size() - done, kLargestRead));
        std::uint32_t got = 0;
        if (!ops_.ReadFile(drive_, buffer.data() + done, n, &got)) return LastErrorOr(ops_, EIO);
        done += got;
        if (got < n) break;  // the drive ends here
    }
    return 0;
}

}  // namespace mosswick
