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
    // Listed, but not on screen (macOS: minimised into the Dock).
    bool minimized = false;
};

// A rectangle of the desktop, in its coordinates.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const ScreenArea&) const = default;
};

// One screen of the desktop in the coordinates windows are listed and
// moved in (device pixels, or macOS's points).
struct SystemScreen {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    // Device pixels per logical unit (Windows: the monitor's dpi / 96;
    // macOS: the backing scale factor; X11: Qt's ratio for the screen).
    double scale = 1;
    // Where windows go, without the menu bar and Dock (macOS), the taskbar
    // (Windows) or panels (X11); absent when the desktop does not say, and
    // then the whole screen.
    std::optional<ScreenArea> usable = std::nullopt;
    bool operator==(const SystemScreen&) const = default;
};

// What the user grants a program before it reaches other programs'
// windows, where the desktop asks (macOS).
enum class AccessGrant {
    // Reading and moving their windows, and sending them keystrokes
    // (Accessibility).
    Windows,
    // Picturing screens with their windows on them (Screen Recording).
    ScreenContents,
};

// What keeps other programs' windows out of reach.
enum class WindowAccessBlock {
    None,
    // The user has not allowed this program to reach them.
    Permission,
    // The user has not allowed this program to picture other programs'
    // screen contents.
    ScreenRecording,
    // The desktop is a Wayland session, where no program reaches another's.
    Wayland,
    // Anything else: no display, or a build without window access.
    Unavailable,
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Whether the desktop lets other programs' windows be read and moved
    // here, the user's grants aside.
    virtual bool available() = 0;
    // Why not, when it does not.
    virtual WindowAccessBlock block() = 0;
    // Whether the user has granted this, as it stands; all is granted where
    // the desktop asks for nothing. Asks the system only, never the user.
    virtual bool granted(AccessGrant) { return true; }
    // Shows the system's prompt for the grant (which may show it once
    // only), without waiting for the user's answer.
    virtual void ask_for(AccessGrant) {}
    // One line on the state of window access: why it is unavailable, or
    // what it uses and what is granted. For error messages; asks no one.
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
    // The process's mapped windows, front to back. Throws
    // std::runtime_error when the process does not answer in time (macOS's
    // accessibility service), rather than wait that long for each window.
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
