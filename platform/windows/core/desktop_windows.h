#pragma once

// Another process's top-level windows and the screens, in physical pixels
// as a per-monitor DPI aware process sees them (the program's manifest
// declares it so; an unaware one would be handed scaled figures).
#include <windows.h>

#include <string>
#include <vector>

namespace platform::win32 {

struct TopWindow {
    HWND handle = nullptr;
    std::string title;
    // The visible frame: DWM's extended frame bounds, without the invisible
    // resize borders, or the window rectangle where DWM does not answer.
    RECT frame{};
    bool zoomed = false;
};

// The process's top-level windows on screen, front to back: visible,
// uncloaked and not minimised (a minimised window keeps a frame far off
// every screen, about -32000). Throws std::system_error when the windows
// cannot be listed.
std::vector<TopWindow> windows_of_process(DWORD pid);

// Place the visible frame's top-left corner at (x, y), or size the visible
// frame to w × h, keeping the other, asked without waiting for the window's
// program (the frame changes once it has handled the request): 0 when
// asked, else the system's error code; ERROR_TIMEOUT, with nothing asked,
// for a window whose program Windows counts as not responding.
DWORD move_frame(HWND window, int x, int y);
DWORD resize_frame(HWND window, int w, int h);
// Asked without waiting for the window's program. Throws std::system_error
// when the window is gone or its program has stopped answering.
void set_zoomed(HWND window, bool zoomed);

enum class Activation {
    // A window of the same process had the foreground: nothing was asked.
    AlreadyInFront,
    Brought,
    // Windows kept another program in front, as it does unless the user
    // last gave input to this one.
    Refused,
};
// Brings the window to the front unless its process is there already.
// With wait, a granted request is followed until the window has the
// foreground, for half a second at most. Never forced past the system's
// refusal.
Activation activate(HWND window, bool wait);
// The process that owns the window; 0 for none.
DWORD process_of(HWND window);

struct Monitor {
    RECT area{};
    // What windows may take: without the taskbar and docked bars.
    RECT work{};
    // Effective dots per inch: 96 at 100 %, 192 at 200 %.
    UINT dpi = 96;
};
// The monitors, the primary first.
std::vector<Monitor> screens();

} // namespace platform::win32
