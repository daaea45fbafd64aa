// The floating overlay shown while long Pro Tools work runs.
#include "app_fixture.h"

#include "app/status_display.h"
#include "tests/support/children.h"

#include <QLabel>
#include <QTimer>

using namespace apptest;

namespace {

// The program lives in a pointer so that SetUp can create it after the host is running and
// TearDown can destroy it while the fixture's host and data folder still exist.
class BusyWork : public AppTest {
protected:
    std::unique_ptr<app::Program> program;

    void SetUp() override {
        // The host starts first because environment() hands its address to the program.
        host.start();
        program = std::make_unique<app::Program>(environment());
    }
    void TearDown() override { program.reset(); }
};

} // namespace

TEST_F(BusyWork, OverlayFloatsOverEverythingAlsoFromTheTray) {
    auto& w = program->window();
    w.hide(); // in the tray
    w.status().show_busy();
    const QLabel& status = testsupport::child<QLabel>(w, "action_status");
    EXPECT_EQ(status.text(), "Veilo-ing...");
    EXPECT_EQ(status.property("tone").toString(), "muted");
    EXPECT_TRUE(status.property("result").toBool()) << "a result, a size larger than a message";
    EXPECT_FALSE(log_text().contains("Veilo-ing...")) << "the busy line is not logged";

    // Fetched after show_busy(), and kept so that the second showing can be compared with it.
    QWidget* overlay = w.status().busy_overlay();
    ASSERT_NE(overlay, nullptr);
    // The main window is hidden here, and a plain child of a hidden window cannot be visible, so
    // the overlay has to be a window of its own.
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

    w.status().hide_busy();
    EXPECT_FALSE(overlay->isVisible());
    // Showing again after a hide must reuse the same widget; a newly built overlay would have
    // another address.
    w.status().show_busy();
    EXPECT_EQ(w.status().busy_overlay(), overlay) << "the overlay is made once";
    w.status().hide_busy();
}
