/*
 * Checks PercentageModel's bookkeeping: AddItem recomputes every share of the total and picks a
 * text colour from the fill's brightness, accessors ignore indexes outside the items, and a
 * default model starts with scale 1, PCS_CLIPTEXT and selected tag -1.
 */
#include <gtest/gtest.h>

#include "map/percentage_model.h"

using namespace mosswick;

TEST(PercentageModel, AddItemReturnsIndexesAndRecalculatesShares) {
    PercentageModel map;
    // Every AddItem recomputes all shares: 300 alone is 1.0, then 300 and 100 give 0.75 and 0.25.
    EXPECT_EQ(map.AddItem(300, 0, "a", 0), 0);
    EXPECT_DOUBLE_EQ(map.m_items[0].percentage, 1.0);
    EXPECT_EQ(map.AddItem(100, 1, "b", 0), 1);
    EXPECT_DOUBLE_EQ(map.m_items[0].percentage, 0.75);
    EXPECT_DOUBLE_EQ(map.m_items[1].percentage, 0.25);
    EXPECT_EQ(map.AddItem(0, 2, "c", 0), 2);
    EXPECT_DOUBLE_EQ(map.m_items[2].percentage, 0.0);
}

TEST(PercentageModel, TotalAboveTwoToTheThirtyTwoDoesNotWrap) {
    PercentageModel map;
    // Two values of 0xFFFFFFFF sum past 32 bits; equal shares of 0.5 show the total was not cut
    // short.
    map.AddItem(0xFFFFFFFFu, 0, "", 0);
    map.AddItem(0xFFFFFFFFu, 1, "", 0);
    EXPECT_DOUBLE_EQ(map.m_items[0].percentage, 0.5);
}

TEST(PercentageModel, TextColourFollowsBrightness) {
    struct Case {
        COLORREF fill;
        COLORREF text;
    };
    // COLORREF holds 0x00BBGGRR, so 0x000000FA is dark red and gets white text, while light fills
    // get black.
    const Case cases[] = {
        {0x00B4B4B4, 0x00000000},
        {0x000000FA, 0x00FFFFFF},
        {0x00FFFFC8, 0x00000000},
        {0x0000FFFF, 0x00000000},
        // 0.3*0 + 0.6*0 + 0.11*... stays dark; pure green 214 gives 128.4 (light)
        {RGB(0, 214, 0), 0x00000000},
        {RGB(0, 213, 0), 0x00FFFFFF},
    };
    for (const auto& c : cases) {
        PercentageModel map;
        map.AddItem(1, 0, "", c.fill);
        EXPECT_EQ(map.m_items[0].textColor, c.text) << std::hex << c.fill;
        EXPECT_EQ(map.m_items[0].selectedColor, 0x0000FF00u);
        EXPECT_FALSE(map.m_items[0].free);
        EXPECT_FALSE(map.m_items[0].selected);
    }
}

TEST(PercentageModel, OutOfRangeIndexesChangeNothing) {
    PercentageModel map;
    map.AddItem(1, 7, "x", 0);
    EXPECT_EQ(map.GetItemLabel(-1), "");
    EXPECT_EQ(map.GetItemLabel(1), "");
    EXPECT_EQ(map.GetItemLabel(0), "x");
    // InsertItem returns false for -1 and for 2 with one item, and index 0 puts the new item
    // first.
    EXPECT_FALSE(map.InsertItem(1, 0, "y", 2, 0));
    EXPECT_FALSE(map.InsertItem(1, 0, "y", -1, 0));
    EXPECT_EQ(map.GetCount(), 1);
    // Out-of-range indexes are ignored, and only index 0 marks the item free.
    map.SetItemFree(5);
    map.SetItemFree(-1);
    map.SetItemFree(0);
    EXPECT_TRUE(map.m_items[0].free);
    EXPECT_TRUE(map.InsertItem(2, 9, "front", 0, 0));
    EXPECT_EQ(map.GetItemLabel(0), "front");
}

TEST(PercentageModel, ClearingItemsKeepsTheSelection) {
    PercentageModel map;
    map.AddItem(1, 0, "", 0);
    map.m_nSelectedIndex = 0;
    map.m_nSelectedTag = 0;
    // Clearing m_items directly leaves m_nSelectedIndex at 0 although no item is left.
    map.m_items.clear();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.m_nSelectedIndex, 0);
    EXPECT_EQ(map.m_dScale, 1.0);
    EXPECT_EQ(map.m_dwOptions, PCS_CLIPTEXT);
    EXPECT_EQ(PercentageModel{}.m_nSelectedTag, -1);
}
