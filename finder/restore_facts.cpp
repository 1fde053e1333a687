/*
 * Tests whether the boot code in a volume's first sector names a system loader, by searching its
 * bytes as text for each listed name.
 */
#include "finder/restore_facts.h"

#include <algorithm>

namespace mosswick::finder {

bool BootCodeArea::LoadsSystem(std::span<const std::byte> firstSector) const {
    // A zero size, or an area running past the given sector, answers false, so a short sector
    // never matches.
    if (size == 0 || std::size_t{offset} + size > firstSector.size()) return false;
    const auto code = firstSector.subspan(offset, size);
    const std::string_view text(reinterpret_cast<const char*>(code.data()), code.size());
    return std::any_of(loaders.begin(), loaders.end(), [text](std::string_view name) {
        return text.find(name) != std::string_view::npos;
    });
}

}  // namespace mosswick::finder
