// Long Pro Tools work on a worker thread, with the floating overlay.
#include "app_fixture.h"

#include <QLabel>
#include <QTimer>

#include <stdexcept>
#include <thread>

using namespace apptest;

namespace {

class BusyWork : public AppTest {
protected:
    std::unique_ptr<app::VeiloApp> window;

    void SetUp() override {
        host.start();
        window = std::make_unique<app::VeiloApp>(environment());
    }
    void TearDown() override { window.reset(); }
};

} // namespace

TEST_F(BusyWork, GuiKeepsRunningWhileTheWorkerWorks) {
    auto& w = *window;
    const auto gui = std::this_thread::get_id();
    bool tick_during_wait = false;
    int nested = 0;
    // A timer tick and a second action arriving during the wait both run
    // inside it; the nested one completes before the outer one resumes.
    QTimer::singleShot(10, &w, [&] { tick_during_wait = true; });
    QTimer::singleShot(20, &w, [&] { nested = w._run_with_busy([] { return 7; }); });

    std::thread::id worker;
    const QString result = w._run_with_busy([&] {
        worker = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return QStringLiteral("done");
    });
    EXPECT_EQ(result, "done");
    EXPECT_NE(worker, gui);
    EXPECT_TRUE(tick_during_wait);
    EXPECT_EQ(nested, 7);
}

TEST_F(BusyWork, TheWorkersExceptionIsThrownOnTheGuiThread) {
    try {
        window->_run_with_busy([]() -> int { throw std::runtime_error("export failed"); });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "export failed");
    }
}

TEST_F(BusyWork, OverlayFloatsOverEverythingAlsoFromTheTray) {
    auto& w = *window;
    w.hide(); // in the tray
    w._show_busy();
    EXPECT_EQ(w.action_status->text(), "Veilo-ing...");
    EXPECT_EQ(w.action_status->styleSheet(), "color: #aaaaaa; font-size: 12px;");
    EXPECT_FALSE(log_text().contains("Veilo-ing...")) << "the busy line is not logged";

    QWidget* overlay = w.visibility._busy_overlay.get();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->isWindow());
    EXPECT_EQ(overlay->size(), QSize(420, 80));
    const Qt::WindowFlags flags = overlay->windowFlags();
    for (const auto flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                            Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_ShowWithoutActivating));
    const auto labels = overlay->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == "◎  Veilo-ing..."; }));

    w._hide_busy();
    EXPECT_FALSE(overlay->isVisible());
    w._show_busy();
    EXPECT_EQ(w.visibility._busy_overlay.get(), overlay) << "the overlay is made once";
    w._hide_busy();
}
