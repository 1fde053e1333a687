// The recovery actions' own texts that guard a drive against a harmful
// change. Shown with the exclamation icon; none of them follows a write
// but kCopyWriteFailed, which says what the failed write left, and the two
// that say what became of a wiped first sector. The undo's texts are here
// too, with its question and its report.
#pragma once

namespace mosswick::texts {

// The restore's own text before a drive path it cannot open: unlike the
// scan's and the erase's, it has no blank before the path.
inline constexpr const char* kRestoreCannotOpen = "Unable to open";
inline constexpr const char* kNoDrive =
    "ドライブが選択されていません。ドライブを選び直してください(何も変更していません)";
inline constexpr const char* kGapUnknown =
    "選択された未割り当て領域がドライブのレイアウトと一致しません。情報を更新してから選び直してくだ"
    "さい(何も変更していません)";
inline constexpr const char* kNoSlot =
    "この領域に復元するためのパーティションテーブルの空きがありません(何も変更していません)";
inline constexpr const char* kSlotInUse =
    "復元に使うパーティションテーブルのエントリに既存のパーティションがあります。既存のパーティショ"
    "ンを守るため中止しました(何も変更していません)";
inline constexpr const char* kSecondExtended =
    "拡張パーティションがすでにあるため、新しい拡張パーティションを作れません("
    "何も変更していません)";
inline constexpr const char* kNoExtended =
    "論理パーティションを入れる拡張パーティションが見つかりません(何も変更していません)";
inline constexpr const char* kBadBootSector =
    "見つかったブートセクタのボリュームの大きさが正しくありません(何も変更していません)";
inline constexpr const char* kPastEnd =
    "見つかったボリュームはドライブの末尾を越えています(何も変更していません)";
inline constexpr const char* kOverlap =
    "見つかったボリュームは既存のパーティションまたはパーティションテーブルと重なっています("
    "何も変更していません)";
inline constexpr const char* kNoRoomForEbr =
    "ボリュームが領域の先頭から始まっているため、その前に拡張ブートレコードを置けません("
    "何も変更していません)";
inline constexpr const char* kNoRoomForNextEbr =
    "見つかったボリュームと次の論理パーティションの間に、次の論理パーティションの拡張ブートレコード"
    "を置く場所がありません(何も変更していません)";
inline constexpr const char* kNotAddressable =
    "見つかったボリュームはMBRのパーティションテーブルで表せる範囲("
    "ディスクの先頭から4294967295セクタ)を越えているため、復元できません(何も変更していません)";
inline constexpr const char* kOutsideExtended =
    "見つかったボリュームは拡張パーティションの外にはみ出しています(何も変更していません)";
inline constexpr const char* kNoVolumeAt =
    "指定された位置から始まるボリュームが見つかりませんでした。検索の結果から選び直してください("
    "何も変更していません)";
inline constexpr const char* kFirstSectorNotEmpty =
    "ボリュームの先頭セクタが空ではないため、バックアップのブートセクタを書き戻せません("
    "何も変更していません)";
inline constexpr const char* kCopyWriteFailed =
    "バックアップのブートセクタをボリュームの先頭セクタに書き込めませんでした("
    "パーティションテーブルは変更していません)";
inline constexpr const char* kSearchDriveLost =
    "検索中にドライブを読めなくなったため、検索を中止しました。ドライブの接続を確かめてください("
    "何も変更していません)";
inline constexpr const char* kEraseStale =
    "選択されたパーティションがドライブのレイアウトにありません。情報を更新してから選び直してくださ"
    "い(何も変更していません)";
inline constexpr const char* kEraseWouldDrop =
    "このパーティションを消去すると、後ろにある別のパーティションも失われるため中止しました("
    "何も変更していません)";
inline constexpr const char* kEraseFat16 =
    "FAT16のパーティションは消去できません(何も変更していません)";
inline constexpr const char* kNotAPartition =
    "消去するパーティションを選択してください(何も変更していません)";

// After an erase zeroed the volume's first sector and the partition table
// still could not be written: the partition stays, with its sector back.
inline constexpr const char* kEraseRolledBack =
    "パーティションテーブルを書き換えられなかったため、ボリュームの先頭セクタを元に戻しました";
inline constexpr const char* kEraseNotRolledBack =
    "パーティションテーブルを書き換えられず、ボリュームの先頭セクタも元に戻せませんでした";

// The writer's lock and the table check just before the write.
inline constexpr const char* kReadOnlyDrive =
    "このドライブは読み取り専用のため、変更できません(何も変更していません)";
inline constexpr const char* kDriveBusy =
    "別のプログラムがこのドライブを変更しています。終わるのを待ってから情報を更新し、もう一度やり直"
    "してください(何も変更していません)";
inline constexpr const char* kLockFailed =
    "ドライブを変更のためにロックできませんでした(何も変更していません)";
inline constexpr const char* kDriveChanged =
    "パーティションテーブルを読み込んだ後にドライブが変更されました。情報の更新をしてから、もう一度"
    "やり直してください(何も変更していません)";

// The erase question's account of what it does, after its first sentence
// and the partition's name; what is said after the erase.
inline constexpr const char* kErasedPartition = "消去するパーティション: ";
inline constexpr const char* kNoLetter = "ドライブ文字なしの ";
inline constexpr const char* kEraseWhatHappens =
    "このパーティションのボリュームの先頭セクタを 0 で上書きし、パーティションテーブルから"
    "取り除きます。「最後の変更を元に戻す」(mosswick-cli undo)で元に戻せます。";
inline constexpr const char* kUndoCanPutBack =
    "「最後の変更を元に戻す」(mosswick-cli undo)で元に戻せます。";

// The undo.
inline constexpr const char* kUndoQuestion =
    "このドライブへの最後の変更を元に戻します。続行しますか?";
inline constexpr const char* kUndone = "最後の変更を元に戻しました";
inline constexpr const char* kNothingToUndo =
    "このドライブには元に戻せる変更の記録がありません(何も変更していません)";
inline constexpr const char* kUndoDriveChanged =
    "最後の変更の後でドライブが別の方法で変更されているため、元に戻せません(何も変更していません)";
inline constexpr const char* kUndoFailed = "最後の変更を元に戻せませんでした";

}  // namespace mosswick::texts
