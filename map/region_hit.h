// Where a click lands in the middle of a region of the map.
#pragma once

#include <optional>

#include "map/percentage_model.h"

namespace mosswick {

// The coordinate along the bar in the middle of item `index`, between the
// borders the map's click test uses, or nothing when the item has no pixel
// a click could hit (a share too small for the bar, or an index outside
// the list).
std::optional<int> RegionMiddle(const PercentageModel& map, int extent, int index);

}  // namespace mosswick
