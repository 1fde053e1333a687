// Little-endian integers stored as bytes, for on-disk records.
//
// A field is an array of bytes with alignment 1, so a struct made only of
// such fields and byte arrays has exactly its on-disk size and field
// offsets, with no packing pragma: the compiler checks both with
// static_assert, and a record is copied to or from a sector with memcpy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "common/byte_io.h"

namespace mosswick {

template <typename T>
struct LeField {
    static_assert(std::is_unsigned_v<T>);
    std::uint8_t bytes[sizeof(T)];

    constexpr T get() const { return LoadLe<T>(bytes); }
    constexpr void set(T value) { StoreLe(bytes, value); }
};

using LeU16 = LeField<std::uint16_t>;
using LeU32 = LeField<std::uint32_t>;
using LeU64 = LeField<std::uint64_t>;

static_assert(sizeof(LeU16) == 2 && alignof(LeU16) == 1);
static_assert(sizeof(LeU32) == 4 && alignof(LeU32) == 1);
static_assert(sizeof(LeU64) == 8 && alignof(LeU64) == 1);
static_assert(LeU32{{0x78, 0x56, 0x34, 0x12}}.get() == 0x12345678u);

// The record at byte `offset` of `bytes`, which must hold all of it.
template <typename Record>
Record ReadRecord(std::span<const std::byte> bytes, std::size_t offset = 0) {
    static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);
    Record record;
    std::memcpy(&record, bytes.data() + offset, sizeof record);
    return record;
}

template <typename Record>
Record ReadRecord(const std::uint8_t* bytes) {
    static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);
    Record record;
    std::memcpy(&record, bytes, sizeof record);
    return record;
}

// Puts `record` at byte `offset` of `bytes`, which must have room for it.
template <typename Record>
void WriteRecord(std::span<std::byte> bytes, const Record& record, std::size_t offset = 0) {
    static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);
    std::memcpy(bytes.data() + offset, &record, sizeof record);
}

}  // namespace mosswick
