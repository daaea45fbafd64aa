// Qt's flags keep the overlay above other windows and out of the input; it
// leaves the window on the desktop it was made on, which the window manager
// is told otherwise through the window's EWMH desktop before it is mapped.
#include "platform/overlay_window.h"
#include "platform/polling_activity.h"
#include "platform/x11/x11_display.h"

#include <QGuiApplication>
#include <QWindow>

#include <stdexcept>

namespace platform {

void float_above_all_applications(QWindow& window) {
    // Off X11 (offscreen, Wayland) the window is not the server's to place.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    x11::Display display;
    if (!display.ok())
        throw std::runtime_error("no X display");
    constexpr uint32_t ALL_DESKTOPS = 0xFFFFFFFF;
    xcb_ewmh_connection_t& ewmh = display.ewmh();
    const xcb_void_cookie_t cookie = xcb_change_property_checked(
        display.connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()),
        ewmh._NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 32, 1, &ALL_DESKTOPS);
    if (x11::Reply<xcb_generic_error_t> error{xcb_request_check(display.connection(), cookie)})
        throw std::runtime_error("the X server refused the overlay's desktop (error " +
                                 std::to_string(error->error_code) + ")");
}

// Raising a window of no focus leaves the input focus where it is.
void raise_without_activating(QWindow& window) {
    window.raise();
}

// Nothing here slows a program's timers in the background.
std::unique_ptr<PollingActivity> begin_polling_activity() {
    return std::make_unique<PollingActivity>();
}

// Pro Tools runs on macOS and Windows only; the stand-in host shows no
// windows of its own.
QScreen* pro_tools_screen() {
    return nullptr;
}

} // namespace platform
