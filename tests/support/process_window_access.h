#pragma once

// The real X11 window access aimed at a chosen process, as if it were Pro
// Tools: the stand-in host, or a test's own windows.
#include "winconfig/x11_window_access.h"

namespace testsupport {

class ProcessWindowAccess final : public winconfig::WindowAccess {
public:
    // raise: whether bring_to_front reaches the desktop (a process moving
    // its own windows has nothing to raise).
    ProcessWindowAccess(qint64 pid, bool raise) : pid_(pid), raise_(raise) {}

    std::optional<qint64> pt_pid() override { return pid_; }
    bool ax_ok() override { return x11_.ax_ok(); }
    std::string ax_diag() override { return x11_.ax_diag(); }
    winconfig::OrderedByTitle<winconfig::AccessWindow> ax_window_data(qint64 pid) override {
        return x11_.ax_window_data(pid);
    }
    std::vector<winconfig::WindowRecord> read_windows(qint64 pid) override {
        return x11_.read_windows(pid);
    }
    winconfig::MoveStatus move_window(winconfig::WindowRef w, double x, double y, double width,
                                      double h) override {
        return x11_.move_window(w, x, y, width, h);
    }
    void set_zoomed(winconfig::WindowRef w, bool zoomed) override { x11_.set_zoomed(w, zoomed); }
    std::vector<winconfig::ScreenRecord> qt_screens() override { return x11_.qt_screens(); }
    std::vector<QImage> take_screenshots(const std::vector<winconfig::ScreenRecord>& s) override {
        return x11_.take_screenshots(s);
    }
    void bring_to_front(bool wait) override {
        if (raise_)
            x11_.bring_to_front(wait);
    }

private:
    qint64 pid_;
    bool raise_;
    winconfig::X11WindowAccess x11_;
};

} // namespace testsupport
