/*
 * Does the partition bar's pixel arithmetic with no window attached: item spans and text positions
 * for painting, border positions for the mouse, and the selection and border-drag edits to the
 * model. LayoutItems draws from DrawnSpans, which uses FlooredSpans under a floor and otherwise
 * the rounded running ends of DrawnItemEnds. The mouse functions recompute MouseBorders from the
 * shares on every call. A drag is BeginBorderDrag, any number of DragBorderTo steps, then
 * EndBorderDrag; the steps share m_bDragging, m_nDragIndex and the saved starting values and
 * shares in the model.
 */
#include "map/percentage_geometry.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace mosswick {

namespace {

// Truncation toward zero that stays defined for values no int can hold
// (shares are fractions, so only a broken model gets there).
int TruncToInt(double x) {
    // NaN and infinities give 0, and finite values past either int limit clamp to that limit,
    // because casting them would be undefined.
    if (!std::isfinite(x)) return 0;
    constexpr double kMax = std::numeric_limits<int>::max();
    constexpr double kMin = std::numeric_limits<int>::min();
    if (x >= kMax) return std::numeric_limits<int>::max();
    if (x <= kMin) return std::numeric_limits<int>::min();
    return static_cast<int>(x);
}

// to_chars ignores the locale, so the separator is always '.'. A conversion error, such as a value
// too long for 64 characters, yields "0.00".
std::string FormatFixed2(double v) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
    if (result.ec != std::errc()) return "0.00";
    return std::string(buffer, result.ptr);
}

// Inclusive on both sides, so the grip is 2 * kBorderGrip + 1 = 7 pixels wide.
bool WithinGrip(int border, int c) {
    return border - kBorderGrip <= c && c <= border + kBorderGrip;
}

}  // namespace

int BarExtent(std::uint32_t options, int clientWidth, int clientHeight) {
    return (options & PCS_VERTICAL) ? clientHeight : clientWidth;
}

int RoundItemEnd(double x) {
    int e = TruncToInt(x);
    // Truncating first and rounding up only when the remainder exceeds 0.5 sends an exact half
    // down. For a negative x the remainder is never positive, so the result is plain truncation.
    if (x - e > 0.5) ++e;
    return e;
}

std::vector<int> DrawnItemEnds(const std::vector<PercentageData>& items, int extent) {
    std::vector<int> ends;
    ends.reserve(items.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The last item ends at extent whatever the summed shares round to, so float error never
        // leaves a gap or overhang at the bar's end. A single item spans the whole bar, and with
        // all shares at 0 the earlier items end at 0.
        if (i + 1 == items.size()) {
            ends.push_back(extent);
            break;
        }
        sum += items[i].percentage;
        // Rounding the running sum, not each width, keeps errors from piling up: shares 0.333 and
        // 0.333 on 100 pixels give ends 33 and 67 (33.3 and 66.6 rounded).
        ends.push_back(RoundItemEnd(sum * extent));
    }
    return ends;
}

PixelRect ItemRect(int start, int end, int clientWidth, int clientHeight, bool vertical) {
    // A vertical bar runs down the rows; right and bottom are exclusive, so end is the first pixel
    // past the item.
    if (vertical) return PixelRect{0, start, clientWidth, end};
    return PixelRect{start, 0, end, clientHeight};
}

std::string FormatSizeText(std::uint32_t value, double scale) {
    // A zero value gives an empty text, which the layout treats as no size text rather than "0.00
    // GB".
    if (value == 0) return {};
    return FormatFixed2(static_cast<double>(value) * scale) + " GB";
}

ShortenedText ShortenSizeText(const std::string& sizeText, int room, const TextMeasure& measure) {
    ShortenedText result{sizeText, measure(sizeText)};
    std::size_t kept = sizeText.size();
    // Each pass keeps one byte fewer of the original and measures again. With nothing kept the
    // text is "..." and the loop stops, even if that is still too wide.
    while (result.extent.width > room && kept > 0) {
        --kept;
        const bool endsInDot = kept > 0 && sizeText[kept - 1] == '.';
        // After a kept '.', two dots make three: "12." becomes "12..." rather than "12....".
        result.text = sizeText.substr(0, kept) + (endsInDot ? ".." : "...");
        result.extent = measure(result.text);
    }
    return result;
}

std::string ElideToWidth(const std::string& text, int room, const TextMeasure& measure,
                         bool& shortened) {
    shortened = false;
    // An empty text or one that fits comes back unchanged, with shortened left false.
    if (text.empty() || measure(text).width <= room) return text;
    shortened = true;
    // The ends of the first 1, 2, ... characters: UTF-8 continuation bytes
    // (10xxxxxx) never end one.
    std::vector<std::size_t> ends;
    // Every byte that starts a character, plus the end, is a cut point. For "añ" (a, then two-byte
    // ñ) the ends are 1 and 3.
    for (std::size_t i = 1; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ends.push_back(i);
    // The last end is the whole text, already known to be too wide, so the search starts one
    // before it and returns the longest shorter prefix that fits with the ellipsis.
    for (std::size_t k = ends.size() - 1; k-- > 0;) {
        std::string candidate = text.substr(0, ends[k]) + kEllipsis;
        if (measure(candidate).width <= room) return candidate;
    }
    // No prefix fits: the ellipsis alone, or an empty string when even that is too wide.
    const std::string alone = kEllipsis;
    return measure(alone).width <= room ? alone : std::string();
}

ItemTextPlacement PlaceItemTexts(const PixelRect& item, TextExtent size, TextExtent label,
                                 bool sizeEmpty, std::uint32_t options) {
    const int w = item.Width();
    const int h = item.Height();
    const bool verticalText = (options & PCS_VERTICALTEXT) != 0;

    PixelPoint origin;
    bool fits;
    if (verticalText) {
        // Turned text runs upward, so its width lies along the item's height and its height across
        // the width. The origin is the bottom of the centred text.
        origin = {item.left + (w - size.height) / 2, item.bottom - (h - size.width) / 2};
        fits = origin.x > item.left + 1 && origin.y < item.bottom;
    } else {
        // Level text centres a two-line block, twice the size text's height, using the size text's
        // extent for the label line too. It fits only when it starts more than one pixel inside
        // the left and top edges.
        origin = {item.left + (w - size.width) / 2, item.top + (h - 2 * size.height) / 2};
        fits = origin.x > item.left + 1 && origin.y > item.top + 1;
    }

    ItemTextPlacement placement;
    // Fit is judged by the size text alone. Without a size text, the label is centred again by its
    // own extent. A size text that does not fit is drawn only with PCS_CLIPTEXT; otherwise the
    // mode stays None.
    if (fits && !sizeEmpty) {
        placement.mode = ItemTextMode::LabelAndSize;
        placement.label = origin;
        // The second line goes one line further along the text's "down":
        // below for level text, to the right for text turned upward, so the
        // two lines never overlap.
        placement.size = verticalText ? PixelPoint{origin.x + kSecondLineOffset, origin.y}
                                      : PixelPoint{origin.x, origin.y + kSecondLineOffset};
    } else if (fits) {
        placement.mode = ItemTextMode::LabelAlone;
        placement.label = verticalText ? PixelPoint{item.left + (w - label.height) / 2,
                                                    item.bottom - (h - label.width) / 2}
                                       : PixelPoint{item.left + (w - label.width) / 2,
                                                    item.top + (h - label.height) / 2};
    } else if ((options & PCS_CLIPTEXT) && !sizeEmpty) {
        placement.mode = ItemTextMode::ClippedSize;
        placement.size = origin;
    }
    return placement;
}

ItemTextPlacement PlaceLevelTexts(const PixelRect& item, TextExtent label, TextExtent size,
                                  bool labelEmpty, bool sizeEmpty) {
    const int w = item.Width();
    const int h = item.Height();
    ItemTextPlacement placement;
    // An empty label writes nothing, even when a size text exists.
    if (labelEmpty) return placement;
    if (sizeEmpty) {
        placement.mode = ItemTextMode::LabelAlone;
        placement.label = {item.left + (w - label.width) / 2, item.top + (h - label.height) / 2};
        return placement;
    }
    // Both lines hang from one top worked out from the size text's height; each is centred across
    // by its own width.
    const int top = item.top + (h - 2 * size.height) / 2;
    placement.mode = ItemTextMode::LabelAndSize;
    placement.label = {item.left + (w - label.width) / 2, top};
    placement.size = {item.left + (w - size.width) / 2, top + kSecondLineOffset};
    return placement;
}

std::vector<ItemSpan> DrawnSpans(const PercentageModel& model, int extent) {
    if (model.m_nMinItemWidth > 0)
        return FlooredSpans(model.m_items, extent, model.m_nMinItemWidth);
    std::vector<ItemSpan> spans;
    spans.reserve(model.m_items.size());
    // Each span starts where the previous one ended, so the spans tile the bar from 0 with no
    // gaps. An item whose end rounds to its start gets an empty span.
    int start = 0;
    for (const int end : DrawnItemEnds(model.m_items, extent)) {
        spans.push_back({start, end});
        start = end;
    }
    return spans;
}

namespace {

// The proportional map's texts: the label whole, the size text shortened
// with dots to the item's length along the bar (PCS_ELLIPSIS), both placed
// by PlaceItemTexts.
void ProportionalTexts(const PercentageModel& model, const PercentageData& item, int length,
                       const TextMeasure& measure, ItemPaint& paint) {
    paint.label = item.label;
    ShortenedText size{FormatSizeText(item.value, model.m_dScale), {}};
    size.extent = measure(size.text);
    // The size text is shortened to four pixels less than the item's length; an empty size text is
    // never shortened.
    if ((model.m_dwOptions & PCS_ELLIPSIS) && !size.text.empty())
        size = ShortenSizeText(size.text, length - 4, measure);
    paint.sizeText = size.text;
    paint.text = PlaceItemTexts(paint.rect, size.extent, measure(item.label), size.text.empty(),
                                model.m_dwOptions);
}

// Under a floor: both texts level, each cut with an ellipsis to the item's
// width inside its margins.
void FlooredTexts(const PercentageModel& model, const PercentageData& item,
                  const TextMeasure& measure, ItemPaint& paint) {
    // kTextMargin comes off each side, so a 40-pixel item gives each text 36 pixels.
    const int room = paint.rect.Width() - 2 * kTextMargin;
    bool labelCut = false;
    bool sizeCut = false;
    paint.label = ElideToWidth(item.label, room, measure, labelCut);
    paint.sizeText =
        ElideToWidth(FormatSizeText(item.value, model.m_dScale), room, measure, sizeCut);
    // When not even an ellipsis of the label fits, the size text is dropped too, so a size is
    // never shown without its label.
    if (paint.label.empty()) paint.sizeText.clear();
    paint.shortened = labelCut || sizeCut;
    paint.text = PlaceLevelTexts(paint.rect, measure(paint.label), measure(paint.sizeText),
                                 paint.label.empty(), paint.sizeText.empty());
}

}  // namespace

std::vector<ItemPaint> LayoutItems(const PercentageModel& model, int clientWidth, int clientHeight,
                                   const TextMeasure& measure) {
    const bool vertical = (model.m_dwOptions & PCS_VERTICAL) != 0;
    const int extent = BarExtent(model.m_dwOptions, clientWidth, clientHeight);
    const std::vector<ItemSpan> spans = DrawnSpans(model, extent);

    std::vector<ItemPaint> paints;
    paints.reserve(model.m_items.size());
    for (std::size_t i = 0; i < model.m_items.size(); ++i) {
        const PercentageData& item = model.m_items[i];
        ItemPaint paint;
        paint.rect = ItemRect(spans[i].start, spans[i].end, clientWidth, clientHeight, vertical);
        paint.fill = item.selected ? item.selectedColor : item.color;
        paint.textColor = item.textColor;
        // Items with an empty label get only their rect and colours: no size text is formatted and
        // the placement stays None.
        if (!item.label.empty()) {
            if (model.m_nMinItemWidth > 0)
                FlooredTexts(model, item, measure, paint);
            else
                ProportionalTexts(model, item, spans[i].Width(), measure, paint);
        }
        paints.push_back(std::move(paint));
    }
    return paints;
}

std::vector<int> MouseBorders(const std::vector<PercentageData>& items, int extent) {
    std::vector<int> borders;
    borders.reserve(items.size());
    int previous = 0;
    for (const PercentageData& item : items) {
        // Truncation happens after adding each step. For shares 0.335, 0.335, 0.33 on 100 pixels
        // the borders are 33, 66, 99, where drawing ends at 33, 67, 100. The last border need not
        // reach extent.
        previous = TruncToInt(extent * item.percentage + previous);
        borders.push_back(previous);
    }
    return borders;
}

int HitItem(const std::vector<PercentageData>& items, int extent, int c) {
    const std::vector<int> borders = MouseBorders(items, extent);
    int previous = 0;
    for (std::size_t k = 0; k < borders.size(); ++k) {
        // Strictly between: a press exactly on a border, at 0, or past the last border hits
        // nothing, and an item with less than 2 pixels between its borders can never be hit.
        if (previous < c && c < borders[k]) return static_cast<int>(k);
        previous = borders[k];
    }
    return -1;
}

int FindDragBorder(const std::vector<PercentageData>& items, int extent, int c) {
    const std::vector<int> borders = MouseBorders(items, extent);
    int found = -1;
    // k + 1 < size skips the last border, which has no item after it to trade with.
    for (std::size_t k = 0; k + 1 < borders.size(); ++k) {
        if (!WithinGrip(borders[k], c)) continue;
        found = static_cast<int>(k);
        const bool nextIsEmpty = items[k + 1].value == 0;
        // A press right of (below) border k whose next item has value 0 keeps looking, so a later
        // border within the grip replaces k. found still holds k if none does.
        if (!(nextIsEmpty && c > borders[k])) break;
    }
    return found;
}

bool IsNearBorder(const std::vector<PercentageData>& items, int extent, int c) {
    const std::vector<int> borders = MouseBorders(items, extent);
    for (std::size_t k = 0; k + 1 < borders.size(); ++k)
        if (WithinGrip(borders[k], c)) return true;
    return false;
}

int HitItemOf(const PercentageModel& model, int extent, int c) {
    if (model.m_nMinItemWidth <= 0) return HitItem(model.m_items, extent, c);
    const std::vector<ItemSpan> spans = DrawnSpans(model, extent);
    for (std::size_t k = 0; k < spans.size(); ++k)
        if (spans[k].Contains(c)) return static_cast<int>(k);
    return -1;
}

bool SelectItem(PercentageModel& model, int index) {
    if (index < 0 || index >= model.GetCount()) return false;
    // Every other item is cleared first, so at most one item stays selected.
    for (PercentageData& item : model.m_items) item.selected = false;
    PercentageData& chosen = model.m_items[static_cast<std::size_t>(index)];
    chosen.selected = true;
    model.m_nSelectedTag = chosen.tag;
    // KeyboardCursor falls back to this index when no item is marked selected.
    model.m_nSelectedIndex = index;
    return true;
}

int SelectItemAt(PercentageModel& model, int extent, int c) {
    const int hit = HitItemOf(model, extent, c);
    return SelectItem(model, hit) ? hit : -1;
}

bool BeginBorderDrag(PercentageModel& model, int extent, int c) {
    // A second begin during a drag is refused, so the saved starting values are not overwritten.
    if (model.m_bDragging) return false;
    const int k = FindDragBorder(model.m_items, extent, c);
    if (k < 0) return false;
    const PercentageData& left = model.m_items[static_cast<std::size_t>(k)];
    const PercentageData& right = model.m_items[static_cast<std::size_t>(k) + 1];
    model.m_bDragging = true;
    model.m_nDragIndex = k;
    // Every DragBorderTo step works from these starting values and shares, so each step places the
    // border afresh instead of adding to the last one.
    model.m_nDragValue = left.value;
    model.m_dDragPercentage = left.percentage;
    model.m_nDragNextValue = right.value;
    model.m_dDragNextPercentage = right.percentage;
    return true;
}

bool DragBorderTo(PercentageModel& model, int extent, int c) {
    const int n = model.GetCount();
    const int k = model.m_nDragIndex;
    // The owner may empty or refill the items under a running drag.
    if (!model.m_bDragging || k < 0 || k + 1 >= n || extent <= 0) return false;

    // Only the outermost borders are clamped to the bar; any other press beyond the pair is caught
    // by the bounds on d below.
    if (k == 0 && c < 0) c = 0;
    if (k == n - 2 && c > extent) c = extent;

    const std::uint32_t v0 = model.m_nDragValue;
    const std::uint32_t v1 = model.m_nDragNextValue;
    const double p0 = model.m_dDragPercentage;
    const double p1 = model.m_dDragNextPercentage;
    const std::uint32_t pairValue = v0 + v1;

    const double f = static_cast<double>(c) / extent;
    double before = 0.0;
    for (int i = 0; i < k; ++i) before += model.m_items[static_cast<std::size_t>(i)].percentage;
    // f is the press as a share of the bar, and d is how far the border moved from where the drag
    // began. With before 0.2, p0 0.3 and a press at 60 of 100 pixels, d = 0.6 - 0.2 - 0.3 = 0.1.
    const double d = f - before - p0;

    PercentageData& left = model.m_items[static_cast<std::size_t>(k)];
    PercentageData& right = model.m_items[static_cast<std::size_t>(k) + 1];
    // Past the right item's far edge the left item takes the whole pair and the right one drops to
    // zero; below -p0 it is the other way round.
    if (d > p1) {
        left.percentage = p0 + p1;
        left.value = pairValue;
        right.percentage = 0.0;
        right.value = 0;
    } else if (d < -p0) {
        left.percentage = 0.0;
        left.value = 0;
        right.percentage = p1 + p0;
        right.value = pairValue;
    } else {
        double total = 0.0;
        for (const PercentageData& item : model.m_items) total += item.value;
        // Value moves in proportion to share: with p0 0.3, v0 300 and d 0.1 the left item gets 300
        // + 100 = 400. A left item with no share scales d by the total value instead.
        const double moved = p0 != 0.0 ? v0 + std::trunc(v0 * d / p0) : std::trunc(total * d);
        // Rounding must never hand the left item more than the pair holds,
        // or the right one's share of the value would wrap around.
        const double bounded = std::min(std::max(moved, 0.0), static_cast<double>(pairValue));
        left.percentage = p0 + d;
        left.value = static_cast<std::uint32_t>(bounded);
        right.percentage = p1 - d;
        // The right item takes the remainder, so the pair's value and share sums match the start
        // of the drag.
        right.value = pairValue - left.value;
    }
    return true;
}

bool EndBorderDrag(PercentageModel& model) {
    if (!model.m_bDragging) return false;
    // Only the flag is cleared; the items keep the values from the last DragBorderTo step.
    model.m_bDragging = false;
    return true;
}

}  // namespace mosswick
