#pragma once

// Other programs' windows on an X11 desktop, through the EWMH properties
// any window manager keeps; the screens through RandR, their usable areas
// through the manager's work area, their scale through Qt's. All in the X
// server's pixels, the device pixels.
#include "platform/window_system.h"

#include <memory>
#include <mutex>

namespace platform::x11 {

class Display;

class X11WindowSystem final : public WindowSystem {
public:
    // Settles once whether an X11 display can be used: not in a Wayland
    // session, where other programs' windows are out of reach, nor without
    // a display that answers.
    X11WindowSystem();
    ~X11WindowSystem() override;

    bool available() override;
    WindowAccessBlock block() override;
    std::string diagnostics() override;
    std::vector<SystemScreen> screens() override;
    std::vector<SystemWindow> windows_of(qint64 pid) override;
    int move(WindowHandle window, double x, double y) override;
    int resize(WindowHandle window, double w, double h) override;
    void set_zoomed(WindowHandle window, bool zoomed) override;
    void activate(WindowHandle window, bool wait) override;

private:
    // The connection, kept between calls and made anew once broken; null
    // when the display cannot be used. Callers hold mutex_.
    Display* display();
    // The same, for the calls that cannot do without: throws when absent.
    Display& open_display();

    // The capture's worker and the window's thread may both reach windows.
    std::mutex mutex_;
    std::unique_ptr<Display> display_;
    bool usable_ = false;
    bool wayland_ = false;
    // Why the display cannot be used.
    std::string reason_;
};

} // namespace platform::x11
