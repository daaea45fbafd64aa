#pragma once

#include <atomic>

#include "standin/host.h"

namespace standin::window {

// Shows the Edit window for host and runs the Qt event loop until the Edit
// window closes or stop becomes true (a signal handler sets it).
int run_edit_window(Host& host, int argc, char** argv, const std::atomic<bool>& stop);

} // namespace standin::window
