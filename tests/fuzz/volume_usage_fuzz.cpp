// Fuzzes the FAT32 and NTFS readers behind the free-space answer.
//
// Input: 8 bytes of volume length, then the volume's bytes; byte o of the
// volume reads as input byte (o mod n), so the length can be large while
// every field the readers follow still comes from the fuzzer.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "finder/volume_usage.h"

using namespace mosswick;
using namespace mosswick::finder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8 + 512) return 0;
    std::uint64_t length = 0;
    std::memcpy(&length, data, 8);
    length %= std::uint64_t(1) << 40;
    const std::uint8_t* body = data + 8;
    const std::size_t n = size - 8;
    std::uint64_t bytesRead = 0;
    ByteReader read = [&](std::uint64_t offset, std::span<std::byte> buffer) {
        if (offset > length || buffer.size() > length - offset) return ENODATA;
        // Reading whole FATs of a huge volume is legitimate but slow here.
        bytesRead += buffer.size();
        if (bytesRead > (std::uint64_t(4) << 20)) return EIO;
        for (std::size_t done = 0; done < buffer.size();) {
            std::size_t at = static_cast<std::size_t>((offset + done) % n);
            std::size_t part = std::min(buffer.size() - done, n - at);
            std::memcpy(buffer.data() + done, body + at, part);
            done += part;
        }
        return 0;
    };
    VolumeUsage usage;
    if (MeasureVolumeUsage(read, length, usage) == 0) {
        if (usage.freeBytes > usage.totalBytes || usage.totalBytes > length) std::abort();
    }
    return 0;
}
