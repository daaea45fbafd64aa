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

// The process's visible, uncloaked top-level windows, front to back.
// Throws std::system_error when the windows cannot be listed.
std::vector<TopWindow> windows_of_process(DWORD pid);

// Place the visible frame's top-left corner at (x, y), or size the visible
// frame to w × h, keeping the other: 0 for success, else the system's
// error code.
DWORD move_frame(HWND window, int x, int y);
DWORD resize_frame(HWND window, int w, int h);
// Throws std::system_error when the window is gone.
void set_zoomed(HWND window, bool zoomed);
// Brings the window to the front (restored when minimised). With wait,
// returns once it is the foreground window, or after half a second when
// the system keeps another there. Whether it is the foreground window.
bool activate(HWND window, bool wait);
// The process that owns the window; 0 for none.
DWORD process_of(HWND window);

// The monitors' rectangles, the primary first.
std::vector<RECT> screens();

} // namespace platform::win32
