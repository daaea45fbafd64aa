// The fit keystroke on X11, delivered to a Qt window of this process as it
// would be to Pro Tools' window, and the desktop without a display.
#include "platform/fit_keystroke.h"
#include "platform/x11/x11_fit_keystroke.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The defaulted equality lets a test compare a whole recorded sequence at once.
struct Key {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool operator==(const Key&) const = default;
};

// Remembers every key it gets.
class KeyWindow : public QWindow {
public:
    // Presses and releases share one list, so their order can be checked as well.
    std::vector<Key> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        keys.push_back({e->type(), e->key(), e->modifiers()});
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        keys.push_back({e->type(), e->key(), e->modifiers()});
    }
};

// Takes DISPLAY away for as long as it lives.
class NoDisplay {
public:
    // The value is saved in the initialiser, before the body unsets it. The change is to the
    // environment of the whole process.
    NoDisplay() : saved_(qgetenv("DISPLAY")) { qunsetenv("DISPLAY"); }
    ~NoDisplay() { qputenv("DISPLAY", saved_); }

private:
    QByteArray saved_;
};

TEST(FitKeystroke, ReachesTheWindowOfTheProcessAsControlAltSuperDown) {
    ASSERT_TRUE(platform::x11::display_available());
    KeyWindow window;
    window.resize(200, 120);
    window.show();
    // The keystroke looks for a window by process id, so the window has to be on screen before it
    // is posted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    platform::x11::post_fit_keystroke_to(QCoreApplication::applicationPid());

    // A timeout does not end the test here, so the comparison below still prints which keys did
    // arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.keys.size() >= 2; }, 5000));
    const Qt::KeyboardModifiers fit = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Exactly two events, each with all three modifiers held; Qt reports Super as Meta on X11.
    // Events for the modifier keys themselves would make the list longer and fail the test.
    EXPECT_EQ(window.keys, (std::vector<Key>{{QEvent::KeyPress, Qt::Key_Down, fit},
                                             {QEvent::KeyRelease, Qt::Key_Down, fit}}));
}

TEST(FitKeystroke, AProcessWithoutAWindowIsAFailure) {
    try {
        platform::x11::post_fit_keystroke_to(1);
        ADD_FAILURE() << "posted";
    } catch (const std::runtime_error& e) {
        // The message carries the process id that was asked for.
        EXPECT_STREQ(e.what(), "no window of process 1");
    }
}

TEST(FitKeystroke, WithoutADisplayNothingIsPostedAndThePermissionIsRefused) {
    // Has to come first, so that everything below runs without DISPLAY. The keystroke object
    // answers false, while the X11 function beneath throws.
    NoDisplay none;
    EXPECT_FALSE(platform::x11::display_available());
    const auto keystroke = platform::make_fit_keystroke();
    EXPECT_FALSE(keystroke->ensure_permission());
    EXPECT_FALSE(keystroke->post_fit_keystroke());
    EXPECT_THROW(platform::x11::post_fit_keystroke_to(QCoreApplication::applicationPid()),
                 std::runtime_error);
}

} // namespace
