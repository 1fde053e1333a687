/*
 * Turns dialog-template geometry into Qt pixels. The base units measured from a font scale
 * template rectangles, and template fonts are sized from points and the screen's DPI.
 */
#include "update/dialog_units.h"

#include <QFontMetrics>

#include <cmath>

namespace mosswick {
namespace {

// a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
    return int(std::lround(double(a) * double(b) / double(c)));
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Halving the 26-letter average gives the average over all 52 letters, rounded half up. For
    // example, 338 pixels give 338 / 26 = 13, then (13 + 1) / 2 = 7, where 338 / 52 would be 6.5.
    return {(letters / 26 + 1) / 2, metrics.ascent() + metrics.descent()};
}

QRect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int width, int height) {
    const int left = MulDiv(x, units.cx, 4);
    const int top = MulDiv(y, units.cy, 8);
    // Each edge is scaled on its own and the size is taken as the difference, so rectangles that
    // touch in dialog units also touch in pixels, with no rounding gaps.
    const int right = MulDiv(x + width, units.cx, 4);
    const int bottom = MulDiv(y + height, units.cy, 8);
    return QRect(left, top, right - left, bottom - top);
}

QFont DialogTemplateFont(const QString& face, int points, int weight, int logicalDpiY) {
    QFont font(face);
    font.setPixelSize(MulDiv(points, logicalDpiY, 72));
    font.setWeight(QFont::Weight(weight));
    return font;
}

}  // namespace mosswick
