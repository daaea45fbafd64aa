/*
 * Gives the job context its thread, and at the end empties its queue before stopping.
 */
#include "platform/worker_thread.h"

#include <QCoreApplication>

namespace platform {

WorkerThread::WorkerThread() {
    jobs_->moveToThread(&thread_);
    thread_.start();
}

WorkerThread::~WorkerThread() {
    QCoreApplication::removePostedEvents(jobs_.get());
    thread_.quit();
    thread_.wait();
}

} // namespace platform
