#include "platform/windows/core/desktop_windows.h"

#include "platform/windows/core/security.h"
#include "platform/windows/core/win32.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <exception>
#include <optional>
#include <utility>

namespace platform::win32 {
namespace {

// EnumWindows and EnumDisplayMonitors call back through C frames, which an
// exception must not cross: it is held here and thrown once they return.
template <class Visit> struct Enumeration {
    Visit visit;
    std::exception_ptr failure;

    BOOL step(auto... arguments) {
        try {
            visit(arguments...);
            return TRUE;
        } catch (...) {
            failure = std::current_exception();
            return FALSE;
        }
    }
    void rethrow() const {
        if (failure)
            std::rethrow_exception(failure);
    }
};

template <class Visit> void for_each_top_window(Visit visit) {
    Enumeration<Visit> state{std::move(visit), nullptr};
    const BOOL done = ::EnumWindows(
        [](HWND window, LPARAM self) {
            return reinterpret_cast<Enumeration<Visit>*>(self)->step(window);
        },
        reinterpret_cast<LPARAM>(&state));
    state.rethrow();
    if (!done)
        fail("Cannot list the windows");
}

// Every window inside the window, at any depth.
template <class Visit> void for_each_child_window(HWND parent, Visit visit) {
    Enumeration<Visit> state{std::move(visit), nullptr};
    ::EnumChildWindows(
        parent,
        [](HWND window, LPARAM self) {
            return reinterpret_cast<Enumeration<Visit>*>(self)->step(window);
        },
        reinterpret_cast<LPARAM>(&state));
    state.rethrow();
}

// Leaves out what cannot be read: the monitors come and go with the
// display settings.
template <class Visit> void for_each_monitor(Visit visit) {
    Enumeration<Visit> state{std::move(visit), nullptr};
    ::EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM self) {
            return reinterpret_cast<Enumeration<Visit>*>(self)->step(monitor);
        },
        reinterpret_cast<LPARAM>(&state));
    state.rethrow();
}

// A window hidden by DWM (another virtual desktop, a suspended app) still
// says it is visible. Where DWM does not answer, nothing is cloaked.
bool cloaked(HWND window) {
    DWORD cloak = 0;
    return SUCCEEDED(::DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloak, sizeof cloak)) &&
           cloak != 0;
}

std::optional<RECT> frame_of(HWND window) {
    RECT frame{};
    if (SUCCEEDED(
            ::DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame)))
        return frame;
    if (::GetWindowRect(window, &frame))
        return frame;
    return std::nullopt;
}

std::string title_of(HWND window) {
    // Another process's title is read from the window itself, without a
    // message a hung program would never answer.
    const int length = ::GetWindowTextLengthW(window);
    if (length <= 0)
        return {};
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(window, title.data(), length + 1);
    title.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return to_utf8_lossy(title);
}

// How far the window rectangle reaches past the visible frame on each
// side: the invisible resize borders Windows 10 and later draw.
struct Borders {
    RECT window{};
    LONG left = 0, top = 0, right = 0, bottom = 0;
};

std::optional<Borders> borders_of(HWND window) {
    Borders b;
    if (!::GetWindowRect(window, &b.window))
        return std::nullopt;
    const RECT frame = frame_of(window).value_or(b.window);
    b.left = frame.left - b.window.left;
    b.top = frame.top - b.window.top;
    b.right = b.window.right - frame.right;
    b.bottom = b.window.bottom - frame.bottom;
    return b;
}

// SetWindowPos leaves the z-order and the activation alone, and posts the
// request to another program's window rather than waiting for that program
// to handle it, which a hung one never does.
constexpr UINT PLACE_ONLY = SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS;

// How long a move onto another monitor is followed until the window has
// taken it, to measure its borders again.
constexpr int MOVE_POLLS = 50;
constexpr DWORD MOVE_POLL_MS = 10;

bool is_child(HWND window) {
    return (::GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0;
}

// A window with a title bar inside another: a document window of a frame
// (an MDI child), not a control.
bool is_document_inside(HWND window) {
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    return (style & WS_CHILD) && (style & WS_CAPTION) == WS_CAPTION;
}

bool listed_on_screen(HWND window) {
    return ::IsWindowVisible(window) && !::IsIconic(window) && !cloaked(window);
}

// Places the window rectangle's top-left corner at (x, y) on the screen;
// a child window is placed in its parent's client coordinates.
DWORD place(HWND window, int x, int y) {
    POINT at{x, y};
    if (is_child(window))
        ::MapWindowPoints(nullptr, ::GetParent(window), &at, 1);
    if (!::SetWindowPos(window, nullptr, at.x, at.y, 0, 0, PLACE_ONLY | SWP_NOSIZE))
        return ::GetLastError();
    return ERROR_SUCCESS;
}

// Whether the window rectangle has left where it was, within the bound.
bool moved_from(HWND window, const RECT& before) {
    for (int i = 0; i < MOVE_POLLS; ++i) {
        RECT now{};
        if (!::GetWindowRect(window, &now))
            return false;
        if (now.left != before.left || now.top != before.top)
            return true;
        ::Sleep(MOVE_POLL_MS);
    }
    return false;
}

} // namespace

bool above_own_integrity(HWND window) {
    const auto theirs = process_integrity(process_of(window));
    const auto ours = own_integrity();
    return theirs && ours && *theirs > *ours;
}

std::vector<TopWindow> windows_of_process(DWORD pid) {
    std::vector<TopWindow> out;
    auto add = [&](HWND window) {
        const auto frame = frame_of(window);
        if (frame) // else gone meanwhile
            out.push_back({window, title_of(window), *frame, ::IsZoomed(window) != FALSE});
    };
    // EnumWindows goes from the top of the z-order down, and so does
    // EnumChildWindows among the children of one parent.
    for_each_top_window([&](HWND window) {
        if (process_of(window) != pid || !listed_on_screen(window))
            return;
        add(window);
        for_each_child_window(window, [&](HWND child) {
            if (is_document_inside(child) && listed_on_screen(child) &&
                ::GetWindowTextLengthW(child) > 0)
                add(child);
        });
    });
    return out;
}

DWORD move_frame(HWND window, int x, int y) {
    if (::IsHungAppWindow(window))
        return ERROR_TIMEOUT;
    if (above_own_integrity(window))
        return ERROR_ACCESS_DENIED;
    const auto b = borders_of(window);
    if (!b)
        return ::GetLastError();
    const HMONITOR from = ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    const HMONITOR to = ::MonitorFromPoint({x, y}, MONITOR_DEFAULTTONEAREST);
    if (const DWORD error = place(window, x - b->left, y - b->top))
        return error;
    // The borders scale with the monitor's DPI: measured on the monitor
    // the window left, they put the frame a few pixels off on the other.
    if (from == to || is_child(window) || !moved_from(window, b->window))
        return ERROR_SUCCESS;
    const auto after = borders_of(window);
    if (after && (after->left != b->left || after->top != b->top))
        return place(window, x - after->left, y - after->top);
    return ERROR_SUCCESS;
}

DWORD resize_frame(HWND window, int w, int h) {
    if (::IsHungAppWindow(window))
        return ERROR_TIMEOUT;
    if (above_own_integrity(window))
        return ERROR_ACCESS_DENIED;
    const auto b = borders_of(window);
    if (!b)
        return ::GetLastError();
    if (!::SetWindowPos(window, nullptr, 0, 0, w + b->left + b->right, h + b->top + b->bottom,
                        PLACE_ONLY | SWP_NOMOVE))
        return ::GetLastError();
    return ERROR_SUCCESS;
}

void set_zoomed(HWND window, bool zoomed) {
    if (!::IsWindow(window))
        fail("No such window", ERROR_INVALID_WINDOW_HANDLE);
    if (::IsHungAppWindow(window))
        fail("The window's program is not responding", ERROR_TIMEOUT);
    if (above_own_integrity(window))
        fail("The window's program runs as administrator", ERROR_ACCESS_DENIED);
    // Posted: ShowWindow would wait for the other program to handle it.
    ::ShowWindowAsync(window, zoomed ? SW_MAXIMIZE : SW_RESTORE);
}

HWND document_window_of(HWND window) {
    if (is_child(window))
        return ::GetAncestor(window, GA_ROOT);
    // A palette's owner may be a palette too.
    HWND document = window;
    for (HWND owner; (owner = ::GetWindow(document, GW_OWNER)) != nullptr;)
        document = owner;
    return document;
}

Activation activate(HWND window, bool wait) {
    const HWND front = ::GetForegroundWindow();
    if (front && process_of(front) == process_of(window))
        return Activation::AlreadyInFront;
    // A document window of an MDI frame becomes the frame's active one
    // (posted: the frame's program may be busy); the frame comes to the
    // front.
    if (is_child(window)) {
        const HWND client = ::GetParent(window);
        wchar_t name[16] = {};
        if (::GetClassNameW(client, name, 16) && ::lstrcmpiW(name, L"MDIClient") == 0)
            ::PostMessageW(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(window), 0);
    }
    window = document_window_of(window);
    // Windows lets the process the user last gave input to hand the
    // foreground on: this program, whose button asked for it. Otherwise
    // it refuses, and flashes the window's taskbar button instead.
    if (!::SetForegroundWindow(window))
        return Activation::Refused;
    if (wait) {
        constexpr int POLLS = 50;
        constexpr DWORD POLL_MS = 10;
        for (int i = 0; i < POLLS && ::GetForegroundWindow() != window; ++i)
            ::Sleep(POLL_MS);
        if (::GetForegroundWindow() != window)
            return Activation::Refused;
    }
    return Activation::Brought;
}

DWORD process_of(HWND window) {
    DWORD pid = 0;
    return ::GetWindowThreadProcessId(window, &pid) ? pid : 0;
}

std::vector<Monitor> screens() {
    std::vector<Monitor> primary, others;
    for_each_monitor([&](HMONITOR monitor) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!::GetMonitorInfoW(monitor, &info))
            return;
        Monitor m{info.rcMonitor, info.rcWork};
        // The scale the user set for the monitor, as a per-monitor aware
        // process is told it; 96 where the system does not say.
        UINT dpi_x = 0;
        UINT dpi_y = 0;
        if (SUCCEEDED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x > 0)
            m.dpi = dpi_x;
        ((info.dwFlags & MONITORINFOF_PRIMARY) ? primary : others).push_back(m);
    });
    primary.insert(primary.end(), others.begin(), others.end());
    return primary;
}

} // namespace platform::win32
