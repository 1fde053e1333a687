// Where each item lies along the bar when every item must stay wide enough
// to be seen, clicked and framed, whatever its share of the disk.
//
// On a 2 TB disk a 100 MiB partition is a few hundredths of a pixel of a
// 530-pixel bar: drawn by its share alone it vanishes. Under a floor every
// item that takes room gets at least the floor's width, and the room it
// needs is taken from the other items in proportion to their values, so
// the widest give the most. The same spans serve drawing and the mouse.
#pragma once

#include <vector>

#include "map/percentage_model.h"

namespace mosswick {

// One item's place along the bar: [start, end) in client pixels.
struct ItemSpan {
    int start = 0;
    int end = 0;
    int Width() const { return end - start; }
    bool Empty() const { return end <= start; }
    bool Contains(int c) const { return start <= c && c < end; }
    friend bool operator==(const ItemSpan&, const ItemSpan&) = default;
};

// Whether an item is given room under a floor: every item with a value,
// and an item without one that is not free (a partition smaller than a
// hundredth of a GB, the region that says why a drive cannot be read). A
// free item without a value is an empty gap: nothing there to show.
bool TakesRoom(const PercentageData& item);

// The spans of `items` along a bar of `extent` pixels, in order, without
// holes: the first starts at 0 and the last ends at `extent`. Every item
// that takes room is at least `minWidth` wide, or an equal share of the
// bar when it cannot give each of them that much; the rest of the bar goes
// to the others by their values, each rounded once at its running end.
// Items that take room but carry no value share the bar equally when no
// item carries one. An item that takes no room has an empty span.
std::vector<ItemSpan> FlooredSpans(const std::vector<PercentageData>& items, int extent,
                                   int minWidth);

}  // namespace mosswick
