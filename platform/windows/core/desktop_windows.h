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

// The process's windows on screen, front to back: visible, uncloaked and
// not minimised (a minimised window keeps a frame far off every screen,
// about -32000). Its top-level windows, each followed by the document
// windows inside it (child windows with a title bar and a title, as an MDI
// frame's), where Pro Tools keeps its Edit and Mix windows when they are
// not windows of their own. Throws std::system_error when the windows
// cannot be listed.
std::vector<TopWindow> windows_of_process(DWORD pid);

// Place the visible frame's top-left corner at (x, y), or size the visible
// frame to w × h, keeping the other, asked without waiting for the window's
// program (the frame changes once it has handled the request), in screen
// coordinates also for a document window inside its frame: 0 when asked,
// else the system's error code; ERROR_TIMEOUT, with nothing asked, for a
// window whose program Windows counts as not responding;
// ERROR_ACCESS_DENIED, with nothing asked, for a window of a program at a
// higher integrity level (run as administrator), whose windows Windows
// keeps this one's requests from without a word (UIPI). A move onto a
// monitor of another scale changes the invisible borders: the frame is
// placed again once the window has moved, with its borders measured anew.
DWORD move_frame(HWND window, int x, int y);
DWORD resize_frame(HWND window, int w, int h);
// Asked without waiting for the window's program. Throws std::system_error
// when the window is gone, its program has stopped answering, or runs at a
// higher integrity level.
void set_zoomed(HWND window, bool zoomed);
// Whether Windows keeps this program's requests from the window's: its
// program runs at a higher integrity level (as administrator).
bool above_own_integrity(HWND window);

enum class Activation {
    // A window of the same process had the foreground: nothing was asked.
    AlreadyInFront,
    Brought,
    // Windows kept another program in front, as it does unless the user
    // last gave input to this one.
    Refused,
};
// Brings the window to the front unless its process is there already.
// A palette (a window that another owns) stands for the document window
// that owns it, and a document window inside a frame for
// the frame, which is brought to the front with that document active.
// With wait, a granted request is followed until the window has the
// foreground, for half a second at most. Never forced past the system's
// refusal.
Activation activate(HWND window, bool wait);
// The window that activating this one brings to the front: its owner for
// a palette, its top-level frame for a document window inside one.
HWND document_window_of(HWND window);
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
