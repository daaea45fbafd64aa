#pragma once

#include <csignal>

#include "standin/host.h"

namespace standin::window {

// Shows the Edit window for host and runs the Qt event loop until the Edit
// window closes or one of stop_signals (blocked in every thread) arrives.
int run_edit_window(Host& host, int argc, char** argv, const sigset_t& stop_signals);

} // namespace standin::window
