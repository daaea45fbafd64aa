// Window access while Qt scales by two: Qt's own coordinates are halved, the
// screens, windows, moves and pictures stay in the X server's device pixels,
// so that a window captured at one place is put back at the same place.
#include "platform/process_finder.h"
#include "platform/testing/fake_window_system.h"
#include "platform/window_system.h"
#include "tests/support/x11_desktop.h"
#include "tests/winconfig/standin_process.h"
#include "tests/winconfig/window_records.h"
#include "winconfig/window_access.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace winconfig {

namespace {

// Placed by the stand-in, which scales by two as well.
constexpr const char* kSession = R"({
  "name": "Scaled",
  "window_configurations": [
    {"index": 1, "name": "Two", "windows": [
      {"title": "Edit: Scaled", "x": 20, "y": 30, "width": 600, "height": 250},
      {"title": "Mix: Scaled", "x": 400, "y": 100, "width": 250, "height": 150}
    ]}
  ],
  "current_window_configuration": 1,
  "tracks": [{"name": "Vox"}]
})";

class ScaledAccess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(access.available()) << access.diagnostics();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sorted().size() == 2; }, kPatienceMs));
    }
    std::vector<WindowRecord> sorted() {
        std::vector<WindowRecord> windows = access.windows_of(host.pid());
        std::sort(windows.begin(), windows.end(),
                  [](const auto& a, const auto& b) { return a.title < b.title; });
        return windows;
    }
    WindowRef ref_of(const std::string& title) {
        for (const auto& [t, ref] : access.window_refs_by_title(host.pid()))
            if (t == title)
                return ref;
        ADD_FAILURE() << "no window '" << title << "'";
        return 0;
    }

    StandIn host{kSession};
    DesktopWindowAccess access{platform::make_window_system(), platform::make_process_finder()};
    testsupport::X11Desktop desktop;
};

TEST_F(ScaledAccess, ScreensAndWindowsReadInDevicePixels) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 500));
    EXPECT_EQ(access.screens(), (std::vector<ScreenRecord>{{0, 0, 0, 1600, 1000, 2}}))
        << "Qt's scale, X11 having none of its own";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return sorted() ==
                   std::vector<WindowRecord>{{"Edit: Scaled", 40, 60, 1200, 500, false},
                                             {"Mix: Scaled", 800, 200, 500, 300, false}};
        },
        kPatienceMs))
        << ::testing::PrintToString(sorted());
}

TEST_F(ScaledAccess, AWindowMovedInDevicePixelsLandsThereAndIsPicturedThere) {
    const WindowRef mix = ref_of("Mix: Scaled");
    // Odd numbers, which halved Qt coordinates could not hold.
    EXPECT_EQ(access.move_window(mix, 1001, 651, 401, 301), (MoveStatus{0, 0}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto windows = sorted();
            return windows.size() == 2 &&
                   windows[1] == WindowRecord{"Mix: Scaled", 1001, 651, 401, 301, false};
        },
        kPatienceMs))
        << ::testing::PrintToString(sorted());
    const testsupport::ClientArea client = desktop.client_area(xcb_window_t(mix));
    EXPECT_EQ((std::vector<int>{client.x, client.y, client.w, client.h}),
              (std::vector<int>{1001, 651, 401, 301}))
        << "where the X server has it";

    // A region of the screen from the pixel before the window's corner:
    // the stand-in paints its windows #2b2b31, the empty root is black.
    const QColor window_colour(0x2b, 0x2b, 0x31);
    const std::vector<ScreenRecord> region = {{0, 1000, 650, 200, 100}};
    QImage picture;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            picture = access.take_screenshots(region).at(0);
            return picture.pixelColor(2, 2) == window_colour;
        },
        kPatienceMs));
    EXPECT_EQ(picture.size(), QSize(200, 100));
    EXPECT_NE(picture.pixelColor(0, 0), window_colour);
    EXPECT_NE(picture.pixelColor(0, 50), window_colour);
    EXPECT_EQ(picture.pixelColor(1, 1), window_colour);

    const std::vector<ScreenRecord> screens = access.screens();
    EXPECT_EQ(access.take_screenshots(screens).at(0).size(), QSize(1600, 1000));
}

TEST_F(ScaledAccess, ADesktopCountingInPointsIsPicturedInDevicePixels) {
    auto points = std::make_unique<platform::FakeWindowSystem>();
    points->in_points = true;
    DesktopWindowAccess in_points{std::move(points), platform::make_process_finder()};
    // The Edit window's corner, (40, 60) in device pixels, is (20, 30) in
    // points: the region starts a point before it, on the black root.
    const ScreenRecord region{0, 19, 29, 100, 50};
    EXPECT_EQ(in_points.qt_geometry_of(region), QRect(19, 29, 100, 50));
    const QColor root(Qt::black);
    QImage picture;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            picture = in_points.take_screenshots({region}).at(0);
            return picture.pixelColor(2, 2) != root;
        },
        kPatienceMs));
    EXPECT_EQ(picture.size(), QSize(200, 100));
    EXPECT_EQ(picture.pixelColor(1, 1), root);
    EXPECT_EQ(picture.pixelColor(1, 50), root);
    EXPECT_EQ(picture.pixelColor(50, 1), root);
    EXPECT_NE(picture.pixelColor(2, 2), root);
}

TEST(ScaledGeometry, DevicePixelRegionsLieAtHalfTheirPlaceInQtsCoordinates) {
    const struct {
        ScreenRecord region;
        QRect qt;
    } cases[] = {
        {{0, 0, 0, 1600, 1000}, {0, 0, 800, 500}},
        {{1, 800, 400, 600, 200}, {400, 200, 300, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qt_geometry_of(c.region), c.qt) << c.region.x << ", " << c.region.y;
}

} // namespace
} // namespace winconfig
