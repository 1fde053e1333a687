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

struct ScanOptions {
    // Letters by file-system size rather than by volume length (the method
    // of Windows 2000; never chosen on Linux, kept and tested).
    bool windows2000 = false;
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
    // The table's label on success; Gpt also when the read failed on a GPT
    // disk, which no label driver reads yet.
    Label label = Label::Dos;
    // Once the drive's size could be read: its real size, and whether it
    // was opened for reading only (every change to it fails with EROFS).
    std::uint64_t driveBytes = 0;
    bool readOnly = false;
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

}  // namespace mosswick
