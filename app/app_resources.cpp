#include "app/app_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitMosswickQrc() { Q_INIT_RESOURCE(mosswick); }

namespace mosswick {

void InitAppResources() {
    static const bool done = (InitMosswickQrc(), true);
    (void)done;
}

}  // namespace mosswick
