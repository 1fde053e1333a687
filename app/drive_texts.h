// What the main dialog says about the chosen drive itself, rather than
// about a region of it: why it cannot be shown, that it can only be read,
// and what the undo would put back. Qt-free, so the texts are tested
// without a window.
#pragma once

#include <cstdint>
#include <string>

#include "common/messages.h"
#include "common/status.h"
#include "disk/drive.h"
#include "disk/scan.h"

namespace mosswick {

// One cylinder of an image (255 heads x 63 sectors x 512 bytes): the
// drive's size is counted in whole cylinders, so a smaller file has none.
inline constexpr std::uint64_t kImageCylinderBytes = 255ULL * 63ULL * 512ULL;

// Whether the scan met a drive too small to hold one cylinder.
bool TooSmallForACylinder(const ScanResult& scan);

// The error region's label for a drive the scan could not show: the scan's
// own text ("Unable to open PATH", "メディア未挿入!!", "Error in
// IOCTL_DISK_GET_DRIVE_LAYOUT"), then why in the user's words; for a file
// smaller than one cylinder, its size and why that cannot be shown.
std::string ScanErrorText(const ScanResult& scan);

// A drive opened for reading only.
inline constexpr const char* kReadOnlyNote =
    "このドライブは読み取り専用です。領域全体の検索はできますが、復元、消去、元に戻す操作は"
    "できません";
inline constexpr const char* kReadOnlyMark = "(読み取り専用のドライブ)";
inline constexpr const char* kReadOnlyPieCaption = "読み取り専用のドライブ";
inline constexpr const char* kReadOnlyRestoreTip =
    "このドライブは読み取り専用のため、パーティションを復元できません";
inline constexpr const char* kReadOnlyEraseTip =
    "このドライブは読み取り専用のため、パーティションを消去できません";
inline constexpr const char* kReadOnlyUndoTip =
    "このドライブは読み取り専用のため、変更を元に戻せません";

// The window menu's undo item.
inline constexpr const char* kUndoItemText = "最後の変更を元に戻す(&U)...";

struct UndoItemView {
    std::string text;
    bool enabled = true;
    std::string tip;  // why it is disabled
};

// "パーティションの復元(2026/12/12 18:53)": the change by what it did and
// when, in local time.
std::string ChangeText(const ChangeSummary& change);

// The undo item for the chosen drive: `haveDrive` false when the list has
// none; `query` what Drive::LastChange said, with `change` when it found
// one. An item that could only say "nothing" is disabled and says so; one
// whose record cannot be read stays as it is and lets the undo say why.
UndoItemView DescribeUndoItem(bool haveDrive, bool readOnly, const Status& query,
                              const ChangeSummary& change);

// The undo's question, naming the change when it is known (Cancel is the
// default).
Message UndoQuestion(const ChangeSummary* change);

}  // namespace mosswick
