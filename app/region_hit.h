// Where a click lands on the map's bar, from the item shares.
//
// The borders are the ones the map's click test uses: b(-1) = 0 and
// b(k) = trunc(extent * percentage(k) + b(k-1)); item k is hit strictly
// between b(k-1) and b(k).
#pragma once

#include <optional>

#include "controls/percentage_model.h"

namespace mosswick {

// The x coordinate in the middle of item `index`, or nothing when the item
// has no pixel a click could hit (a share too small for the bar, or an
// index outside the list).
std::optional<int> RegionMiddle(const PercentageModel& map, int extent, int index);

}  // namespace mosswick
