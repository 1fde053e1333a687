// The application's compiled-in resources (the icon).
#pragma once

namespace mosswick {

// Registers them; they live in a static library, whose resource
// initialiser the linker would otherwise leave out. Safe to call again.
void InitAppResources();

}  // namespace mosswick
