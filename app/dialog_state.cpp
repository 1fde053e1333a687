#include "app/dialog_state.h"

#include "disk/scan.h"
#include "recovery/partition_content.h"

namespace mosswick {

void AppendErrorRegion(PercentageModel& map, std::uint32_t value, const std::string& error) {
    map.AddItem(value, kErrorRegionTag, error, kErrorRegionColor);
}

int EnumeratePhysicalDrives(DialogState& dlg, DriveSource& source) {
    std::vector<DriveEntry> drives;
    std::string error;
    if (!source.List(drives, error)) {
        dlg.messages.Exclamation(error);
        return 1;
    }
    for (const auto& drive : drives) {
        dlg.m_cmbDrive.push_back(drive.model);
        dlg.m_astrDevicePath.push_back(drive.devicePath);
    }
    dlg.m_nDriveSelection = dlg.m_cmbDrive.empty() ? -1 : 0;
    return 0;
}

int ScanDriveLayout(int nDrive, DialogState& dlg, std::string& strError) {
    dlg.m_regions.clear();
    const std::string* path = dlg.DevicePathAt(nDrive);
    if (path == nullptr) {
        strError = "No drive at index " + std::to_string(nDrive);
        return 1;
    }
    ScanOptions options;
    options.windows2000 = dlg.m_bWindows2000;
    options.content = FileSystemProbe();
    const ScanResult scan = ScanDrive(dlg.devices, *path, options);
    Tell(dlg.messages, scan.result);
    if (!scan.result.Done()) {
        strError = scan.result.reason;
        return 1;
    }
    for (const Region& region : scan.regions) {
        const int index =
            dlg.m_map.AddItem(region.value, region.tag, region.Label(), RegionColor(region));
        if (region.free) dlg.m_map.SetItemFree(index);
    }
    dlg.m_regions = scan.regions;
    return 0;
}

}  // namespace mosswick
