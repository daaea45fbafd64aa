#pragma once

// The desktop's window system as window access needs it: another process's
// windows, moved, resized, zoomed and activated. The rules over these calls
// (which windows count, how titles pair, the order of a move) are the
// caller's; a backend only converts values.
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A handle of one window of another program, valid while that window lives.
using WindowHandle = std::uint64_t;

// One window as the window system lists it. The frame is the outer
// rectangle, window manager decoration included, in desktop coordinates.
struct SystemWindow {
    WindowHandle handle = 0;
    // May be empty (palettes, floating windows).
    std::string title;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool zoomed = false;
};

// One screen of the desktop in device pixels, the coordinates windows are
// listed and moved in.
struct SystemScreen {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const SystemScreen&) const = default;
};

// What keeps other programs' windows out of reach.
enum class WindowAccessBlock {
    None,
    // The user has not allowed this program to reach them.
    Permission,
    // The user has not allowed this program to see other programs' screen
    // contents, which their window titles count as on macOS.
    ScreenRecording,
    // The desktop is a Wayland session, where no program reaches another's.
    Wayland,
    // Anything else: no display, or a build without window access.
    Unavailable,
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Whether other programs' windows can be read and moved here.
    virtual bool available() = 0;
    // Why not, when they cannot.
    virtual WindowAccessBlock block() = 0;
    // One line on the state of window access: why it is unavailable, or
    // what it uses. For error messages.
    virtual std::string diagnostics() = 0;
    // The screens in the desktop's order, the primary first; empty when
    // they cannot be read. Qt's own device-independent geometry differs
    // from these whenever it scales. Call it on the GUI thread: a backend
    // may ask Qt.
    virtual std::vector<SystemScreen> screens() = 0;
    // Whether screens and windows are counted in device pixels (X11,
    // Windows) or in the desktop's points, which are Qt's own coordinates
    // (macOS).
    virtual bool device_pixels() const { return true; }
    // The process's mapped windows, front to back.
    virtual std::vector<SystemWindow> windows_of(qint64 pid) = 0;
    // Where the window server lists the process's windows apart from those
    // that can be moved (macOS: frames from the window server, titles,
    // zoom states and handles from the accessibility service), its list,
    // front to back, titles where it shows them; the frames of windows_of
    // then go unread. The caller pairs the two by title. Absent where
    // windows_of gives both.
    virtual std::optional<std::vector<SystemWindow>> server_windows_of(qint64) {
        return std::nullopt;
    }
    // Puts the frame's top-left corner at (x, y), then sizes the frame to
    // w × h: 0 for success, else the window system's error code.
    virtual int move(WindowHandle window, double x, double y) = 0;
    virtual int resize(WindowHandle window, double w, double h) = 0;
    // Throws std::runtime_error when the window system refuses.
    virtual void set_zoomed(WindowHandle window, bool zoomed) = 0;
    // Makes the window the active one; with wait, returns once the window
    // system has taken the request. Throws std::runtime_error when the
    // window system refuses.
    virtual void activate(WindowHandle window, bool wait) = 0;

protected:
    WindowSystem() = default;
    WindowSystem(const WindowSystem&) = default;
    WindowSystem& operator=(const WindowSystem&) = default;
};

// The window system of the desktop backend the program was built with.
std::unique_ptr<WindowSystem> make_window_system();

} // namespace platform
