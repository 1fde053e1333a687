// Dialog units to pixels, as the Windows dialog manager converts them.
//
// A horizontal unit is a quarter of the font's average character width and
// a vertical unit an eighth of its character height; both edges of a
// rectangle are converted and rounded, so that neighbouring controls keep
// their common edges.
#pragma once

namespace mosswick {

struct DialogBaseUnits {
    int x = 0;  // average character width in pixels
    int y = 0;  // character height in pixels
};

struct PixelBox {
    int x = 0, y = 0, width = 0, height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
};

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);

// Average character width from the advance of the 52 letters
// "A".."Z" "a".."z" in pixels, rounded the way Windows rounds it.
int AverageCharWidth(int advanceOf52Letters);

PixelBox MapDialogRect(int x, int y, int cx, int cy, DialogBaseUnits units);

}  // namespace mosswick
