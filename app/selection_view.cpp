#include "app/selection_view.h"

#include <cstdio>
#include <strings.h>

#include "common/leading_text.h"

namespace mosswick {

namespace {

bool Contains(const std::string& text, const char* literal) {
    return text.find(literal) != std::string::npos;
}

// The first code-page-932 byte of both texts, compared without regard to
// case; an empty text differs from a letter.
bool SameFirstByte(const std::string& a, const std::string& b) {
    return strcasecmp(LeadingBytes932(a, 1).c_str(), LeadingBytes932(b, 1).c_str()) == 0;
}

}  // namespace

std::string SizeText(double scale, std::uint32_t value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "  %0.2f GB", scale * value);
    return buffer;
}

bool IsErrorRegion(const PercentageData& item) { return item.tag == kErrorRegionTag && !item.free; }

SelectionView DescribeSelection(const PercentageModel& map, int index,
                                const std::string& systemDirectory) {
    const PercentageData& item = map.m_items.at(static_cast<std::size_t>(index));
    const std::string label = map.GetItemLabel(index);

    SelectionView view;
    view.info = label + SizeText(map.m_dScale, item.value);

    if (Contains(label, "未割り当て"))
        view.restorableHint = true;
    else
        view.piePath = LeadingBytes932(label, 2) + "\\";

    if (item.free) {
        view.restoreEnabled = true;
    } else if (IsErrorRegion(item) || Contains(label, "FAT16") ||
               Contains(label, "メディア未挿入")) {
        // An unreadable drive offers nothing to act on.
    } else {
        const std::string selectedLabel = map.GetItemLabel(map.m_nSelectedIndex);
        view.eraseEnabled = !SameFirstByte(systemDirectory, selectedLabel);
    }
    return view;
}

}  // namespace mosswick
