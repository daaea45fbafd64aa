#include "platform/windows/core/desktop_windows.h"

#include "helper_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::win32::TopWindow;
using testing_windows::eventually;
using testing_windows::HelperProcess;
using testing_windows::HelperWindow;

struct Frame {
    LONG x, y, w, h;
    bool operator==(const Frame&) const = default;
};

Frame frame_of(const RECT& r) {
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::ostream& operator<<(std::ostream& out, const Frame& f) {
    return out << f.w << "x" << f.h << "+" << f.x << "+" << f.y;
}

std::optional<TopWindow> listed(const HelperProcess& helper, HWND window) {
    for (TopWindow& w : platform::win32::windows_of_process(helper.pid()))
        if (w.handle == window)
            return w;
    return std::nullopt;
}

TEST(DesktopWindows, ListsTheVisibleWindowsFrontToBack) {
    HelperProcess helper("window_helper.exe",
                         {{"Edit: Session", 40, 50, 500, 300, ""},
                          {"Mix: Ünïcödé — 混音 🎚", 80, 90, 420, 260, ""},
                          {"Hidden palette", 10, 10, 200, 100, "hidden"},
                          {"", 300, 200, 0, 0, "popup"},
                          {"Transport", 120, 500, 360, 90, ""}});
    const auto& made = helper.windows();
    // The hidden window is left out; a window of no size is listed, for the
    // caller to skip.
    const std::vector<HWND> front_to_back{made[4], made[0], made[3], made[1]};
    std::vector<TopWindow> windows;
    // Wine without a window manager restacks newly mapped windows as the X
    // server's events come in: the order is set until it holds.
    EXPECT_TRUE(eventually([&] {
        HWND above = HWND_TOP;
        for (const HWND window : front_to_back) {
            ::SetWindowPos(window, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            above = window;
        }
        windows = platform::win32::windows_of_process(helper.pid());
        std::vector<HWND> listed;
        for (const TopWindow& w : windows)
            listed.push_back(w.handle);
        return listed == front_to_back;
    }));
    std::vector<std::string> titles;
    std::vector<Frame> frames;
    for (const TopWindow& w : windows) {
        titles.push_back(w.title);
        frames.push_back(frame_of(w.frame));
        EXPECT_FALSE(w.zoomed) << w.title;
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Transport", "Edit: Session", "",
                                                "Mix: Ünïcödé — 混音 🎚"}));
    // Wine's DWM gives no extended frame bounds: the frames are the window
    // rectangles the windows were made with.
    EXPECT_EQ(frames,
              (std::vector<Frame>{
                  {120, 500, 360, 90}, {40, 50, 500, 300}, {300, 200, 0, 0}, {80, 90, 420, 260}}));
}

TEST(DesktopWindows, NoWindowsOfAProcessWithoutAny) {
    HelperProcess helper("window_helper.exe", {});
    EXPECT_TRUE(platform::win32::windows_of_process(helper.pid()).empty());
}

TEST(DesktopWindows, TheFrameLandsWhereAsked) {
    HelperProcess helper("window_helper.exe", {{"Edit: Session", 40, 50, 500, 300, ""}});
    const HWND window = helper.windows().front();
    const Frame cases[] = {
        {0, 0, 640, 480}, {200, 150, 300, 200}, {-50, 30, 800, 600}, {700, 400, 321, 123}};
    for (const Frame& target : cases) {
        EXPECT_EQ(platform::win32::move_frame(window, target.x, target.y), 0u);
        EXPECT_EQ(platform::win32::resize_frame(window, target.w, target.h), 0u);
        // The helper moves its window when it handles the request.
        EXPECT_TRUE(eventually([&] {
            const auto w = listed(helper, window);
            return w && frame_of(w->frame) == target;
        })) << target;
    }
}

// Pro Tools may keep its Edit and Mix windows inside its main frame: they
// are listed after it, in screen coordinates, and placed in them.
TEST(DesktopWindows, DocumentWindowsInsideTheFrameAreListedAndPlaced) {
    HelperProcess helper("window_helper.exe", {{"Pro Tools", 100, 80, 900, 700, ""},
                                               {"Edit: Session", 20, 30, 400, 300, "child"},
                                               {"Mix: Session", 60, 90, 380, 250, "child"}});
    const HWND frame = helper.windows()[0];
    const HWND edit = helper.windows()[1];
    POINT client{0, 0};
    ASSERT_TRUE(::ClientToScreen(frame, &client));
    std::vector<std::string> titles;
    for (const TopWindow& w : platform::win32::windows_of_process(helper.pid()))
        titles.push_back(w.title);
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0], "Pro Tools");
    std::sort(titles.begin() + 1, titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Pro Tools", "Edit: Session", "Mix: Session"}));
    EXPECT_EQ(frame_of(listed(helper, edit)->frame),
              (Frame{client.x + 20, client.y + 30, 400, 300}));

    const Frame target{client.x + 150, client.y + 120, 320, 240};
    EXPECT_EQ(platform::win32::move_frame(edit, target.x, target.y), 0u);
    EXPECT_EQ(platform::win32::resize_frame(edit, target.w, target.h), 0u);
    EXPECT_TRUE(eventually([&] {
        const auto w = listed(helper, edit);
        return w && frame_of(w->frame) == target;
    })) << frame_of(listed(helper, edit)->frame);
}

// Activating a palette, or a document window inside a frame, brings the
// window that stands for the program to the front, never the palette.
TEST(DesktopWindows, APaletteOrADocumentInsideStandsForItsWindow) {
    HelperProcess helper("window_helper.exe", {{"Pro Tools", 100, 80, 900, 700, ""},
                                               {"Edit: Session", 20, 30, 400, 300, "child"},
                                               {"Color Palette", 50, 50, 200, 120, "palette"}});
    const HWND frame = helper.windows()[0];
    EXPECT_EQ(platform::win32::document_window_of(helper.windows()[1]), frame);
    EXPECT_EQ(platform::win32::document_window_of(helper.windows()[2]), frame);
    EXPECT_EQ(platform::win32::document_window_of(frame), frame);
    // Of this program's level: nothing keeps the moves from it.
    EXPECT_FALSE(platform::win32::above_own_integrity(frame));
}

TEST(ForegroundDesktopWindows, APaletteBringsItsOwnerToTheFront) {
    VR_REQUIRE_FOREGROUND();
    HelperProcess pro_tools("window_helper.exe", {{"Edit: Session", 40, 50, 500, 300, ""},
                                                  {"Color Palette", 60, 60, 200, 120, "palette"}});
    HelperProcess other("window_helper.exe", {{"Notes", 600, 90, 300, 200, ""}});
    using platform::win32::Activation;
    ASSERT_EQ(platform::win32::activate(other.windows()[0], true), Activation::Brought);
    EXPECT_EQ(platform::win32::activate(pro_tools.windows()[1], true), Activation::Brought);
    EXPECT_EQ(::GetForegroundWindow(), pro_tools.windows()[0]);
}

TEST(DesktopWindows, ZoomsAndRestores) {
    HelperProcess helper("window_helper.exe", {{"Edit: Session", 40, 50, 500, 300, ""}});
    const HWND window = helper.windows().front();
    const Frame before{40, 50, 500, 300};
    // Posted to the window's thread: the zoom flag may show before the frame
    // has followed it.
    platform::win32::set_zoomed(window, true);
    EXPECT_TRUE(eventually([&] {
        const auto w = listed(helper, window);
        return w && w->zoomed && frame_of(w->frame) != before;
    }));
    platform::win32::set_zoomed(window, false);
    EXPECT_TRUE(eventually([&] {
        const auto w = listed(helper, window);
        return w && !w->zoomed && frame_of(w->frame) == before;
    })) << frame_of(listed(helper, window)->frame);
}

TEST(DesktopWindows, MinimisedWindowsAreNotOnScreen) {
    HelperProcess helper("window_helper.exe", {{"Edit: Session", 40, 50, 500, 300, ""},
                                               {"Mix: Session", 80, 90, 420, 260, "minimized"}});
    const HWND shown = helper.windows()[0];
    EXPECT_TRUE(eventually([&] { return ::IsIconic(helper.windows()[1]) != FALSE; }));
    std::vector<HWND> listed;
    for (const TopWindow& w : platform::win32::windows_of_process(helper.pid()))
        listed.push_back(w.handle);
    EXPECT_EQ(listed, std::vector<HWND>{shown});
}

TEST(DesktopWindows, ATitleWithAnUnpairedSurrogateIsListedMended) {
    HelperProcess helper("window_helper.exe",
                         {{"Edit: Sessi\xc3\xb6n", 40, 50, 500, 300, "surrogate"},
                          {"Mix: Session", 80, 90, 420, 260, ""}});
    std::vector<std::string> titles;
    for (const TopWindow& w : platform::win32::windows_of_process(helper.pid()))
        titles.push_back(w.title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Edit: Sessi\xc3\xb6n\xef\xbf\xbd", "Mix: Session"}));
}

TEST(ForegroundDesktopWindows, ActivatesAnotherProgramButNotTheOneInFront) {
    VR_REQUIRE_FOREGROUND();
    HelperProcess first("window_helper.exe", {{"Edit: Session", 40, 50, 500, 300, ""},
                                              {"Mix: Session", 80, 90, 420, 260, ""}});
    HelperProcess second("window_helper.exe", {{"Notes", 600, 90, 300, 200, ""}});
    using platform::win32::Activation;
    const HWND edit = first.windows()[0];
    const HWND mix = first.windows()[1];
    const HWND notes = second.windows()[0];
    // Windows raises the foreground window too; Wine without a window
    // manager leaves the stacking to the X server, so only the
    // foreground is checked.
    EXPECT_EQ(platform::win32::activate(mix, true), Activation::Brought);
    EXPECT_EQ(::GetForegroundWindow(), mix);
    // The program is in front already: its window order is left as the
    // user has it.
    EXPECT_EQ(platform::win32::activate(edit, true), Activation::AlreadyInFront);
    EXPECT_EQ(::GetForegroundWindow(), mix);
    EXPECT_EQ(platform::win32::activate(notes, true), Activation::Brought);
    EXPECT_EQ(::GetForegroundWindow(), notes);
    EXPECT_EQ(platform::win32::activate(edit, false), Activation::Brought);
    EXPECT_TRUE(eventually([&] { return ::GetForegroundWindow() == edit; }));
}

// A program that stopped answering would hold a caller waiting for it to
// handle a move or a zoom for as long as it hangs: neither waits.
TEST(DesktopWindows, AHungProgramsWindowIsNotWaitedFor) {
    HelperProcess helper("window_helper.exe", {{"Edit: Session", 40, 50, 500, 300, "hang"}});
    const HWND window = helper.windows().front();
    const auto done = std::make_shared<std::promise<void>>();
    std::thread([window, done] {
        platform::win32::move_frame(window, 10, 10);
        platform::win32::resize_frame(window, 300, 200);
        try {
            platform::win32::set_zoomed(window, true);
        } catch (const std::system_error&) {
            // Refused once Windows counts the program as not responding.
        }
        done->set_value();
    }).detach();
    EXPECT_EQ(done->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "a call waited for the hung program";
}

TEST(DesktopWindows, AWindowGoneIsAnErrorNotAMove) {
    HWND gone = nullptr;
    {
        HelperProcess helper("window_helper.exe", {{"Edit: Session", 40, 50, 500, 300, ""}});
        gone = helper.windows().front();
    }
    EXPECT_NE(platform::win32::move_frame(gone, 10, 10), 0u);
    EXPECT_NE(platform::win32::resize_frame(gone, 100, 100), 0u);
    EXPECT_THROW(platform::win32::set_zoomed(gone, true), std::system_error);
    EXPECT_EQ(platform::win32::process_of(gone), 0u);
}

TEST(DesktopWindows, ThePrimaryScreenComesFirst) {
    const auto screens = platform::win32::screens();
    ASSERT_FALSE(screens.empty());
    MONITORINFO primary{};
    primary.cbSize = sizeof primary;
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary));
    EXPECT_EQ(frame_of(screens.front().area), frame_of(primary.rcMonitor));
    EXPECT_EQ(frame_of(screens.front().work), frame_of(primary.rcWork));
    // scripts/windows-check starts Xvfb with a screen of this size and
    // Wine's 96 dpi; a Windows machine has its own.
    if (testing_windows::running_under_wine()) {
        EXPECT_EQ(frame_of(screens.front().area), (Frame{0, 0, 1600, 1200}));
        EXPECT_EQ(screens.front().dpi, 96u);
    }
}

} // namespace
