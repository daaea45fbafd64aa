// The recording desktop that capture and apply are tested against: what it
// is asked to change shows in what it reads next, as on a real desktop.
#include "winconfig/recording_window_access.h"

#include <gtest/gtest.h>

namespace winconfig {
namespace {

TEST(RecordingWindowAccess, MovesAndZoomsShowInTheNextReadingAndAreRecorded) {
    RecordingWindowAccess desktop;
    desktop.screen_list = {{0, 0, 0, 1920, 1080}};
    desktop.windows = {{"Mix: Reel 1", 7, {10, 20, 800, 600}, false},
                       {"", 8, {0, 0, 50, 50}, false}};
    const qint64 pid = *desktop.pro_tools_pid();

    const auto refs = desktop.window_refs_by_title(pid);
    ASSERT_EQ(refs, (std::vector<std::pair<std::string, WindowRef>>{{"Mix: Reel 1", 7}}));
    EXPECT_EQ(desktop.move_window(7, 100, 50, 640, 480), (MoveStatus{0, 0}));
    desktop.set_zoomed(7, true);
    EXPECT_EQ(desktop.windows_of(pid),
              (std::vector<WindowRecord>{{"Mix: Reel 1", 100, 50, 640, 480, true}}));
    EXPECT_EQ(desktop.moves, (std::vector<RecordingWindowAccess::Move>{{7, {100, 50, 640, 480}}}));
    EXPECT_EQ(desktop.take_screenshots(desktop.screens()).at(0).size(), QSize(1920, 1080));

    desktop.move_failure = {0, 25};
    EXPECT_EQ(desktop.move_window(7, 0, 0, 10, 10), (MoveStatus{0, 25}));
    EXPECT_EQ(desktop.windows_of(pid).at(0).x, 100);
    desktop.permitted = false;
    EXPECT_TRUE(desktop.windows_of(pid).empty());
}

} // namespace
} // namespace winconfig
