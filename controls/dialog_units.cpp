/*
 * Converts dialog-unit rectangles to pixels with a rounding integer MulDiv, widened to 64 bits so
 * the product cannot overflow.
 */
#include "controls/dialog_units.h"

#include <cstdint>

namespace mosswick {

int MulDiv(int a, int b, int c) {
    const std::int64_t product = std::int64_t{a} * b;
    const std::int64_t half = (c < 0 ? -c : c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Rounds on magnitudes so that halves go away from zero: MulDiv(3, 1, 2) gives (3 + 1) / 2 = 2
    // and MulDiv(-3, 1, 2) gives -2.
    const std::int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// Example: an advance of 338 gives (338 / 26 + 1) / 2 = 7 pixels.
int AverageCharWidth(int advanceOf52Letters) { return (advanceOf52Letters / 26 + 1) / 2; }

PixelBox MapDialogRect(int x, int y, int cx, int cy, DialogBaseUnits units) {
    const int left = MulDiv(x, units.x, 4);
    const int right = MulDiv(x + cx, units.x, 4);
    const int top = MulDiv(y, units.y, 8);
    const int bottom = MulDiv(y + cy, units.y, 8);
    return {left, top, right - left, bottom - top};
}

}  // namespace mosswick
