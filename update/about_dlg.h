// The About box, opened from the main dialog's system menu item.
#pragma once

class QWidget;

namespace mosswick {

// Runs the About box modally over `parent`.
void ShowAboutDialog(QWidget* parent);

}  // namespace mosswick
