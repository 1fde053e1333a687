// Texts of the search of a whole gap: the search button, the question after
// a restore that found nothing, the progress window and the list of volumes.
#pragma once

namespace mosswick::search_texts {

inline constexpr const char* kSearchTip = "この領域全体を読んで、失われたボリュームを探します";

// Asked after "ブートセクタが見つかりませんでした" (Yes/No).
inline constexpr const char* kOfferSearch =
    "この領域全体を検索して、失われたボリュームを探しますか?\n"
    "(ディスクには何も書き込みません。領域が大きいと時間がかかります)";

// The progress window.
inline constexpr const char* kProgressCaption = "領域全体を検索中・・・";
inline constexpr const char* kProgressHeading =
    "未割り当て領域(%1)から失われたボリュームを探しています";
inline constexpr const char* kRateLabel = "速度:";
inline constexpr const char* kTimeLeftLabel = "残り時間:";
inline constexpr const char* kReadFailuresLabel = "読み取れなかった箇所:";
inline constexpr const char* kNoReadFailures = "なし";
inline constexpr const char* kVolumesFoundLabel = "見つかったボリューム:";
inline constexpr const char* kVolumesFoundCount = "%1 個";
inline constexpr const char* kCancel = "キャンセル";
inline constexpr const char* kCancelling = "検索を中止しています・・・";
inline constexpr const char* kTimeUnknown = "計算中";

// The end of a search.
inline constexpr const char* kNoVolumeFound =
    "領域全体を検索しましたが、ボリュームが見つかりませんでした(何も変更していません)";
inline constexpr const char* kReadFailuresHeading =
    "検索中に読み取れなかった箇所がありました。検索はその先へ続けました:";
inline constexpr const char* kReadFailureMore = "ほか %zu か所";

// The list of volumes found.
inline constexpr const char* kResultCaption = "見つかったボリューム";
inline constexpr const char* kResultHeading =
    "%1 個のボリュームが見つかりました。復元するボリュームを選んでください。";
inline constexpr const char* kCancelledResultHeading =
    "検索を中止しました。それまでに見つかった %1 個のボリュームです。復元するボリュームを選んで"
    "ください。";
inline constexpr const char* kReadOnlyList =
    "このドライブは読み取り専用のため、見つかったボリュームを復元できません";
inline constexpr const char* kColumnStart = "開始セクタ";
inline constexpr const char* kColumnLength = "大きさ";
inline constexpr const char* kColumnFileSystem = "ファイルシステム";
inline constexpr const char* kColumnLabel = "ラベル";
inline constexpr const char* kColumnFoundBy = "見つけた場所";
inline constexpr const char* kColumnFits = "領域に収まる";
inline constexpr const char* kFoundByBootSector = "ブートセクタ";
inline constexpr const char* kFoundBySuperblock = "スーパーブロック";  // ext has no boot sector
inline constexpr const char* kFoundBySwapHeader = "スワップヘッダー";  // nor has swap
inline constexpr const char* kFoundByBackup = "バックアップ";
inline constexpr const char* kYes = "はい";
inline constexpr const char* kNo = "いいえ";
inline constexpr const char* kRestoreButton = "復元(&R)";
inline constexpr const char* kRestoreButtonTip = "選んだボリュームのパーティションを復元します";
inline constexpr const char* kCloseButton = "閉じる";
inline constexpr const char* kChooseHint = "ボリュームを選んでください";
inline constexpr const char* kDoesNotFit =
    "このボリュームは領域に収まらない(後ろのパーティションまたはドライブの末尾と重なる)"
    "ため、復元できません";
inline constexpr const char* kBackupHint =
    "バックアップから見つかったボリュームです。復元の前に、何をするかを確認します";
inline constexpr const char* kStartTip = "バイト位置 %1";
inline constexpr const char* kLengthTip = "%1 バイト";

}  // namespace mosswick::search_texts
