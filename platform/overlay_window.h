#pragma once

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

} // namespace platform
