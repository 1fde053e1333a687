/*
 * Builds the Japanese texts the main dialog shows about the chosen drive: the error label when a
 * scan fails, the undo menu item's text and state, and the undo confirmation. ScanErrorText picks
 * an explanation by the scan's reason code and hands the system or layout detail to
 * OpenProblemText or LayoutProblemText. ChangeText joins an action name and a local time, and both
 * DescribeUndoItem and UndoQuestion use it.
 */
#include "app/drive_texts.h"

#include <cerrno>
#include <ctime>

#include "disk/layout_problem.h"
#include "recovery/recovery_texts.h"

namespace mosswick {

namespace {

// "8,225,280": digits in groups of three, as Japanese writes them too.
std::string Grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Commas are inserted from the right, so the positions still to come stay valid: for 8225280
    // they go in at 4, then at 1. The loop stops before 0, so 123456 becomes "123,456" with no
    // leading comma.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string OpenProblemText(const Status& status) {
    switch (status.code) {
        case ENOENT: return "ファイルまたはデバイスが見つかりません";
        case EACCES:
        case EPERM: return "開く権限がありません";
        case EISDIR:
            return "フォルダーです。ディスクイメージのファイルかデバイスを指定してください";
        case EBUSY: return "ほかのプログラムが使用中です";
        // Any other error number falls back to SystemText's general wording.
        default: return SystemText(status);
    }
}

std::string LayoutProblemText(const ScanResult& scan) {
    const ActionResult& result = scan.result;
    // The classification uses both the scan's system error and its label; Other leaves the switch
    // and gets the same system text.
    switch (LayoutProblemOf(static_cast<int>(result.systemError), scan.label)) {
        case LayoutProblem::GptDisk:
            return "GPT ディスクです。Mosswick はまだ MBR のパーティションテーブルにしか対応して"
                   "いません";
        case LayoutProblem::NotMbr:
            return "Mosswick が変更できる MBR "
                   "ディスクではありません(ディスク全体にファイルシステム、"
                   "RAID または LVM の署名があるか、MBR が壊れています)";
        case LayoutProblem::Contradictory:
            return "パーティションテーブルの内容に矛盾があります(ディスクや拡張パーティションの外に"
                   "出るエントリ、または不正なブートフラグ)";
        case LayoutProblem::LoopingChain:
            return "拡張ブートレコードのつながりが元に戻るループになっています";
        case LayoutProblem::TooManyEntries:
            return "エントリが 40 個を超えています(論理ドライブが 9 個より多い)。Mosswick "
                   "が扱える数を超えています";
        case LayoutProblem::PastTheEnd:
            return "パーティションテーブルのセクタがディスクの末尾より先にあります(イメージが"
                   "テーブルより短い)";
        case LayoutProblem::Other: break;
    }
    return SystemText(result.SystemStatus());
}

// "2026-12-12T18:53:37Z" (UTC) as local time, "2026/12/12 18:53"; the text
// as it is when it does not read as such a time.
std::string LocalTime(const std::string& utc) {
    std::tm when{};
    const char* end = ::strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%SZ", &when);
    // strptime must consume the whole text, so trailing characters or a different format give back
    // the text unchanged.
    if (end == nullptr || *end != '\0') return utc;
    // timegm reads the parsed fields as UTC before they are converted to local time.
    const std::time_t seconds = ::timegm(&when);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return utc;
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &local);
    return text;
}

std::string ActionName(const std::string& action) {
    if (action == "restore") return "パーティションの復元";
    if (action == "erase") return "パーティションの消去";
    // Any other action, including an empty one, is named as a write to the drive.
    return "ドライブへの書き込み";
}

}  // namespace

bool TooSmallForACylinder(const ScanResult& scan) {
    // A successful scan counts as too small only when its disk size came out 0. A failed scan
    // counts only when reading the layout failed and the file is under one cylinder, 8,225,280
    // bytes.
    if (scan.result.Done()) return scan.diskSizeBytes == 0;
    return scan.result.Is(ReasonCode::LayoutRead) && scan.driveBytes < kImageCylinderBytes;
}

std::string ScanErrorText(const ScanResult& scan) {
    if (TooSmallForACylinder(scan))
        return "このファイルは " + Grouped(scan.driveBytes) + " バイトで、1 シリンダ(" +
               Grouped(kImageCylinderBytes) +
               " バイト = 255 ヘッド × 63 セクタ × 512 バイト)より小さいため、ディスクとして"
               "扱えません。ドライブの大きさはシリンダ単位で数えるので、0 バイトになります";
    const ActionResult& result = scan.result;
    // The open problem is added only when there is an error number; otherwise the reason stands
    // alone.
    if (result.Is(ReasonCode::CannotOpen) && result.systemError != 0)
        return result.reason + ": " + OpenProblemText(result.SystemStatus());
    if (result.Is(ReasonCode::LayoutRead)) return result.reason + ": " + LayoutProblemText(scan);
    return result.reason;
}

std::string ChangeText(const ChangeSummary& change) {
    return ActionName(change.action) + "(" + LocalTime(change.time) + ")";
}

UndoItemView DescribeUndoItem(bool haveDrive, bool readOnly, const Status& query,
                              const ChangeSummary& change) {
    // The item starts enabled, with its plain text and no tip. A query that failed with anything
    // other than ENOENT matches no branch and keeps this default, so the undo itself reports the
    // problem.
    UndoItemView view{kUndoItemText, true, {}};
    if (!haveDrive) {
        view.enabled = false;
        view.tip = texts::kNoDrive;
    } else if (readOnly) {
        view.enabled = false;
        view.tip = kReadOnlyUndoTip;
    } else if (query.code == ENOENT) {
        view.text = "元に戻せる変更はありません";
        view.enabled = false;
        view.tip = "このドライブには Mosswick が行った変更の記録がありません";
    } else if (query.Ok() && change.changedSince) {
        view.text = "最後の変更 " + ChangeText(change) + " は元に戻せません";
        view.enabled = false;
        view.tip = texts::kUndoDriveChanged;
    } else if (query.Ok()) {
        view.text = "最後の変更を元に戻す(&U): " + ChangeText(change) + "...";
    }
    return view;
}

Message UndoQuestion(const ChangeSummary* change) {
    Message question;
    question.text = texts::kUndoQuestion;
    if (change != nullptr) question.detail = "元に戻す変更: " + ChangeText(*change);
    question.icon = MessageIcon::Exclamation;
    question.buttons = MessageButtons::OkCancel;
    // Cancel is the default so that a bare Enter does not run the undo.
    question.cancelIsDefault = true;
    return question;
}

}  // namespace mosswick
