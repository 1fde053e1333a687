#include "update/about_dlg.h"

#include <QMessageBox>

namespace mosswick {

// Placeholder until the About box lands.
void ShowAboutDialog(QWidget* parent) {
    QMessageBox::about(parent, QStringLiteral("Mosswick"), QStringLiteral("Mosswick 1.0.0.0"));
}

}  // namespace mosswick
