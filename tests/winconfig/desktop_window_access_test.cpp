// The window-access rules that hold on every desktop, over a fake window
// system: which windows count, how duplicate titles resolve, the order of a
// move, and what an unavailable desktop answers.
#include "platform/testing/fake_window_system.h"
#include "tests/winconfig/window_records.h"
#include "winconfig/window_access.h"

#include <gtest/gtest.h>

namespace winconfig {

namespace {

using Call = platform::FakeWindowSystem::Call;

constexpr qint64 PT = 4242;

struct Desktop {
    explicit Desktop(std::optional<qint64> running = PT) {
        auto fake = std::make_unique<platform::FakeWindowSystem>();
        windows = fake.get();
        windows->pid = PT;
        access = std::make_unique<DesktopWindowAccess>(
            std::move(fake), std::make_unique<platform::FixedProcessFinder>(running));
    }
    platform::FakeWindowSystem* windows;
    std::unique_ptr<DesktopWindowAccess> access;
};

TEST(DesktopWindowAccess, TitledWindowsWithSizeCountAndALaterTitleTakesTheFirstsPlace) {
    Desktop d;
    d.windows->windows = {
        {1, "Edit: Song", 0, 0, 800, 600, false},
        {3, "Mix: Song", 50, 60, 700, 500, true},
        {4, "Edit: Song", 5, 5, 640, 480, true}, // a second window of that title
        {5, "Hidden", 0, 0, 0, 300, false},      // zero-sized
    };
    const auto titled = d.access->titled_windows(PT);
    ASSERT_EQ(titled.entries().size(), 3u);
    EXPECT_EQ(titled.entries()[0].first, "Edit: Song");
    EXPECT_EQ(titled.entries()[0].second.ref, 4u);
    EXPECT_TRUE(titled.entries()[0].second.zoomed);
    EXPECT_EQ(titled.entries()[1].first, "Mix: Song");

    EXPECT_EQ(d.access->windows_of(PT),
              (std::vector<WindowRecord>{{"Edit: Song", 5, 5, 640, 480, true},
                                         {"Mix: Song", 50, 60, 700, 500, true}}));
    // Another process's windows are never Pro Tools'.
    EXPECT_TRUE(d.access->windows_of(PT + 1).empty());
    EXPECT_TRUE(d.access->titled_windows(PT + 1).entries().empty());
}

// macOS: the frames from the window server, whose titles are missing without
// Screen Recording; the titles, zoom states and handles from the
// accessibility service.
TEST(DesktopWindowAccess, FramesListedApartJoinTheMovableWindowsByTitle) {
    Desktop d;
    d.windows->windows = {{11, "Mix: Song", 0, 0, 0, 0, true},
                          {12, "Edit: Song", 0, 0, 0, 0, false},
                          {13, "Memory Locations", 0, 0, 0, 0, false}};
    d.windows->server_windows =
        std::vector<platform::SystemWindow>{{0, "Edit: Song", 10, 20, 800, 600, false},
                                            {0, "", 30, 40, 700, 500, false},
                                            {0, "", 0, 0, 0, 0, false}, // zero-sized
                                            {0, "", 50, 60, 200, 300, false}};
    EXPECT_EQ(d.access->windows_of(PT),
              (std::vector<WindowRecord>{{"Edit: Song", 10, 20, 800, 600, false},
                                         {"Mix: Song", 30, 40, 700, 500, true},
                                         {"Memory Locations", 50, 60, 200, 300, false}}));
    const auto refs = d.access->window_refs_by_title(PT);
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0], (std::pair<std::string, WindowRef>{"Mix: Song", 11}));
    EXPECT_TRUE(d.access->windows_of(PT + 1).empty());
}

TEST(DesktopWindowAccess, AMoveSetsThePositionThenTheSizeAndReportsEach) {
    Desktop d;
    d.windows->resize_error = 8;
    EXPECT_EQ(d.access->move_window(7, 10, 20, 300, 200), (MoveStatus{0, 8}));
    EXPECT_EQ(d.windows->calls, (std::vector<Call>{{"move", 7, 10, 20}, {"resize", 7, 300, 200}}));
}

TEST(DesktopWindowAccess, BringingToFrontActivatesTheFrontWindowOfProTools) {
    Desktop d;
    d.windows->windows = {{9, "Mix: Song", 0, 0, 10, 10, false},
                          {3, "Edit: Song", 0, 0, 10, 10, false}};
    d.access->bring_to_front(true);
    EXPECT_EQ(d.windows->calls, (std::vector<Call>{{"activate", 9, 1, 0}}));

    Desktop none(std::nullopt);
    none.windows->windows = d.windows->windows;
    none.access->bring_to_front(false);
    EXPECT_TRUE(none.windows->calls.empty());
    EXPECT_EQ(none.access->pro_tools_pid(), std::nullopt);
}

TEST(DesktopWindowAccess, ScreensAreTheWindowSystemsNumberedInItsOrder) {
    Desktop d;
    d.windows->screen_list = {{2560, 0, 3840, 2160}, {0, 360, 2560, 1440}};
    EXPECT_EQ(d.access->screens(),
              (std::vector<ScreenRecord>{{0, 2560, 0, 3840, 2160}, {1, 0, 360, 2560, 1440}}));
}

TEST(DesktopWindowAccess, AnUnavailableDesktopSaysWhyAndTouchesNothing) {
    Desktop d;
    d.windows->usable = false;
    d.windows->diag = "no X11 display (DISPLAY is not set)";
    d.windows->windows = {{1, "Edit: Song", 0, 0, 800, 600, false}};
    EXPECT_FALSE(d.access->available());
    EXPECT_EQ(d.access->diagnostics(), "no X11 display (DISPLAY is not set)");
    EXPECT_TRUE(d.access->windows_of(PT).empty());
    EXPECT_EQ(d.access->move_window(1, 0, 0, 10, 10),
              (MoveStatus{MoveStatus::NOT_AVAILABLE, MoveStatus::NOT_AVAILABLE}));
    d.access->set_zoomed(1, true);
    d.access->bring_to_front(true);
    EXPECT_TRUE(d.windows->calls.empty());
}

} // namespace
} // namespace winconfig
