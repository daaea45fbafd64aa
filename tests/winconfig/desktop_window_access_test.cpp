// The window-access rules that hold on every desktop, over a fake window
// system: which windows count, how duplicate titles resolve and frames
// pair, the order of a move, the grants each step takes, and what an
// unavailable desktop answers.
#include "platform/testing/fake_window_system.h"
#include "tests/winconfig/window_records.h"
#include "winconfig/window_access.h"

#include <gtest/gtest.h>

namespace winconfig {

namespace {

using Call = platform::FakeWindowSystem::Call;

// The process id that the fake's windows belong to; PT + 1 in the tests is a process that owns
// none of them.
constexpr qint64 PT = 4242;

struct Desktop {
    // The process finder answers with running while the fake's windows keep the id PT, so
    // std::nullopt gives a desktop whose windows exist but whose Pro Tools is not found.
    explicit Desktop(std::optional<qint64> running = PT) {
        auto fake = std::make_unique<platform::FakeWindowSystem>();
        // The raw pointer is taken before the move below, because std::move leaves fake null.
        windows = fake.get();
        windows->pid = PT;
        access = std::make_unique<DesktopWindowAccess>(
            std::move(fake), std::make_unique<platform::FixedProcessFinder>(running));
    }
    // Not owned: the fake was handed to access, so this pointer must not be used once access is
    // gone.
    platform::FakeWindowSystem* windows;
    std::unique_ptr<DesktopWindowAccess> access;
};

// titled_windows keeps a title whatever the window's size, while windows_of leaves out windows
// without area. Both collapse a repeated title to one entry, which stays at the first window's
// position and takes the later window's data.
TEST(DesktopWindowAccess, TitledWindowsWithSizeCountAndALaterTitleTakesTheFirstsPlace) {
    Desktop d;
    d.windows->windows = {
        {1, "Edit: Song", 0, 0, 800, 600, false, false},
        {3, "Mix: Song", 50, 60, 700, 500, true, false},
        {4, "Edit: Song", 5, 5, 640, 480, true, false}, // a second window of that title
        {5, "Hidden", 0, 0, 0, 300, false, false},      // zero-sized
    };
    const auto titled = d.access->titled_windows(PT);
    // Four windows give three titles: the two called Edit: Song share one entry, and Hidden still
    // counts here despite its zero width.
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
    // The zero sizes mean that this list knows no frames, so the pairing has to go by title and
    // then by position.
    d.windows->windows = {{11, "Mix: Song", 0, 0, 0, 0, true, false},
                          {12, "Edit: Song", 0, 0, 0, 0, false, false},
                          {13, "Memory Locations", 0, 0, 0, 0, false, false}};
    d.windows->server_windows =
        std::vector<platform::SystemWindow>{{0, "Edit: Song", 10, 20, 800, 600, false, false},
                                            {0, "", 30, 40, 700, 500, false, false},
                                            {0, "", 0, 0, 0, 0, false, false}, // zero-sized
                                            {0, "", 50, 60, 200, 300, false, false}};
    // Edit: Song comes first because the server names it. The two titles left then take the
    // unnamed frames in list order; the zero-sized one is passed over, so Memory Locations gets
    // 50, 60, 200, 300. The zoom state of Mix: Song comes from the titled list, as the server's
    // entry says false.
    EXPECT_EQ(d.access->windows_of(PT),
              (std::vector<WindowRecord>{{"Edit: Song", 10, 20, 800, 600, false},
                                         {"Mix: Song", 30, 40, 700, 500, true},
                                         {"Memory Locations", 50, 60, 200, 300, false}}));
    const auto refs = d.access->window_refs_by_title(PT);
    ASSERT_EQ(refs.size(), 3u);
    // The handles keep the titled list's order, with Mix: Song first, although windows_of puts
    // Edit: Song first. Code that combines the two results must match them by title, not by index.
    EXPECT_EQ(refs[0], (std::pair<std::string, WindowRef>{"Mix: Song", 11}));
    EXPECT_TRUE(d.access->windows_of(PT + 1).empty());
}

// macOS without Screen Recording: the window server names none of Pro
// Tools' windows; the accessibility service's own frames pair them, and
// what it lists off screen (minimised, on another Space) takes no frame.
TEST(DesktopWindowAccess, UnnamedFramesPairWithTheMovableWindowsOfTheSameFrame) {
    Desktop d;
    // Other Space is listed first, so pairing by position alone would hand it the frame 10, 20,
    // 800, 600 that belongs to Edit: Song.
    d.windows->windows = {{11, "Other Space", 500, 500, 400, 300, false, false},
                          {12, "Mix: Song", 30, 40, 700, 500, true, false},
                          {14, "Docked", 0, 900, 300, 200, false, true},
                          {13, "Edit: Song", 10, 20, 800, 600, false, false}};
    d.windows->server_windows = std::vector<platform::SystemWindow>{
        {0, "", 10, 20, 800, 600, false, false}, {0, "", 30, 40, 700, 500, false, false}};
    EXPECT_EQ(d.access->windows_of(PT),
              (std::vector<WindowRecord>{{"Mix: Song", 30, 40, 700, 500, true},
                                         {"Edit: Song", 10, 20, 800, 600, false}}));
}

TEST(DesktopWindowAccess, AMoveSetsThePositionThenTheSizeAndReportsEach) {
    Desktop d;
    // Only the resize is made to fail, so the 0 and the 8 in the result show that the position
    // comes first in MoveStatus and that an error in one half does not hide the other's outcome.
    d.windows->resize_error = 8;
    EXPECT_EQ(d.access->move_window(7, 10, 20, 300, 200), (MoveStatus{0, 8}));
    EXPECT_EQ(d.windows->calls, (std::vector<Call>{{"move", 7, 10, 20}, {"resize", 7, 300, 200}}));
}

TEST(DesktopWindowAccess, BringingToFrontActivatesTheFrontWindowOfProTools) {
    Desktop d;
    // Window 9 is listed before window 3: the front window is the first in the list, not the one
    // with the lowest ref.
    d.windows->windows = {{9, "Mix: Song", 0, 0, 10, 10, false, false},
                          {3, "Edit: Song", 0, 0, 10, 10, false, false}};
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
    // The numbers follow the list, not the positions: the screen at x 2560 becomes 0 although the
    // other lies to its left.
    d.windows->screen_list = {{2560, 0, 3840, 2160}, {0, 360, 2560, 1440}};
    EXPECT_EQ(d.access->screens(),
              (std::vector<ScreenRecord>{{0, 2560, 0, 3840, 2160}, {1, 0, 360, 2560, 1440}}));
    EXPECT_EQ(d.access->units(), Units::Pixels);
    d.windows->in_points = true;
    EXPECT_EQ(d.access->units(), Units::Points);
}

// What a layout file may hold, whatever the desktop says.
TEST(DesktopWindowAccess, ScreensCarryTheirScaleAndTheUsablePartOfTheirWorkArea) {
    using platform::ScreenArea;
    // A work area is cut to its screen: 0 to 3840 across, on a screen from 1920 to 3840, leaves
    // 1920 wide at x 1920. One that does not overlap the screen is dropped, as if unknown. The
    // scales 0 and 1000 become 1; load would refuse a file with a scale outside 0.25 to 8.
    const struct {
        const char* what;
        platform::SystemScreen screen;
        ScreenRecord record;
    } cases[] = {
        {"taskbar at the bottom, 150 %",
         {0, 0, 2560, 1440, 1.5, ScreenArea{0, 0, 2560, 1392}},
         {0, 0, 0, 2560, 1440, 1.5, Area{0, 0, 2560, 1392}}},
        {"no work area known", {0, 0, 1920, 1080, 2}, {0, 0, 0, 1920, 1080, 2}},
        {"a work area across two monitors",
         {1920, 0, 1920, 1080, 1, ScreenArea{0, 32, 3840, 1048}},
         {0, 1920, 0, 1920, 1080, 1, Area{1920, 32, 1920, 1048}}},
        {"a work area elsewhere",
         {0, 0, 1920, 1080, 1, ScreenArea{5000, 0, 100, 100}},
         {0, 0, 0, 1920, 1080}},
        {"no scale", {0, 0, 1920, 1080, 0}, {0, 0, 0, 1920, 1080, 1}},
        {"an absurd scale", {0, 0, 1920, 1080, 1000}, {0, 0, 0, 1920, 1080, 1}},
    };
    for (const auto& c : cases) {
        Desktop d;
        d.windows->screen_list = {c.screen};
        EXPECT_EQ(d.access->screens(), std::vector<ScreenRecord>{c.record}) << c.what;
    }
}

// Accessibility for the windows, Screen Recording for the pictures alone;
// each missing grant's prompt once a run, the windows' first.
TEST(DesktopWindowAccess, EachStepAsksForTheGrantsItTakes) {
    using platform::AccessGrant;
    using Block = platform::WindowAccessBlock;
    // The two flags are the grants at hand; apply and capture are the answers expected for
    // AccessStep::Windows and AccessStep::WindowsAndPictures. A missing Windows grant settles both
    // steps, so the Screen Recording prompt is not reached even when both grants are missing.
    const struct {
        const char* what;
        bool windows, screen_contents;
        Block apply, capture;
        std::vector<AccessGrant> asked;
    } cases[] = {
        {"all granted", true, true, Block::None, Block::None, {}},
        {"no screen recording: applying goes on",
         true,
         false,
         Block::None,
         Block::ScreenRecording,
         {AccessGrant::ScreenContents}},
        {"no accessibility: neither",
         false,
         true,
         Block::Permission,
         Block::Permission,
         {AccessGrant::Windows}},
        {"neither: accessibility first",
         false,
         false,
         Block::Permission,
         Block::Permission,
         {AccessGrant::Windows}},
    };
    for (const auto& c : cases) {
        Desktop d;
        d.windows->windows_granted = c.windows;
        d.windows->screen_contents_granted = c.screen_contents;
        // The second round repeats both questions: the blocks must stay the same while asked gains
        // no second entry.
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(d.access->block_for(AccessStep::Windows), c.apply) << c.what;
            EXPECT_EQ(d.access->block_for(AccessStep::WindowsAndPictures), c.capture) << c.what;
        }
        EXPECT_EQ(d.windows->asked, c.asked) << c.what;
        EXPECT_EQ(d.access->available(), c.windows) << c.what;
    }
}

TEST(DesktopWindowAccess, WindowsOutOfReachWithoutTheGrantAreLeftAlone) {
    Desktop d;
    d.windows->windows_granted = false;
    d.windows->windows = {{1, "Edit: Song", 0, 0, 800, 600, false, false}};
    EXPECT_EQ(d.access->block(), platform::WindowAccessBlock::Permission);
    // Both halves carry NOT_AVAILABLE, which sets a move that was not attempted apart from one
    // that the window system answered with an error.
    EXPECT_EQ(d.access->move_window(1, 0, 0, 10, 10),
              (MoveStatus{MoveStatus::NOT_AVAILABLE, MoveStatus::NOT_AVAILABLE}));
    d.access->bring_to_front(true);
    EXPECT_TRUE(d.windows->calls.empty());
    // Only the steps ask the user.
    EXPECT_TRUE(d.windows->asked.empty());
}

TEST(DesktopWindowAccess, AnUnavailableDesktopSaysWhyAndTouchesNothing) {
    Desktop d;
    d.windows->usable = false;
    d.windows->diag = "no X11 display (DISPLAY is not set)";
    // A window is listed, so the empty results below come from the desktop being unusable, not
    // from having nothing to find.
    d.windows->windows = {{1, "Edit: Song", 0, 0, 800, 600, false, false}};
    EXPECT_FALSE(d.access->available());
    EXPECT_EQ(d.access->diagnostics(), "no X11 display (DISPLAY is not set)");
    EXPECT_TRUE(d.access->windows_of(PT).empty());
    EXPECT_EQ(d.access->move_window(1, 0, 0, 10, 10),
              (MoveStatus{MoveStatus::NOT_AVAILABLE, MoveStatus::NOT_AVAILABLE}));
    // These two calls return no status, so the empty call list is the sign that they did nothing.
    d.access->set_zoomed(1, true);
    d.access->bring_to_front(true);
    EXPECT_TRUE(d.windows->calls.empty());
}

} // namespace
} // namespace winconfig
