// Size and free space of an unmounted volume, read from its own records:
// FAT32 counts the zero entries of its first FAT (FSInfo's hint is not
// trusted), NTFS counts the clear bits of $Bitmap.
#pragma once

#include <cstdint>

#include "common/byte_io.h"

namespace mosswick {

struct VolumeUsage {
    std::uint64_t totalBytes = 0;  // clusters x cluster size
    std::uint64_t freeBytes = 0;
};

// `read` reads the volume (byte 0 = its first sector), `length` is the
// volume's length. 0, EOPNOTSUPP for a volume that is neither FAT32 nor
// NTFS, EUCLEAN for records that contradict themselves, or the reader's error.
int MeasureVolumeUsage(const ByteReader& read, std::uint64_t length, VolumeUsage& out);

int MeasureFat32Usage(const ByteReader& read, std::uint64_t length, VolumeUsage& out);
int MeasureNtfsUsage(const ByteReader& read, std::uint64_t length, VolumeUsage& out);

}  // namespace mosswick
