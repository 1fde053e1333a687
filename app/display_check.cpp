/*
 * Decides, before Qt starts, whether an X11 display can be reached. It checks only when Qt would
 * use xcb, then tries a real connection.
 */
#include "app/display_check.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace mosswick {
namespace {

std::string_view Env(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, the same as one set to "".
    return value ? value : "";
}

bool XServerAnswers() {
    // A null display name makes xcb use DISPLAY, the value checked above.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);  // also frees a connection that failed
    return ok;
}

}  // namespace

std::optional<std::string> DisplayProblem() {
    const std::string_view platform = Env("QT_QPA_PLATFORM");
    // A platform named explicitly, such as offscreen, is not checked.
    if (!platform.empty() && !platform.starts_with("xcb")) return std::nullopt;
    // With no platform named and a Wayland session present, the choice is left to Qt.
    if (platform.empty() && !Env("WAYLAND_DISPLAY").empty()) return std::nullopt;

    const std::string_view display = Env("DISPLAY");
    if (display.empty())
        return std::string(
            "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set)");
    if (!XServerAnswers())
        return "cannot open the display \"" + std::string(display) +
               "\" named by DISPLAY: no X server answers there, or it does not let this user in "
               "(xhost, XAUTHORITY)";
    return std::nullopt;
}

}  // namespace mosswick
