#pragma once

#include <windows.h>

namespace platform::win32 {

// Pro Tools' Fit All Tracks to Window: Control+Option+Command+Down on the
// Mac, which Pro Tools for Windows takes as Start+Alt+Ctrl+Down (Command is
// Ctrl, Option is Alt, Control is the Start key there).
//
// SendInput types into whatever window is in front, so the process's front
// window is brought there first and the keystroke sent only once the
// foreground window is the process's. False when no window has the
// foreground (a locked or secure desktop takes no input); throws
// std::runtime_error when the process has no window, stays behind another
// program's, or the input is refused (a Pro Tools running elevated above
// this program).
bool send_fit_keystroke(DWORD pid);
// Throws std::runtime_error when the process runs at a higher integrity
// level than this one (elevated), whose windows Windows keeps input from.
void check_input_reaches(DWORD pid);

} // namespace platform::win32
