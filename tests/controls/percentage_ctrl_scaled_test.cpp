// The map on a scaled screen. ctest runs this with QT_SCALE_FACTOR 2 and
// 1.5: the map must be drawn at the screen's resolution, not drawn at one
// pixel per pixel and scaled up (blurred or blocky).
#include <gtest/gtest.h>

#include <QTest>
#include <QtMath>

#include "controls/percentage_ctrl.h"
#include "tests/support/widget_test_util.h"

using namespace mosswick;

namespace {

constexpr COLORREF kCyan = RGB(200, 255, 255);
constexpr COLORREF kGrey = RGB(180, 180, 180);

// Pixels of `a` and `b` (same size) that differ, within `area`.
int Differing(const QImage& a, const QImage& b, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

struct ScaledMap : ::testing::Test {
    PercentageModel model;
    CPercentageCtrl map{model};

    void SetUp() override {
        model.m_dScale = 0.01;
        model.m_dwOptions = PCS_SELECT | PCS_CLIPTEXT | PCS_ELLIPSIS;
        model.AddItem(600, 0, "D: FAT32", kCyan);
        model.AddItem(1200, 1, "未割り当て", kGrey);
        map.resize(530, 80);  // client 528 x 78, as in the main dialog
        map.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
        ASSERT_GT(map.devicePixelRatioF(), 1.0) << "run with QT_SCALE_FACTOR above 1";
    }
};

TEST_F(ScaledMap, PictureHasTheScreensPixelRatio) {
    const qreal ratio = map.devicePixelRatioF();
    const QImage picture = map.renderClient(ratio);
    EXPECT_EQ(picture.devicePixelRatio(), ratio);
    EXPECT_EQ(picture.size(), QSize(qCeil(528 * ratio), qCeil(78 * ratio)));

    // Finer than the one-to-one picture blown up: the text has detail of
    // its own at this resolution.
    const QImage blownUp =
        map.renderClient(1.0).scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    EXPECT_GT(Differing(picture.convertToFormat(QImage::Format_RGB32), blownUp, picture.rect()),
              100);
}

TEST_F(ScaledMap, ScreenShowsThePictureUnscaled) {
    const qreal ratio = map.devicePixelRatioF();
    const QImage shown = map.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage picture = map.renderClient(ratio).convertToFormat(QImage::Format_RGB32);
    test::KeepPicture(shown, QStringLiteral("map_scaled_%1").arg(ratio * 10));

    // The client area starts one pixel in: one or two device pixels.
    int best = picture.width() * picture.height();
    for (int dx : {1, 2})
        for (int dy : {1, 2}) {
            const QImage client = shown.copy(dx, dy, picture.width(), picture.height());
            best = std::min(
                best,
                Differing(client, picture, QRect(0, 0, picture.width() - 2, picture.height() - 2)));
        }
    EXPECT_LT(best, picture.width() * picture.height() / 100);

    // No blending at an item's edge: across the row every pixel is black
    // (the outlines), or one of the fills.
    const int row = int(10 * ratio);
    for (int x = 0; x < shown.width(); ++x) {
        const QRgb pixel = shown.pixel(x, row);
        EXPECT_TRUE(pixel == qRgb(0, 0, 0) || pixel == test::Rgb(kCyan) ||
                    pixel == test::Rgb(kGrey))
            << "x " << x << ": " << std::hex << pixel;
    }
}

// A 100 MiB partition on a 2 TB disk keeps its twelve pixels at every
// scale: as many device pixels more as the screen has per pixel.
TEST(ScaledFlooredMap, SmallRegionKeepsItsWidthInDevicePixels) {
    PercentageModel model;
    model.m_dScale = 0.01;
    model.m_dwOptions = PCS_SELECT | PCS_CLIPTEXT | PCS_ELLIPSIS;
    model.m_nMinItemWidth = 12;
    model.AddItem(10, 0, "E: FAT32", kCyan);
    model.AddItem(186264, 1, "未割り当て", kGrey);
    model.SetItemFree(1);
    CPercentageCtrl map(model);
    map.resize(530, 80);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    map.clearFocus();  // no focus frame across the row
    const qreal ratio = map.devicePixelRatioF();
    const QImage picture = map.renderClient(ratio).convertToFormat(QImage::Format_RGB32);
    int cyan = 0;
    const int row = picture.height() / 2;
    for (int x = 0; x < picture.width(); ++x) cyan += picture.pixel(x, row) == test::Rgb(kCyan);
    // Twelve pixels less the outline's left and right columns.
    EXPECT_GE(cyan, qFloor(10 * ratio)) << "ratio " << ratio;
    EXPECT_LE(cyan, qCeil(12 * ratio));
}

}  // namespace
