// Whether the windows have somewhere to go, asked before Qt is.
//
// Qt's X11 platform aborts the program when it cannot connect to the
// display (exit 134, with a message about platform plugins that tells a
// user nothing). Asked first, the program can say what is wrong and stop
// cleanly, or take the offscreen platform when it only saves a picture.
#pragma once

#include <optional>
#include <string>

namespace mosswick {

// What is wrong with the display the windows would open on, in words for
// the user; nothing when it is usable. Only the X11 platform is tried
// (QT_QPA_PLATFORM unset or xcb, and no Wayland session): another platform
// named in QT_QPA_PLATFORM is taken as it is.
std::optional<std::string> DisplayProblem();

}  // namespace mosswick
