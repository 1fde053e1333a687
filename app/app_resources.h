// The application's compiled-in resources (the icon).
#pragma once

#include <QIcon>

namespace mosswick {

// Registers them; they live in a static library, whose resource
// initialiser the linker would otherwise leave out. Safe to call again.
void InitAppResources();

// Icon 128, the application's and the main dialog's. The application's
// window icon once set, so that the picture is decoded once.
QIcon AppIcon();

}  // namespace mosswick
