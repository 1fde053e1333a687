// The main dialog's members that the scan fills and the buttons act on:
// the drive list, the map's items with the region each one stands for,
// and the information line. Qt-free, so the tests build one over any
// devices; the dialog owns one and shows it.
#pragma once

#include <string>
#include <vector>

#include "common/colors.h"
#include "common/messages.h"
#include "disk/drive.h"
#include "disk/enumerate.h"
#include "disk/regions.h"
#include "map/percentage_model.h"
#include "recovery/drive_ref.h"

namespace mosswick {

struct DialogState {
    DialogState(Devices& d, MessageSink& m) : devices(d), messages(m), asker(m) {}

    Devices& devices;
    MessageSink& messages;
    // Questions are message boxes: the sink shows them and returns the answer.
    SinkAsker asker;

    std::vector<std::string> m_cmbDrive;        // model texts, the drive list
    int m_nDriveSelection = -1;                 // the drive list's current selection
    std::vector<std::string> m_astrDevicePath;  // same positions as m_cmbDrive
    bool m_bWindows2000 = false;
    PercentageModel m_map;
    // The region behind each map item, same positions; empty when the map
    // shows the error region instead of the drive's regions.
    RegionList m_regions;
    std::string m_strInfo;
    // The drive as the last read found it: whether it can only be read, and
    // what the information line says of it until a region is selected (why
    // it cannot be shown, that it is read-only, or nothing).
    bool m_bReadOnly = false;
    std::string m_strDriveNote;
    // Why the drive list could not be read; empty when it could.
    std::string m_strListError;

    // The region of map item `index`; nullptr for the error region or an
    // index outside the map.
    const Region* RegionAt(int index) const {
        if (index < 0 || index >= static_cast<int>(m_regions.size())) return nullptr;
        return &m_regions[static_cast<std::size_t>(index)];
    }

    // The device path at `index`, or nullptr when the index is outside the
    // list (the caller reports it; nothing is opened).
    const std::string* DevicePathAt(int index) const {
        if (index < 0 || index >= static_cast<int>(m_astrDevicePath.size())) return nullptr;
        return &m_astrDevicePath[static_cast<std::size_t>(index)];
    }
};

// The region a window shows in place of the list when a scan fails. Its
// map item carries tag -1, as the map has always shown it; what an item is,
// though, is told by DialogState::RegionAt, never by its tag.
inline constexpr COLORREF kErrorRegionColor = RGB(250, 0, 0);
inline constexpr int kErrorRegionTag = -1;
// Appends that region, labelled with the scan's error text.
void AppendErrorRegion(PercentageModel& map, std::uint32_t value, const std::string& error);

// Fills dlg.m_cmbDrive and dlg.m_astrDevicePath and selects entry 0.
// 0 when both lists were filled; 1 after a failure, kept in
// dlg.m_strListError for the map to show.
int EnumeratePhysicalDrives(DialogState& dlg, DriveSource& source);

// Scans drive `nDrive` (an index into dlg.m_astrDevicePath) and appends one
// map item per region to the map, which is expected to be empty, keeping
// the regions beside them, and notes what the drive is (m_bReadOnly,
// m_strDriveNote). 0 on success; 1 with `strError` set for the caller to
// show in the map ("No drive at index N" for an index outside the list,
// else the scan's text and why, ScanErrorText), also for a file too small
// for one cylinder. Nothing is shown in a message box: the map and the
// information line say it where the user looks.
int ScanDriveLayout(int nDrive, DialogState& dlg, std::string& strError);

}  // namespace mosswick
