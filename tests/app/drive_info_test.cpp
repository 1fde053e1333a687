/*
 * Drives the CDriveInfo pie widget over FakeVolumeDevices, whose total and free counts are set
 * before each test. SetPath asks the fake for the volume's space once and keeps the total, free
 * and used bytes. Painting then works from those counts alone, and a caption set afterwards
 * replaces the pie until QuerySpace asks again. Grabbed pictures are checked pixel by pixel
 * against the colours and geometry from drive_info_geometry.h.
 */
#include <gtest/gtest.h>

#include "app/drive_info.h"
#include "app/drive_info_geometry.h"
#include "tests/support/fake_volume_devices.h"
#include "tests/support/widget_test_util.h"

using namespace mosswick;
using namespace mosswick::test;

namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

struct PieFixture : ::testing::Test {
    FakeVolumeDevices ops;
    // Declared after ops, so ops is already constructed when the widget receives it.
    CDriveInfo pie{ops};

    PieFixture() {
        ops.total = 4 * kGiB;
        ops.free = 3 * kGiB;
        // 4 GiB with 3 GiB free makes a quarter used, and 141 by 121 matches kExampleClient, so
        // the pixel positions below follow the numbers traced there.
        pie.resize(141, 121);
    }
    // Converted to RGB32 so that pixel() values compare directly with qRgb colours.
    QImage Picture() { return pie.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRgb Background() { return pie.palette().window().color().rgb(); }
};

bool HasColour(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour) return true;
    return false;
}

}  // namespace

TEST_F(PieFixture, SetPathQueriesTheVolumeOnce) {
    pie.SetPath("C:\\");
    EXPECT_EQ(pie.m_strPath, "C:\\");
    EXPECT_EQ(pie.m_nTotalBytes, 4 * kGiB);
    EXPECT_EQ(pie.m_nFreeBytes, 3 * kGiB);
    EXPECT_EQ(pie.m_nUsedBytes, kGiB);
    EXPECT_EQ(ops.queries, 1);
    Picture();
    Picture();
    EXPECT_EQ(ops.queries, 1);  // painting never asks again
}

TEST_F(PieFixture, PathThatIsNoVolumeRootLeavesZeroCounts) {
    pie.SetPath("C:\\");
    pie.SetPath("C: NTFS");
    // The second path clears the counts the first one set, so nothing of the earlier volume
    // survives.
    EXPECT_EQ(pie.m_nTotalBytes, 0u);
    EXPECT_EQ(pie.m_nFreeBytes, 0u);
    EXPECT_EQ(pie.m_nUsedBytes, 0u);
}

TEST_F(PieFixture, FreeBeyondTotalCountsAsNothingUsed) {
    ops.free = 5 * kGiB;
    pie.SetPath("C:\\");
    // Used is clamped to zero rather than taking the unsigned difference of 4 GiB minus 5 GiB.
    EXPECT_EQ(pie.m_nUsedBytes, 0u);
}

TEST_F(PieFixture, QuarterUsedVolumeIsDrawnWithRimAndLegend) {
    pie.SetPath("C:\\");
    const QImage image = Picture();
    KeepPicture(image, "pie_quarter");
    const QRgb white = qRgb(255, 255, 255);
    // The panel leaves one pixel of the dialog all round.
    EXPECT_EQ(image.pixel(0, 0), Background());
    EXPECT_EQ(image.pixel(1, 1), white);
    EXPECT_EQ(image.pixel(139, 119), white);
    EXPECT_EQ(image.pixel(140, 120), Background());
    // Used: the quarter from three o'clock up to twelve; free: the rest.
    EXPECT_EQ(image.pixel(80, 74), Rgb(kPieUsedColor));
    EXPECT_EQ(image.pixel(55, 84), Rgb(kPieFreeColor));
    EXPECT_EQ(image.pixel(70, 100), Rgb(kPieFreeColor));
    EXPECT_EQ(image.pixel(80, 94), Rgb(kPieFreeColor));
    // The grey rim on the circle, nothing outside the box.
    EXPECT_EQ(image.pixel(40, 84), Rgb(kPieRimColor));
    EXPECT_EQ(image.pixel(70, 113), Rgb(kPieRimColor));
    // The box spans x 39 to 101, so x 36 and 104 are outside it and stay panel white.
    EXPECT_EQ(image.pixel(36, 84), white);
    EXPECT_EQ(image.pixel(104, 84), white);
    // Swatches: the second covers the first where they overlap.
    EXPECT_EQ(image.pixel(15, 19), Rgb(kPieUsedColor));
    EXPECT_EQ(image.pixel(27, 27), Rgb(kPieUsedColor));
    EXPECT_EQ(image.pixel(15, 28), Rgb(kPieFreeColor));
    EXPECT_EQ(image.pixel(27, 40), Rgb(kPieFreeColor));
    EXPECT_EQ(image.pixel(28, 20), white);
    EXPECT_EQ(image.pixel(14, 20), white);
    // Legend text in its two lines, from x = 36.
    const QRect usedInk = InkBox(image, QRect(30, 19, 110, 9), white);
    const QRect freeInk = InkBox(image, QRect(30, 28, 110, 10), white);
    ASSERT_FALSE(usedInk.isEmpty());
    ASSERT_FALSE(freeInk.isEmpty());
    EXPECT_GE(usedInk.left(), 36);
    EXPECT_GE(freeInk.left(), 36);
    EXPECT_TRUE(InkBox(image, QRect(30, 2, 110, 16), white).isEmpty());
}

TEST_F(PieFixture, FullVolumeIsAllUsedColour) {
    ops.free = 0;
    pie.SetPath("C:\\");
    const QImage image = Picture();
    KeepPicture(image, "pie_full");
    for (QPoint p : {QPoint(55, 84), QPoint(70, 100), QPoint(80, 74), QPoint(85, 90)})
        EXPECT_EQ(image.pixel(p), Rgb(kPieUsedColor)) << p.x() << "," << p.y();
}

TEST_F(PieFixture, EmptyVolumeIsAllFreeColour) {
    ops.free = ops.total;
    pie.SetPath("C:\\");
    const QImage image = Picture();
    for (QPoint p : {QPoint(55, 84), QPoint(70, 100), QPoint(80, 74), QPoint(85, 90)})
        EXPECT_EQ(image.pixel(p), Rgb(kPieFreeColor)) << p.x() << "," << p.y();
}

TEST_F(PieFixture, WithoutPathNothingIsDrawn) {
    const QImage image = Picture();
    // Compared with the dialog background, not with white: without a path not even the panel is
    // drawn.
    EXPECT_TRUE(InkBox(image, image.rect(), Background()).isEmpty());
}

TEST_F(PieFixture, UnknownVolumeShowsTheWhitePanelOnly) {
    pie.SetPath("未割り当て");
    const QImage image = Picture();
    EXPECT_EQ(image.pixel(0, 0), Background());
    EXPECT_TRUE(InkBox(image, QRect(1, 1, 139, 119), qRgb(255, 255, 255)).isEmpty());
}

TEST_F(PieFixture, CaptionCoversThePieUntilTheNextQuery) {
    pie.SetPath("C:\\");
    pie.SetCaption(QStringLiteral("パーティション復元可能"));
    EXPECT_TRUE(pie.IsCaptionShown());
    EXPECT_EQ(pie.m_strPath, "C:\\");  // the path stays
    QImage image = Picture();
    KeepPicture(image, "pie_caption");
    EXPECT_FALSE(HasColour(image, Rgb(kPieUsedColor)));
    EXPECT_FALSE(HasColour(image, Rgb(kPieFreeColor)));
    const QRect ink = InkBox(image, image.rect(), Background());
    ASSERT_FALSE(ink.isEmpty());
    // Within three pixels of (70, 60), about the middle of the 141 by 121 widget.
    EXPECT_LE(std::abs(ink.center().x() - 70), 3);
    EXPECT_LE(std::abs(ink.center().y() - 60), 3);

    pie.QuerySpace();
    EXPECT_FALSE(pie.IsCaptionShown());
    image = Picture();
    EXPECT_TRUE(HasColour(image, Rgb(kPieUsedColor)));
}

TEST_F(PieFixture, TooSmallForACircleShowsThePanelAlone) {
    pie.resize(12, 20);
    pie.SetPath("C:\\");
    const QImage image = Picture();
    // 12 by 20 leaves no positive radius, so no wedge is painted, yet the white pixel at (6, 15)
    // shows the panel is still drawn.
    ASSERT_LE(ComputePieGeometry({0, 0, 12, 20}).radius, 0);
    EXPECT_FALSE(HasColour(image, Rgb(kPieUsedColor)));
    EXPECT_FALSE(HasColour(image, Rgb(kPieFreeColor)));
    EXPECT_EQ(image.pixel(6, 15), qRgb(255, 255, 255));
}
