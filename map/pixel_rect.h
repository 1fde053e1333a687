// Integer rectangles and points in client pixels, for the Qt-free drawing
// arithmetic of the map and the pie. right and bottom are exclusive, as in
// the window system the controls were designed for.
#pragma once

namespace mosswick {

struct PixelPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace mosswick
