/*
 * Builds one table of 256 flags per in-sector offset, marking the first bytes any magic may start
 * with there. The scan then tests each sector with one lookup per offset, ORed together, so
 * sectors that show no trigger are passed over without a branch per magic.
 */
#include "finder/magic_triggers.h"

#include <algorithm>

namespace mosswick::finder {

MagicTriggers::MagicTriggers(std::span<const FsProber* const> probers) {
    Add(510, 0x55);  // a table sector's signature: a leftover EBR
    for (const FsProber* prober : probers)
        for (const Magic& magic : prober->magics)
            Add(magic.InSector(), static_cast<std::uint8_t>(magic.bytes[0]));
}

void MagicTriggers::Add(std::size_t offset, std::uint8_t value) {
    // Magics at the same offset share one table, so only distinct offsets use up the 16 places.
    for (std::size_t p = 0; p < places_; ++p) {
        if (offsets_[p] != offset) continue;
        shows_[p][value] = 1;
        return;
    }
    // Once every place holds another offset, a new offset cannot be tracked, so every sector is
    // treated as shown.
    if (places_ == kMaxPlaces) {
        everySector_ = true;
        return;
    }
    offsets_[places_] = static_cast<std::uint16_t>(offset);
    shows_[places_][value] = 1;
    ++places_;
}

std::size_t MagicTriggers::NextShown(std::span<const std::byte> bytes, std::size_t from) const {
    const std::size_t end = bytes.size() / kScanSector * kScanSector;
    // With every sector shown, the answer is `from` itself, capped at the last whole sector.
    if (everySector_) return std::min(from, end);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t at = from; at < end; at += kScanSector) {
        const std::uint8_t* sector = data + at;
        unsigned shown = 0;
        for (std::size_t p = 0; p < places_; ++p) shown |= shows_[p][sector[offsets_[p]]];
        if (shown != 0) return at;
    }
    return end;
}

}  // namespace mosswick::finder
