// The fit keystroke on X11: synthetic key events sent to the Pro Tools
// window. A sent event goes to that window alone, without moving the input
// focus or touching the server's keyboard state as XTest would, which is
// the nearest to posting to a process; Qt reads the modifiers of a sent
// event from its state field.
#include "platform/x11/x11_fit_keystroke.h"

#include "platform/fit_keystroke.h"
#include "platform/process_finder.h"
#include "platform/x11/x11_display.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::x11 {

namespace {

constexpr xcb_keysym_t KEYSYM_DOWN = 0xff54;
constexpr uint16_t FIT_MODIFIERS = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

xcb_keycode_t keycode_of(Display& display, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(display.connection());
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        display.connection(),
        xcb_get_keyboard_mapping(display.connection(), setup->min_keycode, uint8_t(count)),
        nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0)
        throw std::runtime_error("X11: cannot read the keyboard mapping");
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    for (int i = 0; i < length; ++i)
        if (keysyms[i] == keysym)
            return xcb_keycode_t(setup->min_keycode + i / mapping->keysyms_per_keycode);
    throw std::runtime_error("X11: the keyboard has no Down key");
}

void send_key(Display& display, xcb_window_t root, xcb_window_t window, xcb_keycode_t key,
              bool press) {
    xcb_key_press_event_t event{};
    event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    event.detail = key;
    event.time = XCB_CURRENT_TIME;
    event.root = root;
    event.event = window;
    event.child = XCB_NONE;
    event.state = FIT_MODIFIERS;
    event.same_screen = 1;
    const auto cookie =
        xcb_send_event_checked(display.connection(), 0, window,
                               press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                               reinterpret_cast<const char*>(&event));
    if (Reply<xcb_generic_error_t> error{xcb_request_check(display.connection(), cookie)})
        throw std::runtime_error("X11: sending the key failed (error " +
                                 std::to_string(error->error_code) + ")");
}

} // namespace

bool display_available() {
    Display display;
    return display.ok();
}

void post_fit_keystroke_to(qint64 pid) {
    Display display;
    if (!display.ok())
        throw std::runtime_error("X11: no display");
    const auto windows = windows_of_process(display, pid);
    if (windows.empty())
        throw std::runtime_error("no window of process " + std::to_string(pid));
    const xcb_keycode_t down = keycode_of(display, KEYSYM_DOWN);
    const xcb_window_t root = display.root();
    send_key(display, root, windows.front().window, down, true);
    send_key(display, root, windows.front().window, down, false);
}

} // namespace platform::x11

namespace platform {
namespace {

// Without an X11 display there is nothing to post to: the permission is
// reported as not granted and keystrokes are dropped.
class X11FitKeystroke final : public FitKeystroke {
public:
    bool post_fit_keystroke() override {
        if (!x11::display_available())
            return false;
        const auto pid = finder_->find_pro_tools();
        if (!pid)
            return false;
        x11::post_fit_keystroke_to(*pid);
        return true;
    }

    bool ensure_permission() override { return x11::display_available(); }

private:
    std::unique_ptr<ProcessFinder> finder_ = make_process_finder();
};

} // namespace

std::unique_ptr<FitKeystroke> make_fit_keystroke() {
    return std::make_unique<X11FitKeystroke>();
}

} // namespace platform
