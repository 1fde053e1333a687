/*
 * Checks the pixel geometry of a percentage bar: item shares become drawn ends and rectangles,
 * size values become texts shortened to fit, label and size texts are placed inside an item,
 * LayoutItems joins all of these into one paint record per item, and mouse positions map to items
 * and to draggable borders. Items are built either straight from shares or through a
 * PercentageModel, and FixedWidth gives a text measure whose widths can be worked out by hand. The
 * drag tests call BeginBorderDrag, DragBorderTo and EndBorderDrag in that order on one model,
 * which holds the drag state between the calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map/percentage_geometry.h"

using namespace mosswick;

namespace {

// Sets only the percentage of default-constructed items, so the pure geometry can be tested
// without a model; an empty share list gives no items.
std::vector<PercentageData> ItemsWithShares(const std::vector<double>& shares) {
    std::vector<PercentageData> items(shares.size());
    for (std::size_t i = 0; i < shares.size(); ++i) items[i].percentage = shares[i];
    return items;
}

// Shares come from the model's own recalculation in AddItem; each item's tag is ten times its
// index, which is why selecting item 1 later records tag 10.
PercentageModel ModelWithValues(const std::vector<std::uint32_t>& values,
                                std::uint32_t options = 0) {
    PercentageModel model;
    model.m_dwOptions = options;
    for (std::size_t i = 0; i < values.size(); ++i)
        model.AddItem(values[i], static_cast<int>(i) * 10, "", 0);
    return model;
}

// Eight pixels a byte, sixteen high: wide enough to tell every candidate
// of the shortening apart.
TextExtent FixedWidth(const std::string& text) { return {static_cast<int>(text.size()) * 8, 16}; }

}  // namespace

// ---- Drawn item ends ------------------------------------------------------

TEST(MapItemEnds, RoundToNearestWithExactHalfGoingDown) {
    struct Case {
        double x;
        int end;
    };
    // The cases straddle the half: 10.5 gives 10 but 10.51 gives 11, and 0.5 gives 0, so a tie
    // rounds down.
    for (const Case& c : {Case{10.5, 10}, Case{10.51, 11}, Case{10.49, 10}, Case{0.0, 0},
                          Case{0.5, 0}, Case{265.0, 265}, Case{423.9, 424}}) {
        EXPECT_EQ(RoundItemEnd(c.x), c.end) << "x = " << c.x;
    }
}

TEST(MapItemEnds, FollowTheRunningShareAndTheLastReachesTheEdge) {
    struct Case {
        std::vector<double> shares;
        int extent;
        std::vector<int> ends;
    };
    // Each end but the last is the rounded running share times the extent, and the last is the
    // extent itself: 0.5 and 0.8 of 530 give 265 and 424, then 530 whatever the shares add up to.
    const std::vector<Case> cases = {
        {{0.5, 0.3, 0.2}, 530, {265, 424, 530}},
        {{0.25}, 530, {530}},                   // a lone item fills the bar
        {{0.0}, 200, {200}},                    // whatever its share
        {{0.3, 0.3, 0.3}, 100, {30, 60, 100}},  // shares short of 1
        {{0.6, 0.6}, 100, {60, 100}},           // shares beyond 1
        {{0.5, 0.5}, 21, {10, 21}},             // 10.5: an exact half goes down
        {{0.1051, 0.5}, 100, {11, 100}},        // 10.51
        {{}, 100, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrawnItemEnds(ItemsWithShares(c.shares), c.extent), c.ends);
}

TEST(MapItemEnds, ModelValuesGiveTheSharesOfTheBar) {
    // Values 50, 30 and 20 total 100, so the shares are 0.5, 0.3 and 0.2, matching the first share
    // case above.
    PercentageModel model = ModelWithValues({50, 30, 20});
    EXPECT_EQ(DrawnItemEnds(model.m_items, 530), (std::vector<int>{265, 424, 530}));
}

TEST(MapItemEnds, RectanglesRunAlongTheBarInBothOrientations) {
    // ItemRect takes the two ends, the bar's width and height and the orientation; horizontal ends
    // become left and right over the full height, vertical ones top and bottom over the full
    // width.
    EXPECT_EQ(ItemRect(265, 424, 530, 78, false), (PixelRect{265, 0, 424, 78}));
    EXPECT_EQ(ItemRect(265, 424, 78, 530, true), (PixelRect{0, 265, 78, 424}));
    // The extent along the bar is the width unless the options hold PCS_VERTICAL, then the height.
    EXPECT_EQ(BarExtent(0, 530, 78), 530);
    EXPECT_EQ(BarExtent(PCS_VERTICAL, 530, 78), 78);
}

// ---- Size texts -----------------------------------------------------------

TEST(MapSizeText, FormatsGigabytesAndLeavesZeroEmpty) {
    // The value times the scale is printed with two decimals and a GB suffix: 1234 times 0.01 is
    // 12.34.
    EXPECT_EQ(FormatSizeText(1234, 0.01), "12.34 GB");
    EXPECT_EQ(FormatSizeText(100, 0.01), "1.00 GB");
    EXPECT_EQ(FormatSizeText(5, 1.0), "5.00 GB");
    // The largest 32-bit value, 4294967295, still prints to the last digit at scale 0.01.
    EXPECT_EQ(FormatSizeText(0xFFFFFFFFu, 0.01), "42949672.95 GB");
    // A zero value gives no text at all, which later lets a lone empty item show its label alone.
    EXPECT_EQ(FormatSizeText(0, 0.01), "");
}

TEST(MapSizeText, ShorteningTriesEveryCandidateInOrder) {
    std::vector<std::string> tried;
    const TextMeasure recording = [&tried](const std::string& text) {
        tried.push_back(text);
        return FixedWidth(text);
    };
    // A room of -1 fits no candidate, so every one of them is measured and recorded.
    const ShortenedText result = ShortenSizeText("12.34 GB", -1, recording);
    // The whole text comes first, then ever shorter beginnings of it followed by "...", ending
    // with "..." alone; "12..." is measured twice, so repeated candidates are not skipped.
    const std::vector<std::string> expected = {"12.34 GB", "12.34 G...", "12.34 ...",
                                               "12.34...", "12.3...",    "12...",
                                               "12...",    "1...",       "..."};
    EXPECT_EQ(tried, expected);
    // Nothing fits a negative room: "..." is kept anyway.
    EXPECT_EQ(result.text, "...");
    // Three characters at eight pixels each.
    EXPECT_EQ(result.extent.width, 24);
}

TEST(MapSizeText, ShorteningStopsAtTheFirstCandidateThatFits) {
    struct Case {
        int room;
        const char* text;
    };
    // The candidates measure 64, 80, 72, 64, 56, 40, 40, 32 and 24 pixels; a text fits when its
    // width is at most the room, so room 63 passes over the first four and takes "12.3..." at 56,
    // and room 0 still gets "...".
    for (const Case& c : {Case{64, "12.34 GB"}, Case{63, "12.3..."}, Case{56, "12.3..."},
                          Case{55, "12..."}, Case{40, "12..."}, Case{39, "1..."}, Case{32, "1..."},
                          Case{31, "..."}, Case{24, "..."}, Case{0, "..."}}) {
        EXPECT_EQ(ShortenSizeText("12.34 GB", c.room, FixedWidth).text, c.text)
            << "room " << c.room;
    }
}

// ---- Text placement -------------------------------------------------------

TEST(MapTextPlacement, TwoLinesCentredOnTheSizeText) {
    const ItemTextPlacement p =
        PlaceItemTexts({0, 0, 265, 78}, {64, 16}, {40, 16}, false, PCS_CLIPTEXT);
    EXPECT_EQ(p.mode, ItemTextMode::LabelAndSize);
    EXPECT_EQ(p.label, (PixelPoint{100, 23}));
    EXPECT_EQ(p.size, (PixelPoint{100, 41}));
}

TEST(MapTextPlacement, LabelAloneIsCentredByItsOwnExtent) {
    // With the flag true and an empty size text the label is centred by its own width: 10 + (265 -
    // 40) / 2 = 122, and (78 - 16) / 2 = 31.
    const ItemTextPlacement p =
        PlaceItemTexts({10, 0, 275, 78}, {0, 16}, {40, 16}, true, PCS_CLIPTEXT);
    EXPECT_EQ(p.mode, ItemTextMode::LabelAlone);
    EXPECT_EQ(p.label, (PixelPoint{10 + 112, 31}));
}

TEST(MapTextPlacement, TooNarrowClipsTheSizeTextOrDrawsNothing) {
    const PixelRect narrow{100, 0, 110, 78};
    ItemTextPlacement p = PlaceItemTexts(narrow, {24, 16}, {40, 16}, false, PCS_CLIPTEXT);
    EXPECT_EQ(p.mode, ItemTextMode::ClippedSize);
    // The clipped text is still centred on the item, so (10 - 24) / 2 = -7 puts it 7 pixels left
    // of the item's left edge.
    EXPECT_EQ(p.size, (PixelPoint{100 + (10 - 24) / 2, 23}));
    // The same narrow item without PCS_CLIPTEXT draws nothing.
    p = PlaceItemTexts(narrow, {24, 16}, {40, 16}, false, 0);
    EXPECT_EQ(p.mode, ItemTextMode::None);
    // x must lie more than one pixel inside the item, and so must y.
    p = PlaceItemTexts({0, 0, 67, 78}, {64, 16}, {40, 16}, false, 0);
    EXPECT_EQ(p.mode, ItemTextMode::None);  // x = 1
    // Width 68 gives (68 - 64) / 2 = 2 and fits where 67 gave 1; heights 35 and 36 give a label y
    // of (35 - 32) / 2 = 1 and (36 - 32) / 2 = 2 the same way.
    p = PlaceItemTexts({0, 0, 68, 78}, {64, 16}, {40, 16}, false, 0);
    EXPECT_EQ(p.mode, ItemTextMode::LabelAndSize);  // x = 2
    p = PlaceItemTexts({0, 0, 265, 35}, {64, 16}, {40, 16}, false, 0);
    EXPECT_EQ(p.mode, ItemTextMode::None);  // y = 1
    p = PlaceItemTexts({0, 0, 265, 36}, {64, 16}, {40, 16}, false, 0);
    EXPECT_EQ(p.mode, ItemTextMode::LabelAndSize);  // y = 2
}

TEST(MapTextPlacement, TurnedTextIsCentredAcrossAndAlongTheItem) {
    const ItemTextPlacement p =
        PlaceItemTexts({0, 0, 265, 78}, {64, 16}, {40, 16}, false, PCS_VERTICALTEXT | PCS_CLIPTEXT);
    EXPECT_EQ(p.mode, ItemTextMode::LabelAndSize);
    // Label and size share y 71 and stand in neighbouring columns 18 pixels apart.
    EXPECT_EQ(p.label, (PixelPoint{124, 71}));
    // The size line is the next column, not 18 pixels down the same one.
    EXPECT_EQ(p.size, (PixelPoint{142, 71}));
    // Turned text fits while its foot is above the item's bottom.
    EXPECT_EQ(PlaceItemTexts({0, 0, 265, 66}, {64, 16}, {40, 16}, false, PCS_VERTICALTEXT).mode,
              ItemTextMode::LabelAndSize);
    // Shrinking the item from 66 to 65 pixels high is where turned texts stop fitting without
    // PCS_CLIPTEXT.
    EXPECT_EQ(PlaceItemTexts({0, 0, 265, 65}, {64, 16}, {40, 16}, false, PCS_VERTICALTEXT).mode,
              ItemTextMode::None);
}

// ---- The whole layout -----------------------------------------------------

TEST(MapLayout, MainDialogSettingsDrawEveryCase) {
    PercentageModel model;
    model.m_dScale = 0.01;
    model.m_dwOptions = PCS_SELECT | PCS_CLIPTEXT | PCS_ELLIPSIS;
    // Values 6000, 30 and 3970 total 10000, so the shares are 0.6, 0.003 and 0.397 and over 1000
    // pixels the ends fall at 600, 603 and 1000.
    model.AddItem(6000, 0, "C: NTFS", RGB(0, 0, 250));
    model.AddItem(30, -2, "未割り当て", RGB(180, 180, 180));
    model.AddItem(3970, 1, "", RGB(255, 255, 200));
    model.m_items[0].selected = true;

    // FixedWidth measures every label and size text here, so all widths follow from byte counts.
    const std::vector<ItemPaint> paints = LayoutItems(model, 1000, 78, FixedWidth);
    ASSERT_EQ(paints.size(), 3u);

    EXPECT_EQ(paints[0].rect, (PixelRect{0, 0, 600, 78}));
    EXPECT_EQ(paints[0].fill, 0x0000FF00u);       // selected: green
    EXPECT_EQ(paints[0].textColor, 0x00FFFFFFu);  // text keeps its normal colour
    // 6000 times the scale 0.01.
    EXPECT_EQ(paints[0].sizeText, "60.00 GB");
    EXPECT_EQ(paints[0].text.mode, ItemTextMode::LabelAndSize);

    // Three pixels wide: too narrow for "...", which is drawn clipped anyway.
    EXPECT_EQ(paints[1].rect, (PixelRect{600, 0, 603, 78}));
    EXPECT_EQ(paints[1].fill, RGB(180, 180, 180));
    // With PCS_ELLIPSIS the text "0.30 GB" is shortened, nothing fits 3 pixels, and "..." is what
    // is kept.
    EXPECT_EQ(paints[1].sizeText, "...");
    EXPECT_EQ(paints[1].text.mode, ItemTextMode::ClippedSize);

    EXPECT_EQ(paints[2].rect, (PixelRect{603, 0, 1000, 78}));
    EXPECT_EQ(paints[2].text.mode, ItemTextMode::None);  // no label, no text
}

TEST(MapLayout, LoneZeroItemShowsItsLabelAloneAcrossTheBar) {
    PercentageModel model;
    model.m_dScale = 0.01;
    model.m_dwOptions = PCS_SELECT | PCS_CLIPTEXT | PCS_ELLIPSIS;
    model.AddItem(0, -1, "読み込めません", RGB(250, 0, 0));
    const std::vector<ItemPaint> paints = LayoutItems(model, 528, 78, FixedWidth);
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_EQ(paints[0].rect, (PixelRect{0, 0, 528, 78}));
    // A zero value formats to no text, which selects the label-alone mode.
    EXPECT_EQ(paints[0].sizeText, "");
    EXPECT_EQ(paints[0].text.mode, ItemTextMode::LabelAlone);
    // FixedWidth counts bytes, so the label's width is its UTF-8 length times eight.
    const int labelWidth = static_cast<int>(std::string("読み込めません").size()) * 8;
    EXPECT_EQ(paints[0].text.label, (PixelPoint{(528 - labelWidth) / 2, (78 - 16) / 2}));
}

TEST(MapLayout, WithoutEllipsisTheSizeTextIsKeptWhole) {
    PercentageModel model;
    model.m_dScale = 0.01;
    model.m_dwOptions = PCS_CLIPTEXT;
    model.AddItem(1234, 0, "D:", 0);
    model.AddItem(100000, 1, "E:", 0);
    const std::vector<ItemPaint> paints = LayoutItems(model, 500, 78, FixedWidth);
    // 1234 of the total 101234 over 500 pixels is about 6.09, rounded to 6.
    EXPECT_EQ(paints[0].rect.Width(), 6);
    // Without PCS_ELLIPSIS the 64-pixel text is not shortened; PCS_CLIPTEXT lets it be drawn
    // clipped in its 6 pixels.
    EXPECT_EQ(paints[0].sizeText, "12.34 GB");
    EXPECT_EQ(paints[0].text.mode, ItemTextMode::ClippedSize);
}

// ---- Mouse borders and hits -----------------------------------------------

TEST(MapHits, PressesStrictlyBetweenBordersSelect) {
    const auto items = ItemsWithShares({0.5, 0.5});
    // Mouse borders are the running share times the extent, and unlike the drawn ends the last one
    // is computed as well, here 500.
    EXPECT_EQ(MouseBorders(items, 500), (std::vector<int>{250, 500}));
    struct Case {
        int c;
        int hit;
    };
    // A press hits item i only strictly between the border before it, or 0, and border i: 0, 250
    // and 500 themselves and anything outside the bar miss.
    for (const Case& c :
         {Case{100, 0}, Case{300, 1}, Case{250, -1}, Case{0, -1}, Case{1, 0}, Case{249, 0},
          Case{251, 1}, Case{499, 1}, Case{500, -1}, Case{-5, -1}, Case{700, -1}}) {
        EXPECT_EQ(HitItem(items, 500, c.c), c.hit) << "c = " << c.c;
    }
}

TEST(MapHits, TruncatedBordersCanFallShortOfTheDrawnOnes) {
    const auto items = ItemsWithShares({1.0 / 3, 1.0 / 3, 1.0 / 3});
    // A third of 100 truncates to 33, 66 and 99 for the mouse, while the drawn ends round to 33
    // and 67 and the last reaches the edge at 100.
    EXPECT_EQ(MouseBorders(items, 100), (std::vector<int>{33, 66, 99}));
    EXPECT_EQ(DrawnItemEnds(items, 100), (std::vector<int>{33, 67, 100}));
    EXPECT_EQ(HitItem(items, 100, 66), -1);  // drawn inside item 1, a border to the mouse
    EXPECT_EQ(HitItem(items, 100, 98), 2);
    EXPECT_EQ(HitItem(items, 100, 99), -1);  // right of the last computed border
}

TEST(MapHits, ZeroValueItemsCannotBeClicked) {
    PercentageModel model = ModelWithValues({100, 0, 100});
    // The empty middle item has equal borders at 100 on both sides, so no coordinate lies strictly
    // inside it.
    EXPECT_EQ(MouseBorders(model.m_items, 200), (std::vector<int>{100, 100, 200}));
    EXPECT_EQ(HitItem(model.m_items, 200, 100), -1);
    EXPECT_EQ(HitItem(model.m_items, 200, 101), 2);

    PercentageModel lone = ModelWithValues({0});
    // The drawn lone item fills the bar, yet every coordinate from just left to just right of it
    // misses.
    for (int c = -1; c <= 201; ++c) ASSERT_EQ(HitItem(lone.m_items, 200, c), -1) << c;
}

TEST(MapHits, SelectionMarksOneItemAndRecordsItsTagAndIndex) {
    PercentageModel model = ModelWithValues({100, 100}, PCS_SELECT);
    // 300 lies between the borders 250 and 500, so item 1 is marked and its tag 10 and index 1 are
    // recorded.
    EXPECT_EQ(SelectItemAt(model, 500, 300), 1);
    EXPECT_TRUE(model.m_items[1].selected);
    EXPECT_EQ(model.m_nSelectedTag, 10);
    EXPECT_EQ(model.m_nSelectedIndex, 1);
    // Selecting another item clears the mark on the previous one.
    EXPECT_EQ(SelectItemAt(model, 500, 100), 0);
    EXPECT_TRUE(model.m_items[0].selected);
    EXPECT_FALSE(model.m_items[1].selected);
    EXPECT_EQ(model.m_nSelectedTag, 0);
    // A miss changes nothing.
    EXPECT_EQ(SelectItemAt(model, 500, 250), -1);
    EXPECT_TRUE(model.m_items[0].selected);
    EXPECT_EQ(model.m_nSelectedIndex, 0);
    PercentageModel empty;
    // An empty model reports a miss and keeps its selected index at -1.
    EXPECT_EQ(SelectItemAt(empty, 500, 100), -1);
    EXPECT_EQ(empty.m_nSelectedIndex, -1);
}

// ---- Border drag ----------------------------------------------------------

TEST(MapDrag, GripIsThreePixelsEitherSide) {
    const auto items = ItemsWithShares({0.5, 0.5});
    // Border 0 lies at 256, and presses from 253 to 259 grab it.
    for (int c = 253; c <= 259; ++c) EXPECT_EQ(FindDragBorder(items, 512, c), 0) << c;
    EXPECT_EQ(FindDragBorder(items, 512, 252), -1);
    EXPECT_EQ(FindDragBorder(items, 512, 260), -1);
    EXPECT_TRUE(IsNearBorder(items, 512, 259));
    EXPECT_FALSE(IsNearBorder(items, 512, 260));
    // The bar's end is no border between two items.
    EXPECT_EQ(FindDragBorder(items, 512, 512), -1);
}

TEST(MapDrag, PressRightOfCoincidingBordersTakesTheLast) {
    PercentageModel model = ModelWithValues({100, 0, 100});
    // Borders 0 and 1 both lie at 100; a press at or left of 100 takes border 0, a press right of
    // it takes border 1.
    EXPECT_EQ(FindDragBorder(model.m_items, 200, 99), 0);
    EXPECT_EQ(FindDragBorder(model.m_items, 200, 100), 0);
    EXPECT_EQ(FindDragBorder(model.m_items, 200, 101), 1);
    // Trailing zero item: no later border takes over, border 0 stays.
    PercentageModel trailing = ModelWithValues({100, 0});
    // Shares 1.0 and 0 put border 0 at 200, the bar's end, where the final border also lies.
    EXPECT_EQ(FindDragBorder(trailing.m_items, 200, 201), 0);
}

TEST(MapDrag, TwoItemsMovedAndClampedAtBothEnds) {
    PercentageModel model = ModelWithValues({100, 100});
    // 256 is border 0 of a 512-pixel bar; a successful begin sets m_bDragging and m_nDragIndex.
    ASSERT_TRUE(BeginBorderDrag(model, 512, 256));
    EXPECT_TRUE(model.m_bDragging);
    EXPECT_EQ(model.m_nDragIndex, 0);
    EXPECT_FALSE(BeginBorderDrag(model, 512, 256));  // already dragging

    struct Case {
        int c;
        double p0;
        std::uint32_t v0;
        double p1;
        std::uint32_t v1;
    };
    // Moving to 384 gives item 0 the share 384 / 512 = 0.75 and the value 0.75 of the total 200,
    // 150, and item 1 the rest; 600 and -20 lie beyond the bar and are held to shares 1 and 0.
    for (const Case& c : {Case{384, 0.75, 150, 0.25, 50}, Case{600, 1.0, 200, 0.0, 0},
                          Case{-20, 0.0, 0, 1.0, 200}, Case{256, 0.5, 100, 0.5, 100}}) {
        ASSERT_TRUE(DragBorderTo(model, 512, c.c));
        EXPECT_DOUBLE_EQ(model.m_items[0].percentage, c.p0) << "c = " << c.c;
        EXPECT_EQ(model.m_items[0].value, c.v0) << "c = " << c.c;
        EXPECT_DOUBLE_EQ(model.m_items[1].percentage, c.p1) << "c = " << c.c;
        EXPECT_EQ(model.m_items[1].value, c.v1) << "c = " << c.c;
    }
    EXPECT_TRUE(EndBorderDrag(model));
    EXPECT_FALSE(model.m_bDragging);
    // Once the drag has ended a move is refused and the values stay as the last move left them.
    EXPECT_FALSE(DragBorderTo(model, 512, 300));
    EXPECT_EQ(model.m_items[0].value, 100u);
}

TEST(MapDrag, InnerBorderIsNotClampedAndOtherItemsKeepTheirShares) {
    PercentageModel model = ModelWithValues({100, 100, 100, 100});
    // Each item is 100 pixels wide, so 200 is border 1.
    ASSERT_TRUE(BeginBorderDrag(model, 400, 200));
    EXPECT_EQ(model.m_nDragIndex, 1);
    ASSERT_TRUE(DragBorderTo(model, 400, 400));
    // Only the two items beside border 1 trade share: together they hold 0.5, and a border moved
    // past item 2's far end gives item 1 all of it and item 2 none, while items 0 and 3 keep 0.25
    // and value 100.
    const std::vector<double> shares = {0.25, 0.5, 0.0, 0.25};
    const std::vector<std::uint32_t> values = {100, 200, 0, 100};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(model.m_items[i].percentage, shares[i]) << i;
        EXPECT_EQ(model.m_items[i].value, values[i]) << i;
    }
}

TEST(MapDrag, FromAnEmptyItemTheValueFollowsTheTotal) {
    PercentageModel model = ModelWithValues({0, 100});
    ASSERT_TRUE(BeginBorderDrag(model, 100, 0));
    // The new values are the new shares times the total 100, 25 and 75, though item 0 held nothing
    // before.
    ASSERT_TRUE(DragBorderTo(model, 100, 25));
    EXPECT_DOUBLE_EQ(model.m_items[0].percentage, 0.25);
    EXPECT_EQ(model.m_items[0].value, 25u);
    EXPECT_DOUBLE_EQ(model.m_items[1].percentage, 0.75);
    EXPECT_EQ(model.m_items[1].value, 75u);
}

TEST(MapDrag, ItemsEmptiedUnderARunningDragAreLeftAlone) {
    PercentageModel model = ModelWithValues({100, 100});
    ASSERT_TRUE(BeginBorderDrag(model, 512, 256));
    model.m_items.clear();
    EXPECT_FALSE(DragBorderTo(model, 512, 300));
    model.AddItem(5, 0, "", 0);
    // Even with an item back in place the move is refused and its value 5 is untouched.
    EXPECT_FALSE(DragBorderTo(model, 512, 300));
    EXPECT_EQ(model.m_items[0].value, 5u);
}
