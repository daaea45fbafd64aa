// The busy overlay on a real X server: it floats over another program's
// window on every desktop without taking its clicks or its keyboard.
#include "app/busy_overlay.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <memory>

namespace {

// Stands for Pro Tools: a window that counts the presses it receives.
class Beneath : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// A real button press at a screen point, through the X server.
void click_at(const QPoint& global) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root,
                        static_cast<int16_t>(global.x()), static_cast<int16_t>(global.y()), 0);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // A round trip: the server has handled the input before we go on.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// The desktop the window asks the window manager to show it on.
uint32_t desktop_of(WId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const char name[] = "_NET_WM_DESKTOP";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(window), atom ? atom->atom : XCB_NONE,
                         XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    uint32_t desktop = 0;
    if (property && xcb_get_property_value_length(property) == 4)
        desktop = *static_cast<uint32_t*>(xcb_get_property_value(property));
    free(property);
    free(atom);
    xcb_disconnect(connection);
    return desktop;
}

TEST(BusyOverlay, ClicksAndTheKeyboardStayWithTheWindowBeneath) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Beneath beneath;
    beneath.setGeometry(screen.center().x() - 300, screen.center().y() - 150, 600, 300);
    beneath.show();
    beneath.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&beneath));

    const std::unique_ptr<QWidget> overlay = app::make_busy_overlay();
    overlay->show();
    overlay->raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->geometry().center() == screen.center(); }))
        << "centred on the main screen";
    EXPECT_EQ(desktop_of(overlay->winId()), 0xFFFFFFFFu) << "shown on every desktop";

    click_at(overlay->geometry().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return beneath.presses == 1; }))
        << "the click went through the overlay";
    EXPECT_TRUE(beneath.isActiveWindow()) << "the overlay took the keyboard";
    EXPECT_FALSE(overlay->isActiveWindow());
}

} // namespace
