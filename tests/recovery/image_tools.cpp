#include "tests/recovery/image_tools.h"

#include <cstring>
#include <fstream>

#include "platform/linux_device_ops.h"

namespace mosswick::testing {

std::set<std::uint64_t> DifferingSectors(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::set<std::uint64_t> out;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    std::uint64_t base = 0;
    while (fa && fb) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        const std::size_t n = std::size_t(std::min(fa.gcount(), fb.gcount()));
        if (fa.gcount() != fb.gcount()) out.insert(~0ULL);  // sizes differ
        for (std::size_t off = 0; off < n; off += 512)
            if (std::memcmp(ba.data() + off, bb.data() + off,
                            std::min<std::size_t>(512, n - off)) != 0)
                out.insert((base + off) / 512);
        base += n;
        if (n == 0) break;
    }
    return out;
}

std::set<std::uint64_t> TableSectors(const std::vector<DRIVE_LAYOUT_INFORMATION>& layouts) {
    std::set<std::uint64_t> out{0};
    for (const auto& layout : layouts)
        for (std::uint32_t i = 0; i < layout.PartitionCount && i < std::uint32_t(kLayoutEntries);
             ++i) {
            const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
            if (HoldsPartition(e) && IsContainerType(e.PartitionType))
                out.insert(std::uint64_t(e.StartingOffset) / 512);
        }
    return out;
}

bool ReadLayout(const std::string& image, DRIVE_LAYOUT_INFORMATION& out) {
    LinuxDeviceOps ops({image});
    const HANDLE h = ops.OpenPhysicalDrive(image);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::memset(&out, 0, sizeof out);
    std::uint32_t returned = 0;
    const bool ok = ops.DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, &out,
                                        sizeof out, &returned);
    ops.CloseHandle(h);
    return ok;
}

}  // namespace mosswick::testing
