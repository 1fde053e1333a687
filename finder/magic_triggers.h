// The cheapest test a sector of a search meets first: does it show, where
// any prober's magic lies, that magic's first byte, or a table sector's
// 0x55 at 510? Nearly every sector of a gap shows none of them and is done
// with in a few loads, compared in one pass with no branch per magic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "finder/prober.h"

namespace mosswick::finder {

class MagicTriggers {
public:
    explicit MagicTriggers(std::span<const FsProber* const> probers);

    // The offset, within `bytes`, of the first whole 512-byte sector at or
    // after `from` (a multiple of 512) that shows a trigger; bytes.size()
    // rounded down to a sector when none does.
    std::size_t NextShown(std::span<const std::byte> bytes, std::size_t from) const;

private:
    // The places in a sector a trigger lies at, each with the bytes that
    // trigger there: one table of 256 flags per place.
    static constexpr std::size_t kMaxPlaces = 16;
    void Add(std::size_t offset, std::uint8_t value);

    std::size_t places_ = 0;
    std::array<std::uint16_t, kMaxPlaces> offsets_{};
    std::array<std::array<std::uint8_t, 256>, kMaxPlaces> shows_{};
    bool everySector_ = false;  // more places than the tables hold: no sector is passed by
};

}  // namespace mosswick::finder
