// The region list of one drive: its partitions and unallocated gaps, in
// layout-table order, appended to the dialog's map.
#pragma once

#include <cstdint>
#include <string>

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

// Reads the geometry and layout of drive `nDrive` (an index into
// dlg.m_astrDevicePath) through dlg.ops and appends one map item per listed
// entry and gap, the trailing gap last. The map is expected to be empty.
//
// 0 on success. 1 on failure with `strError` set for the caller to show and
// nothing appended: "Unable to open <path>", "メディア未挿入!!", or, after
// the system's text has been shown through dlg.messages,
// "Error in IOCTL_DISK_GET_DRIVE_LAYOUT". An index outside the drive list
// opens nothing and fails with "No drive at index <n>" (never throws).
//
// Drive letters come from dlg.ops' letter table, matched by volume length,
// or by file-system size when dlg.m_bWindows2000 is set.
int ScanDriveLayout(int nDrive, DialogState& dlg, std::string& strError);
// The same; on success also hands back the disk size in bytes that the
// geometry gives (the command line reports it).
int ScanDriveLayout(int nDrive, DialogState& dlg, std::string& strError,
                    std::int64_t* diskSizeBytes);

}  // namespace mosswick
