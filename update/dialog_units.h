// Dialog templates are laid out in dialog units: a quarter of the dialog
// font's average character width across, an eighth of its height down.
#pragma once

#include <QFont>
#include <QRect>

namespace mosswick {

struct DialogBaseUnits {
    int cx;  // average width of the 52 Latin letters, rounded
    int cy;  // the font's cell height (ascent + descent)
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// A template rectangle (dialog units) in pixels.
QRect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int width, int height);

// A font given in points and weight the way a dialog template gives it,
// sized by the screen's vertical resolution as the template's font is.
QFont DialogTemplateFont(const QString& face, int points, int weight, int logicalDpiY);

}  // namespace mosswick
