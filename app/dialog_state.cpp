/*
 * Fills DialogState from a drive source and from one drive's scan. A failure is stored as text in
 * the state for the map and the information line, and each function returns 0 or 1.
 */
#include "app/dialog_state.h"

#include "app/drive_texts.h"
#include "disk/scan.h"

namespace mosswick {

void AppendErrorRegion(PercentageModel& map, std::uint32_t value, const std::string& error) {
    map.AddItem(value, kErrorRegionTag, error, kErrorRegionColor);
}

int EnumeratePhysicalDrives(DialogState& dlg, DriveSource& source) {
    std::vector<DriveEntry> drives;
    std::string error;
    // On failure the drive lists and the selection are left as they were.
    if (!source.List(drives, error)) {
        dlg.m_strListError = error;
        return 1;
    }
    for (const auto& drive : drives) {
        dlg.m_cmbDrive.push_back(drive.model);
        dlg.m_astrDevicePath.push_back(drive.devicePath);
    }
    // With no drives found there is no selection, -1.
    dlg.m_nDriveSelection = dlg.m_cmbDrive.empty() ? -1 : 0;
    return 0;
}

int ScanDriveLayout(int nDrive, DialogState& dlg, std::string& strError) {
    // Cleared first, so a failed scan leaves no stale regions, note or read-only flag.
    dlg.m_regions.clear();
    dlg.m_bReadOnly = false;
    dlg.m_strDriveNote.clear();
    const std::string* path = dlg.DevicePathAt(nDrive);
    if (path == nullptr) {
        strError = "No drive at index " + std::to_string(nDrive);
        dlg.m_strDriveNote = strError;
        return 1;
    }
    ScanOptions options;
    options.windows2000 = dlg.m_bWindows2000;
    const ScanResult scan = ScanDrive(dlg.devices, *path, options);
    // A scan that finished on a file too small for one cylinder fails like a scan that did not
    // finish.
    if (!scan.result.Done() || TooSmallForACylinder(scan)) {
        strError = ScanErrorText(scan);
        dlg.m_strDriveNote = strError;
        return 1;
    }
    dlg.m_bReadOnly = scan.readOnly;
    if (scan.readOnly) dlg.m_strDriveNote = kReadOnlyNote;
    for (const Region& region : scan.regions) {
        const int index =
            dlg.m_map.AddItem(region.value, region.tag, region.Label(), RegionColor(region));
        if (region.free) dlg.m_map.SetItemFree(index);
    }
    // With the map empty beforehand, map item i and m_regions[i] stand for the same region, as
    // RegionAt expects.
    dlg.m_regions = scan.regions;
    return 0;
}

}  // namespace mosswick
