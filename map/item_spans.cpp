#include "map/item_spans.h"

#include <algorithm>

#include "map/percentage_geometry.h"

namespace mosswick {

namespace {

// What each item weighs in the sharing of the bar: its value, or 1 for
// every item that takes room when none has a value (they share equally).
std::vector<double> Weights(const std::vector<PercentageData>& items) {
    std::vector<double> weights(items.size(), 0.0);
    bool anyValue = false;
    for (const PercentageData& item : items) anyValue = anyValue || item.value > 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (TakesRoom(items[i])) weights[i] = anyValue ? static_cast<double>(items[i].value) : 1.0;
    return weights;
}

// Marks the items whose share of what the floored items leave is below
// the floor, until none is: each of them is given the floor instead. At
// least one item with a weight always stays unmarked, as the floor never
// exceeds an equal share of the bar.
std::vector<bool> ItemsAtTheFloor(const std::vector<PercentageData>& items,
                                  const std::vector<double>& weights, int extent, int floor) {
    std::vector<bool> atFloor(items.size(), false);
    for (bool changed = true; changed;) {
        changed = false;
        double rest = extent;
        double weight = 0.0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!TakesRoom(items[i])) continue;
            if (atFloor[i])
                rest -= floor;
            else
                weight += weights[i];
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!TakesRoom(items[i]) || atFloor[i]) continue;
            const double share = weight > 0.0 ? weights[i] * rest / weight : 0.0;
            if (share < floor) atFloor[i] = changed = true;
        }
    }
    return atFloor;
}

}  // namespace

bool TakesRoom(const PercentageData& item) { return item.value > 0 || !item.free; }

std::vector<ItemSpan> FlooredSpans(const std::vector<PercentageData>& items, int extent,
                                   int minWidth) {
    std::vector<ItemSpan> spans(items.size());
    const auto shown = static_cast<int>(std::count_if(items.begin(), items.end(), TakesRoom));
    if (shown == 0 || extent <= 0) return spans;

    const int floor = std::clamp(minWidth, 0, extent / shown);
    const std::vector<double> weights = Weights(items);
    const std::vector<bool> atFloor = ItemsAtTheFloor(items, weights, extent, floor);

    int floored = 0;
    int lastShared = -1;
    double sharedWeight = 0.0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!TakesRoom(items[i])) continue;
        if (atFloor[i]) {
            ++floored;
        } else {
            sharedWeight += weights[i];
            lastShared = static_cast<int>(i);
        }
    }
    // The room the floored items leave, shared by value with each running
    // end rounded once, so that the shares add up to it exactly.
    const int shared = extent - floored * floor;
    double running = 0.0;
    int position = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        int width = 0;
        if (TakesRoom(items[i]) && atFloor[i]) {
            width = floor;
        } else if (TakesRoom(items[i])) {
            const int before = RoundItemEnd(running);
            running += sharedWeight > 0.0 ? weights[i] * shared / sharedWeight : 0.0;
            const int after = static_cast<int>(i) == lastShared ? shared : RoundItemEnd(running);
            width = after - before;
        }
        spans[i] = {position, position + width};
        position += width;
    }
    // Rounding put every item at the floor (equal shares that came out a
    // hair below it): the last of them takes what is left of the bar.
    if (lastShared < 0) {
        std::size_t last = items.size();
        while (last-- > 0 && !TakesRoom(items[last])) {
        }
        spans[last].end = extent;
        for (std::size_t i = last + 1; i < items.size(); ++i) spans[i] = {extent, extent};
    }
    return spans;
}

}  // namespace mosswick
