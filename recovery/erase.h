// The erase action: removes the last partition of a drive again, after
// zeroing the first sector of its volume, so a restore can be tried anew.
#pragma once

#include <cstdint>
#include <string>

#include "common/action_result.h"
#include "common/messages.h"
#include "disk/device_ops.h"
#include "disk/dialog_state.h"
#include "disk/physical_disk.h"

namespace mosswick {

inline constexpr const char* kEraseQuestion =
    "復元に失敗したパーティションをいったん消去します。続行しますか?";

// Asks first (OK/Cancel, exclamation, system-modal), then erases the
// selected region of dlg.m_astrDevicePath[dlg.m_nDriveSelection] through
// dlg.m_disk, showing the wait box around the work and re-reading the drive
// afterwards, whether the erase succeeded or not. Every outcome has been
// shown through dlg.messages; the result says which it was.
ActionResult OnErase(DialogState& dlg, const DialogHooks& hooks);

// Zeroes the first sector of the volume at `volumePath` under the volume
// lock, then clears layout entry `b` (and the entry that links its group in)
// through disk.m_hDisk. Every failure has been shown before it returns.
ActionResult ErasePartition(CPhysicalDisk& disk, std::string volumePath, int b,
                            MessageSink& messages);

// Writes `sector` at byte 0 of the volume and again at the backup boot
// sector it names (BPB_BkBootSec, in 512-byte sectors) when that is not 0.
// 0, or 1 after the failure has been shown; `failedCode` receives the
// failed request's error code.
int Fat32WriteBootSector(DeviceOps& ops, HANDLE volume, const std::uint8_t (&sector)[512],
                         MessageSink& messages, std::uint32_t* failedCode = nullptr);

}  // namespace mosswick
