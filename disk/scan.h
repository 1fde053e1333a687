// The region list of one drive: its partitions and unallocated gaps, in
// layout-table order, appended to the dialog's map.
#pragma once

#include <cstdint>
#include <string>

#include "common/action_result.h"
#include "disk/dialog_state.h"
#include "disk/records.h"
#include "map/percentage_model.h"

namespace mosswick {

// Region tags. A partition's tag is its layout entry index; the trailing gap
// takes 1 + the index of the last listed entry (0 when none is listed).
inline constexpr int GAP_BEFORE_FIRST = -1;
inline constexpr int GAP_BETWEEN = -2;

inline constexpr COLORREF kGapColor = RGB(180, 180, 180);
inline constexpr COLORREF kVolumeColor = RGB(200, 255, 255);
inline constexpr COLORREF kUnformattedColor = RGB(255, 255, 0);
inline constexpr const char* kGapLabel = "未割り当て";

// The region a window shows in place of the list when a scan fails: tag -1
// without the free mark (the scan gives tag -1 only to a free gap).
inline constexpr COLORREF kErrorRegionColor = RGB(250, 0, 0);
inline constexpr int kErrorRegionTag = -1;
bool IsErrorRegion(const PercentageData& item);
// Appends that region, labelled with the scan's error text.
void AppendErrorRegion(PercentageModel& map, std::uint32_t value, const std::string& error);

// Space a leading gap leaves out at the start of the disk, and the largest
// distance between two listed entries that is not shown as a gap.
inline constexpr std::int64_t kLeadingSlack = 0x100000;  // 1 MiB
inline constexpr std::int64_t kInnerSlack = 0x500000;    // 5 MiB

// An entry the map shows: a non-empty, numbered entry of a type the tool
// knows (FAT16, unformatted, NTFS, FAT32). Containers and every other type
// are ignored altogether.
bool IsListedEntry(const PARTITION_INFORMATION& entry);

// The text after the drive letter (it starts with a blank) and the fill
// colour of a listed entry's region.
std::string TypeName(std::uint8_t partitionType);
COLORREF TypeColor(std::uint8_t partitionType);

struct ScanResult {
    // Failed with the error text for the caller to show as `reason`, and the
    // failed request's code (open, geometry or layout read) as systemError.
    ActionResult result;
    std::int64_t diskSizeBytes = 0;     // the geometry's size, on success
    std::uint32_t layoutReadError = 0;  // set only when the layout read failed
};

// Reads the geometry and layout of drive `nDrive` (an index into
// dlg.m_astrDevicePath) through dlg.ops and appends one map item per listed
// entry and gap, the trailing gap last. The map is expected to be empty.
//
// On failure nothing is appended and the reason is one of "Unable to open
// <path>", "メディア未挿入!!", or, after the system's text has been shown
// through dlg.messages, "Error in IOCTL_DISK_GET_DRIVE_LAYOUT". An index
// outside the drive list opens nothing and fails with "No drive at index
// <n>" (never throws).
//
// Drive letters come from dlg.ops' letter table, matched by volume length,
// or by file-system size when dlg.m_bWindows2000 is set.
ScanResult ScanDrive(int nDrive, DialogState& dlg);

// The same in the dialog's form: 0 on success, 1 with `strError` set for
// the caller to show.
int ScanDriveLayout(int nDrive, DialogState& dlg, std::string& strError);

}  // namespace mosswick
