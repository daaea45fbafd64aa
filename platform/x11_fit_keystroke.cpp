// The fit keystroke on X11: synthetic key events sent to the Pro Tools
// window. A sent event goes to that window alone, without moving the input
// focus or touching the server's keyboard state as XTest would, which is
// the nearest to posting to a process; Qt reads the modifiers of a sent
// event from its state field.
#include "platform/x11_fit_keystroke.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::x11 {

namespace {

constexpr xcb_keysym_t KEYSYM_DOWN = 0xff54;
// Control, Mod1 and Mod4 in one state mask, 4 + 8 + 64 = 76; common keymaps put Alt on Mod1 and
// Super on Mod4.
constexpr uint16_t FIT_MODIFIERS = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// Top-levels are children of the root, or of a window manager's frame.
constexpr int SEARCH_DEPTH = 3;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// Owns one connection to the display. Callers test ok() first: xcb_connect never returns null, and
// root() and ewmh() need setup data that a failed connection does not have.
class Display {
public:
    Display() : connection_(xcb_connect(nullptr, &screen_)) {}
    ~Display() {
        if (ewmh_ready_)
            xcb_ewmh_connection_wipe(&ewmh_);
        xcb_disconnect(connection_);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* connection() const { return connection_; }

    xcb_window_t root() const {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screen_ && it.rem; ++i)
            xcb_screen_next(&it);
        return it.data->root;
    }

    // Fetched on first use, so a mere availability check does not pay for the atoms. The flag is
    // set only after success; a failure throws and leaves the destructor nothing to wipe.
    xcb_ewmh_connection_t& ewmh() {
        if (!ewmh_ready_) {
            if (!xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(connection_, &ewmh_),
                                             nullptr))
                throw std::runtime_error("X11: cannot read the window manager atoms");
            ewmh_ready_ = true;
        }
        return ewmh_;
    }

private:
    // Must stay declared before connection_: the connect call writes the default screen number
    // here, and a later initialiser would put it back to 0.
    int screen_ = 0;
    xcb_connection_t* connection_;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmh_ready_ = false;
};

// Goes one tree level down in two passes: the queries all go out before the first reply is
// awaited, so a level does not cost a round trip per parent. A window destroyed meanwhile yields a
// null reply and is skipped.
std::vector<xcb_window_t> children_of(Display& display, const std::vector<xcb_window_t>& parents) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    for (const auto parent : parents)
        cookies.push_back(xcb_query_tree(display.connection(), parent));
    std::vector<xcb_window_t> children;
    for (const auto cookie : cookies) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(display.connection(), cookie, nullptr));
        if (!tree)
            continue;
        const xcb_window_t* list = xcb_query_tree_children(tree.get());
        children.insert(children.end(), list, list + xcb_query_tree_children_length(tree.get()));
    }
    return children;
}

// Viewable means the window and its ancestors are all mapped, so one inside an unmapped frame is
// passed over; a vanished window gives a null reply and counts as not mapped.
bool mapped(Display& display, xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        display.connection(), xcb_get_window_attributes(display.connection(), window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Walks the tree level by level from the root, down to depth 3, so the shallowest match wins.
std::optional<xcb_window_t> window_of(Display& display, qint64 pid) {
    auto& ewmh = display.ewmh();
    std::vector<xcb_window_t> level{display.root()};
    for (int depth = 0; depth < SEARCH_DEPTH && !level.empty(); ++depth) {
        level = children_of(display, level);
        std::vector<xcb_get_property_cookie_t> cookies;
        for (const auto window : level)
            cookies.push_back(xcb_ewmh_get_wm_pid(&ewmh, window));
        for (std::size_t i = 0; i < level.size(); ++i) {
            uint32_t window_pid = 0;
            // The mapping check comes last because it waits for a reply of its own, which only a
            // window with the right pid is worth.
            if (xcb_ewmh_get_wm_pid_reply(&ewmh, cookies[i], &window_pid, nullptr) &&
                window_pid == pid && mapped(display, level[i]))
                return level[i];
        }
    }
    return std::nullopt;
}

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
    // The mapping is one flat array with a fixed number of keysyms per keycode, so dividing the
    // index gives the row: with min_keycode 8 and 7 keysyms per keycode, index 758 gives 8 + 108 =
    // 116. The first match wins, whatever its column.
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
    // Checked, so the server's error for a vanished window is read and thrown here; waiting for it
    // also means the server has handled the press before the release is sent.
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
    const auto window = window_of(display, pid);
    if (!window)
        throw std::runtime_error("no window of process " + std::to_string(pid));
    // Looked up before the first event, so a keyboard without the key throws with nothing sent.
    const xcb_keycode_t down = keycode_of(display, KEYSYM_DOWN);
    const xcb_window_t root = display.root();
    send_key(display, root, *window, down, true);
    send_key(display, root, *window, down, false);
}

} // namespace platform::x11
