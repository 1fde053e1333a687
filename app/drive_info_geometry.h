// The volume usage pie's pixel arithmetic and legend texts, apart from any
// window.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/colors.h"
#include "map/pixel_rect.h"

namespace mosswick {

inline constexpr COLORREF kPiePanelColor = RGB(255, 255, 255);
inline constexpr COLORREF kPieUsedColor = RGB(66, 66, 255);
inline constexpr COLORREF kPieFreeColor = RGB(255, 20, 255);
inline constexpr COLORREF kPieRimColor = RGB(192, 192, 192);
inline constexpr int kPieRimWidth = 3;
inline constexpr int kLegendFontHeight = 10;
inline constexpr int kSwatchSize = 13;

struct PieGeometry {
    PixelRect panel;  // the white panel: the client less one pixel all round
    PixelRect box;    // the circle's bounding box (right, bottom exclusive)
    PixelPoint centre;
    int radius = 0;
    PixelPoint start;  // the first wedge's start, at three o'clock
};

PieGeometry ComputePieGeometry(const PixelRect& client);

// The rim point of a wedge ending at `cumulative` of the full turn, with
// each coordinate's offset truncated toward zero (pi taken as 3.141592).
PixelPoint WedgeEndPoint(PixelPoint centre, int radius, double cumulative);

struct Wedge {
    double fraction = 0.0;
    PixelPoint start;
    PixelPoint end;
    COLORREF color = 0;
};

// The used wedge, then the free wedge.
std::array<Wedge, 2> ComputeWedges(const PieGeometry& pie, std::uint64_t used, std::uint64_t free,
                                   std::uint64_t total);

// Angle of `p` seen from `centre` in degrees, 0 at three o'clock, growing
// counter-clockwise on screen, in [0, 360).
double PointAngleDegrees(PixelPoint centre, PixelPoint p);

// A wedge as a start angle and a counter-clockwise span in degrees. When
// the two radials coincide the wedge is the whole circle if it holds more
// than half of the volume and nothing otherwise; a wedge of fraction 0 is
// never drawn.
struct WedgeSweep {
    bool draw = false;
    double startDegrees = 0.0;
    double spanDegrees = 0.0;
};
WedgeSweep ComputeWedgeSweep(PixelPoint centre, const Wedge& wedge);

struct LegendGeometry {
    PixelPoint usedLine;  // top-left of the used line's text
    PixelPoint freeLine;
    PixelRect usedSwatch;
    PixelRect freeSwatch;
};

LegendGeometry ComputeLegendGeometry(const PixelRect& client);

// "%2.2f" with the unit: "1.00 GB", "1024.00 MB", "0.00 KB".
std::string FormatLegendAmount(std::uint64_t bytes);
std::string UsedLegendLine(std::uint64_t bytes);  // "使用領域: ..."
std::string FreeLegendLine(std::uint64_t bytes);  // "空き領域: ..."

}  // namespace mosswick
