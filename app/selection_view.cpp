#include "app/selection_view.h"

#include <cstdio>

#include "app/drive_texts.h"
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
                                const std::string& systemDirectory, bool readOnly) {
    const PercentageData& item = map.m_items.at(static_cast<std::size_t>(index));
    const std::string label = map.GetItemLabel(index);

    SelectionView view;
    // The error region says why the drive cannot be shown; a size would
    // only be a made-up one.
    view.info = region == nullptr ? label : label + SizeText(map.m_dScale, item.value);
    if (readOnly && region != nullptr) view.info += std::string("  ") + kReadOnlyMark;

    // A read-only drive offers nothing to restore: the pie says why instead.
    if (Contains(label, "未割り当て"))
        (readOnly ? view.readOnlyHint : view.restorableHint) = true;
    else
        view.piePath = LeadingBytes932(label, 2) + "\\";

    view.searchEnabled = region != nullptr && region->IsGap();
    view.restoreEnabled = view.searchEnabled && !readOnly;
    view.eraseEnabled = !readOnly && EraseBlockFor(region, systemDirectory) == EraseBlock::None;
    return view;
}

}  // namespace mosswick
