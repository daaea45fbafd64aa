// Window access on X11 against the stand-in host's windows, as the program
// would reach Pro Tools': a separate process named "Pro Tools" showing the
// windows of its current window configuration. The same cases run without
// a window manager and under a reparenting one, whose frames they read from
// the X server.
#include "platform/process_finder.h"
#include "platform/window_system.h"
#include "tests/support/x11_desktop.h"
#include "tests/winconfig/standin_process.h"
#include "tests/winconfig/window_records.h"
#include "winconfig/window_access.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace winconfig {

namespace {

constexpr const char* kSession = R"({
  "name": "Layout Test",
  "window_configurations": [
    {"index": 1, "name": "Edit Wide", "windows": [
      {"title": "Edit: Layout Test", "x": 20, "y": 30, "width": 700, "height": 500},
      {"title": "Mix: Layout Test", "x": 760, "y": 40, "width": 600, "height": 400},
      {"title": "Vox: EQ3 \u00dcber", "x": 800, "y": 500, "width": 320, "height": 200},
      {"title": "", "x": 100, "y": 600, "width": 200, "height": 100}
    ]}
  ],
  "current_window_configuration": 1,
  "tracks": [{"name": "Vox"}]
})";

class X11Access : public ::testing::Test {
protected:
    // The two waits depend on each other: the frame check passes on an empty list, so the four
    // windows must have been seen first. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(access.available()) << access.diagnostics();
        ASSERT_TRUE(QTest::qWaitFor([&] { return read().size() == 4; }, kPatienceMs))
            << "the stand-in's windows did not show: " << ::testing::PrintToString(read());
        // A window manager frames them all alike once it has taken them
        // over, and ignores requests about windows it has not.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (!desktop.window_manager_running())
                    return true;
                const auto refs = access.window_refs_by_title(host.pid());
                // Each lookup overwrites frame, so once this succeeds it holds the extents of the
                // last window looked at, which framed() then uses for all of them. The first
                // window without a top border ends the pass and the wait polls again.
                return std::all_of(refs.begin(), refs.end(), [&](const auto& titled) {
                    frame = desktop.frame_extents(xcb_window_t(titled.second));
                    return frame.top > 0;
                });
            },
            kPatienceMs));
    }
    std::vector<WindowRecord> read() { return access.windows_of(host.pid()); }
    // A missing title is recorded as a non-fatal failure, because ASSERT macros need a void
    // function. The caller therefore carries on with 0.
    WindowRef ref_of(const std::string& title) {
        for (const auto& [t, ref] : access.window_refs_by_title(host.pid()))
            if (t == title)
                return ref;
        ADD_FAILURE() << "no window '" << title << "'";
        return 0;
    }
    // A window the stand-in placed at (x, y) and sized w × h: Qt places
    // the frame's corner there.
    WindowRecord framed(const std::string& title, double x, double y, double w, double h) const {
        // With a frame of 4 left, 4 right, 24 top and 4 bottom, a 700 x 500 window placed at 20,
        // 30 is expected as 708 x 528, still at 20, 30.
        return {title, x, y, w + frame.left + frame.right, h + frame.top + frame.bottom, false};
    }

    // Members are destroyed in reverse order, so the host object outlives the access and the
    // desktop connection that look at its windows.
    StandIn host{kSession};
    DesktopWindowAccess access{platform::make_window_system(), platform::make_process_finder()};
    testsupport::X11Desktop desktop;
    testsupport::Extents frame;
};

TEST_F(X11Access, ReadsTheTitlesAndGeometryOfTheHostsWindows) {
    std::vector<WindowRecord> windows = read();
    // The order in which windows are returned is not tested, so both sides are put in title order.
    std::sort(windows.begin(), windows.end(),
              [](const auto& a, const auto& b) { return a.title < b.title; });
    EXPECT_EQ(windows, (std::vector<WindowRecord>{
                           framed("Edit: Layout Test", 20, 30, 700, 500),
                           framed("Mix: Layout Test", 760, 40, 600, 400),
                           // Qt names an untitled window after the program.
                           framed("Pro Tools", 100, 600, 200, 100),
                           framed("Vox: EQ3 \u00dcber", 800, 500, 320, 200),
                       }));
    EXPECT_EQ(access.titled_windows(host.pid()).entries().size(), 4u);
    EXPECT_TRUE(access.pro_tools_pid().has_value()) << "pgrep found no \"Pro Tools\"";
    EXPECT_TRUE(access.windows_of(1).empty());
}

TEST_F(X11Access, AMovedAndResizedWindowReadsBackWhereItWasPut) {
    const WindowRef mix = ref_of("Mix: Layout Test");
    // The fractional 300.4 is expected back as 300, since X11 positions are whole pixels.
    EXPECT_EQ(access.move_window(mix, 300.4, 210, 640, 480), (MoveStatus{0, 0}));
    // Built without framed(): the size handed to move_window is the size read back, so it includes
    // the frame, unlike the sizes in kSession.
    const WindowRecord moved{"Mix: Layout Test", 300, 210, 640, 480, false};
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // A reading may lack the window, so the optional is tested before it is compared.
            const auto w = find(read(), "Mix: Layout Test");
            return w && *w == moved;
        },
        kPatienceMs));
    EXPECT_NE(access.move_window(0x7fffffff, 1, 2, 3, 4), (MoveStatus{0, 0}));
}

TEST_F(X11Access, AMaximizedWindowReadsAsZoomedUntilItIsNotAnyMore) {
    const WindowRef vox = ref_of("Vox: EQ3 \u00dcber");
    // The order matters: the second pass starts from the maximized window the first one left, and
    // so tests the way back.
    for (const bool zoomed : {true, false}) {
        access.set_zoomed(vox, zoomed);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto w = find(read(), "Vox: EQ3 \u00dcber");
                return w && w->zoomed == zoomed;
            },
            kPatienceMs))
            << zoomed;
    }
    // Zooming one window must leave the others alone. Should Mix be gone, value() throws and the
    // test fails.
    EXPECT_FALSE(find(read(), "Mix: Layout Test").value().zoomed);
}

TEST_F(X11Access, CapturesTheScreenWithTheHostsWindowsOnIt) {
    const std::vector<ScreenRecord> screens = access.screens();
    ASSERT_EQ(screens.size(), 1u);
    // The usable area is the window manager's to say, where one runs.
    EXPECT_EQ(usable_area(screens[0]), (Area{0, 0, 1600, 1000}));
    // The usable area was compared above and may or may not be filled in, so it is cleared in a
    // copy to let the remaining fields be compared exactly.
    ScreenRecord whole = screens[0];
    whole.usable.reset();
    ASSERT_EQ(whole, (ScreenRecord{0, 0, 0, 1600, 1000, 1}));
    // The stand-in paints its configuration windows #2b2b31; the Mix
    // window's area begins inside its frame.
    const QColor window_colour(0x2b, 0x2b, 0x31);
    // Six pixels in from the corner of the window's content: with a frame of 4 left and 24 top
    // this is 770, 70, and without a frame 766, 46.
    const QPoint inside(760 + frame.left + 6, 40 + frame.top + 6);
    QImage picture;
    // A window can be on the screen before it has painted itself, so screenshots are taken until
    // the colour shows. The last one is kept for the checks below.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            picture = access.take_screenshots(screens).at(0);
            return picture.pixelColor(inside) == window_colour;
        },
        kPatienceMs));
    EXPECT_EQ(picture.format(), QImage::Format_RGB888);
    EXPECT_EQ(picture.size(), QSize(1600, 1000));
    const QPixmap thumb = image_to_pixmap(picture, THUMB_W, THUMB_H);
    // The thumbnail keeps the screen's 1.6 : 1 shape to within a pixel: 233 / 1.6 is 145.6.
    EXPECT_EQ(thumb.size(), QSize(233, 146));
}

// Sets or removes environment variables for as long as it lives.
class Environment {
public:
    void set(const char* name, const char* value) {
        // The old value is saved before the change. The optional tells an unset variable from an
        // empty one, which qgetenv alone returns alike.
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                      ? std::optional<QByteArray>(qgetenv(name))
                                      : std::nullopt);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~Environment() {
        // Undone in reverse, so a name set twice ends at its first saved value: WAYLAND_DISPLAY,
        // removed and then set to "wayland-0", is first removed again and then given what it had
        // before the test.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
    }

private:
    // Names are kept as pointers, so they must outlive this object, as string literals do.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

TEST(X11AccessElsewhere, WithoutAnX11DisplayAccessIsRefusedWithTheReason) {
    const struct {
        const char* name;
        const char* value;
        const char* reason;
    } cases[] = {
        {"WAYLAND_DISPLAY", "wayland-0",
         "Wayland session: the windows of other programs cannot be read or moved"},
        {"DISPLAY", nullptr, "no X11 display (DISPLAY is not set)"},
        {"DISPLAY", ":4242", "the X11 display ':4242' does not answer"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so each case starts from the original environment, and before
        // the access, so it is restored only after the access is gone.
        Environment environment;
        // Both variables are cleared first so that the session running the tests cannot decide the
        // outcome. The case's own variable comes last because it may be one of them.
        environment.set("WAYLAND_DISPLAY", nullptr);
        environment.set("XDG_SESSION_TYPE", nullptr);
        environment.set(c.name, c.value);
        DesktopWindowAccess access{platform::make_window_system(), platform::make_process_finder()};
        EXPECT_FALSE(access.available()) << c.reason;
        EXPECT_EQ(access.diagnostics(), c.reason);
        EXPECT_EQ(access.block(), std::string_view(c.name) == "WAYLAND_DISPLAY"
                                      ? platform::WindowAccessBlock::Wayland
                                      : platform::WindowAccessBlock::Unavailable);
        // A refused access still answers calls: with an empty list here, and with NOT_AVAILABLE in
        // both halves of the move status.
        EXPECT_TRUE(access.windows_of(QCoreApplication::applicationPid()).empty());
        EXPECT_EQ(access.move_window(1, 0, 0, 10, 10),
                  (MoveStatus{MoveStatus::NOT_AVAILABLE, MoveStatus::NOT_AVAILABLE}));
    }
    // Made after the loop, when the real DISPLAY is back.
    DesktopWindowAccess here{platform::make_window_system(), platform::make_process_finder()};
    EXPECT_TRUE(here.available());
    EXPECT_EQ(here.diagnostics(),
              "X11 display '" + qEnvironmentVariable("DISPLAY").toStdString() + "' answers");
}

} // namespace
} // namespace winconfig
