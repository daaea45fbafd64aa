#pragma once

// A connection to the X server and the lookup of a process's windows, shared
// by everything that reaches another program's windows.
#include <QtGlobal>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace platform::x11 {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
// An xcb reply, freed with free() as xcb wants.
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// One connection to the display named by DISPLAY; check ok() before use.
class Display {
public:
    Display();
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const;
    // The screen of the connection: its root and its size in pixels.
    const xcb_screen_t& screen() const;
    int screen_number() const { return screen_; }
    // The EWMH atoms, interned on first use; throws std::runtime_error when
    // the server does not answer.
    xcb_ewmh_connection_t& ewmh();

private:
    int screen_ = 0;
    xcb_connection_t* connection_;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmh_ready_ = false;
};

struct ProcessWindow {
    xcb_window_t window = XCB_NONE;
    // Position in the stacking order of the root's children (0 = bottom) of
    // the top-level that holds the window: its own or a window manager's
    // frame.
    std::size_t stacking = 0;
};

// The mapped windows whose _NET_WM_PID is pid, found among the root's
// children and, under a reparenting window manager, inside their frames;
// shallower windows first, each depth from the bottom of the stack up.
std::vector<ProcessWindow> windows_of_process(Display& display, qint64 pid);

} // namespace platform::x11
