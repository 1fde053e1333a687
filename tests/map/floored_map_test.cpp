// The map under a floor: every region wide enough to see, click and frame
// at any disk size; texts cut with an ellipsis; the keys that move the
// selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map/item_spans.h"
#include "map/map_keys.h"
#include "map/percentage_geometry.h"
#include "map/region_hit.h"

using namespace mosswick;

namespace {

constexpr int kFloor = 12;
constexpr std::uint32_t kMainDialogOptions = PCS_SELECT | PCS_CLIPTEXT | PCS_ELLIPSIS;

struct Item {
    std::uint32_t value;
    bool free = false;
    const char* label = "";
};

PercentageModel Model(const std::vector<Item>& items, int floor = kFloor) {
    PercentageModel model;
    model.m_dScale = 0.01;
    model.m_dwOptions = kMainDialogOptions;
    model.m_nMinItemWidth = floor;
    for (std::size_t i = 0; i < items.size(); ++i) {
        model.AddItem(items[i].value, static_cast<int>(i), items[i].label, RGB(200, 255, 255));
        if (items[i].free) model.SetItemFree(static_cast<int>(i));
    }
    return model;
}

// Eight pixels a byte (a Japanese character is three), sixteen high.
TextExtent FixedWidth(const std::string& text) { return {static_cast<int>(text.size()) * 8, 16}; }

std::vector<int> Widths(const std::vector<ItemSpan>& spans) {
    std::vector<int> widths;
    for (const ItemSpan& span : spans) widths.push_back(span.Width());
    return widths;
}

// The spans cover the bar from 0 to its end, each starting where the one
// before it ends.
void ExpectWholeBar(const std::vector<ItemSpan>& spans, int extent) {
    int position = 0;
    for (const ItemSpan& span : spans) {
        EXPECT_EQ(span.start, position);
        EXPECT_GE(span.end, span.start);
        position = span.end;
    }
    EXPECT_EQ(position, extent);
}

}  // namespace

// ---- Spans ------------------------------------------------------------------

TEST(FlooredSpans, RoomForSmallItemsComesFromTheWidest) {
    struct Case {
        const char* name;
        std::vector<Item> items;
        int extent;
        std::vector<int> widths;
    };
    const std::vector<Case> cases = {
        {"all above the floor: by share", {{50}, {30}, {20}}, 530, {265, 159, 106}},
        // 2 TB with a 100 MiB partition: 0.03 pixels by share.
        {"tiny partition", {{10}, {186264, true}}, 530, {12, 518}},
        // 1000 : 500 share the 88 pixels the small one leaves: 58.67 and 29.33.
        {"rest by value", {{1000}, {500}, {1}}, 100, {59, 29, 12}},
        {"two small ones", {{1}, {100000}, {2, true}}, 530, {12, 506, 12}},
        // A partition under a hundredth of a GB still shows; an empty gap not.
        {"no value", {{0}, {5000}, {0, true}}, 530, {12, 518, 0}},
        {"the lone error region fills the bar", {{0}}, 530, {530}},
        {"regions without values share equally", {{0}, {0}}, 530, {265, 265}},
        {"an empty gap alone shows nothing", {{0, true}}, 530, {0}},
        {"no items", {}, 530, {}},
        // More items than the bar has room for at the floor: equal shares.
        {"crowded", {{1}, {1}, {1}, {1}, {100000}}, 30, {6, 6, 6, 6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PercentageModel model = Model(c.items);
        const std::vector<ItemSpan> spans = FlooredSpans(model.m_items, c.extent, kFloor);
        EXPECT_EQ(Widths(spans), c.widths);
        if (!c.items.empty() && c.widths != std::vector<int>{0}) ExpectWholeBar(spans, c.extent);
    }
}

// Disks from 1 GiB to 16 TiB, each with the small partitions that vanish
// by share, between gaps and large partitions: every region that takes room
// is at least the floor wide, the bar is covered, and a click in the middle
// of each region selects it.
TEST(FlooredSpans, EveryRegionIsClickableAtEveryDiskSize) {
    for (std::uint64_t diskHundredths = 100; diskHundredths <= 1'638'400; diskHundredths *= 2) {
        SCOPED_TRACE(diskHundredths);
        const std::vector<std::uint32_t> small = {10, 1, 0, 25, 1};  // 100 MiB .. under 10 MiB
        std::vector<Item> items;
        std::uint64_t used = 0;
        for (std::size_t i = 0; i < small.size(); ++i) {
            items.push_back({small[i], false, "E: FAT32"});
            items.push_back({small[i] / 2 + 1, true, "未割り当て"});
            used += small[i] + small[i] / 2 + 1;
        }
        const auto rest =
            static_cast<std::uint32_t>(diskHundredths > used ? diskHundredths - used : 1);
        items.push_back({rest / 2, false, "F: NTFS"});
        items.push_back({rest - rest / 2, true, "未割り当て"});
        PercentageModel model = Model(items);

        for (const int extent : {530, 300}) {
            const std::vector<ItemSpan> spans = DrawnSpans(model, extent);
            ExpectWholeBar(spans, extent);
            for (std::size_t i = 0; i < spans.size(); ++i) {
                EXPECT_GE(spans[i].Width(), kFloor) << "region " << i;
                const std::optional<int> middle = RegionMiddle(model, extent, static_cast<int>(i));
                ASSERT_TRUE(middle.has_value()) << "region " << i;
                EXPECT_EQ(SelectItemAt(model, extent, *middle), static_cast<int>(i));
            }
        }
    }
}

TEST(FlooredSpans, EveryPixelOfTheBarSelectsTheRegionDrawnThere) {
    PercentageModel model = Model({{10}, {500000, true}, {0}, {3000}});
    const std::vector<ItemSpan> spans = DrawnSpans(model, 530);
    for (int c = 0; c < 530; ++c) {
        int drawn = -1;
        for (std::size_t i = 0; i < spans.size(); ++i)
            if (spans[i].Contains(c)) drawn = static_cast<int>(i);
        ASSERT_EQ(HitItemOf(model, 530, c), drawn) << "x = " << c;
    }
    EXPECT_EQ(HitItemOf(model, 530, -1), -1);
    EXPECT_EQ(HitItemOf(model, 530, 530), -1);
}

// ---- Texts ------------------------------------------------------------------

TEST(MapEllipsis, CutsWholeCharactersAndSaysSo) {
    struct Case {
        std::string text;
        int room;
        std::string shown;
        bool shortened;
    };
    const std::vector<Case> cases = {
        {"E: FAT32", 64, "E: FAT32", false},  // fits exactly
        {"E: FAT32", 63, "E: F…", true},      // 4 bytes and the ellipsis' 3: 56
        {"E: FAT32", 40, "E:…", true},
        {"E: FAT32", 24, "…", true},
        {"E: FAT32", 23, "", true},  // not even the ellipsis
        {"未割り当て", 60, "未…", true},
        {"未割り当て", 71, "未…", true},  // never part of a character
        {"未割り当て", 72, "未割…", true},
        {"", 0, "", false},
    };
    for (const Case& c : cases) {
        bool shortened = !c.shortened;
        EXPECT_EQ(ElideToWidth(c.text, c.room, FixedWidth, shortened), c.shown)
            << c.text << " in " << c.room;
        EXPECT_EQ(shortened, c.shortened) << c.text << " in " << c.room;
    }
}

TEST(MapLayoutUnderAFloor, NarrowRegionsShowShortenedTextsCentredLineByLine) {
    PercentageModel model =
        Model({{10, false, "E: FAT32"}, {90000, true, "未割り当て"}, {0, false, "F: NTFS"}});
    model.m_items[0].selected = true;
    const std::vector<ItemPaint> paints = LayoutItems(model, 530, 78, FixedWidth);
    ASSERT_EQ(paints.size(), 3u);

    // 12 pixels leave 8 for text: not even the ellipsis.
    EXPECT_EQ(paints[0].rect, (PixelRect{0, 0, 12, 78}));
    EXPECT_EQ(paints[0].fill, 0x0000FF00u);
    EXPECT_EQ(paints[0].text.mode, ItemTextMode::None);
    EXPECT_TRUE(paints[0].shortened);

    // Wide: both lines whole, each centred by its own extent.
    EXPECT_EQ(paints[1].rect, (PixelRect{12, 0, 518, 78}));
    EXPECT_FALSE(paints[1].shortened);
    EXPECT_EQ(paints[1].label, "未割り当て");
    EXPECT_EQ(paints[1].sizeText, "900.00 GB");
    EXPECT_EQ(paints[1].text.mode, ItemTextMode::LabelAndSize);
    EXPECT_EQ(paints[1].text.label, (PixelPoint{12 + (506 - 120) / 2, (78 - 32) / 2}));
    EXPECT_EQ(paints[1].text.size, (PixelPoint{12 + (506 - 72) / 2, (78 - 32) / 2 + 18}));

    // No value: the label alone, no size text.
    EXPECT_EQ(paints[2].rect, (PixelRect{518, 0, 530, 78}));
    EXPECT_EQ(paints[2].sizeText, "");
}

TEST(MapLayoutUnderAFloor, LabelAndSizeAreCutToTheRegionsWidth) {
    PercentageModel model = Model({{2000, false, "E: FAT32"}, {3000, true, "未割り当て"}});
    const std::vector<ItemPaint> paints = LayoutItems(model, 100, 78, FixedWidth);
    // 40 and 60 pixels: 36 and 56 for text.
    EXPECT_EQ(paints[0].label, "E…");
    EXPECT_EQ(paints[0].sizeText, "2…");
    EXPECT_TRUE(paints[0].shortened);
    EXPECT_EQ(paints[1].label, "未…");
    EXPECT_EQ(paints[1].sizeText, "30.0…");
    EXPECT_EQ(paints[1].text.mode, ItemTextMode::LabelAndSize);
}

// ---- Keys ---------------------------------------------------------------------

TEST(MapKeys, MoveOverTheRegionsAClickCanReach) {
    struct Case {
        const char* name;
        int selected;  // -1: none
        int lastSelected;
        MapKey key;
        int result;
    };
    // Region 2 is an empty gap: no click reaches it, nor does a key.
    const std::vector<Item> items = {{100}, {200, true}, {0, true}, {300}, {50, true}};
    const std::vector<Case> cases = {
        {"Right from nothing: the second region", -1, -1, MapKey::Next, 1},
        {"Left from nothing: the first", -1, -1, MapKey::Previous, 0},
        {"Space from nothing: the first", -1, -1, MapKey::Current, 0},
        {"Right skips the empty gap", 1, 1, MapKey::Next, 3},
        {"Left skips it too", 3, 3, MapKey::Previous, 1},
        {"Right at the last region: nothing", 4, 4, MapKey::Next, -1},
        {"Left at the first: nothing", 0, 0, MapKey::Previous, -1},
        {"Home", 3, 3, MapKey::First, 0},
        {"End", 0, 0, MapKey::Last, 4},
        {"Space repeats the selection", 3, 3, MapKey::Current, 3},
        // After a re-read nothing is selected, but the index is kept.
        {"Right after a re-read goes on from the last index", -1, 3, MapKey::Next, 4},
        {"Right at the end after a re-read selects the last", -1, 4, MapKey::Next, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PercentageModel model = Model(items);
        if (c.selected >= 0) SelectItem(model, c.selected);
        model.m_nSelectedIndex = c.lastSelected;
        EXPECT_EQ(ItemForKey(model, 530, c.key), c.result);
    }
}

TEST(MapKeys, CursorIsTheSelectionElseTheLastIndexElseTheFirstRegion) {
    PercentageModel model = Model({{0, true}, {100}, {200, true}});
    EXPECT_EQ(KeyboardCursor(model, 530), 1);  // the empty gap has no room
    model.m_nSelectedIndex = 2;
    EXPECT_EQ(KeyboardCursor(model, 530), 2);
    SelectItem(model, 1);
    EXPECT_EQ(KeyboardCursor(model, 530), 1);
    model.m_nSelectedIndex = 9;  // a re-read with fewer regions
    model.m_items[1].selected = false;
    EXPECT_EQ(KeyboardCursor(model, 530), 1);

    PercentageModel nothing = Model({{0, true}});
    EXPECT_EQ(KeyboardCursor(nothing, 530), -1);
    for (MapKey key :
         {MapKey::Next, MapKey::Previous, MapKey::First, MapKey::Last, MapKey::Current})
        EXPECT_EQ(ItemForKey(nothing, 530, key), -1);
}

// Without a floor the keys follow the mouse's borders: a region too narrow
// to click is passed over.
TEST(MapKeys, WithoutAFloorNarrowRegionsArePassedOver) {
    PercentageModel model = Model({{100000}, {1}, {100000}}, 0);
    EXPECT_EQ(ClickableItems(model, 530), (std::vector<bool>{true, false, true}));
    SelectItem(model, 0);
    EXPECT_EQ(ItemForKey(model, 530, MapKey::Next), 2);
}
