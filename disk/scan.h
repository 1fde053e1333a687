// The layout scan: a drive's region list, read through the typed drive
// seam (disk/drive.h) and the drive's label driver.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/action_result.h"
#include "disk/drive.h"
#include "disk/regions.h"

namespace mosswick {

// What a partition holds, named by its first sectors (at most 8 KiB read
// through `drive`): the file system found there, with its look; nullopt when
// nothing is recognised or the read fails. The front ends pass the finder's
// (recovery/partition_content.h); without one, partitions are named by their
// types alone.
using ContentProbe = std::function<std::optional<PartitionName>(Drive& drive, const DriveInfo& info,
                                                                const TableEntry& entry)>;

struct ScanOptions {
    // Letters by file-system size rather than by volume length (the method
    // of Windows 2000; never chosen on Linux, kept and tested).
    bool windows2000 = false;
    ContentProbe content;
};

struct ScanResult {
    // Failed with the reason for the caller to show ("Unable to open
    // PATH", "メディア未挿入!!", "Error in IOCTL_DISK_GET_DRIVE_LAYOUT"),
    // the failed request's code and detail, and in `report` what the scan
    // itself shows first (the system's text of a failed layout read).
    ActionResult result;
    RegionList regions;
    std::int64_t diskSizeBytes = 0;     // the whole-cylinder size, on success
    std::uint32_t layoutReadError = 0;  // set only when the layout read failed
    // The table's label on success; Gpt also when the read failed on a disk
    // whose first sector holds a GPT's protective entry (a hybrid MBR).
    Label label = Label::Dos;
    // What a repair would mend (a GPT copy or its protective MBR), on
    // success: the regions are those of the good copy.
    TableDamage damage;
    // Once the drive's size could be read: its real size, and whether it
    // was opened for reading only (every change to it fails with EROFS).
    std::uint64_t driveBytes = 0;
    bool readOnly = false;
};

// Opens the drive at `path`, reads its size and partition table once, names
// every partition by the naming rule from what options.content finds in it,
// and lists its regions (RegionsOf), the trailing gap last. Drive letters come
// from the letter table of `devices`: the first free letter whose volume
// is this partition (by its length, and its place where the back end
// knows it), or by file-system size with options.windows2000. Every drive
// and volume opened is closed again.
ScanResult ScanDrive(Devices& devices, const std::string& path, const ScanOptions& options = {});

// The region arithmetic alone: the listed entries of `entries` in the order
// of their starts on the disk (table order where two start together) and the
// gaps between them on a disk of `diskSize` bytes, each partition lettered by
// `letterFor` ("" for none) and named by `nameFor` (by its dos type alone when
// none is given).
RegionList RegionsOf(const std::vector<TableEntry>& entries, std::int64_t diskSize,
                     const std::function<std::string(const TableEntry&)>& letterFor,
                     const std::function<PartitionName(const TableEntry&)>& nameFor = {});

// Gaps smaller than this are not listed on a GPT disk.
inline constexpr std::uint64_t kGptSmallestGap = 1 << 20;

// The region list of a GPT disk: every entry of `entries` in the order of
// its start, named by `nameFor` (the naming rule, ScanDrive's names) or else
// by its type alone (NamePartition), lettered by `letterFor`; and the gaps of kGptSmallestGap
// or more inside the usable range [usableStart, usableEnd). A gap's tag is
// GAP_BEFORE_FIRST before the first partition, GAP_BETWEEN between two,
// and 1 + the slot of the partition before it at the end.
RegionList GptRegionsOf(const std::vector<TableEntry>& entries, std::uint64_t usableStart,
                        std::uint64_t usableEnd,
                        const std::function<std::string(const TableEntry&)>& letterFor,
                        const std::function<PartitionName(const TableEntry&)>& nameFor = {});

}  // namespace mosswick
