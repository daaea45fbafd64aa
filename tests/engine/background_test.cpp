// Long Pro Tools work on a worker thread while the calling thread keeps
// handling events.
#include "engine/background.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

TEST(Background, TheCallerKeepsHandlingEventsWhileTheWorkerWorks) {
    const auto caller = std::this_thread::get_id();
    bool tick_during_wait = false;
    int nested = 0;
    // A timer tick and a second action arriving during the wait both run
    // inside it; the nested one completes before the outer one resumes.
    QTimer::singleShot(10, [&] { tick_during_wait = true; });
    QTimer::singleShot(20, [&] { nested = engine::run_in_background([] { return 7; }); });

    std::thread::id worker;
    const QString result = engine::run_in_background([&] {
        worker = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return QStringLiteral("done");
    });
    EXPECT_EQ(result, "done");
    EXPECT_NE(worker, caller);
    EXPECT_TRUE(tick_during_wait);
    EXPECT_EQ(nested, 7);
}

TEST(Background, TheWorkersExceptionIsThrownOnTheCallingThread) {
    try {
        engine::run_in_background([]() -> int { throw std::runtime_error("export failed"); });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "export failed");
    }
}

} // namespace
