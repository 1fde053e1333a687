// The finder reads a drive through the drive seam, so that the restore's
// reads and the search's go the same way and fail the same way: from the
// medium itself (Drive::ReadUncached), so that a bad sector fails only
// itself and a search's large reads cost no copy.
#pragma once

#include <cstdint>

#include "disk/drive.h"
#include "finder/sector_reader.h"

namespace mosswick {

class DriveSectorReader : public finder::SectorReader {
public:
    // `drive` stays the caller's; `size` is the drive's real size.
    DriveSectorReader(Drive& drive, std::uint64_t size) : drive_(drive), size_(size) {}

    // 0 or the errno of the read that failed (EIO when the back end left
    // none). A drive that vanished reads as ENODEV, ENXIO or ENOMEDIUM.
    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override;
    std::uint64_t NextData(std::uint64_t offset) override { return drive_.NextData(offset); }
    std::uint64_t Size() const override { return size_; }

private:
    Drive& drive_;
    std::uint64_t size_;
};

}  // namespace mosswick
