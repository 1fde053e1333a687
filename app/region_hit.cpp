/*
 * Sums the borders the same way the click test does; e.g. extent 100 with shares 0.25 and 0.5
 * gives borders 25 and 75, so item 1's middle is 50.
 */
#include "app/region_hit.h"

namespace mosswick {

std::optional<int> RegionMiddle(const PercentageModel& map, int extent, int index) {
    if (index < 0 || index >= map.GetCount()) return std::nullopt;
    int before = 0;
    for (int k = 0; k < index; ++k)
        before = static_cast<int>(extent * map.m_items[static_cast<std::size_t>(k)].percentage + before);
    const int after = static_cast<int>(
        extent * map.m_items[static_cast<std::size_t>(index)].percentage + before);
    if (after - before < 2) return std::nullopt;
    return (before + after) / 2;
}

}  // namespace mosswick
