/*
 * Registers the compiled-in resource file once, and returns the application's window icon or else
 * the icon from that file.
 */
#include "app/app_resources.h"

#include <QApplication>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitMosswickQrc() { Q_INIT_RESOURCE(mosswick); }

namespace mosswick {

void InitAppResources() {
    // The initialiser runs only on the first call.
    static const bool done = (InitMosswickQrc(), true);
    (void)done;
}

QIcon AppIcon() {
    const QIcon set = QApplication::windowIcon();
    if (!set.isNull()) return set;
    InitAppResources();
    return QIcon(QStringLiteral(":/mosswick/mosswick.png"));
}

}  // namespace mosswick
