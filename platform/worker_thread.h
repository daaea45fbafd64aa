#pragma once

// Calls into the system and the desktop that may take longer than a frame
// (a process listing, another program's windows, a window manager's
// answer), made one after another on a thread of their own, so that the
// GUI thread never waits for them.
#include <QObject>
#include <QThread>

#include <memory>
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
        QMetaObject::invokeMethod(
            jobs_.get(),
            [answers = &answers_, work = std::move(work), answer = std::move(answer)] {
                QMetaObject::invokeMethod(
                    answers, [answer, result = work()] { answer(result); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

private:
    // The answers' context, on the owner's thread: they are dropped with it.
    QObject answers_;
    QThread thread_;
    // The jobs' context, on the worker's thread.
    std::unique_ptr<QObject> jobs_ = std::make_unique<QObject>();
};

} // namespace platform
