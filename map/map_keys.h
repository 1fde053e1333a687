// The map from the keyboard: which item each key selects. The keys do what
// a click does, so they reach exactly the items a click can reach, in bar
// order.
#pragma once

#include <vector>

#include "map/percentage_model.h"

namespace mosswick {

enum class MapKey {
    Previous,  // Left (Up on a vertical bar)
    Next,      // Right (Down)
    First,     // Home
    Last,      // End
    Current,   // Space: the item under the keyboard's cursor
};

// Whether a click can select each item on a bar of `extent` pixels.
std::vector<bool> ClickableItems(const PercentageModel& model, int extent);

// Where the keyboard stands, where its focus frame is drawn: the selected
// item; else the item last selected, while it is still on the bar (a
// re-read keeps its index); else the first clickable item. -1 when no item
// can be clicked.
int KeyboardCursor(const PercentageModel& model, int extent);

// The item `key` selects, seen from the cursor; -1 when it selects nothing
// (Previous on the selected first item, Next on the selected last one, or
// no clickable item). Previous and Next at an end of the bar select the
// cursor's item when it is not selected yet.
int ItemForKey(const PercentageModel& model, int extent, MapKey key);

}  // namespace mosswick
