/*
 * Reads and changes another program's windows over one X connection, opened on demand and reopened
 * when it breaks. The constructor settles once whether X can be used at all; after that, calls
 * lock mutex_, fetch the connection through display() or open_display() and hand it to the free
 * functions. Windows are read by sending the requests for all of them first and collecting the
 * replies after. Moving, sizing and zooming ask a running window manager by message where it takes
 * one, and write to the window directly otherwise.
 */
#include "platform/x11/x11_window_system.h"

#include "platform/x11/x11_display.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

#include <xcb/randr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace platform::x11 {

namespace {

// Titles longer than this are cut: 16 KiB, in 32-bit units.
constexpr uint32_t TITLE_LONGS = 4096;
constexpr uint32_t STATE_LONGS = 64;

std::string display_name() {
    return qEnvironmentVariable("DISPLAY").toStdString();
}

std::string latin1_to_utf8(const char* text, int length) {
    return QString::fromLatin1(text, length).toStdString();
}

// The process's mapped windows, front to back.
std::vector<xcb_window_t> front_to_back(Display& display, qint64 pid) {
    auto found = windows_of_process(display, pid);
    // Highest stacking first; a stable sort leaves windows that share a frame, and so a number, in
    // the order the search found them.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.stacking > b.stacking; });
    std::vector<xcb_window_t> out;
    out.reserve(found.size());
    for (const auto& f : found)
        out.push_back(f.window);
    return out;
}

// Title, frame and zoom state of every window of the process, front to back,
// asked for all windows at once.
std::vector<SystemWindow> process_windows(Display& display, qint64 pid) {
    xcb_connection_t* c = display.connection();
    xcb_ewmh_connection_t& ewmh = display.ewmh();
    const xcb_window_t root = display.root();
    const std::vector<xcb_window_t> ids = front_to_back(display, pid);
    // One window's outstanding requests. They are sent for every window before any reply is
    // awaited, so the wait is about one round trip, not six per window.
    struct Cookies {
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t net_name, name, extents, state;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(ids.size());
    // The geometry gives a position relative to the parent, which may be a manager's frame;
    // translating the window's own (0, 0) to the root gives the place on the screen. Both titles
    // are requested since which one is set is not yet known.
    for (const xcb_window_t id : ids)
        cookies.push_back(
            {xcb_get_geometry(c, id), xcb_translate_coordinates(c, id, root, 0, 0),
             xcb_get_property(c, 0, id, ewmh._NET_WM_NAME, ewmh.UTF8_STRING, 0, TITLE_LONGS),
             xcb_get_property(c, 0, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                              TITLE_LONGS),
             xcb_ewmh_get_frame_extents(&ewmh, id),
             xcb_get_property(c, 0, id, ewmh._NET_WM_STATE, XCB_ATOM_ATOM, 0, STATE_LONGS)});
    std::vector<SystemWindow> out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Cookies& k = cookies[i];
        // Every reply is collected before a vanished window is skipped: xcb would hold on to an
        // uncollected one as long as the connection lives.
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, k.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, k.origin, nullptr));
        Reply<xcb_get_property_reply_t> net_name(xcb_get_property_reply(c, k.net_name, nullptr));
        Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(c, k.name, nullptr));
        xcb_ewmh_get_extents_reply_t extents{};
        const bool framed = xcb_ewmh_get_frame_extents_reply(&ewmh, k.extents, &extents, nullptr);
        Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, k.state, nullptr));
        if (!geometry || !origin)
            continue; // gone meanwhile
        SystemWindow w;
        w.handle = ids[i];
        // The UTF-8 title wins; WM_NAME serves when it is missing or empty. Property values carry
        // no terminating zero, so the length goes with the text.
        if (net_name && xcb_get_property_value_length(net_name.get()) > 0) {
            w.title.assign(static_cast<const char*>(xcb_get_property_value(net_name.get())),
                           std::size_t(xcb_get_property_value_length(net_name.get())));
        } else if (name && name->format == 8) {
            const auto* text = static_cast<const char*>(xcb_get_property_value(name.get()));
            const int length = xcb_get_property_value_length(name.get());
            if (name->type == ewmh.UTF8_STRING)
                w.title.assign(text, std::size_t(length));
            else
                w.title = latin1_to_utf8(text, length);
        }
        // The translated origin lies inside the border, so border and frame extents are taken off
        // the corner and added to both sides of the size. A client of 800 × 600 at (105, 130), no
        // border, with extents 5, 5, 30 and 5 (left, right, top, bottom) is reported at (100, 100)
        // as 810 × 635.
        const double border = geometry->border_width;
        const double left = framed ? extents.left : 0, right = framed ? extents.right : 0;
        const double top = framed ? extents.top : 0, bottom = framed ? extents.bottom : 0;
        w.x = origin->dst_x - border - left;
        w.y = origin->dst_y - border - top;
        w.w = geometry->width + 2 * border + left + right;
        w.h = geometry->height + 2 * border + top + bottom;
        if (state && state->format == 32) {
            // Format 32 means four bytes an item, while the length is in bytes. A window maximized
            // in one direction only does not count as zoomed.
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.get()));
            const auto* end = atoms + xcb_get_property_value_length(state.get()) / 4;
            w.zoomed = std::find(atoms, end, ewmh._NET_WM_STATE_MAXIMIZED_VERT) != end &&
                       std::find(atoms, end, ewmh._NET_WM_STATE_MAXIMIZED_HORZ) != end;
        }
        out.push_back(std::move(w));
    }
    return out;
}

// Waits for the server to deal with a checked request and returns its X error code, or 0 when
// there was none.
int check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    return error ? error->error_code : 0;
}

// X positions are signed 16-bit: 40000 becomes 32767, while negative places such as -1920, left of
// the root's origin, are kept.
int32_t coordinate(double v) {
    return int32_t(std::clamp(std::lround(v), long(std::numeric_limits<int16_t>::min()),
                              long(std::numeric_limits<int16_t>::max())));
}

// X refuses a window without width or height, so 0.3 or a negative size becomes 1; the upper end
// is 32767.
uint32_t extent(double v) {
    return uint32_t(std::clamp(std::lround(v), 1L, long(std::numeric_limits<int16_t>::max())));
}

// A window manager runs when the root names a check window that names
// itself: a manager that died leaves the root's property behind.
bool window_manager_running(Display& display) {
    xcb_ewmh_connection_t& ewmh = display.ewmh();
    xcb_window_t check = XCB_NONE;
    xcb_window_t own = XCB_NONE;
    // A dead manager's check window normally went with its connection, so the second lookup fails;
    // an id reused by another client fails the comparison.
    return xcb_ewmh_get_supporting_wm_check_reply(
               &ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, display.root()), &check, nullptr) &&
           check != XCB_NONE &&
           xcb_ewmh_get_supporting_wm_check_reply(
               &ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, check), &own, nullptr) &&
           own == check;
}

// Whether a running window manager takes _NET_MOVERESIZE_WINDOW.
bool manager_moves_windows(Display& display) {
    // _NET_SUPPORTED can outlive its manager as well, so a live one is required first. The answer
    // is also false for a manager that does not list the message; move() and resize() then
    // configure the window directly.
    if (!window_manager_running(display))
        return false;
    xcb_ewmh_connection_t& ewmh = display.ewmh();
    xcb_ewmh_get_atoms_reply_t supported{};
    if (!xcb_ewmh_get_supported_reply(&ewmh, xcb_ewmh_get_supported(&ewmh, display.screen_number()),
                                      &supported, nullptr))
        return false;
    const xcb_atom_t* atoms = supported.atoms;
    const xcb_atom_t* end = atoms + supported.atoms_len;
    const bool found = std::find(atoms, end, ewmh._NET_MOVERESIZE_WINDOW) != end;
    xcb_ewmh_get_atoms_reply_wipe(&supported);
    return found;
}

// Asks the window manager to place the frame's top-left corner at (x, y)
// and/or size the client to w × h: with north-west gravity stated, whatever
// gravity the window asks for itself, so that the frame lands where asked;
// from a pager, which a manager obeys without second thoughts.
int request_move_resize(Display& display, xcb_window_t window, uint32_t flags, int32_t x, int32_t y,
                        uint32_t w, uint32_t h) {
    xcb_connection_t* c = display.connection();
    // A message to the root says nothing of the window: it must exist.
    xcb_generic_error_t* missing = nullptr;
    Reply<xcb_get_geometry_reply_t>(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &missing));
    if (Reply<xcb_generic_error_t> error{missing})
        return error->error_code;
    constexpr uint32_t SOURCE_PAGER = 2;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = display.ewmh()._NET_MOVERESIZE_WINDOW;
    // Gravity fills the low byte, the field flags start at bit 8, the source at bit 12. A move
    // gives 1 | 0x300 | 0x2000 = 0x2301. Fields whose flag is off are ignored, which is why
    // callers pass 0 for them.
    event.data.data32[0] = XCB_GRAVITY_NORTH_WEST | flags | SOURCE_PAGER << 12;
    event.data.data32[1] = uint32_t(x);
    event.data.data32[2] = uint32_t(y);
    event.data.data32[3] = w;
    event.data.data32[4] = h;
    // Managers listen on the root with these masks. A result of 0 means that the server took the
    // message, not that the window has moved.
    return check(c, xcb_send_event_checked(c, 0, display.root(),
                                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                           reinterpret_cast<const char*>(&event)));
}

// The area the window manager keeps clear of panels on the current desktop
// (_NET_WORKAREA, one rectangle across all monitors); absent where no
// manager says.
std::optional<ScreenArea> work_area(Display& display) {
    // ewmh() throws when the atoms cannot be read; the work area is optional, so the monitors are
    // still listed without it.
    try {
        xcb_ewmh_connection_t& ewmh = display.ewmh();
        const int screen = display.screen_number();
        uint32_t desktop = 0;
        if (!xcb_ewmh_get_current_desktop_reply(&ewmh, xcb_ewmh_get_current_desktop(&ewmh, screen),
                                                &desktop, nullptr))
            desktop = 0;
        xcb_ewmh_get_workarea_reply_t areas{};
        if (!xcb_ewmh_get_workarea_reply(&ewmh, xcb_ewmh_get_workarea(&ewmh, screen), &areas,
                                         nullptr))
            return std::nullopt;
        std::optional<ScreenArea> out;
        if (areas.workarea_len > 0) {
            // The property holds a rectangle per desktop; if desktop 3 is current and only 2 are
            // given, the first one stands in.
            const xcb_ewmh_geometry_t& g =
                areas.workarea[desktop < areas.workarea_len ? desktop : 0];
            out = ScreenArea{int(g.x), int(g.y), int(g.width), int(g.height)};
        }
        // g refers into areas, so its numbers are copied into out before this.
        xcb_ewmh_get_workarea_reply_wipe(&areas);
        return out;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// The part of the work area on the monitor; absent when none is.
std::optional<ScreenArea> usable_on(const SystemScreen& monitor,
                                    const std::optional<ScreenArea>& work) {
    if (!work)
        return std::nullopt;
    // Edges are compared, not sizes. With a work area of 3840 × 1050 at (0, 30) across two 1920 ×
    // 1080 monitors, the right one, at x = 1920, gets 1920 × 1050 at (1920, 30).
    const int left = std::max(monitor.x, work->x);
    const int top = std::max(monitor.y, work->y);
    const int right = std::min(monitor.x + monitor.w, work->x + work->w);
    const int bottom = std::min(monitor.y + monitor.h, work->y + work->h);
    if (right <= left || bottom <= top)
        return std::nullopt;
    return ScreenArea{left, top, right - left, bottom - top};
}

// X11 has no scale of its own: it is Qt's, from QT_SCALE_FACTOR or Xft.dpi,
// for the screen Qt places at the monitor's corner (Qt keeps a screen's
// origin in device pixels).
double qt_scale_at(int x, int y) {
    // Screens exist only under a QGuiApplication; without one, or without a screen at that corner,
    // the scale is 1.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 1;
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().topLeft() == QPoint(x, y))
            return screen->devicePixelRatio();
    return 1;
}

// The monitors RandR 1.5 lists, the primary first as Qt orders its screens;
// the whole root without them.
std::vector<SystemScreen> screens_of(Display& display) {
    xcb_connection_t* c = display.connection();
    std::vector<SystemScreen> out;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present) {
        // The version is agreed first, since the monitor list came with RandR 1.5: 1.5, 1.6 and
        // 2.0 pass, 1.4 falls through to the root below.
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            Reply<xcb_randr_get_monitors_reply_t> monitors(xcb_randr_get_monitors_reply(
                c, xcb_randr_get_monitors(c, display.root(), 1), nullptr));
            std::vector<SystemScreen> others;
            if (monitors)
                for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    const SystemScreen s{it.data->x, it.data->y, it.data->width, it.data->height};
                    (it.data->primary ? out : others).push_back(s);
                }
            out.insert(out.end(), others.begin(), others.end());
        }
    }
    if (out.empty()) {
        const xcb_screen_t& screen = display.screen();
        out.push_back({0, 0, screen.width_in_pixels, screen.height_in_pixels});
    }
    const std::optional<ScreenArea> work = work_area(display);
    for (SystemScreen& s : out) {
        s.scale = qt_scale_at(s.x, s.y);
        s.usable = usable_on(s, work);
    }
    return out;
}

} // namespace

X11WindowSystem::X11WindowSystem() {
    // Wayland is tested before DISPLAY because Xwayland usually sets DISPLAY too, and a connection
    // there would answer but show only X11 programs' windows.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")) {
        wayland_ = true;
        reason_ = "Wayland session: the windows of other programs cannot be read or moved";
    } else if (display_name().empty()) {
        reason_ = "no X11 display (DISPLAY is not set)";
    } else if (!Display().ok()) {
        reason_ = "the X11 display '" + display_name() + "' does not answer";
    } else {
        usable_ = true;
    }
}

X11WindowSystem::~X11WindowSystem() = default;

// Call with mutex_ held. Opens the connection on first use and replaces it once it has failed, so
// a server that comes back is found on the next call. Null when the constructor ruled X out or the
// server does not answer. The replacement destroys the old Display, so the pointer must not be
// kept beyond the lock.
Display* X11WindowSystem::display() {
    if (!usable_)
        return nullptr;
    if (!display_ || !display_->ok())
        display_ = std::make_unique<Display>();
    return display_->ok() ? display_.get() : nullptr;
}

Display& X11WindowSystem::open_display() {
    Display* open = display();
    if (!open)
        throw std::runtime_error("X11: no display");
    return *open;
}

bool X11WindowSystem::available() {
    std::lock_guard lock(mutex_);
    return display() != nullptr;
}

// wayland_ is written only in the constructor and needs no lock; available() takes its own.
WindowAccessBlock X11WindowSystem::block() {
    if (wayland_)
        return WindowAccessBlock::Wayland;
    return available() ? WindowAccessBlock::None : WindowAccessBlock::Unavailable;
}

std::string X11WindowSystem::diagnostics() {
    if (!usable_)
        return reason_;
    std::lock_guard lock(mutex_);
    if (!display())
        return "the X11 display '" + display_name() + "' does not answer";
    return "X11 display '" + display_name() + "' answers";
}

std::vector<SystemScreen> X11WindowSystem::screens() {
    std::lock_guard lock(mutex_);
    Display* display = this->display();
    if (!display)
        return {};
    return screens_of(*display);
}

std::vector<SystemWindow> X11WindowSystem::windows_of(qint64 pid) {
    std::lock_guard lock(mutex_);
    Display* display = this->display();
    if (!display)
        return {};
    return process_windows(*display, pid);
}

// Takes the frame's corner, as windows_of() reports it. Returns 0 or an X error code, and throws
// when there is no display.
int X11WindowSystem::move(WindowHandle window, double x, double y) {
    std::lock_guard lock(mutex_);
    Display& display = open_display();
    xcb_connection_t* c = display.connection();
    const auto id = xcb_window_t(window);
    if (manager_moves_windows(display))
        return request_move_resize(display, id,
                                   XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y,
                                   coordinate(x), coordinate(y), 0, 0);
    // No manager: the window is a child of the root and goes where it is
    // put.
    const uint32_t position[] = {uint32_t(coordinate(x)), uint32_t(coordinate(y))};
    // The values must follow the order of the mask's bits, X before Y.
    return check(c, xcb_configure_window_checked(c, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                                                 position));
}

// Takes the size with the frame and asks for the client's: 810 × 635 with extents 5, 5, 30 and 5
// becomes 800 × 600. Errors come back as in move().
int X11WindowSystem::resize(WindowHandle window, double w, double h) {
    std::lock_guard lock(mutex_);
    Display& display = open_display();
    xcb_connection_t* c = display.connection();
    xcb_ewmh_connection_t& ewmh = display.ewmh();
    const auto id = xcb_window_t(window);
    // The frame's extents come off the size asked of the client.
    xcb_ewmh_get_extents_reply_t extents{};
    if (!xcb_ewmh_get_frame_extents_reply(&ewmh, xcb_ewmh_get_frame_extents(&ewmh, id), &extents,
                                          nullptr))
        extents = {};
    // The subtraction is done in double, so a size smaller than its frame turns negative and is
    // raised to 1 instead of wrapping round.
    const uint32_t size[] = {extent(w - extents.left - extents.right),
                             extent(h - extents.top - extents.bottom)};
    if (manager_moves_windows(display))
        return request_move_resize(
            display, id, XCB_EWMH_MOVERESIZE_WINDOW_WIDTH | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT, 0, 0,
            size[0], size[1]);
    return check(c, xcb_configure_window_checked(
                        c, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size));
}

void X11WindowSystem::set_zoomed(WindowHandle window, bool zoomed) {
    std::lock_guard lock(mutex_);
    Display& display = open_display();
    xcb_connection_t* c = display.connection();
    xcb_ewmh_connection_t& ewmh = display.ewmh();
    const auto id = xcb_window_t(window);
    if (window_manager_running(display)) {
        // Both directions go in one request. It is not checked, so a refusal by the server is not
        // reported here.
        xcb_ewmh_request_change_wm_state(&ewmh, display.screen_number(), id,
                                         zoomed ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
                                         ewmh._NET_WM_STATE_MAXIMIZED_VERT,
                                         ewmh._NET_WM_STATE_MAXIMIZED_HORZ,
                                         XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
        xcb_flush(c);
        return;
    }
    // With no window manager to take the request, the state goes straight
    // onto the window, where a manager would have put it.
    xcb_ewmh_get_atoms_reply_t current{};
    // The write below replaces the whole property, so the present states are read first and those
    // unrelated to zooming are kept.
    std::vector<xcb_atom_t> atoms;
    if (xcb_ewmh_get_wm_state_reply(&ewmh, xcb_ewmh_get_wm_state(&ewmh, id), &current, nullptr)) {
        atoms.assign(current.atoms, current.atoms + current.atoms_len);
        xcb_ewmh_get_atoms_reply_wipe(&current);
    }
    const xcb_atom_t maximized[] = {ewmh._NET_WM_STATE_MAXIMIZED_VERT,
                                    ewmh._NET_WM_STATE_MAXIMIZED_HORZ};
    for (const xcb_atom_t atom : maximized) {
        const auto at = std::find(atoms.begin(), atoms.end(), atom);
        if (zoomed && at == atoms.end())
            atoms.push_back(atom);
        else if (!zoomed && at != atoms.end())
            atoms.erase(at);
    }
    if (const int error = check(
            c, xcb_ewmh_set_wm_state_checked(&ewmh, id, uint32_t(atoms.size()), atoms.data())))
        throw std::runtime_error("X11: setting the window state failed (error " +
                                 std::to_string(error) + ")");
}

// Does nothing without a display, unlike move(), resize() and set_zoomed(), which throw. The
// manager decides whether the window comes forward.
void X11WindowSystem::activate(WindowHandle window, bool wait) {
    std::lock_guard lock(mutex_);
    Display* open = display();
    if (!open)
        return;
    Display& display = *open;
    xcb_ewmh_request_change_active_window(&display.ewmh(), display.screen_number(),
                                          xcb_window_t(window), XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, XCB_NONE);
    // The server handles a connection's requests in order, so the focus reply, itself unused,
    // proves that the activation request was dealt with before it; the manager may still be acting
    // on it.
    if (wait)
        Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(
            display.connection(), xcb_get_input_focus(display.connection()), nullptr));
    else
        xcb_flush(display.connection());
}

} // namespace platform::x11

namespace platform {

std::unique_ptr<WindowSystem> make_window_system() {
    return std::make_unique<x11::X11WindowSystem>();
}

} // namespace platform
