// The main dialog's members that the scan and the two actions work on.
//
// The Qt dialog owns one of these and shows it; the command line builds one
// for a single drive; tests build one over an image. Nothing here needs Qt.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "disk/device_ops.h"
#include "disk/physical_disk.h"
#include "disk/records.h"
#include "map/percentage_model.h"

namespace mosswick {

struct DialogState {
    DialogState(DeviceOps& o, MessageSink& m) : ops(o), messages(m), m_disk(o, m) {}

    DeviceOps& ops;
    MessageSink& messages;

    std::vector<std::string> m_cmbDrive;        // model texts, the drive list
    int m_nDriveSelection = -1;                 // the drive list's current selection
    std::vector<std::string> m_astrDevicePath;  // same positions as m_cmbDrive
    bool m_bWindows2000 = false;
    PercentageModel m_map;
    CPhysicalDisk m_disk;
    std::string m_strInfo;
    // The layout the map was last built from (all zero when the scan failed).
    DRIVE_LAYOUT_INFORMATION m_layout{};

    // The partition type of the map item at `index`, 0 for a gap, the error
    // region or an index outside the map.
    std::uint8_t PartitionTypeOfItem(int index) const {
        if (index < 0 || index >= m_map.GetCount()) return 0;
        const PercentageData& item = m_map.m_items[static_cast<std::size_t>(index)];
        if (item.free || item.tag < 0 || item.tag >= kLayoutEntries) return 0;
        return m_layout.PartitionEntry[item.tag].PartitionType;
    }

    // The device path at `index`, or nullptr when the index is outside the
    // list (the caller reports it; nothing is opened).
    const std::string* DevicePathAt(int index) const {
        if (index < 0 || index >= static_cast<int>(m_astrDevicePath.size())) return nullptr;
        return &m_astrDevicePath[static_cast<std::size_t>(index)];
    }
};

// What the actions call back into: the dialog's re-read of the chosen drive
// and the wait box shown around slow work. Empty functions are skipped.
struct DialogHooks {
    std::function<void()> onSelchangeDrive;
    std::function<void()> showWait;
    std::function<void()> hideWait;
};

}  // namespace mosswick
