/*
 * Takes a snapshot of the root window's viewable children over a connection opened for that one
 * call and closed on return. Each window is asked in turn for its attributes, geometry and name,
 * so one that disappears meanwhile is left out rather than failing the whole list.
 */
#pragma once

// The top-level windows on the X server as any desktop tool sees them: the
// name the server holds and where it shows the window. Only mapped windows
// count.
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct X11Window {
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline std::vector<X11Window> x11_windows() {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, nullptr),
                                                                   &xcb_disconnect);
    // xcb_connect returns an object even when it fails, so the error has to be asked for. Without
    // a server the list is empty, just as with no windows.
    if (xcb_connection_has_error(c.get()))
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    // XCB replies are malloc'ed and belong to the caller; this wraps each so that the early exits
    // free it too.
    auto reply = [](auto* r) {
        return std::unique_ptr<std::remove_pointer_t<decltype(r)>, decltype(&std::free)>(
            r, &std::free);
    };
    const auto tree = reply(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), root), nullptr));
    if (!tree)
        return {};
    std::vector<X11Window> out;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t w = children[i];
        const auto attributes = reply(xcb_get_window_attributes_reply(
            c.get(), xcb_get_window_attributes(c.get(), w), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const auto geometry =
            reply(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), w), nullptr));
        // The length counts 32-bit units, so up to 4096 bytes of the name are read. A window
        // without the property keeps an empty title.
        const auto name = reply(xcb_get_property_reply(
            c.get(),
            xcb_get_property(c.get(), 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr));
        if (!geometry)
            continue;
        X11Window x;
        // The value has no terminating zero, hence the explicit length in bytes.
        if (name)
            x.title.assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                           size_t(xcb_get_property_value_length(name.get())));
        // Geometry is relative to the parent, here the root, so these are already root
        // coordinates.
        x.x = geometry->x;
        x.y = geometry->y;
        x.width = geometry->width;
        x.height = geometry->height;
        out.push_back(std::move(x));
    }
    return out;
}

} // namespace testsupport
