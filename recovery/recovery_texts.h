// The recovery actions' own texts that guard a drive against a harmful
// change. Shown with the exclamation icon; none of them follows a write
// but kCopyWriteFailed and those that say what a failed write left on the
// disk. The undo's texts are here too, with its question and its report.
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
inline constexpr const char* kNoExtended =
    "論理パーティションを入れる拡張パーティションが見つかりません(何も変更していません)";
inline constexpr const char* kBadBootSector =
    "見つかったブートセクタのボリュームの大きさが正しくありません(何も変更していません)";
inline constexpr const char* kPastEnd =
    "見つかったボリュームはドライブの末尾を越えています(何も変更していません)";
inline constexpr const char* kOverlap =
    "見つかったボリュームは既存のパーティションまたはパーティションテーブルと重なっています("
    "何も変更していません)";
// A partition in the way: the shown message names it (kOverlapsPartitionFormat:
// its number, start sector, size and type).
inline constexpr const char* kOverlapsPartition =
    "見つかったボリュームは既存のパーティションと重なっています(何も変更していません)";
inline constexpr const char* kOverlapsPartitionFormat =
    "見つかったボリュームはパーティション %d(開始セクタ %llu、大きさ %s、種類 0x%02X %s)"
    "と重なっているため、復元できません(何も変更していません)";
// The question before a volume takes the place of an empty partition that
// lies over it (OK/Cancel): the volume, then the partition that goes.
inline constexpr const char* kReplaceQuestionFormat =
    "見つかったボリューム(開始セクタ %llu、大きさ %s)は、パーティション %d(開始セクタ "
    "%llu、大きさ %s、種類 0x%02X %s)と重なっています。このパーティションにはファイル"
    "システムが見つかりません。このパーティションをパーティションテーブルから削除し、"
    "その番号でボリュームを復元します。続行しますか?";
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

// A GUID partition table.
inline constexpr const char* kNotOnSector =
    "見つかったボリュームはドライブのセクタの境界から始まっていないため、復元できません("
    "何も変更していません)";
inline constexpr const char* kGptSlotsFull =
    "GPTのパーティションエントリに空きがないため、復元できません(何も変更していません)";
inline constexpr const char* kTableDamaged =
    "このドライブのGPT(GUIDパーティションテーブル)は一部が壊れています。先にウィンドウメニューの"
    "「パーティションテーブルを修復」(または mosswick-cli repair)で修復してください("
    "何も変更していません)";

// The repair of a damaged GPT.
inline constexpr const char* kRepairPrimary =
    "GPTの先頭の表(プライマリ)が壊れています。ディスクの末尾にある無傷の表(バックアップ)から"
    "作り直します。";
inline constexpr const char* kRepairBackup =
    "GPTの末尾の表(バックアップ)が壊れているか、先頭の表と食い違っています。先頭の表(プライマリ)"
    "から作り直します。";
inline constexpr const char* kRepairProtectiveMbr =
    "ディスクの先頭セクタに保護MBRがないため、システムや他のツールからパーティションが見えません。"
    "保護MBRを書き込みます。";
inline constexpr const char* kRepairQuestionTail =
    "書き込むのはパーティションテーブルのセクタだけで、パーティションの中身には触れません。"
    "続行しますか?";
inline constexpr const char* kRepaired = "パーティションテーブルを修復しました";
inline constexpr const char* kNothingToRepair =
    "このドライブのパーティションテーブルには修復するところがありません(何も変更していません)";
// The erase question's account of what it does, after its first sentence
// and the partition's name; what is said after the erase.
inline constexpr const char* kErasedPartition = "消去するパーティション: ";
inline constexpr const char* kNoLetter = "ドライブ文字なしの ";
inline constexpr const char* kEraseWhatHappens =
    "このパーティションのボリュームの先頭セクタを 0 で上書きし、パーティションテーブルから"
    "取り除きます。「最後の変更を元に戻す」(mosswick-cli undo)で元に戻せます。";
inline constexpr const char* kUndoCanPutBack =
    "「最後の変更を元に戻す」(mosswick-cli undo)で元に戻せます。";
// What a failed write left on the disk, said after its error. The undo is
// named as the windows' item "最後の変更を元に戻す" and the command line's
// "mosswick-cli undo".
inline constexpr const char* kTableNotWritten =
    "パーティションテーブルは書き込まれていません(ディスクは変更前のままです)";
inline constexpr const char* kTableWrittenKernelOld =
    "新しいパーティションテーブルはディスクに書き込まれましたが、システムはまだ古いパーティションを"
    "使っています。partprobe を実行するか、コンピュータを再起動してください";
// Followed by the sectors written and those not written.
inline constexpr const char* kTablePartlyWritten =
    "パーティションテーブルの一部だけが書き込まれました。"
    "「最後の変更を元に戻す」(mosswick-cli undo)で元のテーブルに戻してから、"
    "もう一度やり直してください";
inline constexpr const char* kSectorsWritten = "書き込んだセクタ(バイト位置): ";
inline constexpr const char* kSectorsNotWritten = "書き込めなかったセクタ(バイト位置): ";
// A restore whose backup copy went out and whose table did not.
inline constexpr const char* kCopiedTableNotWritten =
    "ボリュームの先頭セクタにはバックアップのブートセクタを書き戻しましたが、"
    "パーティションテーブルは書き込まれていません。もう一度復元すると完了します"
    "(「最後の変更を元に戻す」で先頭セクタも元に戻せます)";
// An erase whose first sector stays zeroed.
inline constexpr const char* kEraseFinishAgain =
    "パーティションはテーブルに残り、その先頭セクタはゼロのままです。もう一度消去すると完了します";

// The undo.
inline constexpr const char* kUndoQuestion =
    "このドライブへの最後の変更を元に戻します。続行しますか?";
inline constexpr const char* kUndone = "最後の変更を元に戻しました";
inline constexpr const char* kNothingToUndo =
    "このドライブには元に戻せる変更の記録がありません(何も変更していません)";
inline constexpr const char* kUndoDriveChanged =
    "最後の変更の後でドライブが別の方法で変更されているため、元に戻せません(何も変更していません)";
inline constexpr const char* kUndoFailed = "最後の変更を元に戻せませんでした";
inline constexpr const char* kUndoNothingPutBack =
    "ディスクには何も書き込んでいません(最後の変更はそのまま残っています)";
// Followed by the sectors put back and those not put back.
inline constexpr const char* kUndoPartly =
    "最後の変更の一部だけを元に戻しました。もう一度「最後の変更を元に戻す」(mosswick-cli undo)"
    "を実行すると残りを元に戻せます";
inline constexpr const char* kSectorsPutBack = "元に戻したセクタ(バイト位置): ";
inline constexpr const char* kSectorsNotPutBack = "元に戻せなかったセクタ(バイト位置): ";
inline constexpr const char* kUndoneKernelOld =
    "最後の変更をディスク上で元に戻しましたが、システムはまだ変更後のパーティションを使っています。"
    "partprobe を実行するか、コンピュータを再起動してください";

}  // namespace mosswick::texts
