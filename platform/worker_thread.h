#pragma once

// Calls into the system and the desktop that may take longer than a frame
// (a process listing, another program's windows, a window manager's
// answer), made one after another on a thread of their own, so that the
// GUI thread never waits for them.
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

class WorkerThread {
public:
    // The answers come back to the thread that makes the worker.
    WorkerThread();
    // Drops the jobs not begun and waits for the one running, whose answer
    // is dropped too.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs work() on the worker's thread after the jobs before it, then
    // answer(its result) on the worker's owner thread, through its event
    // loop. work catches its own failures: what escapes it ends the program.
    template <class Work, class Answer> void run(Work work, Answer answer) {
        post([this, work = std::move(work), answer = std::move(answer)] {
            QMetaObject::invokeMethod(
                &receiver_, [answer, result = work()] { answer(result); }, Qt::QueuedConnection);
        });
    }

private:
    void post(std::function<void()> job);
    void loop();

    // The answers' context: they are dropped with it.
    QObject receiver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    // Last, so that it starts once the rest is there.
    std::thread thread_;
};

} // namespace platform
