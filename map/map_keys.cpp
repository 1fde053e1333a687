/*
 * Turns keyboard keys into item indices, limited to the items a click could select. ClickableItems
 * asks RegionMiddle about each item, KeyboardCursor picks the keyboard's current item from those,
 * and ItemForKey moves from that cursor. Each call works out clickability again from the model and
 * extent, and nothing here changes the model.
 */
#include "map/map_keys.h"

#include "map/region_hit.h"

namespace mosswick {

std::vector<bool> ClickableItems(const PercentageModel& model, int extent) {
    std::vector<bool> clickable(model.m_items.size(), false);
    for (int i = 0; i < model.GetCount(); ++i)
        clickable[static_cast<std::size_t>(i)] = RegionMiddle(model, extent, i).has_value();
    return clickable;
}

int KeyboardCursor(const PercentageModel& model, int extent) {
    const std::vector<bool> clickable = ClickableItems(model, extent);
    // The selected item wins only while it is clickable. A selected item too thin to hit falls
    // through to the remembered index and then to the first clickable item.
    for (std::size_t i = 0; i < clickable.size(); ++i)
        if (clickable[i] && model.m_items[i].selected) return static_cast<int>(i);
    const int last = model.m_nSelectedIndex;
    if (last >= 0 && last < model.GetCount() && clickable[static_cast<std::size_t>(last)])
        return last;
    for (std::size_t i = 0; i < clickable.size(); ++i)
        if (clickable[i]) return static_cast<int>(i);
    return -1;
}

int ItemForKey(const PercentageModel& model, int extent, MapKey key) {
    const std::vector<bool> clickable = ClickableItems(model, extent);
    const int count = model.GetCount();
    const auto isClickable = [&clickable](int i) { return clickable[static_cast<std::size_t>(i)]; };
    const int cursor = KeyboardCursor(model, extent);
    // With no clickable item every key yields -1, Current included, so the lookups below never
    // index clickable with -1.
    if (cursor < 0) return -1;
    switch (key) {
        case MapKey::Current: return cursor;
        case MapKey::First:
            for (int i = 0; i < count; ++i)
                if (isClickable(i)) return i;
            break;
        case MapKey::Last:
            // i-- > 0 tests count-1 down to 0 without going negative; with count 3 it tests 2, 1,
            // 0.
            for (int i = count; i-- > 0;)
                if (isClickable(i)) return i;
            break;
        case MapKey::Previous:
            // Starts just before the cursor: a cursor of 2 tests 1, then 0.
            for (int i = cursor; i-- > 0;)
                if (isClickable(i)) return i;
            break;
        case MapKey::Next:
            // Starts just after the cursor and stops at the last item; if no later item is
            // clickable, the switch falls through to the end-of-bar rule below.
            for (int i = cursor + 1; i < count; ++i)
                if (isClickable(i)) return i;
            break;
    }
    // At an end of the bar with the cursor's item not selected yet: the
    // key selects it, so that no arrow key is ever without effect there.
    if (!model.m_items[static_cast<std::size_t>(cursor)].selected) return cursor;
    return -1;
}

}  // namespace mosswick
