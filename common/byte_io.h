// Little-endian integers in raw bytes, and the reader callback that lets
// the table codec and the volume-usage code work on any byte source (an
// image, a block device, a buffer in a test or the fuzzer).
//
// Every little-endian access in the program goes through LoadLe/StoreLe:
// the span helpers below and the record fields of disk/le_fields.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>

namespace mosswick {

// The unsigned `T` stored little-endian at `p`: byte i holds bits 8i to 8i+7.
template <typename T>
constexpr T LoadLe(const std::uint8_t* p) {
    static_assert(std::is_unsigned_v<T>);
    T value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | T(p[i]));
    return value;
}

template <typename T>
constexpr void StoreLe(std::uint8_t* p, T value) {
    static_assert(std::is_unsigned_v<T>);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

namespace byte_io_detail {
inline const std::uint8_t* At(std::span<const std::byte> b, std::size_t at, std::size_t n) {
    return reinterpret_cast<const std::uint8_t*>(b.subspan(at, n).data());
}
inline std::uint8_t* At(std::span<std::byte> b, std::size_t at, std::size_t n) {
    return reinterpret_cast<std::uint8_t*>(b.subspan(at, n).data());
}
}  // namespace byte_io_detail

inline std::uint16_t Le16(std::span<const std::byte> b, std::size_t at) {
    return LoadLe<std::uint16_t>(byte_io_detail::At(b, at, 2));
}
inline std::uint32_t Le32(std::span<const std::byte> b, std::size_t at) {
    return LoadLe<std::uint32_t>(byte_io_detail::At(b, at, 4));
}
inline std::uint64_t Le64(std::span<const std::byte> b, std::size_t at) {
    return LoadLe<std::uint64_t>(byte_io_detail::At(b, at, 8));
}
inline void PutLe16(std::span<std::byte> b, std::size_t at, std::uint16_t v) {
    StoreLe(byte_io_detail::At(b, at, 2), v);
}
inline void PutLe32(std::span<std::byte> b, std::size_t at, std::uint32_t v) {
    StoreLe(byte_io_detail::At(b, at, 4), v);
}

// Fills `buffer` from byte `offset` of the source. Returns 0, or an errno
// value; a source that ends before the buffer is full returns ENODATA.
using ByteReader = std::function<int(std::uint64_t offset, std::span<std::byte> buffer)>;

}  // namespace mosswick
