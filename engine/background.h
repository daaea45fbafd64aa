#pragma once

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace engine {

namespace detail {

// Set once by the worker; the calling thread waits on it in short slices.
class Completion {
public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
    }
    bool wait_for(std::chrono::milliseconds slice) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, slice, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

template <typename R> struct WorkSlots {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
    std::exception_ptr error;
    Completion done;
};

} // namespace detail

// Runs `work` on a worker thread while the calling (GUI) thread keeps
// handling events in 50 ms slices; returns its result, or throws its
// exception, on the calling thread. The worker is detached: a program that
// quits meanwhile does not wait for it, so `work` must own what it uses.
template <typename F> std::invoke_result_t<F> run_in_background(F work) {
    using R = std::invoke_result_t<F>;
    auto state = std::make_shared<detail::WorkSlots<R>>();
    std::thread([state, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                state->result.emplace(work());
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done.set();
    }).detach();

    while (!state->done.wait_for(std::chrono::milliseconds(50)))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    // Taken out of the slots: the exception then ends on this thread,
    // whichever thread lets go of the slots last.
    if (std::exception_ptr error = std::exchange(state->error, nullptr))
        std::rethrow_exception(std::move(error));
    if constexpr (!std::is_void_v<R>)
        return std::move(*state->result);
}

// The visible side of slow work: the window floats its busy overlay over
// Pro Tools; headless, nothing shows.
class BusyIndicator {
public:
    virtual ~BusyIndicator() = default;
    virtual void show_busy() = 0;
    virtual void hide_busy() = 0;
};

} // namespace engine
