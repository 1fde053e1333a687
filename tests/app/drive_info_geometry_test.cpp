/*
 * Checks the arithmetic behind the drive pie on a 141 by 121 client area, with no widget involved.
 * ComputePieGeometry gives the panel, the circle's box, its centre, radius and start point.
 * ComputeWedges turns used and free byte counts into two wedges with end points, and
 * ComputeWedgeSweep turns each wedge into a start and a span in degrees. The legend helpers give
 * the swatch rectangles and the text of each line, so every expected value can be traced by hand.
 */
#include <gtest/gtest.h>

#include "app/drive_info_geometry.h"

using namespace mosswick;

namespace {
constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kMiB = 1ull << 20;
const PixelRect kExampleClient{0, 0, 141, 121};
}  // namespace

TEST(PieGeometry, ExampleAreaOf141By121) {
    const PieGeometry pie = ComputePieGeometry(kExampleClient);
    EXPECT_EQ(pie.panel, (PixelRect{1, 1, 140, 120}));
    // The box is 62 wide and high, twice the radius 31; its middle, (39 + 101) / 2 = 70 and (53 +
    // 115) / 2 = 84, is the centre, and the start point lies one radius to its right at x = 101.
    EXPECT_EQ(pie.box, (PixelRect{39, 53, 101, 115}));
    EXPECT_EQ(pie.centre, (PixelPoint{70, 84}));
    EXPECT_EQ(pie.radius, 31);
    EXPECT_EQ(pie.start, (PixelPoint{101, 84}));
}

TEST(PieGeometry, RadiusIsHalfTheSmallerSide) {
    // Tall and narrow: the width decides.
    const PieGeometry pie = ComputePieGeometry({0, 0, 60, 300});
    EXPECT_EQ(pie.radius, (60 - 2 - 10) / 2);
    EXPECT_EQ(pie.centre.x, 6 + 24);
}

TEST(PieGeometry, LegendLinesAndSwatches) {
    const LegendGeometry legend = ComputeLegendGeometry(kExampleClient);
    EXPECT_EQ(legend.usedLine, (PixelPoint{36, 19}));
    EXPECT_EQ(legend.freeLine, (PixelPoint{36, 28}));
    EXPECT_EQ(legend.usedSwatch, (PixelRect{15, 19, 28, 32}));
    EXPECT_EQ(legend.freeSwatch, (PixelRect{15, 28, 28, 41}));
}

TEST(PieGeometry, WedgeEndPointsTruncateWithTheShortenedPi) {
    const PieGeometry pie = ComputePieGeometry(kExampleClient);
    struct Case {
        double used;
        PixelPoint end;
    };
    // With radius 31 an exact quarter would end at (70, 53). The expected (70, 54), and likewise
    // 40 rather than 39 and 114 rather than 115, show the offset coming out just under 31 and
    // being truncated to 30.
    for (const Case& c : {Case{0.25, {70, 54}}, Case{0.5, {40, 84}}, Case{0.75, {70, 114}}}) {
        const std::uint64_t total = 400 * kMiB;
        const auto used = static_cast<std::uint64_t>(c.used * static_cast<double>(total));
        const auto wedges = ComputeWedges(pie, used, total - used, total);
        EXPECT_EQ(wedges[0].start, (PixelPoint{101, 84})) << c.used;
        EXPECT_EQ(wedges[0].end, c.end) << c.used;
        EXPECT_EQ(wedges[1].start, c.end) << c.used;
        // One pixel short of the start point.
        EXPECT_EQ(wedges[1].end, (PixelPoint{100, 84})) << c.used;
        EXPECT_EQ(wedges[0].color, kPieUsedColor);
        EXPECT_EQ(wedges[1].color, kPieFreeColor);
    }
}

TEST(PieGeometry, WedgeSweepsRunCounterClockwiseFromThreeOClock) {
    const PieGeometry pie = ComputePieGeometry(kExampleClient);
    const auto wedges = ComputeWedges(pie, kGiB, 3 * kGiB, 4 * kGiB);
    const WedgeSweep used = ComputeWedgeSweep(pie.centre, wedges[0]);
    ASSERT_TRUE(used.draw);
    EXPECT_DOUBLE_EQ(used.startDegrees, 0.0);
    EXPECT_DOUBLE_EQ(used.spanDegrees, 90.0);
    const WedgeSweep free = ComputeWedgeSweep(pie.centre, wedges[1]);
    ASSERT_TRUE(free.draw);
    EXPECT_DOUBLE_EQ(free.startDegrees, 90.0);
    EXPECT_DOUBLE_EQ(free.spanDegrees, 270.0);
    // Angles count with y pointing up, against the screen's y, so a point straight below the
    // centre is at 270 degrees.
    EXPECT_DOUBLE_EQ(PointAngleDegrees({70, 84}, {40, 84}), 180.0);
    EXPECT_DOUBLE_EQ(PointAngleDegrees({70, 84}, {70, 114}), 270.0);
}

TEST(PieGeometry, FullAndEmptyVolumesShowOneColour) {
    const PieGeometry pie = ComputePieGeometry(kExampleClient);
    // Full: the used wedge's end falls on the start's radial.
    auto wedges = ComputeWedges(pie, 4 * kGiB, 0, 4 * kGiB);
    WedgeSweep used = ComputeWedgeSweep(pie.centre, wedges[0]);
    EXPECT_TRUE(used.draw);
    EXPECT_DOUBLE_EQ(used.spanDegrees, 360.0);
    EXPECT_FALSE(ComputeWedgeSweep(pie.centre, wedges[1]).draw);
    // Empty.
    wedges = ComputeWedges(pie, 0, 4 * kGiB, 4 * kGiB);
    EXPECT_FALSE(ComputeWedgeSweep(pie.centre, wedges[0]).draw);
    WedgeSweep free = ComputeWedgeSweep(pie.centre, wedges[1]);
    EXPECT_TRUE(free.draw);
    EXPECT_DOUBLE_EQ(free.spanDegrees, 360.0);
    // Almost full: the thin free wedge truncates onto one radial and is
    // left out rather than painted over the whole circle.
    wedges = ComputeWedges(pie, 999 * kMiB, kMiB, 1000 * kMiB);
    EXPECT_DOUBLE_EQ(ComputeWedgeSweep(pie.centre, wedges[0]).spanDegrees, 360.0);
    // Free is 1 MiB of 1000, so its end truncates onto the start point's radial, and it gets no
    // sweep at all rather than a full one.
    EXPECT_FALSE(ComputeWedgeSweep(pie.centre, wedges[1]).draw);
}

TEST(PieLegend, UnitsChangeAboveEachBoundary) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Each unit is used only above its boundary: exactly 1 GiB still reads 1024.00 MB and exactly
    // 1 MiB reads 1024.00 KB. KB is the smallest unit, so 0 bytes reads 0.00 KB, and the largest
    // 64-bit count divided by 1 GiB rounds to 17179869184.00 GB.
    for (const Case& c :
         {Case{kGiB + 1, "1.00 GB"}, Case{kGiB, "1024.00 MB"}, Case{kMiB + 1, "1.00 MB"},
          Case{kMiB, "1024.00 KB"}, Case{0, "0.00 KB"}, Case{1536, "1.50 KB"},
          Case{250 * kGiB + kGiB / 2, "250.50 GB"}, Case{~0ull, "17179869184.00 GB"}}) {
        EXPECT_EQ(FormatLegendAmount(c.bytes), c.text) << c.bytes;
    }
}

TEST(PieLegend, LinesNameUsedAndFreeSpace) {
    EXPECT_EQ(UsedLegendLine(kGiB), "使用領域: 1024.00 MB");
    EXPECT_EQ(UsedLegendLine(kGiB + 1), "使用領域: 1.00 GB");
    EXPECT_EQ(FreeLegendLine(kMiB), "空き領域: 1024.00 KB");
    EXPECT_EQ(FreeLegendLine(0), "空き領域: 0.00 KB");
}
