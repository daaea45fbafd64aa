#pragma once

// Window access on an X11 desktop: Pro Tools' windows through the EWMH
// properties any window manager keeps, screens and pictures through Qt.
#include "winconfig/window_access.h"

#include <memory>
#include <mutex>

namespace platform::x11 {
class Display;
}

namespace winconfig {

class X11WindowAccess final : public WindowAccess {
public:
    // Settles once whether an X11 display can be used: not in a Wayland
    // session, where other programs' windows are out of reach, nor without
    // a display that answers.
    X11WindowAccess();
    ~X11WindowAccess() override;

    std::optional<qint64> pt_pid() override;
    bool ax_ok() override;
    std::string ax_diag() override;
    OrderedByTitle<AccessWindow> ax_window_data(qint64 pid) override;
    std::vector<WindowRecord> read_windows(qint64 pid) override;
    MoveStatus move_window(WindowRef window, double x, double y, double w, double h) override;
    void set_zoomed(WindowRef window, bool zoomed) override;
    std::vector<ScreenRecord> qt_screens() override;
    std::vector<QImage> take_screenshots(const std::vector<ScreenRecord>& screens) override;
    void bring_to_front(bool wait) override;

private:
    // The connection, kept between calls and made anew once broken; null
    // when the display cannot be used. Callers hold mutex_.
    platform::x11::Display* display();
    // The same, for the calls that cannot do without: throws when absent.
    platform::x11::Display& open_display();

    // The capture's worker and the window's thread may both reach windows.
    std::mutex mutex_;
    std::unique_ptr<platform::x11::Display> display_;
    bool usable_ = false;
    // Why the display cannot be used, or which display is used.
    std::string reason_;
};

} // namespace winconfig
