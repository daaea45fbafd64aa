#pragma once

// The X server as a test reads it on a connection of its own, apart from
// the program's: the window manager's properties, where a window's client
// area lies, and windows of the test's own with the hints it chooses.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace testsupport {

struct Extents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

struct ClientArea {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

class X11Desktop {
public:
    X11Desktop() : c_(xcb_connect(nullptr, nullptr)) {}
    ~X11Desktop() { xcb_disconnect(c_); }
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }

    xcb_atom_t atom(const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(std::string(name).size()), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // The 32-bit values of a property; empty when the window has none.
    std::vector<uint32_t> values(xcb_window_t window, const char* name) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr));
        if (!reply || reply->format != 32)
            return {};
        const auto* first = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        return {first, first + xcb_get_property_value_length(reply.get()) / 4};
    }

    bool window_manager_running() { return !values(root(), "_NET_SUPPORTING_WM_CHECK").empty(); }

    xcb_window_t active_window() {
        const auto active = values(root(), "_NET_ACTIVE_WINDOW");
        return active.empty() ? XCB_NONE : active.front();
    }

    // The frame a window manager draws round the window; none without one.
    Extents frame_extents(xcb_window_t window) {
        const auto v = values(window, "_NET_FRAME_EXTENTS");
        return v.size() == 4 ? Extents{int(v[0]), int(v[1]), int(v[2]), int(v[3])} : Extents{};
    }

    // The window's own area, inside any frame, in root coordinates.
    ClientArea client_area(xcb_window_t window) {
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, window, root(), 0, 0), nullptr));
        if (!geometry || !origin)
            return {};
        return {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    }

    // A mapped top-level of this process, titled, at (x, y) and w × h, whose
    // WM_NORMAL_HINTS ask for that gravity of the position it gives.
    xcb_window_t create_window(const std::string& title, ClientArea at, uint32_t gravity) {
        const xcb_window_t window = xcb_generate_id(c_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const uint32_t background[] = {screen->white_pixel};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root(), int16_t(at.x), int16_t(at.y),
                          uint16_t(at.w), uint16_t(at.h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, background);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.data());
        const uint32_t pid = uint32_t(::getpid());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        // ICCCM's WM_SIZE_HINTS: flags, four obsolete fields, then the
        // sizes, the ratios, base size and last the gravity.
        constexpr uint32_t US_POSITION = 1, P_POSITION = 4, P_WIN_GRAVITY = 1 << 9;
        uint32_t hints[18] = {US_POSITION | P_POSITION | P_WIN_GRAVITY};
        hints[17] = gravity;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(c_, window);
        xcb_flush(c_);
        return window;
    }

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    template <class T> using Reply = std::unique_ptr<T, Free>;

    xcb_connection_t* c_;
};

} // namespace testsupport
