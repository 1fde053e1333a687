// Size and free space of an unmounted volume, read from its own records by
// its file system's usage reader (FsProber::usage): FAT32 counts the zero
// entries of its first FAT (FSInfo's hint is not trusted), NTFS counts the
// clear bits of $Bitmap.
#pragma once

#include <cstdint>

#include "common/byte_io.h"

namespace mosswick::finder {

struct VolumeUsage {
    std::uint64_t totalBytes = 0;  // clusters x cluster size
    std::uint64_t freeBytes = 0;
};

// `read` reads the volume (byte 0 = its first sector), `length` is the
// volume's length. The usage readers are asked in the probers' order, and
// the first that knows the volume answers: 0, EUCLEAN for records that
// contradict themselves, or the reader's error; EOPNOTSUPP when no file
// system with a usage reader knows it.
int MeasureVolumeUsage(const ByteReader& read, std::uint64_t length, VolumeUsage& out);

// The usage readers; EOPNOTSUPP for a volume of another file system.
int MeasureFat32Usage(const ByteReader& read, std::uint64_t length, VolumeUsage& out);
int MeasureNtfsUsage(const ByteReader& read, std::uint64_t length, VolumeUsage& out);

}  // namespace mosswick::finder
