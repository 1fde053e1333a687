#include "map/region_hit.h"

#include "map/percentage_geometry.h"

namespace mosswick {

std::optional<int> RegionMiddle(const PercentageModel& map, int extent, int index) {
    if (index < 0 || index >= map.GetCount()) return std::nullopt;
    const auto k = static_cast<std::size_t>(index);
    if (map.m_nMinItemWidth > 0) {
        // Drawing and the mouse share the spans.
        const ItemSpan span = DrawnSpans(map, extent)[k];
        if (span.Empty()) return std::nullopt;
        return span.start + span.Width() / 2;
    }
    const std::vector<int> borders = MouseBorders(map.m_items, extent);
    const int before = k == 0 ? 0 : borders[k - 1];
    const int after = borders[k];
    // Hits are strictly between the borders.
    if (after - before < 2) return std::nullopt;
    return (before + after) / 2;
}

}  // namespace mosswick
