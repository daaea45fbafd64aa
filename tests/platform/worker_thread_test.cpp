// Calls made on the worker's thread, one after another, their answers back
// on the thread that made it; a worker that goes drops what is left.
#include "platform/worker_thread.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Checks order, threads and shutdown of the worker. The fixture gives each test a
// QCoreApplication, because answers reach the owner's thread through its Qt event queue and arrive
// only when a test pumps that queue. One test pumps until three answers are in; the other destroys
// the worker with one job running and one waiting, then pumps to show that nothing arrives.
class WorkerThreadTest : public testing::Test {
protected:
    // QCoreApplication keeps a reference to argc and uses argv as long as it lives, so both are
    // declared before it and outlive it.
    int argc = 1;
    char name[8] = "worker";
    char* argv[1] = {name};
    QCoreApplication application{argc, argv};
};

TEST_F(WorkerThreadTest, AnswersComeBackInOrderOnTheOwnersThread) {
    platform::WorkerThread worker;
    const std::thread::id here = std::this_thread::get_id();
    std::vector<int> answered;
    std::vector<bool> worked_elsewhere, answered_here;
    for (int job = 1; job <= 3; ++job)
        worker.run([job, here] { return std::pair(job, std::this_thread::get_id() != here); },
                   [&](const std::pair<int, bool>& result) {
                       answered.push_back(result.first);
                       worked_elsewhere.push_back(result.second);
                       answered_here.push_back(std::this_thread::get_id() == here);
                   });
    // Waiting here runs this thread's event loop; a plain sleep would leave the answers queued. It
    // gives up after 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() == 3; }, 5000));
    EXPECT_EQ(answered, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(worked_elsewhere, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(answered_here, (std::vector<bool>{true, true, true}));
}

// Tells when the job that holds it is dropped without running.
class DropWitness {
public:
    DropWitness(std::mutex& mutex, std::condition_variable& changed, bool& dropped)
        : mutex_(mutex), changed_(changed), dropped_(dropped) {}
    // Takes the mutex, so the job must not be destroyed by a thread that already holds it.
    ~DropWitness() {
        std::lock_guard lock(mutex_);
        dropped_ = true;
        changed_.notify_all();
    }
    DropWitness(const DropWitness&) = delete;
    DropWitness& operator=(const DropWitness&) = delete;

private:
    std::mutex& mutex_;
    std::condition_variable& changed_;
    bool& dropped_;
};

TEST_F(WorkerThreadTest, GoingItWaitsForTheRunningJobAndDropsTheRestAndAllAnswers) {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, dropped = false, first_done = false, second_ran = false;
    int answers = 0;
    auto worker = std::make_unique<platform::WorkerThread>();
    // The first job runs until the second is dropped, which only the
    // worker's end does.
    worker->run(
        [&] {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            // The wait releases the mutex, which the witness needs to report the drop. If 10
            // seconds pass without it, first_done stays false and the test fails instead of
            // hanging.
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return dropped; });
            first_done = dropped;
            return 1;
        },
        [&](int) { ++answers; });
    worker->run(
        [&, witness = std::make_shared<DropWitness>(mutex, changed, dropped)] {
            second_ran = true;
            return 2;
        },
        [&](int) { ++answers; });
    {
        std::unique_lock lock(mutex);
        // Without this wait the worker might go before the first job has begun, and there would be
        // no running job to wait for.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return started; }));
    }
    worker.reset();
    EXPECT_TRUE(first_done) << "the running job ended before the worker";
    EXPECT_FALSE(second_ran);
    // Delivers whatever is still queued for this thread, so a count of 0 means no answer was left
    // behind.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answers, 0);
}

} // namespace
