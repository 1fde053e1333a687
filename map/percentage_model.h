// The partition map's items and the state its owner reads and sets.
//
// Qt-free: the scan, the actions and the command line fill and read it; the
// map widget (PercentageCtrl) draws it and turns clicks into selections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/colors.h"

namespace mosswick {

// Option bits of m_dwOptions.
inline constexpr std::uint32_t PCS_VERTICAL = 0x01;
inline constexpr std::uint32_t PCS_VERTICALTEXT = 0x02;
inline constexpr std::uint32_t PCS_SELECT = 0x04;
inline constexpr std::uint32_t PCS_CLIPTEXT = 0x08;
inline constexpr std::uint32_t PCS_ELLIPSIS = 0x10;

struct PercentageData {
    COLORREF color = 0;
    COLORREF textColor = 0;
    COLORREF selectedColor = 0x0000FF00;
    bool free = false;
    bool selected = false;
    std::uint32_t value = 0;
    int tag = 0;
    double percentage = 0.0;
    std::string label;
};

// White text on dark fills, black on light ones; exactly 128.0 is light.
COLORREF TextColorFor(COLORREF fill);

class PercentageModel {
public:
    int AddItem(std::uint32_t value, int tag, const std::string& label, COLORREF color);
    bool InsertItem(std::uint32_t value, int tag, const std::string& label, int index,
                    COLORREF color);
    std::string GetItemLabel(int index) const;
    void SetItemFree(int index);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    // Shares from the values; a total of 0 leaves every share at 0.
    void RecalcPercentages();

    std::vector<PercentageData> m_items;
    int m_nDragIndex = 0;
    std::uint32_t m_nDragValue = 0;
    double m_dDragPercentage = 0.0;
    std::uint32_t m_nDragNextValue = 0;
    double m_dDragNextPercentage = 0.0;
    bool m_bDragging = false;
    double m_dScale = 1.0;
    std::uint32_t m_dwOptions = PCS_CLIPTEXT;
    int m_nSelectedTag = -1;
    int m_nSelectedIndex = -1;
    // 0: every item is as wide as its share of the bar, and the mouse
    // measures its own borders. Above 0: every item that takes room is at
    // least this many pixels wide, drawing and the mouse share one set of
    // spans (map/item_spans.h), and a text that does not fit its item is
    // shortened with an ellipsis.
    int m_nMinItemWidth = 0;
};

}  // namespace mosswick
