// The frame the program's dialogs ask the window manager for: a title, the
// window menu and a close box; no minimise, maximise or help box. The flags
// are customised so that Qt adds none of its defaults. A window manager may
// still offer maximising a window that can change its size, so the dialogs
// that use this frame also keep a fixed size.
#pragma once

#include <Qt>

namespace mosswick {

inline constexpr Qt::WindowFlags kDialogFrame = Qt::Dialog | Qt::CustomizeWindowHint |
                                                Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                Qt::WindowCloseButtonHint;

}  // namespace mosswick
