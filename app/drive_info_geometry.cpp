/*
 * Turns the drive info control's client rectangle and a volume's byte counts into the pixel
 * geometry of a two-wedge pie and its legend, and formats the legend's amounts. ComputePieGeometry
 * gives the panel, the circle and its start point. ComputeWedges walks the used fraction and then
 * the free fraction round that circle from three o'clock, each wedge starting where the previous
 * one ended. ComputeWedgeSweep turns a wedge's two rim points back into angles for drawing. The
 * legend's layout and texts do not depend on the pie.
 */
#include "app/drive_info_geometry.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace mosswick {

namespace {

// Used only by WedgeEndPoint; PointAngleDegrees uses std::numbers::pi, so the angles read back
// differ slightly from those that placed the points.
constexpr double kPi = 3.141592;  // the pie's own, shortened pi
constexpr double kPerKiB = 1.0 / 1024.0;
constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kMiB = 1ull << 20;

}  // namespace

PieGeometry ComputePieGeometry(const PixelRect& client) {
    PieGeometry pie;
    pie.panel = {client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    const PixelRect& p = pie.panel;
    // The circle sits in the lower three fifths of the panel, inset by 5 pixels: a panel from top
    // 0 to bottom 100 gives an area from y 45 to y 95.
    const PixelRect area{p.left + 5, p.top + 2 * (p.bottom - p.top) / 5 + 5, p.right - 5,
                         p.bottom - 5};
    const int w = area.Width();
    const int h = area.Height();
    pie.centre = {area.left + w / 2, area.top + h / 2};
    // Half the smaller side, so the circle fits the area: an area 50 high and 91 wide gives radius
    // 25.
    pie.radius = (h < w ? h : w) / 2;
    pie.box = {pie.centre.x - pie.radius, pie.centre.y - pie.radius, pie.centre.x + pie.radius,
               pie.centre.y + pie.radius};
    pie.start = {pie.centre.x + pie.radius, pie.centre.y};
    return pie;
}

PixelPoint WedgeEndPoint(PixelPoint centre, int radius, double cumulative) {
    // A cumulative of 0.25 is a quarter turn, so cos is near 0 and sin is 1, which puts the point
    // radius pixels above the centre; y is subtracted because screen y grows downward.
    const double angle = cumulative * 2 * kPi;
    return {centre.x + static_cast<int>(std::cos(angle) * radius),
            centre.y - static_cast<int>(std::sin(angle) * radius)};
}

std::array<Wedge, 2> ComputeWedges(const PieGeometry& pie, std::uint64_t used, std::uint64_t free,
                                   std::uint64_t total) {
    std::array<Wedge, 2> wedges;
    // With a total of 0 both wedges keep fraction 0, which ComputeWedgeSweep never draws, and
    // nothing is divided by zero.
    if (total == 0) return wedges;
    const double totalD = static_cast<double>(total);
    wedges[0].fraction = static_cast<double>(used) / totalD;
    wedges[0].color = kPieUsedColor;
    wedges[1].fraction = static_cast<double>(free) / totalD;
    wedges[1].color = kPieFreeColor;
    PixelPoint start = pie.start;
    double sum = 0.0;
    // Fractions accumulate, so each wedge ends at the running sum and the next one starts at that
    // same truncated point: with used 3 of total 4, the used wedge ends at 0.75 of the turn,
    // straight below the centre, and the free wedge starts there.
    for (Wedge& wedge : wedges) {
        sum += wedge.fraction;
        wedge.start = start;
        wedge.end = WedgeEndPoint(pie.centre, pie.radius, sum);
        start = wedge.end;
    }
    return wedges;
}

double PointAngleDegrees(PixelPoint centre, PixelPoint p) {
    double degrees =
        std::atan2(static_cast<double>(centre.y - p.y), static_cast<double>(p.x - centre.x)) *
        180.0 / std::numbers::pi;
    // atan2 returns values in (-180, 180], and a point below the centre gives a negative angle, so
    // straight down reads as 270.
    if (degrees < 0) degrees += 360.0;
    if (degrees >= 360.0) degrees -= 360.0;
    return degrees;
}

WedgeSweep ComputeWedgeSweep(PixelPoint centre, const Wedge& wedge) {
    WedgeSweep sweep;
    if (!(wedge.fraction > 0.0)) return sweep;
    const double from = PointAngleDegrees(centre, wedge.start);
    const double to = PointAngleDegrees(centre, wedge.end);
    double span = to - from;
    // The span is counter-clockwise and wraps: from 350 to 10 degrees gives -340, then 20.
    if (span < 0) span += 360.0;
    // Truncated end points can land on the start's radial for a wedge that
    // is all or almost none of the circle; its share decides which it is,
    // so a full volume is not painted as an empty one.
    if (span == 0.0) {
        if (wedge.fraction <= 0.5) return sweep;
        span = 360.0;
    }
    sweep.draw = true;
    sweep.startDegrees = from;
    sweep.spanDegrees = span;
    return sweep;
}

LegendGeometry ComputeLegendGeometry(const PixelRect& client) {
    const int top = client.top + 5;
    // The legend takes the upper two fifths: for a client from 0 to 100, top is 5 and bottom is
    // 100 + 3*(-95)/5 - 5 = 38, so step is 11, the used line is at y 16 and the free line at y 22.
    const int bottom = client.bottom + 3 * (top - client.bottom) / 5 - 5;
    const int step = (bottom - top) / 3;
    // A fifth of the inset width past the left margin: with left 0 and right 100, x is 5 + 18 + 5
    // = 28, exactly where a swatch from 15 to 15 + 13 ends.
    const int x = (client.left + 5) + ((client.right - 5) - (client.left + 5)) / 5 + 5;
    LegendGeometry legend;
    legend.usedLine = {x, top + step};
    legend.freeLine = {x, bottom - step - 5};
    legend.usedSwatch = {client.left + 15, legend.usedLine.y, client.left + 15 + kSwatchSize,
                         legend.usedLine.y + kSwatchSize};
    legend.freeSwatch = {client.left + 15, legend.freeLine.y, client.left + 15 + kSwatchSize,
                         legend.freeLine.y + kSwatchSize};
    return legend;
}

std::string FormatLegendAmount(std::uint64_t bytes) {
    const double v = static_cast<double>(bytes);
    double shown;
    const char* unit;
    // The comparison is strict, so exactly 1 GiB falls to the MB branch and reads "1024.00 MB".
    if (bytes > kGiB) {
        shown = v * kPerKiB * kPerKiB * kPerKiB;
        unit = "GB";
    } else if (bytes > kMiB) {
        shown = v * kPerKiB * kPerKiB;
        unit = "MB";
    } else {
        shown = v * kPerKiB;
        unit = "KB";
    }
    // "%2.2f" without printf, so that the process locale (which the toolkit
    // sets) cannot turn the decimal point into a comma.
    char buffer[48];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, shown, std::chars_format::fixed, 2);
    // If to_chars reports an error, the amount reads 0.00.
    std::string text = result.ec == std::errc() ? std::string(buffer, result.ptr) : "0.00";
    if (text.size() < 2) text.insert(0, 2 - text.size(), ' ');
    return text + " " + unit;
}

std::string UsedLegendLine(std::uint64_t bytes) { return "使用領域: " + FormatLegendAmount(bytes); }

std::string FreeLegendLine(std::uint64_t bytes) { return "空き領域: " + FormatLegendAmount(bytes); }

}  // namespace mosswick
