#include <QGuiApplication>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

// The desktop asks for 192 dpi through the X resources, as a desktop's
// display settings do, and Qt scales by two from it: this program and the
// stand-in started from here read it from the display. The connection that
// set it stays open: the X server forgets its resources when its last client
// leaves.
int main(int argc, char** argv) {
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(nullptr, nullptr), xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c))
        return EXIT_FAILURE;
    constexpr std::string_view resources = "Xft.dpi:\t192\n";
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING,
                        8, uint32_t(resources.size()), resources.data());
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // set before Qt reads

    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_SCALE_FACTOR");
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
