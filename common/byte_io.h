// Little-endian field access over raw sectors, and the reader callback that
// lets the table codec and the volume-usage code work on any byte source
// (an image, a block device, a buffer in a test or the fuzzer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace mosswick {

inline std::uint16_t Le16(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) |
                                      std::to_integer<unsigned>(b[at + 1]) << 8);
}

inline std::uint32_t Le32(std::span<const std::byte> b, std::size_t at) {
    return std::uint32_t(Le16(b, at)) | std::uint32_t(Le16(b, at + 2)) << 16;
}

inline std::uint64_t Le64(std::span<const std::byte> b, std::size_t at) {
    return std::uint64_t(Le32(b, at)) | std::uint64_t(Le32(b, at + 4)) << 32;
}

inline void PutLe16(std::span<std::byte> b, std::size_t at, std::uint16_t v) {
    b[at] = std::byte(v & 0xFF);
    b[at + 1] = std::byte(v >> 8);
}

inline void PutLe32(std::span<std::byte> b, std::size_t at, std::uint32_t v) {
    PutLe16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
    PutLe16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Fills `buffer` from byte `offset` of the source. Returns 0, or an errno
// value; a source that ends before the buffer is full returns ENODATA.
using ByteReader = std::function<int(std::uint64_t offset, std::span<std::byte> buffer)>;

}  // namespace mosswick
