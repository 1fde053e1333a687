// The font of a dialog template and the dialog units it gives.
#pragma once

#include <QFont>
#include <QRect>

#include "controls/dialog_units.h"
#include "resources/dialog_templates.h"

namespace mosswick {

// The template's face as the installed family it maps to (InstalledFace:
// "MS UI Gothic" becomes a Japanese Gothic font through the substitutes
// installed at start-up), point size and weight.
QFont TemplateFont(const resources::DialogTemplate& dialogTemplate);

// Average character width and character height of `font`, as Windows takes
// them for a dialog's font.
DialogBaseUnits BaseUnitsOf(const QFont& font);

QRect ToQRect(const PixelBox& box);

PixelBox MapItemRect(const resources::DialogItem& item, DialogBaseUnits units);

}  // namespace mosswick
