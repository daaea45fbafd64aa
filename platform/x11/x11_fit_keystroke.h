#pragma once

#include <QtGlobal>

namespace platform::x11 {

// Whether an X11 display can be reached (DISPLAY).
bool display_available();

// Sends Control+Alt+Super+Down as synthetic key press and release to the
// mapped top-level window whose _NET_WM_PID is pid. Throws
// std::runtime_error when there is no display or no such window.
void post_fit_keystroke_to(qint64 pid);

} // namespace platform::x11
