/*
 * Exercises CPercentageCtrl over a PercentageModel by reading its pictures back pixel by pixel and
 * by driving it with synthetic mouse and key events. Each test fills the model first, then sizes
 * the widget, then renders or sends input, and checks the model's fields and the signals the map
 * emits. MapFixture moves client coordinates one pixel right and down to get past the widget's
 * one-pixel frame. SelectFixture and DragFixture record the selectChanged and percentageChanged
 * signals. KeyboardFixture adds the 12-pixel floor the main dialog uses.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QAccessible>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTest>

#include "controls/fonts.h"
#include "controls/percentage_ctrl.h"
#include "map/percentage_geometry.h"
#include "tests/support/widget_test_util.h"

using namespace mosswick;
using namespace mosswick::test;

namespace {

// Fill colours for the items; pixels are compared against Rgb() of these, so each must differ from
// black, white and the selection green.
constexpr COLORREF kRed = RGB(250, 0, 0);
constexpr COLORREF kGrey = RGB(180, 180, 180);
constexpr COLORREF kYellow = RGB(255, 255, 200);
constexpr COLORREF kBlue = RGB(0, 0, 250);

// The map as the main dialog makes it: client `extent` x 78 inside the frame.
struct MapFixture : ::testing::Test {
    // Declared before the map because members are initialised in declaration order and the map is
    // built on a reference to the model; reversing the two would hand it an unconstructed model.
    PercentageModel model;
    CPercentageCtrl map{model};

    // The frame takes one pixel on each side, so SetClientSize(530, 78) makes a 532 x 80 widget,
    // the size checked against grab() further down.
    void SetClientSize(int width, int height) { map.resize(width + 2, height + 2); }

    // clientY defaults to 39, the middle row of a 78-pixel bar. The pressed button is sent both as
    // the event's button and as the held buttons.
    void Press(int clientX, int clientY = 39, Qt::MouseButton button = Qt::LeftButton) {
        SendMouse(map, QEvent::MouseButtonPress, QPoint(clientX + 1, clientY + 1), button, button);
    }
    // Same position shift as Press; holding the left button in the buttons state is what makes
    // this a drag move rather than a hover.
    void DragTo(int clientX, int clientY = 39) {
        SendMouse(map, QEvent::MouseMove, QPoint(clientX + 1, clientY + 1), Qt::NoButton,
                  Qt::LeftButton);
    }
    // No button held, so the map only updates its cursor.
    void Hover(int clientX, int clientY = 39) {
        SendMouse(map, QEvent::MouseMove, QPoint(clientX + 1, clientY + 1), Qt::NoButton,
                  Qt::NoButton);
    }
    // The left button is the event's button and nothing is held afterwards, which ends a drag.
    void Release(int clientX, int clientY = 39) {
        SendMouse(map, QEvent::MouseButtonRelease, QPoint(clientX + 1, clientY + 1), Qt::LeftButton,
                  Qt::NoButton);
    }
};

// The x positions of pure black pixels on row y, in increasing order, so outlines and seams can be
// compared as one vector.
std::vector<int> BlackColumns(const QImage& image, int y) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) == qRgb(0, 0, 0)) columns.push_back(x);
    return columns;
}

// The column counterpart of BlackColumns: the y positions of pure black pixels at x, top to
// bottom.
std::vector<int> BlackRows(const QImage& image, int x) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) == qRgb(0, 0, 0)) rows.push_back(y);
    return rows;
}

}  // namespace

// ---- Rendering --------------------------------------------------------------

TEST_F(MapFixture, ItemEndsAndSeamsAreReadBackFromThePicture) {
    // Shares of 50, 30 and 20 on 530 pixels put the ends at 530 * 0.5 = 265, 530 * 0.8 = 424 and
    // 530.
    model.AddItem(50, 0, "", kRed);
    model.AddItem(30, 1, "", kGrey);
    model.AddItem(20, 2, "", kYellow);
    SetClientSize(530, 78);

    // Without an argument the picture is at one device pixel per pixel and exactly the client's
    // size.
    const QImage client = map.renderClient();
    ASSERT_EQ(client.size(), QSize(530, 78));
    // Ends 265, 424, 530: each item outlines p .. e - 1, so neighbours show
    // a two-pixel seam.
    EXPECT_EQ(BlackColumns(client, 39), (std::vector<int>{0, 264, 265, 423, 424, 529}));
    // Just inside each outline the fill itself shows, so the outline is one pixel wide at each end
    // of an item.
    EXPECT_EQ(client.pixel(1, 39), Rgb(kRed));
    EXPECT_EQ(client.pixel(263, 39), Rgb(kRed));
    EXPECT_EQ(client.pixel(266, 39), Rgb(kGrey));
    EXPECT_EQ(client.pixel(422, 39), Rgb(kGrey));
    EXPECT_EQ(client.pixel(425, 39), Rgb(kYellow));
    EXPECT_EQ(client.pixel(528, 39), Rgb(kYellow));
    // Away from the seams only the top and bottom outline rows are black.
    EXPECT_EQ(BlackRows(client, 100), (std::vector<int>{0, 77}));

    // On screen the client sits inside the one-pixel frame.
    const QImage window = map.grab().toImage();
    ASSERT_EQ(window.size(), QSize(532, 80));
    KeepPicture(window, "map_ends");
    // Corners and the left edge of the grabbed window are the frame, outside the client picture.
    EXPECT_EQ(window.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(window.pixel(531, 79), qRgb(0, 0, 0));
    EXPECT_EQ(window.pixel(0, 40), qRgb(0, 0, 0));
    EXPECT_EQ(window.pixel(1 + 266, 1 + 39), Rgb(kGrey));
    // The painted client area matches renderClient pixel for pixel, so later tests can check
    // renderClient alone.
    EXPECT_EQ(window.copy(map.clientRect()), client);
}

TEST_F(MapFixture, VerticalBarStacksItemsTopToBottom) {
    // The same three shares along y give the same ends as the horizontal bar's x positions.
    model.m_dwOptions = PCS_VERTICAL | PCS_CLIPTEXT;
    model.AddItem(50, 0, "", kRed);
    model.AddItem(30, 1, "", kGrey);
    model.AddItem(20, 2, "", kYellow);
    SetClientSize(78, 530);
    const QImage client = map.renderClient();
    EXPECT_EQ(BlackRows(client, 39), (std::vector<int>{0, 264, 265, 423, 424, 529}));
    EXPECT_EQ(client.pixel(39, 300), Rgb(kGrey));
}

TEST_F(MapFixture, WithoutItemsOnlyTheBackgroundShows) {
    SetClientSize(200, 78);
    const QImage client = map.renderClient();
    // An empty InkBox against white is read here as nothing but background drawn.
    EXPECT_TRUE(InkBox(client, client.rect(), qRgb(255, 255, 255)).isEmpty());
}

TEST_F(MapFixture, SelectedItemIsGreenAndKeepsItsTextColour) {
    model.m_dScale = 0.01;
    model.m_dwOptions = PCS_SELECT | PCS_CLIPTEXT | PCS_ELLIPSIS;
    model.AddItem(1234, 0, "C: NTFS", kBlue);
    model.AddItem(1234, 1, "D: FAT32", kBlue);
    SetClientSize(528, 78);
    // x 100 lies in item 0 (0 to 263), so this selects the first item before the picture is taken.
    Press(100);
    const QImage client = map.renderClient();
    KeepPicture(client, "map_selected");
    // Inside the outline the selected item is green, while item 1 keeps its blue.
    EXPECT_EQ(client.pixel(3, 3), qRgb(0, 255, 0));
    EXPECT_EQ(client.pixel(300, 3), Rgb(kBlue));
    // The blue fill's white text, drawn on green.
    const QRect whiteOnGreen = InkBox(client, QRect(2, 2, 260, 74), qRgb(0, 255, 0));
    EXPECT_FALSE(whiteOnGreen.isEmpty());
    bool sawWhite = false;
    for (int y = whiteOnGreen.top(); y <= whiteOnGreen.bottom(); ++y)
        for (int x = whiteOnGreen.left(); x <= whiteOnGreen.right(); ++x)
            sawWhite = sawWhite || client.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_TRUE(sawWhite);
}

TEST_F(MapFixture, TwoTextLinesAreCentredOnTheSizeText) {
    model.m_dScale = 0.01;
    model.m_dwOptions = PCS_SELECT | PCS_CLIPTEXT | PCS_ELLIPSIS;
    // With m_dScale 0.01, the value 1234 is shown as "12.34 GB", the text measured below.
    model.AddItem(1234, 0, "C:", kGrey);
    SetClientSize(528, 78);
    const QImage client = map.renderClient();
    KeepPicture(client, "map_two_lines");
    const QFontMetrics metrics(map.font());
    const int wT = metrics.horizontalAdvance("12.34 GB");
    const int hT = metrics.height();
    // The two-line block is centred by the width of the size text and by the height of two lines:
    // on a 528 x 78 client it starts at x = (528 - wT) / 2 and y = (78 - 2 * hT) / 2.
    const int x = (528 - wT) / 2;
    const int y = (78 - 2 * hT) / 2;
    const QRect ink = InkBox(client, QRect(1, 1, 526, 76), Rgb(kGrey));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), x - 1);
    EXPECT_LE(ink.right(), x + wT);
    EXPECT_GE(ink.top(), y);
    // The second line starts kSecondLineOffset below the first, so the ink ends by that offset
    // plus one line height.
    EXPECT_LE(ink.bottom(), y + kSecondLineOffset + hT);
    // Both lines start at the same x: the label's ink begins near x too.
    const QRect labelInk = InkBox(client, QRect(1, y, 526, hT), Rgb(kGrey));
    // Two pixels of slack for the glyphs' side bearings.
    EXPECT_LE(std::abs(labelInk.left() - x), 2);
}

TEST_F(MapFixture, LoneItemOfValueZeroShowsItsLabelCentred) {
    model.m_dScale = 0.01;
    model.m_dwOptions = PCS_SELECT | PCS_CLIPTEXT | PCS_ELLIPSIS;
    // A single item of value 0 is still outlined across the whole bar, at columns 0 and 527.
    model.AddItem(0, -1, "メディア未挿入", kRed);
    SetClientSize(528, 78);
    const QImage client = map.renderClient();
    KeepPicture(client, "map_lone_zero");
    EXPECT_EQ(BlackColumns(client, 5), (std::vector<int>{0, 527}));
    const QFontMetrics metrics(map.font());
    const int wL = metrics.horizontalAdvance(QStringLiteral("メディア未挿入"));
    const int hL = metrics.height();
    const QRect ink = InkBox(client, QRect(1, 1, 526, 76), Rgb(kRed));
    ASSERT_FALSE(ink.isEmpty());
    // The cell, and one pixel above it: a face thickened to semi-bold grows
    // by a pixel.
    EXPECT_TRUE(QRect((528 - wL) / 2, (78 - hL) / 2 - 1, wL + 1, hL + 1).contains(ink)) << wL;
    // Centred by its own extent: the ink's middle is the bar's middle.
    EXPECT_LE(std::abs((ink.left() + ink.right()) / 2 - 264), 3);
}

TEST_F(MapFixture, TextOfANarrowItemIsClippedToIt) {
    model.m_dScale = 0.01;
    model.m_dwOptions = PCS_SELECT | PCS_CLIPTEXT | PCS_ELLIPSIS;
    // Total 10000: item 1 holds 1%, from 528 * 0.50 = 264 to 528 * 0.51 = 269.28, cut to 269.
    model.AddItem(5000, 0, "", kYellow);
    model.AddItem(100, -2, "未割り当て", kGrey);
    model.AddItem(4900, 1, "", kYellow);
    SetClientSize(528, 78);
    const QImage client = map.renderClient();
    KeepPicture(client, "map_clipped");
    // Item 1 runs from 264 to 269: "..." is drawn inside it and nowhere else.
    EXPECT_EQ(BlackColumns(client, 5), (std::vector<int>{0, 263, 264, 268, 269, 527}));
    // No ink on the yellow interiors on either side: the narrow item's text does not spill into
    // its neighbours.
    EXPECT_TRUE(InkBox(client, QRect(1, 1, 262, 76), Rgb(kYellow)).isEmpty());
    EXPECT_TRUE(InkBox(client, QRect(270, 1, 256, 76), Rgb(kYellow)).isEmpty());
    // The three pixels between item 1's outlines hold its shortened text.
    EXPECT_FALSE(InkBox(client, QRect(265, 1, 3, 76), Rgb(kGrey)).isEmpty());
}

TEST_F(MapFixture, MainDialogPictureIsReadable) {
    model.m_dScale = 0.01;
    model.m_dwOptions = PCS_SELECT | PCS_CLIPTEXT | PCS_ELLIPSIS;
    model.AddItem(3000, 0, "C: NTFS", RGB(0, 0, 250));
    model.AddItem(1500, -2, "未割り当て", kGrey);
    model.AddItem(400, 1, "D: FAT32", RGB(255, 255, 200));
    model.AddItem(100, 2, "E: FAT16", RGB(0, 255, 255));
    SetClientSize(528, 78);
    // Item 0 is 3000 of 5000, so it spans 528 * 0.6 = 316.8 pixels and x 300 selects it; the
    // checked pixel adds the frame's one pixel.
    Press(300);
    const QImage window = map.grab().toImage();
    KeepPicture(window, "map_dialog");
    EXPECT_EQ(window.pixel(1 + 300, 3), qRgb(0, 255, 0));
}

// Semi-bold: heavier than the same face at normal weight, also where the
// face has no semi-bold of its own (IPAPGothic has only one weight).
TEST(MapTextFontTest, IsHeavierThanRegular) {
    const QFont semiBold = MapTextFont();
    QFont regular = semiBold;
    regular.setWeight(QFont::Normal);
    // Counts pixels darker than mid grey in a fixed sample line drawn in `font`.
    auto ink = [](const QFont& font) {
        QImage image(240, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(2, 18, QString::fromUtf8("未割り当て 0.12 GB"));
        painter.end();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    EXPECT_EQ(QFontInfo(semiBold).family(), QStringLiteral("IPAPGothic"));
    // Integer arithmetic: the semi-bold must draw more than about 10% more dark pixels than
    // regular.
    EXPECT_GT(ink(semiBold), ink(regular) * 11 / 10);
}

TEST_F(MapFixture, TurnedTextRunsUpwardInTwoColumns) {
    model.m_dScale = 0.01;
    // Two items of 1234 on a 400-pixel-high client give item 0 rows 0 to 199, the area searched
    // for its ink.
    model.m_dwOptions = PCS_VERTICAL | PCS_VERTICALTEXT | PCS_CLIPTEXT;
    model.AddItem(1234, 0, "C: NTFS", kGrey);
    model.AddItem(1234, 1, "", kYellow);
    SetClientSize(78, 400);
    const QImage client = map.renderClient();
    KeepPicture(client, "map_turned");
    const QRect ink = InkBox(client, QRect(1, 1, 76, 198), Rgb(kGrey));
    ASSERT_FALSE(ink.isEmpty());
    // Taller ink than wide shows the text turned to run along the bar.
    EXPECT_GT(ink.height(), ink.width());
    const QFontMetrics metrics(map.font());
    const int wT = metrics.horizontalAdvance("12.34 GB");
    const int hT = metrics.height();
    // The label's column starts at x and its foot is at y; the size text is
    // the next column.
    const int x = (78 - hT) / 2;
    const int y = 200 - (200 - wT) / 2;
    EXPECT_GE(ink.left(), x);
    EXPECT_LE(ink.right(), x + kSecondLineOffset + hT);
    EXPECT_LE(ink.bottom(), y);
    // Ink reaching the second column's offset shows the size text is drawn beside the label.
    EXPECT_GE(ink.right(), x + kSecondLineOffset);  // two columns
}

// ---- Selection clicks -------------------------------------------------------

struct SelectFixture : MapFixture {
    // Each selectChanged index, and next to it the model's m_nSelectedIndex read inside the slot,
    // which shows whether the model was updated before the signal.
    std::vector<int> selections;
    std::vector<int> indexSeenBySlot;
    SelectFixture() {
        model.m_dScale = 0.01;
        model.m_dwOptions = PCS_SELECT | PCS_CLIPTEXT | PCS_ELLIPSIS;
        QObject::connect(&map, &CPercentageCtrl::selectChanged, [this](int index) {
            selections.push_back(index);
            indexSeenBySlot.push_back(model.m_nSelectedIndex);
        });
    }
};

// Two equal items on 500 pixels: item 0 covers 0 to 249 and item 1 covers 250 to 499.
TEST_F(SelectFixture, PressInsideAnItemSelectsItAndNotifies) {
    model.AddItem(100, 7, "C:", kGrey);
    model.AddItem(100, -2, "未割り当て", kGrey);
    SetClientSize(500, 78);

    Press(100);
    Press(300);
    Press(300);  // the selected item again: notified again
    EXPECT_EQ(selections, (std::vector<int>{0, 1, 1}));
    // The slot already sees the new selection.
    EXPECT_EQ(indexSeenBySlot, (std::vector<int>{0, 1, 1}));
    // The selected tag is the second item's tag, -2, not its index.
    EXPECT_EQ(model.m_nSelectedTag, -2);
    EXPECT_FALSE(model.m_items[0].selected);
    EXPECT_TRUE(model.m_items[1].selected);
}

TEST_F(SelectFixture, PressesOnBordersOutsideOrWithOtherButtonsSelectNothing) {
    model.AddItem(100, 7, "C:", kGrey);
    model.AddItem(100, 8, "D:", kGrey);
    SetClientSize(500, 78);
    // 250 is item 1's left outline, 0 is item 0's left outline, and -1 and 500 fall on the frame;
    // none of them selects.
    for (int x : {250, 0, -1, 500}) Press(x);
    Press(100, 39, Qt::RightButton);
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(model.m_nSelectedIndex, -1);
    EXPECT_FALSE(model.m_items[0].selected);
}

// A press on an empty map and presses on a lone zero-valued item emit nothing.
TEST_F(SelectFixture, EmptyMapAndLoneZeroItemIgnoreClicks) {
    SetClientSize(500, 78);
    Press(100);
    model.AddItem(0, -1, "メディア未挿入", kRed);
    Press(100);
    Press(250);
    EXPECT_TRUE(selections.empty());
    EXPECT_FALSE(model.m_items[0].selected);
}

// With PCS_SELECT even the border at 250 shows the hand, and a press with a move there neither
// starts a drag nor changes values.
TEST_F(SelectFixture, HandCursorOverTheMapAndNoDrag) {
    model.AddItem(100, 0, "C:", kGrey);
    model.AddItem(100, 1, "D:", kGrey);
    SetClientSize(500, 78);
    Hover(250);
    EXPECT_EQ(map.cursor().shape(), Qt::PointingHandCursor);
    Press(250);
    DragTo(300);
    EXPECT_FALSE(model.m_bDragging);
    EXPECT_EQ(model.m_items[0].value, 100u);
}

// ---- Border drag --------------------------------------------------------------

struct DragFixture : MapFixture {
    // Indices carried by percentageChanged, one entry per emitted signal.
    std::vector<int> changes;
    DragFixture() {
        model.m_dwOptions = PCS_CLIPTEXT;  // no PCS_SELECT: borders can be dragged
        QObject::connect(&map, &CPercentageCtrl::percentageChanged,
                         [this](int index) { changes.push_back(index); });
    }
    // The share is compared exactly as a double; the value is the item's share of the items' total
    // value.
    void ExpectItem(int i, double share, std::uint32_t value) {
        EXPECT_DOUBLE_EQ(model.m_items[i].percentage, share) << "item " << i;
        EXPECT_EQ(model.m_items[i].value, value) << "item " << i;
    }
};

TEST_F(DragFixture, DraggedBorderMovesShareAndValueWithOneNoticePerMove) {
    model.AddItem(100, 0, "", kGrey);
    model.AddItem(100, 1, "", kYellow);
    SetClientSize(512, 78);

    // 512 pixels split equally put the border at 256, so this press grabs it and starts a drag;
    // the press itself emits nothing.
    Press(256);
    EXPECT_TRUE(model.m_bDragging);
    EXPECT_EQ(map.cursor().shape(), Qt::SizeHorCursor);
    EXPECT_TRUE(changes.empty());

    DragTo(384);
    // Border at 384 of 512 gives item 0 a share of 0.75, and 0.75 of the total 200 is 150.
    ExpectItem(0, 0.75, 150);
    ExpectItem(1, 0.25, 50);
    // The picture follows the shares, not the values.
    EXPECT_EQ(BlackColumns(map.renderClient(), 39), (std::vector<int>{0, 383, 384, 511}));

    // Beyond the bar the border stops at its end: all 200 go to item 0.
    DragTo(600);  // clamped to the bar's end
    ExpectItem(0, 1.0, 200);
    ExpectItem(1, 0.0, 0);
    DragTo(-20);  // clamped to the bar's start
    ExpectItem(0, 0.0, 0);
    ExpectItem(1, 1.0, 200);
    // The sizing cursor stays for the whole drag.
    EXPECT_EQ(map.cursor().shape(), Qt::SizeHorCursor);

    Release(-20);
    EXPECT_FALSE(model.m_bDragging);
    // One notice for each of the three moves, each naming item 0, the item left of the dragged
    // border.
    EXPECT_EQ(changes, (std::vector<int>{0, 0, 0}));
    // Moves after the release only hover.
    DragTo(300);
    EXPECT_EQ(changes.size(), 3u);
}

TEST_F(DragFixture, InnerBorderDraggedToTheEdgeEmptiesItsNeighbour) {
    // Four items of 100 on 400 pixels put borders at 100, 200 and 300; x 201 grabs the one after
    // item 1.
    for (int i = 0; i < 4; ++i) model.AddItem(100, i, "", kGrey);
    SetClientSize(400, 78);
    Press(201);
    ASSERT_TRUE(model.m_bDragging);
    EXPECT_EQ(model.m_nDragIndex, 1);
    DragTo(400);
    ExpectItem(0, 0.25, 100);
    // Dragging to the bar's end stops at the next border: item 2 is emptied into item 1 while item
    // 3 keeps its 100.
    ExpectItem(1, 0.5, 200);
    ExpectItem(2, 0.0, 0);
    ExpectItem(3, 0.25, 100);
    EXPECT_EQ(changes, (std::vector<int>{1}));
}

TEST_F(DragFixture, CursorShowsWhereABorderCanBeGrabbed) {
    model.AddItem(100, 0, "", kGrey);
    model.AddItem(100, 1, "", kGrey);
    SetClientSize(512, 78);
    // With the border at 256, the grab zone shown by the sizing cursor runs from 253 to 259; one
    // pixel further on either side gives the hand.
    Hover(259);
    EXPECT_EQ(map.cursor().shape(), Qt::SizeHorCursor);
    Hover(260);
    EXPECT_EQ(map.cursor().shape(), Qt::PointingHandCursor);
    Hover(253);
    EXPECT_EQ(map.cursor().shape(), Qt::SizeHorCursor);
    Hover(252);
    EXPECT_EQ(map.cursor().shape(), Qt::PointingHandCursor);
    // Client x -1 is the frame, where the plain arrow shows.
    Hover(-1);  // on the frame
    EXPECT_EQ(map.cursor().shape(), Qt::ArrowCursor);
    Press(100);  // no border near: no drag
    EXPECT_FALSE(model.m_bDragging);
    EXPECT_TRUE(changes.empty());
}

TEST_F(DragFixture, VerticalBarDragsAlongY) {
    model.m_dwOptions = PCS_VERTICAL | PCS_CLIPTEXT;
    model.AddItem(100, 0, "", kGrey);
    model.AddItem(100, 1, "", kGrey);
    SetClientSize(78, 512);
    // Raw events in widget coordinates: x 40 is inside the 78-pixel-wide bar and y adds the
    // frame's pixel.
    SendMouse(map, QEvent::MouseMove, QPoint(40, 1 + 258), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(map.cursor().shape(), Qt::SizeVerCursor);
    SendMouse(map, QEvent::MouseButtonPress, QPoint(40, 1 + 256), Qt::LeftButton, Qt::LeftButton);
    SendMouse(map, QEvent::MouseMove, QPoint(40, 1 + 384), Qt::NoButton, Qt::LeftButton);
    ExpectItem(0, 0.75, 150);
    ExpectItem(1, 0.25, 50);
}

// ---- The keyboard, the floor, tooltips and accessibility ---------------------

// The map as the main dialog sets it up: every region at least 12 pixels.
struct KeyboardFixture : SelectFixture {
    // Every region drawn at least 12 pixels wide, as the main dialog sets the map up.
    KeyboardFixture() { model.m_nMinItemWidth = 12; }
    void Key(Qt::Key key) { QTest::keyClick(&map, key); }
};

TEST_F(KeyboardFixture, KeysSelectAsClicksDo) {
    model.AddItem(6000, 0, "D: FAT32", kGrey);
    model.AddItem(10, 1, "E: FAT32", kGrey);  // a sliver by share
    model.AddItem(0, 2, "未割り当て", kGrey);
    // An item of value 0 marked free has no drawn region, so the arrow keys pass over it.
    model.SetItemFree(2);  // an empty gap: not on the bar
    model.AddItem(4000, 3, "未割り当て", kGrey);
    model.SetItemFree(3);
    SetClientSize(528, 78);
    EXPECT_EQ(map.focusPolicy(), Qt::StrongFocus);

    Key(Qt::Key_Right);  // from the cursor on the first region
    Key(Qt::Key_Right);  // over the empty gap
    Key(Qt::Key_Right);  // at the end: nothing
    Key(Qt::Key_Left);
    Key(Qt::Key_Home);
    Key(Qt::Key_End);
    Key(Qt::Key_Space);
    // Right gives 1, then 3 over the gap; the third Right at the end emits nothing; Left 1, Home
    // 0, End 3; Space re-emits the selected 3.
    EXPECT_EQ(selections, (std::vector<int>{1, 3, 1, 0, 3, 3}));
    EXPECT_EQ(indexSeenBySlot, selections);
    EXPECT_EQ(model.m_nSelectedTag, 3);
    EXPECT_TRUE(model.m_items[3].selected);
    EXPECT_FALSE(model.m_items[1].selected);

    // The sliver is a region a click reaches too, anywhere on its 12 pixels.
    const std::vector<ItemSpan> spans = DrawnSpans(model, 528);
    EXPECT_EQ(spans[1].Width(), 12);
    selections.clear();
    for (int x = spans[1].start; x < spans[1].end; ++x) Press(x);
    EXPECT_EQ(selections, std::vector<int>(12, 1));

    // Keys with modifiers, other keys and a map that is not for selecting
    // leave the selection alone.
    selections.clear();
    // A modified arrow, an Up key on a horizontal bar, and any key once PCS_SELECT is cleared are
    // all ignored.
    QTest::keyClick(&map, Qt::Key_Right, Qt::ShiftModifier);
    Key(Qt::Key_Up);
    model.m_dwOptions = PCS_CLIPTEXT;
    Key(Qt::Key_Left);
    EXPECT_TRUE(selections.empty());
}

TEST_F(KeyboardFixture, FocusFrameMarksTheKeyboardsPlace) {
    model.AddItem(100, 0, "", kGrey);
    model.AddItem(100, 1, "", kYellow);
    model.AddItem(100, 2, "", kBlue);
    SetClientSize(300, 78);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    // Pixels of `color` on the dotted frame's top and left lines inside
    // the region from `left` (100 pixels wide, the bar 78 high).
    const auto frameDots = [](const QImage& image, int left, QRgb color) {
        int dots = 0;
        for (int x = left + 2; x < left + 98; ++x) dots += image.pixel(x, 2) == color;
        for (int y = 3; y < 76; ++y) dots += image.pixel(left + 2, y) == color;
        return dots;
    };
    const QRgb black = qRgb(0, 0, 0);
    // Dropping the focus first shows that the frame depends on focus.
    map.clearFocus();  // shown alone, the map took the focus
    EXPECT_EQ(frameDots(map.renderClient(), 0, black), 0);
    map.setFocus();
    ASSERT_TRUE(map.hasFocus());

    // Nothing selected: the frame is on the first region, two pixels in,
    // and nowhere else.
    QImage focused = map.renderClient();
    // A dotted line covers about half its length, so more than 40 matching dots mark a frame.
    EXPECT_GT(frameDots(focused, 0, black), 40);
    EXPECT_EQ(frameDots(focused, 100, black), 0);
    EXPECT_EQ(focused.pixel(50, 39), Rgb(kGrey));

    // The frame follows the selection, in the region's text colour.
    Key(Qt::Key_End);
    focused = map.renderClient();
    EXPECT_EQ(frameDots(focused, 0, black), 0);
    // End selects the third region, where the frame takes TextColorFor of the blue fill.
    EXPECT_GT(frameDots(focused, 200, Rgb(TextColorFor(kBlue))), 40);
    map.clearFocus();
    EXPECT_EQ(frameDots(map.renderClient(), 200, Rgb(TextColorFor(kBlue))), 0);
}

TEST_F(KeyboardFixture, TooltipShowsTheWholeTextOfAShortenedRegion) {
    map.setToolTip("領域をクリックして選択してください");
    model.AddItem(10, 1, "E: FAT32", kGrey);
    model.AddItem(186264, 2, "未割り当て", kGrey);
    model.SetItemFree(1);
    SetClientSize(528, 78);
    // Client point (5, 39) is inside the floored 12-pixel region of 0.10 GB, whose text is
    // shortened; its full label and size, two spaces apart, come before the map's tooltip on a
    // second line.
    EXPECT_EQ(map.toolTipAt(QPoint(1 + 5, 40)),
              QString("E: FAT32  0.10 GB\n領域をクリックして選択してください"));
    // Drawn whole: the map's own tooltip alone.
    EXPECT_EQ(map.toolTipAt(QPoint(1 + 300, 40)), QString("領域をクリックして選択してください"));
    // Widget point (0, 0) is on the frame, outside any region.
    EXPECT_EQ(map.toolTipAt(QPoint(0, 0)), QString("領域をクリックして選択してください"));
}

TEST_F(KeyboardFixture, AccessibilityToolsReadTheSelectedRegion) {
    model.AddItem(10, 1, "E: FAT32", kGrey);
    model.AddItem(18000, 2, "未割り当て", kGrey);
    model.SetItemFree(1);
    model.AddItem(0, -1, "", kRed);
    SetClientSize(528, 78);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&map);
    ASSERT_NE(accessible, nullptr);
    // With nothing selected the accessible name is the map's own.
    EXPECT_EQ(accessible->text(QAccessible::Name), QString("パーティションマップ"));

    struct Case {
        Qt::Key key;
        const char* name;
        const char* description;
    };
    // The description is the size followed by whether the region is free; after the third key the
    // expected name falls back to the map's, with no size in the description.
    for (const Case& c : {Case{Qt::Key_Home, "E: FAT32", "0.10 GB、空き領域ではありません"},
                          Case{Qt::Key_Right, "未割り当て", "180.00 GB、空き領域"},
                          Case{Qt::Key_Right, "パーティションマップ", "空き領域ではありません"}}) {
        Key(c.key);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString(c.name));
        EXPECT_EQ(accessible->text(QAccessible::Description), QString(c.description));
    }
}

// Through the window system's event path, in a dialog: the press must keep
// the pointer on the map for the whole drag, and must not reach the dialog.
TEST(MapInDialog, DragThroughTheWindowEventPath) {
    // Counts presses that reach the parent, which must stay at zero while the map handles them.
    struct Dialog : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } dialog;
    dialog.resize(600, 300);
    PercentageModel model;
    model.m_dwOptions = PCS_CLIPTEXT;
    model.AddItem(100, 0, "", RGB(180, 180, 180));
    model.AddItem(100, 1, "", RGB(180, 180, 180));
    CPercentageCtrl map(model, &dialog);
    // 514 x 80 leaves a 512 x 78 client, so the border sits at client x 256, grabbed by widget x
    // 257.
    map.setGeometry(20, 80, 514, 80);  // client 512 x 78
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(1 + 256, 40));
    ASSERT_TRUE(model.m_bDragging);
    QTest::mouseMove(&map, QPoint(1 + 384, 40));
    EXPECT_EQ(model.m_items[0].value, 150u);
    // x 601 lies past the map's right edge; the moves still reach the map and clamp item 0 to the
    // whole 200.
    QTest::mouseMove(&map, QPoint(1 + 600, 40));  // beyond the map: still the map's
    EXPECT_EQ(model.m_items[0].value, 200u);
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(1 + 600, 40));
    EXPECT_FALSE(model.m_bDragging);
    // No press reached the dialog: the map consumed it.
    EXPECT_EQ(dialog.presses, 0);
}
