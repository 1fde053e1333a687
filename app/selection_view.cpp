#include "app/selection_view.h"

#include <cstdio>

#include "common/leading_text.h"
#include "recovery/erase_rule.h"

namespace mosswick {

namespace {

bool Contains(const std::string& text, const char* literal) {
    return text.find(literal) != std::string::npos;
}

}  // namespace

std::string SizeText(double scale, std::uint32_t value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "  %0.2f GB", scale * value);
    return buffer;
}

SelectionView DescribeSelection(const PercentageModel& map, int index, const Region* region,
                                const std::string& systemDirectory) {
    const PercentageData& item = map.m_items.at(static_cast<std::size_t>(index));
    const std::string label = map.GetItemLabel(index);

    SelectionView view;
    view.info = label + SizeText(map.m_dScale, item.value);

    if (Contains(label, "未割り当て"))
        view.restorableHint = true;
    else
        view.piePath = LeadingBytes932(label, 2) + "\\";

    view.restoreEnabled = region != nullptr && region->IsGap();
    view.eraseEnabled = EraseBlockFor(region, systemDirectory) == EraseBlock::None;
    return view;
}

}  // namespace mosswick
