#pragma once

#include <memory>

class QWidget;

namespace app {

// The floating "Veilo-ing..." window: frameless, translucent, above other
// applications, never focused and transparent to the mouse. Throws when
// the window system cannot make one.
std::unique_ptr<QWidget> make_busy_overlay();
// Centres the overlay on the screen of Pro Tools' Edit window, else on the
// primary screen.
void place_busy_overlay(QWidget& overlay);

} // namespace app
