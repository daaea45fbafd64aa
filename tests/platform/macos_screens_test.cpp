// The Mac's screens as the window system gives them, against Qt's, which
// reads the same displays through NSScreen: the frame and the visible frame
// in global points from the top left, the backing scale factor as the
// device pixel ratio. Needs the Mac's window server: the macOS runners.
#include "platform/window_system.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

QRect rect_of(int x, int y, int w, int h) {
    return {x, y, w, h};
}

TEST(MacScreens, EachScreenIsQtsWithItsScaleAndItsAreaWithoutMenuBarAndDock) {
    int argc = 1;
    char name[] = "platform_macos_tests";
    char* argv[] = {name, nullptr};
    const QGuiApplication application(argc, argv);
    const std::vector<platform::SystemScreen> screens = platform::make_window_system()->screens();
    const QList<QScreen*> qt = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), std::size_t(qt.size()));
    ASSERT_FALSE(screens.empty());
    for (std::size_t i = 0; i < screens.size(); ++i) {
        SCOPED_TRACE(i);
        const platform::SystemScreen& s = screens[i];
        const QScreen& q = *qt[qsizetype(i)];
        EXPECT_EQ(rect_of(s.x, s.y, s.w, s.h), q.geometry());
        EXPECT_EQ(s.scale, q.devicePixelRatio());
        ASSERT_TRUE(s.usable);
        EXPECT_EQ(rect_of(s.usable->x, s.usable->y, s.usable->w, s.usable->h),
                  q.availableGeometry());
    }
}

} // namespace
