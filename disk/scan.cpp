#include "disk/scan.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "disk/mbr_codec.h"
#include "disk/records.h"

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

// a > b + slack without overflow, whatever the table holds.
bool StartsBeyond(std::uint64_t a, std::uint64_t b, std::int64_t slack) {
    return static_cast<__int128>(a) > static_cast<__int128>(b) + slack;
}

class LetterMatcher {
public:
    LetterMatcher(Devices& devices, const std::string& drivePath, bool windows2000)
        : devices_(devices),
          drivePath_(drivePath),
          windows2000_(windows2000),
          mask_(devices.LetterMask()) {}

    // "X:" for the first free letter whose volume fits `entry`, else "".
    std::string Take(const TableEntry& entry) {
        for (int bit = 0; bit < 32; ++bit) {
            const std::uint32_t letterBit = std::uint32_t(1) << bit;
            if (!(mask_ & letterBit) || (used_ & letterBit)) continue;
            const char letter = static_cast<char>('A' + bit);
            const bool fits =
                windows2000_ ? FitsByFreeSpace(letter, entry) : FitsByLength(letter, entry);
            if (!fits) continue;
            used_ |= letterBit;
            return std::string{letter, ':'};
        }
        return {};
    }

private:
    bool FitsByLength(char letter, const TableEntry& entry) {
        std::unique_ptr<Volume> volume;
        if (devices_.OpenVolume(std::string("\\\\.\\") + letter + ':', volume).Failed())
            return false;
        std::uint64_t length = 0;
        if (volume->Length(length).Failed() || length != entry.length) return false;
        // Two volumes of one size (identical sticks, cloned disks) must not
        // trade letters: the erase writes to the volume its label names.
        // Where the back end knows the volume's place, it must be this
        // partition's.
        const std::optional<VolumeExtent> extent = volume->Extent();
        return !extent || (extent->drivePath == drivePath_ && extent->offset == entry.start);
    }

    // The partition is a little larger than its file system's total size:
    // more, but by less than 30 %.
    bool FitsByFreeSpace(char letter, const TableEntry& entry) {
        VolumeSpace space;
        if (devices_.FreeSpace(std::string{letter, ':'}, space).Failed()) return false;
        const double partitionGiB = static_cast<double>(entry.length) * kBytesToGiB;
        const double volumeGiB = static_cast<double>(space.total) * kBytesToGiB;
        return partitionGiB > volumeGiB && partitionGiB < 1.3 * volumeGiB;
    }

    Devices& devices_;
    const std::string& drivePath_;
    const bool windows2000_;
    const std::uint32_t mask_;
    std::uint32_t used_ = 0;
};

// The protective MBR of a GPT disk in the drive's first sector.
bool HoldsGptLabel(Drive& drive, const DriveInfo& info) {
    std::vector<std::byte> sector(std::max<std::uint32_t>(info.sectorSize, 512));
    std::size_t done = 0;
    return drive.ReadAt(0, sector, done).Ok() && done == sector.size() &&
           HasGptProtectiveEntry(sector);
}

Region GapRegion(std::uint32_t value, int tag, std::uint64_t start, std::uint64_t end) {
    Region gap;
    gap.kind = RegionKind::Gap;
    gap.free = true;
    gap.value = value;
    gap.tag = tag;
    gap.start = start;
    gap.length = end > start ? end - start : 0;
    return gap;
}

}  // namespace

bool IsListedEntry(const TableEntry& entry) {
    if (entry.length == 0 || entry.number == 0) return false;
    switch (entry.typeByte) {
        case 0x04:
        case 0x06:
        case 0x07:
        case 0x0B:
        case 0x0C:
        case 0x80: return true;
        default: return false;
    }
}

std::string FileSystemName(std::uint8_t type) {
    switch (type) {
        case 0x04: return "FAT16";
        case 0x06: return "未フォーマット";
        case 0x07:
        case 0x80: return "NTFS";
        case 0x0B:
        case 0x0C: return "FAT32";
        default: return {};
    }
}

std::string Region::Label() const {
    if (IsGap()) return kGapLabel;
    return fileSystem.empty() ? letter : letter + " " + fileSystem;
}

COLORREF RegionColor(const Region& region) {
    if (region.IsGap()) return kGapColor;
    return region.type == 0x06 ? kUnformattedColor : kVolumeColor;
}

RegionList RegionsOf(const std::vector<TableEntry>& entries, std::int64_t diskSize,
                     const std::function<std::string(const TableEntry&)>& letterFor) {
    const double diskGiB = static_cast<double>(diskSize) * kBytesToGiB;
    RegionList regions;
    double sum = 0.0;
    std::uint64_t previousEnd = 0;
    int nextTag = 0;
    int lastSlot = kNoSlot;

    for (const TableEntry& entry : entries) {
        if (!IsListedEntry(entry)) continue;

        std::int64_t gapBytes = 0;
        int gapTag = 0;
        if (entry.slot == 0) {
            if (entry.start > static_cast<std::uint64_t>(kLeadingSlack)) {
                gapBytes = static_cast<std::int64_t>(entry.start) - kLeadingSlack;
                gapTag = GAP_BEFORE_FIRST;
            }
        } else if (StartsBeyond(entry.start, previousEnd, kInnerSlack)) {
            gapBytes = static_cast<std::int64_t>(entry.start - previousEnd);
            gapTag = GAP_BETWEEN;
        }
        if (gapBytes > 0) {
            const double gapGiB = static_cast<double>(gapBytes) * kBytesToGiB;
            Region gap = GapRegion(RoundedHundredths(gapGiB), gapTag, previousEnd, entry.start);
            gap.before = lastSlot;
            gap.after = entry.slot;
            regions.push_back(std::move(gap));
            sum += gapGiB;
        }

        const double sizeGiB = static_cast<double>(entry.length) * kBytesToGiB;
        Region partition;
        partition.kind = RegionKind::Partition;
        partition.slot = entry.slot;
        partition.start = entry.start;
        partition.length = entry.length;
        partition.type = entry.typeByte;
        partition.fileSystem = FileSystemName(entry.typeByte);
        partition.letter = letterFor ? letterFor(entry) : std::string();
        partition.tag = entry.slot;
        partition.value = RoundedHundredths(sizeGiB);
        regions.push_back(std::move(partition));
        sum += sizeGiB;
        nextTag = entry.slot + 1;
        lastSlot = entry.slot;
        previousEnd = entry.End();
    }

    Region trailing = GapRegion(TrailingHundredths(diskGiB - sum), nextTag, previousEnd,
                                static_cast<std::uint64_t>(std::max<std::int64_t>(diskSize, 0)));
    trailing.before = lastSlot;
    regions.push_back(std::move(trailing));
    return regions;
}

namespace {

// The scan hands its reason to the caller to show (in the map, or on the
// command line); it shows only the system's text of a failed table read.
ActionResult ScanFailure(ReasonCode code, std::string reason, const Status& status,
                         bool showSystemText) {
    ActionResult result = ActionResult::Failure(code, std::move(reason), status);
    result.report.clear();
    if (showSystemText) result.SaySystemText(status);
    return result;
}

}  // namespace

ScanResult ScanDrive(Devices& devices, const std::string& path, const ScanOptions& options) {
    ScanResult scan;
    std::unique_ptr<Drive> drive;
    if (Status opened = devices.OpenDrive(path, drive); opened.Failed()) {
        scan.result = ScanFailure(ReasonCode::CannotOpen, "Unable to open " + path, opened, false);
        return scan;
    }
    DriveInfo info;
    if (Status described = drive->Describe(info); described.Failed()) {
        scan.result = ScanFailure(ReasonCode::NoMedia, "メディア未挿入!!", described, false);
        return scan;
    }
    scan.driveBytes = info.size;
    scan.readOnly = info.readOnly;
    const auto diskSize =
        static_cast<std::int64_t>(DiskSizeBytes(DiskGeometryFor(info.size, info.sectorSize)));

    std::unique_ptr<PartitionTable> table;
    if (Status read = ReadPartitionTable(*drive, table); read.Failed()) {
        scan.result =
            ScanFailure(ReasonCode::LayoutRead, "Error in IOCTL_DISK_GET_DRIVE_LAYOUT", read, true);
        scan.layoutReadError = static_cast<std::uint32_t>(read.code);
        if (read.code == EMEDIUMTYPE && HoldsGptLabel(*drive, info)) scan.label = Label::Gpt;
        return scan;
    }
    drive.reset();  // the letters open the drive's volumes

    LetterMatcher letters(devices, path, options.windows2000);
    scan.regions = RegionsOf(table->Entries(), diskSize,
                             [&letters](const TableEntry& entry) { return letters.Take(entry); });
    scan.diskSizeBytes = diskSize;
    scan.label = table->Kind();
    return scan;
}

}  // namespace mosswick
