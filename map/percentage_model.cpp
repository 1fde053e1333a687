/*
 * Holds the partition items and works out each item's share of the total value and its text
 * colour. InsertItem, which AddItem calls with the end index, builds the item, picks a readable
 * text colour for its fill, and recomputes every share, so shares are current after each
 * insertion. Index lookups outside the list return nothing and change nothing.
 */
#include "map/percentage_model.h"

namespace mosswick {

COLORREF TextColorFor(COLORREF fill) {
    // Weighted brightness of the fill, from 0 to about 258: pure red gives 76.5, so it gets white
    // text.
    const double brightness =
        0.3 * GetRValue(fill) + 0.6 * GetGValue(fill) + 0.11 * GetBValue(fill);
    return brightness < 128.0 ? 0x00FFFFFF : 0x00000000;
}

int PercentageModel::AddItem(std::uint32_t value, int tag, const std::string& label,
                             COLORREF color) {
    const int index = GetCount();
    // Inserting at GetCount() appends and always passes InsertItem's range check, so the new index
    // is the old count.
    if (!InsertItem(value, tag, label, index, color)) return -1;
    return index;
}

bool PercentageModel::InsertItem(std::uint32_t value, int tag, const std::string& label, int index,
                                 COLORREF color) {
    // index may equal GetCount(), which appends; any index outside 0 to GetCount() is refused with
    // no change.
    if (index < 0 || index > GetCount()) return false;
    PercentageData item;
    item.color = color;
    item.label = label;
    item.value = value;
    item.tag = tag;
    item.textColor = TextColorFor(color);
    m_items.insert(m_items.begin() + index, std::move(item));
    RecalcPercentages();
    return true;
}

std::string PercentageModel::GetItemLabel(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    return m_items[static_cast<std::size_t>(index)].label;
}

void PercentageModel::SetItemFree(int index) {
    if (index < 0 || index >= GetCount()) return;
    m_items[static_cast<std::size_t>(index)].free = true;
}

void PercentageModel::RecalcPercentages() {
    double total = 0.0;
    // The total is summed in double, so the uint32 values cannot overflow it.
    for (const auto& item : m_items) total += static_cast<double>(item.value);
    for (auto& item : m_items)
        item.percentage = total > 0.0 ? static_cast<double>(item.value) / total : 0.0;
}

}  // namespace mosswick
