// Disk images for the application's tests, made with the real tools in a
// temporary folder that the test owns.
#pragma once

#include <QString>
#include <QStringList>

namespace mosswick::testing {

// The size of the small disks below: 32 cylinders of 255 x 63 sectors.
inline constexpr qint64 kSmallDiskBytes = 32LL * 255 * 63 * 512;

// Runs `program` with `args`; false (and the tool's output on stderr) when
// it cannot be run or exits non-zero.
bool RunTool(const QString& program, const QStringList& args, const QByteArray& input = {});

// 32 cylinders (about 251 MiB):
//   slot 0  FAT32 64 MiB at 1 MiB            -> "D: FAT32"
//   slot 1  NTFS 16 MiB right behind it      -> "E: NTFS"
//   a 16 MiB gap                             -> "未割り当て" (tag -2)
//   slot 2  FAT16 16 MiB                     -> "F: FAT16"
//   slot 3  type 6 without a file system     -> " 未フォーマット"
//   the rest                                 -> "未割り当て" (tag 4)
bool MakeMixedDisk(const QString& path);

// 32 cylinders with a FAT32 volume of 64 MiB at 1 MiB whose table entry
// has been deleted: the scan shows one gap (tag 0).
bool MakeDeletedFat32Disk(const QString& path);

// An image of `bytes` that holds nothing yet (sparse).
bool MakeSparseImage(const QString& path, qint64 bytes);

// Writes the partition table `script` (sfdisk's input) into the image.
bool WriteTable(const QString& path, const QByteArray& script);

// A FAT32 volume of `sectors` made with mkfs.fat at `startSector` of the
// image, with that start as its hidden sectors and `label`.
bool MakeFat32Volume(const QString& path, qint64 startSector, qint64 sectors, const QString& label);

// A file named `name` holding `contents`, copied into the root folder of the
// FAT volume at `startSector` with mcopy; its contents read back with mtype.
bool CopyIntoFat(const QString& path, qint64 startSector, const QString& name,
                 const QByteArray& contents);
QByteArray ReadFromFat(const QString& path, qint64 startSector, const QString& name);

// fsck.fat -n over the volume [startSector, startSector + sectors), copied
// out of the image.
bool FatVolumeIsClean(const QString& path, qint64 startSector, qint64 sectors);

// Reads `count` bytes at `offset` of `path`.
QByteArray ReadBytes(const QString& path, qint64 offset, qint64 count);

// sfdisk's dump of the partition table (the "start=..., size=..., type=..."
// lines only).
QStringList PartitionLines(const QString& path);

}  // namespace mosswick::testing
