/*
 * Builds a dialog's font from its template and measures it into base units, which then turn the
 * template's dialog-unit item rectangles into pixel boxes and QRects for Qt widgets.
 */
#include "controls/dialog_font.h"

#include <QFontMetrics>

#include "controls/fonts.h"

namespace mosswick {

QFont TemplateFont(const resources::DialogTemplate& dialogTemplate) {
    QFont font(InstalledFace(QString::fromUtf8(dialogTemplate.fontFace)), dialogTemplate.pointSize);
    // Only two weights survive: a template weight of 700 or more is bold, any lighter one is drawn
    // normal.
    font.setWeight(dialogTemplate.weight >= 700 ? QFont::Bold : QFont::Normal);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int advance = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {AverageCharWidth(advance), metrics.height()};
}

QRect ToQRect(const PixelBox& box) { return QRect(box.x, box.y, box.width, box.height); }

PixelBox MapItemRect(const resources::DialogItem& item, DialogBaseUnits units) {
    return MapDialogRect(item.x, item.y, item.cx, item.cy, units);
}

}  // namespace mosswick
