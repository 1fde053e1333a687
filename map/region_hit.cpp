#include "map/region_hit.h"

#include "map/percentage_geometry.h"

namespace mosswick {

std::optional<int> RegionMiddle(const PercentageModel& map, int extent, int index) {
    if (index < 0 || index >= map.GetCount()) return std::nullopt;
    const std::vector<int> borders = MouseBorders(map.m_items, extent);
    const auto k = static_cast<std::size_t>(index);
    const int before = k == 0 ? 0 : borders[k - 1];
    const int after = borders[k];
    // Hits are strictly between the borders.
    if (after - before < 2) return std::nullopt;
    return (before + after) / 2;
}

}  // namespace mosswick
