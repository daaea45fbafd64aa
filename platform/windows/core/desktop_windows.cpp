#include "platform/windows/core/desktop_windows.h"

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

} // namespace

std::vector<TopWindow> windows_of_process(DWORD pid) {
    std::vector<TopWindow> out;
    // EnumWindows goes from the top of the z-order down.
    for_each_top_window([&](HWND window) {
        if (process_of(window) != pid || !::IsWindowVisible(window) || ::IsIconic(window) ||
            cloaked(window))
            return;
        const auto frame = frame_of(window);
        if (!frame)
            return; // gone meanwhile
        out.push_back({window, title_of(window), *frame, ::IsZoomed(window) != FALSE});
    });
    return out;
}

DWORD move_frame(HWND window, int x, int y) {
    if (::IsHungAppWindow(window))
        return ERROR_TIMEOUT;
    const auto b = borders_of(window);
    if (!b)
        return ::GetLastError();
    if (!::SetWindowPos(window, nullptr, x - b->left, y - b->top, 0, 0, PLACE_ONLY | SWP_NOSIZE))
        return ::GetLastError();
    return ERROR_SUCCESS;
}

DWORD resize_frame(HWND window, int w, int h) {
    if (::IsHungAppWindow(window))
        return ERROR_TIMEOUT;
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
    // Posted: ShowWindow would wait for the other program to handle it.
    ::ShowWindowAsync(window, zoomed ? SW_MAXIMIZE : SW_RESTORE);
}

Activation activate(HWND window, bool wait) {
    const HWND front = ::GetForegroundWindow();
    if (front && process_of(front) == process_of(window))
        return Activation::AlreadyInFront;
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
