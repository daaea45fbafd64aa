// What only a window manager brings, under openbox: frames round the
// windows, moves that place the frame whatever gravity a window asks for,
// maximising and the active window.
#include "platform/testing/fake_window_system.h"
#include "platform/window_system.h"
#include "tests/support/x11_desktop.h"
#include "tests/winconfig/standin_process.h"
#include "tests/winconfig/window_records.h"
#include "winconfig/window_access.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace winconfig {

// gtest finds this through the namespace of the argument's type, and that lookup ignores
// using-directives, so it would be missed in the unnamed namespace below. A failed comparison then
// prints a rectangle as, say, 40, 50, 700 x 500.
void PrintTo(const Rect& r, std::ostream* out) {
    *out << r.x << ", " << r.y << ", " << r.w << " x " << r.h;
}

namespace {

// Both titles are repeated in the tests, which find the windows by them, and the fixture waits for
// exactly these two. The rectangles lie apart on the 1600 x 1000 screen: Edit ends at x 740, Mix
// starts at 800.
constexpr const char* kSession = R"({
  "name": "Managed",
  "window_configurations": [
    {"index": 1, "name": "Two", "windows": [
      {"title": "Edit: Managed", "x": 40, "y": 50, "width": 700, "height": 500},
      {"title": "Mix: Managed", "x": 800, "y": 60, "width": 600, "height": 400}
    ]}
  ],
  "current_window_configuration": 1,
  "tracks": [{"name": "Vox"}]
})";

Rect frame_of(const WindowRecord& w) {
    return {w.x, w.y, w.w, w.h};
}

class UnderOpenbox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.window_manager_running());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto windows = read(host.pid());
                // The count is tested first because all_of holds for an empty list: without it the
                // wait would end before a window had appeared.
                return windows.size() == 2 &&
                       std::all_of(windows.begin(), windows.end(), [&](const WindowRecord& w) {
                           return desktop.frame_extents(xcb_window_t(ref_of(w.title))).top > 0;
                       });
            },
            kPatienceMs))
            << "the stand-in's windows were not framed: "
            << ::testing::PrintToString(read(host.pid()));
    }
    std::vector<WindowRecord> read(qint64 pid) { return access.windows_of(pid); }
    WindowRef ref_of(const std::string& title) {
        for (const auto& [t, ref] : access.window_refs_by_title(host.pid()))
            if (t == title)
                return ref;
        return 0;
    }
    // Waits until the window of that title reads as wanted.
    bool reads(qint64 pid, const std::string& title,
               const std::function<bool(const WindowRecord&)>& is) {
        return QTest::qWaitFor(
            [&] {
                const auto w = find(read(pid), title);
                return w && is(*w);
            },
            kPatienceMs);
    }

    StandIn host{kSession};
    DesktopWindowAccess access{platform::make_window_system(),
                               std::make_unique<platform::FixedProcessFinder>(host.pid())};
    std::unique_ptr<platform::WindowSystem> windows = platform::make_window_system();
    testsupport::X11Desktop desktop;
};

TEST_F(UnderOpenbox, TheReadGeometryIsTheFrameRoundTheWindow) {
    for (const WindowRecord& w : read(host.pid())) {
        SCOPED_TRACE(w.title);
        const auto window = xcb_window_t(ref_of(w.title));
        const testsupport::Extents frame = desktop.frame_extents(window);
        const testsupport::ClientArea client = desktop.client_area(window);
        EXPECT_GT(frame.top, frame.bottom) << "a title bar";
        // The frame reaches out from the client area on all sides. With extents of 1 left, 1
        // right, 20 top and 5 bottom, a client of 698 x 475 at (41, 70) has to read as 700 x 500
        // at (40, 50).
        EXPECT_EQ(frame_of(w), (Rect{double(client.x - frame.left), double(client.y - frame.top),
                                     double(client.w + frame.left + frame.right),
                                     double(client.h + frame.top + frame.bottom)}));
    }
}

TEST_F(UnderOpenbox, AMovedWindowsFrameLandsWhereAskedWhateverGravityItAsksFor) {
    const qint64 own = QCoreApplication::applicationPid();
    const struct {
        const char* title;
        uint32_t gravity;
        Rect to;
    } cases[] = {
        {"Static", XCB_GRAVITY_STATIC, {400, 300, 500, 350}},
        {"North-west", XCB_GRAVITY_NORTH_WEST, {120, 610, 420, 260}},
        {"South-east", XCB_GRAVITY_SOUTH_EAST, {900, 500, 360, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const xcb_window_t window = desktop.create_window(c.title, {200, 200, 300, 200}, c.gravity);
        // The window was created 300 wide, so a wider reading shows that the frame is already
        // counted in. Moving earlier would test an unframed window.
        ASSERT_TRUE(reads(own, c.title, [&](const WindowRecord& w) {
            return desktop.frame_extents(window).top > 0 && w.w > 300;
        })) << "not framed";
        EXPECT_EQ(access.move_window(window, c.to.x, c.to.y, c.to.w, c.to.h), (MoveStatus{0, 0}));
        EXPECT_TRUE(reads(own, c.title, [&](const WindowRecord& w) { return frame_of(w) == c.to; }))
            << ::testing::PrintToString(find(read(own), c.title));
        // Seen from the X side: the client must lie inside the frame by its left and top extents.
        // Were static gravity followed, the client's own corner would be at (400, 300).
        const testsupport::Extents frame = desktop.frame_extents(window);
        const testsupport::ClientArea client = desktop.client_area(window);
        EXPECT_EQ(client.x, c.to.x + frame.left);
        EXPECT_EQ(client.y, c.to.y + frame.top);
    }
}

TEST_F(UnderOpenbox, AMaximisedWindowCoversTheScreenUntilItIsRestored) {
    const std::string mix = "Mix: Managed";
    // Read rather than taken from the session, so that the restored window is compared with where
    // the manager really had it.
    const WindowRecord before = find(read(host.pid()), mix).value();
    access.set_zoomed(ref_of(mix), true);
    EXPECT_TRUE(reads(host.pid(), mix, [](const WindowRecord& w) {
        return w.zoomed && frame_of(w) == Rect{0, 0, 1600, 1000};
    })) << "maximised over the whole screen";
    access.set_zoomed(ref_of(mix), false);
    EXPECT_TRUE(reads(host.pid(), mix, [&](const WindowRecord& w) {
        return !w.zoomed && frame_of(w) == frame_of(before);
    })) << "back where it was";
}

// A panel along the top, as a desktop's own: the manager keeps its strip
// clear, the screen's usable area leaves it out, and a maximised window
// fills what is left, as a zoomed window applied here is placed.
TEST_F(UnderOpenbox, APanelsStripIsLeftOutOfTheUsableAreaThatAMaximisedWindowFills) {
    xcb_connection_t* c = desktop.connection();
    const xcb_window_t panel = xcb_generate_id(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, desktop.root(), 0, 0, 1600, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t dock = desktop.atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, desktop.atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dock);
    // Left, right, top, bottom, then where each strip starts and ends.
    const uint32_t strut[12] = {0, 0, 40, 0, 0, 0, 0, 0, 0, 1599, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, desktop.atom("_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut);
    xcb_map_window(c, panel);
    // xcb only queues requests; unsent, the panel would not appear while the wait below polls.
    xcb_flush(c);

    const ScreenRecord shown{0, 0, 0, 1600, 1000, 1, Area{0, 40, 1600, 960}};
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return access.screens() == std::vector{shown}; }, kPatienceMs))
        << ::testing::PrintToString(access.screens());

    const std::string mix = "Mix: Managed";
    access.set_zoomed(ref_of(mix), true);
    // The expected rectangle comes from place() and not from numbers written here, which holds an
    // applied zoomed window to what the manager does when it maximises one.
    const Rect filled =
        place({800, 60, 600, 400}, true, shown, Units::Pixels, shown, Units::Pixels);
    EXPECT_TRUE(reads(host.pid(), mix, [&](const WindowRecord& w) {
        return w.zoomed && frame_of(w) == filled;
    })) << ::testing::PrintToString(find(read(host.pid()), mix));
}

TEST_F(UnderOpenbox, AnActivatedWindowBecomesTheActiveOne) {
    // Edit comes twice so that the last turn leaves it in front, which the check after
    // bring_to_front counts on.
    for (const char* title : {"Edit: Managed", "Mix: Managed", "Edit: Managed"}) {
        const WindowRef ref = ref_of(title);
        windows->activate(ref, true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.active_window() == ref; }, kPatienceMs))
            << title;
    }
    // Another program's window comes first; then Pro Tools is brought back
    // with its front window.
    const xcb_window_t other =
        desktop.create_window("Another program", {300, 300, 200, 150}, XCB_GRAVITY_NORTH_WEST);
    windows->activate(other, true);
    // Must hold before the next call: with Edit still active the final check would pass without
    // bring_to_front having done a thing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.active_window() == other; }, kPatienceMs));
    access.bring_to_front(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.active_window() == ref_of("Edit: Managed"); },
                                kPatienceMs));
}

} // namespace
} // namespace winconfig
