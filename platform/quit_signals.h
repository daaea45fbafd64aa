#pragma once

#include <functional>
#include <memory>

namespace platform {

// While it lives, the system's requests to quit (SIGTERM and SIGINT where
// there are signals) quit the Qt event loop as the Quit command does, so
// that a logout, a shutdown or Ctrl+C stops the engine and exits with 0. A
// second request of the same kind ends the program as the system would.
// Made and destroyed on the GUI thread.
class QuitOnSignals {
public:
    // `heard` runs on a thread of its own as soon as a request arrives, also
    // while the GUI thread is held up (waiting for a call to answer, say).
    explicit QuitOnSignals(std::function<void()> heard = {});
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
