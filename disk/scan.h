// The layout scan: a drive's region list, read through the typed drive
// seam (disk/drive.h) and the drive's label driver.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/action_result.h"
#include "disk/drive.h"
#include "disk/regions.h"

namespace mosswick {

// The name of the file system that starts where a partition does, read
// from the drive ("NTFS", "ext4"); empty when none is known there.
using FileSystemNamer = std::function<std::string(Drive& drive, const TableEntry& entry)>;

struct ScanOptions {
    // Letters by file-system size rather than by volume length (the method
    // of Windows 2000; never chosen on Linux, kept and tested).
    bool windows2000 = false;
    // Names the partitions of a GPT disk by what they hold (the front ends
    // pass the finder's, recovery/partition_names.h); without it, and where
    // it knows nothing, a partition is named by its type.
    FileSystemNamer fileSystemAt;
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
    Label label = Label::Dos;           // the table's label, on success
    // What a repair would mend (a GPT copy or its protective MBR), on
    // success: the regions are those of the good copy.
    TableDamage damage;
};

// Opens the drive at `path`, reads its size and partition table once and
// lists its regions (RegionsOf), the trailing gap last. Drive letters come
// from the letter table of `devices`: the first free letter whose volume
// is this partition (by its length, and its place where the back end
// knows it), or by file-system size with options.windows2000. Every drive
// and volume opened is closed again.
ScanResult ScanDrive(Devices& devices, const std::string& path, const ScanOptions& options = {});

// The region arithmetic alone: the listed entries of `entries` (table
// order) and the gaps between them on a disk of `diskSize` bytes, each
// partition lettered by `letterFor` ("" for none).
RegionList RegionsOf(const std::vector<TableEntry>& entries, std::int64_t diskSize,
                     const std::function<std::string(const TableEntry&)>& letterFor);

// Gaps smaller than this are not listed on a GPT disk.
inline constexpr std::uint64_t kGptSmallestGap = 1 << 20;

// The region list of a GPT disk: every entry of `entries` in the order of
// its start, named by `nameFor` (its file system) or else by its type
// (GptTypeName), lettered by `letterFor`; and the gaps of kGptSmallestGap
// or more inside the usable range [usableStart, usableEnd). A gap's tag is
// GAP_BEFORE_FIRST before the first partition, GAP_BETWEEN between two,
// and 1 + the slot of the partition before it at the end.
RegionList GptRegionsOf(const std::vector<TableEntry>& entries, std::uint64_t usableStart,
                        std::uint64_t usableEnd,
                        const std::function<std::string(const TableEntry&)>& letterFor,
                        const std::function<std::string(const TableEntry&)>& nameFor);

}  // namespace mosswick
