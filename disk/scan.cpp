#include "disk/scan.h"

#include "disk/physical_disk.h"

namespace mosswick {

namespace {

constexpr double kBytesToGiB = 1.0 / 1073741824.0;  // 2^-30

// Map values are hundredths of a GiB; the map takes the low 32 bits.
std::uint32_t RoundedHundredths(double gib) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(gib * 100.0 + 0.5));
}

// The trailing gap takes whatever no other region covers. When the regions
// add up to more than the disk (partitions running past the last whole
// cylinder) the difference is negative; it is shown as an empty gap rather
// than as the huge number its 32-bit pattern would read as.
std::uint32_t TrailingHundredths(double gib) {
    const std::int64_t hundredths = static_cast<std::int64_t>(gib * 100.0);
    return hundredths < 0 ? 0 : static_cast<std::uint32_t>(hundredths);
}

// a > b + slack without overflow, whatever the layout holds.
bool StartsBeyond(std::int64_t a, std::int64_t b, std::int64_t slack) {
    return static_cast<__int128>(a) > static_cast<__int128>(b) + slack;
}

class LetterMatcher {
public:
    LetterMatcher(DialogState& dlg, const std::string& drivePath)
        : dlg_(dlg), drivePath_(drivePath), mask_(dlg.ops.GetLogicalDrives()) {}

    // "X:" for the first free letter whose volume fits `entry`, else "".
    std::string Take(const PARTITION_INFORMATION& entry) {
        for (int bit = 0; bit < 32; ++bit) {
            const std::uint32_t letterBit = std::uint32_t(1) << bit;
            if (!(mask_ & letterBit) || (used_ & letterBit)) continue;
            const char letter = static_cast<char>('A' + bit);
            const bool fits =
                dlg_.m_bWindows2000 ? FitsByFreeSpace(letter, entry) : FitsByLength(letter, entry);
            if (!fits) continue;
            used_ |= letterBit;
            return std::string{letter, ':'};
        }
        return {};
    }

private:
    bool FitsByLength(char letter, const PARTITION_INFORMATION& entry) {
        const HANDLE volume = dlg_.ops.OpenVolume(std::string("\\\\.\\") + letter + ':');
        if (volume == INVALID_HANDLE_VALUE) return false;
        std::int64_t length = 0;
        std::uint32_t returned = 0;
        const bool measured = dlg_.ops.DeviceIoControl(volume, IOCTL_DISK_GET_LENGTH_INFO, nullptr,
                                                       0, &length, sizeof length, &returned);
        // Two volumes of one size (identical sticks, cloned disks) must not
        // trade letters: the erase writes to the volume its label names.
        // Where the back end knows the volume's place, it must be this
        // partition's.
        std::string volumeDrive;
        std::int64_t volumeOffset = 0;
        const bool elsewhere = dlg_.ops.GetVolumeExtent(volume, volumeDrive, volumeOffset) &&
                               (volumeDrive != drivePath_ || volumeOffset != entry.StartingOffset);
        dlg_.ops.CloseHandle(volume);
        return measured && length == entry.PartitionLength && !elsewhere;
    }

    // The partition is a little larger than its file system's total size:
    // more, but by less than 30 %.
    bool FitsByFreeSpace(char letter, const PARTITION_INFORMATION& entry) {
        std::uint64_t total = 0;
        if (!dlg_.ops.GetDiskFreeSpaceExA(std::string{letter, ':'}, nullptr, &total, nullptr))
            return false;
        const double partitionGiB = static_cast<double>(entry.PartitionLength) * kBytesToGiB;
        const double volumeGiB = static_cast<double>(total) * kBytesToGiB;
        return partitionGiB > volumeGiB && partitionGiB < 1.3 * volumeGiB;
    }

    DialogState& dlg_;
    const std::string& drivePath_;
    const std::uint32_t mask_;
    std::uint32_t used_ = 0;
};

void AppendGap(PercentageModel& map, std::uint32_t value, int tag) {
    const int index = map.AddItem(value, tag, kGapLabel, kGapColor);
    map.SetItemFree(index);
}

// Appends the regions of a layout that has been read; returns nothing
// because from here on nothing can fail.
void AppendRegions(DialogState& dlg, const std::string& drivePath,
                   const DRIVE_LAYOUT_INFORMATION& layout, double diskGiB) {
    LetterMatcher letters(dlg, drivePath);
    double sum = 0.0;
    std::int64_t previousEnd = 0;
    int nextTag = 0;

    // A back end never reports more than the record holds; stay inside it
    // all the same.
    const int count = layout.PartitionCount > std::uint32_t(kLayoutEntries)
                          ? kLayoutEntries
                          : static_cast<int>(layout.PartitionCount);
    for (int i = 0; i < count; ++i) {
        const PARTITION_INFORMATION& entry = layout.PartitionEntry[i];
        if (!IsListedEntry(entry)) continue;

        std::int64_t gapBytes = 0;
        int gapTag = 0;
        if (i == 0) {
            if (entry.StartingOffset > kLeadingSlack) {
                gapBytes = entry.StartingOffset - kLeadingSlack;
                gapTag = GAP_BEFORE_FIRST;
            }
        } else if (StartsBeyond(entry.StartingOffset, previousEnd, kInnerSlack)) {
            gapBytes = entry.StartingOffset - previousEnd;
            gapTag = GAP_BETWEEN;
        }
        if (gapBytes > 0) {
            const double gapGiB = static_cast<double>(gapBytes) * kBytesToGiB;
            AppendGap(dlg.m_map, RoundedHundredths(gapGiB), gapTag);
            sum += gapGiB;
        }

        const double sizeGiB = static_cast<double>(entry.PartitionLength) * kBytesToGiB;
        const std::string label = letters.Take(entry) + TypeName(entry.PartitionType);
        dlg.m_map.AddItem(RoundedHundredths(sizeGiB), i, label, TypeColor(entry.PartitionType));
        sum += sizeGiB;
        nextTag = i + 1;
        previousEnd = entry.StartingOffset + entry.PartitionLength;
    }

    AppendGap(dlg.m_map, TrailingHundredths(diskGiB - sum), nextTag);
}

}  // namespace

bool IsListedEntry(const PARTITION_INFORMATION& entry) {
    if (!HoldsPartition(entry) || entry.PartitionNumber == 0) return false;
    switch (entry.PartitionType) {
        case 0x04:
        case 0x06:
        case 0x07:
        case 0x0B:
        case 0x0C:
        case 0x80: return true;
        default: return false;
    }
}

std::string TypeName(std::uint8_t partitionType) {
    switch (partitionType) {
        case 0x04: return " FAT16";
        case 0x06: return " 未フォーマット";
        case 0x07:
        case 0x80: return " NTFS";
        case 0x0B:
        case 0x0C: return " FAT32";
        default: return {};
    }
}

COLORREF TypeColor(std::uint8_t partitionType) {
    return partitionType == 0x06 ? kUnformattedColor : kVolumeColor;
}

bool IsErrorRegion(const PercentageData& item) { return item.tag == kErrorRegionTag && !item.free; }

void AppendErrorRegion(PercentageModel& map, std::uint32_t value, const std::string& error) {
    map.AddItem(value, kErrorRegionTag, error, kErrorRegionColor);
}

ScanResult ScanDrive(int nDrive, DialogState& dlg) {
    ScanResult scan;
    dlg.m_layout = DRIVE_LAYOUT_INFORMATION{};
    const std::string* path = dlg.DevicePathAt(nDrive);
    if (path == nullptr) {
        scan.result = ActionResult::Failure("No drive at index " + std::to_string(nDrive));
        return scan;
    }

    const HANDLE drive = dlg.ops.OpenPhysicalDrive(*path);
    if (drive == INVALID_HANDLE_VALUE) {
        scan.result = ActionResult::Failure("Unable to open " + *path, dlg.ops.GetLastError(),
                                            FailedRequest::OpenDrive);
        return scan;
    }

    DISK_GEOMETRY geometry{};
    std::uint32_t returned = 0;
    if (!dlg.ops.DeviceIoControl(drive, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                                 sizeof geometry, &returned)) {
        const std::uint32_t code = dlg.ops.GetLastError();
        dlg.ops.CloseHandle(drive);
        scan.result = ActionResult::Failure("メディア未挿入!!", code, FailedRequest::Geometry);
        return scan;
    }
    const auto diskSize = static_cast<std::int64_t>(DiskSizeBytes(geometry));
    const double diskGiB = static_cast<double>(diskSize) * kBytesToGiB;

    DRIVE_LAYOUT_INFORMATION layout{};
    if (!dlg.ops.DeviceIoControl(drive, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, &layout,
                                 sizeof layout, &returned)) {
        const std::uint32_t code = dlg.ops.GetLastError();
        dlg.ops.CloseHandle(drive);
        ShowSystemError(dlg.ops, dlg.messages, code);
        scan.result = ActionResult::Failure("Error in IOCTL_DISK_GET_DRIVE_LAYOUT", code,
                                            FailedRequest::LayoutRead);
        scan.layoutReadError = code;
        return scan;
    }

    AppendRegions(dlg, *path, layout, diskGiB);
    dlg.m_layout = layout;
    dlg.ops.CloseHandle(drive);
    scan.diskSizeBytes = diskSize;
    return scan;
}

int ScanDriveLayout(int nDrive, DialogState& dlg, std::string& strError) {
    const ScanResult scan = ScanDrive(nDrive, dlg);
    if (scan.result.Done()) return 0;
    strError = scan.result.reason;
    return 1;
}

}  // namespace mosswick
