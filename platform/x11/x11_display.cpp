/*
 * Walks the window tree level by level to find the windows a process shows. windows_of_process()
 * asks children_of() for one level at a time, keeps the windows that carry the pid and passes the
 * remaining viewable ones down as the next parents. Both go through one Display, whose atoms must
 * load before the first pid is read.
 */
#include "platform/x11/x11_display.h"

#include <stdexcept>

namespace platform::x11 {

namespace {

// Top-levels are children of the root, or of a window manager's frame.
constexpr int SEARCH_DEPTH = 3;

struct Node {
    xcb_window_t window;
    std::size_t stacking;
};

std::vector<Node> children_of(Display& display, const std::vector<Node>& parents, bool top) {
    // All queries go out before the first reply is read, so a level costs about one round trip
    // however many parents it has.
    std::vector<xcb_query_tree_cookie_t> cookies;
    for (const auto& parent : parents)
        cookies.push_back(xcb_query_tree(display.connection(), parent.window));
    std::vector<Node> children;
    for (std::size_t p = 0; p < parents.size(); ++p) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(display.connection(), cookies[p], nullptr));
        // A parent destroyed since it was listed has no reply; its siblings still count.
        if (!tree)
            continue;
        const xcb_window_t* list = xcb_query_tree_children(tree.get());
        const int length = xcb_query_tree_children_length(tree.get());
        // The server lists children bottom to top, so for the root's children the index is the
        // stacking; deeper windows take their ancestor's: a client in the frame at index 4 gets 4.
        for (int i = 0; i < length; ++i)
            children.push_back({list[i], top ? std::size_t(i) : parents[p].stacking});
    }
    return children;
}

} // namespace

Display::Display() : connection_(xcb_connect(nullptr, &screen_)) {}

Display::~Display() {
    if (ewmh_ready_)
        xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(connection_);
}

const xcb_screen_t& Display::screen() const {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // screen_ is the number xcb_connect() took from DISPLAY: 0 stops at the first root.
    for (int i = 0; i < screen_ && it.rem; ++i)
        xcb_screen_next(&it);
    return *it.data;
}

xcb_window_t Display::root() const {
    return screen().root;
}

xcb_ewmh_connection_t& Display::ewmh() {
    if (!ewmh_ready_) {
        if (!xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(connection_, &ewmh_), nullptr))
            throw std::runtime_error("X11: cannot read the window manager atoms");
        ewmh_ready_ = true;
    }
    return ewmh_;
}

std::vector<ProcessWindow> windows_of_process(Display& display, qint64 pid) {
    auto& ewmh = display.ewmh();
    std::vector<ProcessWindow> found;
    std::vector<Node> level{{display.root(), 0}};
    for (int depth = 0; depth < SEARCH_DEPTH && !level.empty(); ++depth) {
        // The process's own windows and unmapped ones are not searched
        // further.
        level = children_of(display, level, depth == 0);
        std::vector<xcb_get_property_cookie_t> pids;
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        for (const auto& node : level) {
            pids.push_back(xcb_ewmh_get_wm_pid(&ewmh, node.window));
            attributes.push_back(xcb_get_window_attributes(display.connection(), node.window));
        }
        std::vector<Node> others;
        for (std::size_t i = 0; i < level.size(); ++i) {
            uint32_t window_pid = 0;
            // A window with no _NET_WM_PID, or another's, counts as not ours, which is how a
            // manager's frame gets searched for the client inside.
            const bool ours = xcb_ewmh_get_wm_pid_reply(&ewmh, pids[i], &window_pid, nullptr) &&
                              window_pid == pid;
            Reply<xcb_get_window_attributes_reply_t> state(
                xcb_get_window_attributes_reply(display.connection(), attributes[i], nullptr));
            const bool viewable = state && state->map_state == XCB_MAP_STATE_VIEWABLE;
            if (ours && viewable)
                found.push_back({level[i].window, level[i].stacking});
            else if (!ours && viewable) // what an unmapped window holds is never shown
                others.push_back(level[i]);
        }
        level = std::move(others);
    }
    return found;
}

} // namespace platform::x11
