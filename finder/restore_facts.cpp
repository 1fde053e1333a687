#include "finder/restore_facts.h"

#include <algorithm>

namespace mosswick::finder {

bool BootCodeArea::HoldsCode(std::span<const std::byte> firstSector) const {
    if (size == 0 || std::size_t{offset} + size > firstSector.size()) return false;
    const auto code = firstSector.subspan(offset, size);
    return std::any_of(code.begin(), code.end(), [](std::byte b) { return b != std::byte{0}; });
}

}  // namespace mosswick::finder
