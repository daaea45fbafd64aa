#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QScreen;
class QWindow;

namespace platform {

// Raises a borderless, input-transparent window that Qt has made (its
// native window created) above every application's windows, on every
// desktop, without taking the keyboard: the busy overlay shown over Pro
// Tools. Where Qt's window flags already say all of that, nothing is left
// to do. Throws std::runtime_error when the desktop refuses.
void float_above_all_applications(QWindow& window);
// Brings the shown overlay in front of every application's windows without
// activating this program: on macOS, QWindow::raise() activates the whole
// program and takes the keyboard from Pro Tools.
void raise_without_activating(QWindow& window);

// Which of Pro Tools' windows, listed front to back by title, the overlay
// shows over: the Edit window where a title names it, else the window in
// front; absent for none.
std::optional<std::size_t> overlay_anchor(const std::vector<std::string>& titles);
// The screen of that window of Pro Tools, where the desktop tells; null
// elsewhere, when Pro Tools shows no window, or when it is not running.
// Throws std::runtime_error when the processes or windows cannot be read.
QScreen* pro_tools_screen();

} // namespace platform
