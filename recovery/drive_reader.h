// The finder reads a drive through the device operations: one open drive
// handle, positioned and read with SetFilePointer and ReadFile, so that the
// restore's reads and the search's go the same way and fail the same way.
#pragma once

#include <cstdint>

#include "disk/device_ops.h"
#include "finder/sector_reader.h"

namespace mosswick {

// The drive's real size: the length request on the drive handle, or
// `fallback` (the geometry's whole cylinders) when the back end cannot say.
std::uint64_t DriveBytes(DeviceOps& ops, HANDLE drive, std::uint64_t fallback);

class DriveSectorReader : public finder::SectorReader {
public:
    // `drive` stays the caller's to close; `size` is DriveBytes'.
    DriveSectorReader(DeviceOps& ops, HANDLE drive, std::uint64_t size)
        : ops_(ops), drive_(drive), size_(size) {}

    // 0 or the errno of the seek or read that failed (EIO when the back end
    // left none). A drive that vanished reads as ENODEV, ENXIO or ENOMEDIUM.
    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override;
    std::uint64_t NextData(std::uint64_t offset) override {
        return ops_.NextDataOffset(drive_, offset);
    }
    std::uint64_t Size() const override { return size_; }

private:
    DeviceOps& ops_;
    HANDLE drive_;
    std::uint64_t size_;
};

}  // namespace mosswick
