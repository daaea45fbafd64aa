#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <QObject>
#include <QMetaObject>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// A signal handler may only write(); the notifier reads on the GUI thread.
std::atomic<int> quit_signal_fd{-1};

extern "C" void on_quit_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(quit_signal_fd.load(), &byte, 1);
    errno = saved;
}

bool close_on_exec_non_blocking(int fd) {
    return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 &&
           ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
}

} // namespace

struct QuitOnSignals::State {
    int fds[2] = {-1, -1};
    std::thread listener;
    struct sigaction previous_term {};
    struct sigaction previous_int {};
};

QuitOnSignals::QuitOnSignals(std::function<void()> heard) {
    auto state = std::make_unique<State>();
    // Without the socket pair the signals keep their default: they kill.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, state->fds) != 0)
        return;
    // The handler's end never blocks; the listener's does.
    if (!close_on_exec_non_blocking(state->fds[0]) ||
        ::fcntl(state->fds[1], F_SETFD, FD_CLOEXEC) != 0) {
        ::close(state->fds[0]);
        ::close(state->fds[1]);
        return;
    }
    quit_signal_fd = state->fds[0];
    // A thread of its own hears the request even while the GUI thread is
    // held up; the event loop is told through its queue.
    state->listener = std::thread([fd = state->fds[1], heard = std::move(heard)] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
            if (heard)
                heard();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::quit(); },
                Qt::QueuedConnection);
        }
    });
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &action, &state->previous_term);
    ::sigaction(SIGINT, &action, &state->previous_int);
    state_ = std::move(state);
}

QuitOnSignals::~QuitOnSignals() {
    if (!state_)
        return;
    ::sigaction(SIGTERM, &state_->previous_term, nullptr);
    ::sigaction(SIGINT, &state_->previous_int, nullptr);
    quit_signal_fd = -1;
    // Ends the listener's read.
    ::shutdown(state_->fds[1], SHUT_RDWR);
    state_->listener.join();
    ::close(state_->fds[0]);
    ::close(state_->fds[1]);
}

} // namespace platform
