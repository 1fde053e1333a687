// The partition map's pixel arithmetic, apart from any window.
//
// Drawing and the mouse measure the bar differently on purpose: drawn item
// ends round the running share once per item, while the mouse's borders
// truncate at every step and may lie up to one pixel per item to the left.
// Both rules are kept exactly, so a press is judged against the mouse's
// borders even where they differ from what is drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "map/item_spans.h"
#include "map/percentage_model.h"
#include "map/pixel_rect.h"

namespace mosswick {

// A press this many pixels either side of a border grabs it.
inline constexpr int kBorderGrip = 3;
// Distance from the label line to the size-text line.
inline constexpr int kSecondLineOffset = 18;

// The bar's length: the client width, or its height with PCS_VERTICAL.
int BarExtent(std::uint32_t options, int clientWidth, int clientHeight);

// ---- Drawing ----------------------------------------------------------

// Nearest pixel, an exact half going down (10.5 -> 10, 10.51 -> 11).
int RoundItemEnd(double x);

// Drawn end of every item; the last always ends at `extent`.
std::vector<int> DrawnItemEnds(const std::vector<PercentageData>& items, int extent);

// The rectangle of an item running from `start` to `end` along the bar.
PixelRect ItemRect(int start, int end, int clientWidth, int clientHeight, bool vertical);

// "%0.2f GB" of value x scale, independent of the process locale; empty
// for a value of 0.
std::string FormatSizeText(std::uint32_t value, double scale);

struct TextExtent {
    int width = 0;
    int height = 0;
};
using TextMeasure = std::function<TextExtent(const std::string&)>;

struct ShortenedText {
    std::string text;
    TextExtent extent;
};

// Drops bytes from the end of `sizeText` and adds ".." (after a kept '.')
// or "..." until the text is at most `room` wide, ending with "..." alone
// whether that fits or not. A text that fits is returned unchanged.
ShortenedText ShortenSizeText(const std::string& sizeText, int room, const TextMeasure& measure);

// The ellipsis a text shortened to fit its item ends with.
inline constexpr const char* kEllipsis = "\u2026";

// `text` as it fits in `room` pixels: whole, or as many of its first
// characters (never part of one) as fit followed by kEllipsis; empty when
// not even the ellipsis fits. `shortened` says whether it was cut.
std::string ElideToWidth(const std::string& text, int room, const TextMeasure& measure,
                         bool& shortened);

enum class ItemTextMode {
    None,          // nothing written in the item
    LabelAndSize,  // label at `label`, size text at `size`
    LabelAlone,    // label centred by its own extent, at `label`
    ClippedSize,   // size text alone at `size`, clipped to the item
};

struct ItemTextPlacement {
    ItemTextMode mode = ItemTextMode::None;
    PixelPoint label;  // top-left of the label's text cell
    PixelPoint size;   // top-left of the size text's text cell
};

// Where an item's two texts go. `sizeEmpty` says the size text is empty.
// With PCS_VERTICALTEXT the points are the rotated texts' origins: each
// line runs upward from its point.
ItemTextPlacement PlaceItemTexts(const PixelRect& item, TextExtent size, TextExtent label,
                                 bool sizeEmpty, std::uint32_t options);

// Under a floor (m_nMinItemWidth): each text on a level line of its own,
// centred in the item by its own extent, the size text 18 pixels below the
// label; a label alone is centred both ways. The texts are expected to fit
// (shortened beforehand); an empty label writes nothing.
ItemTextPlacement PlaceLevelTexts(const PixelRect& item, TextExtent label, TextExtent size,
                                  bool labelEmpty, bool sizeEmpty);

// Everything one paint needs to draw one item.
struct ItemPaint {
    PixelRect rect;
    COLORREF fill = 0;
    COLORREF textColor = 0;
    std::string label;     // as drawn: shortened under a floor
    std::string sizeText;  // as drawn: after shortening
    ItemTextPlacement text;
    // Under a floor: the label or the size text is drawn shortened (or
    // not at all), so the whole of them belongs in the item's tooltip.
    bool shortened = false;
};

// The room either side of an item's texts, inside its outline.
inline constexpr int kTextMargin = 2;

// Each item's place along the bar, as it is drawn: the floored spans under
// a floor, else from DrawnItemEnds.
std::vector<ItemSpan> DrawnSpans(const PercentageModel& model, int extent);

// The whole picture of the map as a list of items to draw in order.
std::vector<ItemPaint> LayoutItems(const PercentageModel& model, int clientWidth, int clientHeight,
                                   const TextMeasure& measure);

// ---- Mouse ------------------------------------------------------------

// b(k) for every item: truncated at each step, b(-1) = 0.
std::vector<int> MouseBorders(const std::vector<PercentageData>& items, int extent);

// The item strictly between its two borders at `c`, or -1.
int HitItem(const std::vector<PercentageData>& items, int extent, int c);

// The border between two items that a press at `c` takes for a drag, or
// -1: the first within the grip, passed on past coinciding borders of
// zero-value items when the press lies right of (below) them.
int FindDragBorder(const std::vector<PercentageData>& items, int extent, int c);

// Whether `c` lies within the grip of any border between two items (the
// sizing cursor rule).
bool IsNearBorder(const std::vector<PercentageData>& items, int extent, int c);

// The item a press at `c` selects in `model`: under a floor the one whose
// drawn span holds `c`, else HitItem over the mouse's borders; -1 for none.
int HitItemOf(const PercentageModel& model, int extent, int c);

// Marks item `index` selected (and no other), records its tag and index.
// False (and no change) for an index outside the items.
bool SelectItem(PercentageModel& model, int index);

// Selection click: selects the item HitItemOf finds and returns its index;
// -1 (and no change) when nothing is hit.
int SelectItemAt(PercentageModel& model, int extent, int c);

// Drag start: records the border's items and sets m_bDragging. False when
// already dragging or no border is within the grip.
bool BeginBorderDrag(PercentageModel& model, int extent, int c);

// One drag step to `c`: moves share and value between the two items beside
// the dragged border, keeping their sums. False (nothing changed) when no
// drag is running or the items it started on are gone.
bool DragBorderTo(PercentageModel& model, int extent, int c);

// Drag end. False when no drag was running.
bool EndBorderDrag(PercentageModel& model);

}  // namespace mosswick
