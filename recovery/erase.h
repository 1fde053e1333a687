// The erase: removes the last partition of a drive again, after zeroing the
// first sector of its volume, so a restore can be tried anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/action_result.h"
#include "common/messages.h"
#include "disk/drive.h"
#include "disk/regions.h"
#include "recovery/action_drive.h"
#include "recovery/drive_ref.h"

namespace mosswick {

inline constexpr const char* kEraseQuestion =
    "復元に失敗したパーティションをいったん消去します。続行しますか?";
inline constexpr const char* kEraseNotLastText = "最後尾のパーティションから消去してください";
inline constexpr const char* kCannotEraseText = "パーティションを消去できませんでした";

// The question the erase asks first: OK/Cancel with Cancel the default,
// exclamation, system-modal: kEraseQuestion, with the detail, for a
// partition, of which one it is (letter, file system, start, size), that
// its volume's first sector is zeroed and that the undo puts it back.
Message EraseQuestion(const Region* region);

// What the erase tells after it erased `region` (information icon).
std::string ErasedText(const Region& region);

// What the erase decided before it starts the work: the drive opened and
// the partition it erases.
struct EraseStart {
    ActionDrive drive;
    int entry = -1;          // the partition's table slot
    std::string volumePath;  // "\\.\X:" from the label's first two characters
};

// The erase up to the wait box: asks first (OK/Cancel, exclamation,
// system-modal), opens the drive ("Unable to open PATH",
// "メディア未挿入!!"), and takes region `index` of `regions` only when it is
// the last partition of the list.
ActionResult StartErase(const DriveRef& target, const RegionList& regions, int index, Asker& asker,
                        EraseStart& out);

// Zeroes the first sector of the volume at `volumePath` under the volume
// lock, then clears table entry `b` (and the entry that links its group
// in) through `drive`, under the drive's writer lock. The first sector is
// put back when the table cannot be written after the wipe. The report
// says every step that failed, the system's text first.
ActionResult ErasePartition(Devices& devices, ActionDrive& drive, const std::string& volumePath,
                            int b);

// Writes `sector` at byte 0 of the volume and again at the backup boot
// sector it names (BPB_BkBootSec, in 512-byte sectors) when that is not 0.
// 0, or 1 after the failure's messages were added to `report`; `failed`
// receives the failed request's error.
int Fat32WriteBootSector(Volume& volume, const std::uint8_t (&sector)[512],
                         std::vector<Message>& report, Status* failed = nullptr);

}  // namespace mosswick
