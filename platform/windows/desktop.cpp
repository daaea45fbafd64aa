// The Windows desktop: other programs' windows and the fit keystroke through
// core/, notifications through the tray icon, Explorer through the shell.
#include "platform/desktop_services.h"
#include "platform/fit_keystroke.h"
#include "platform/overlay_window.h"
#include "platform/polling_activity.h"
#include "platform/process_finder.h"
#include "platform/qt/qt_desktop_services.h"
#include "platform/window_system.h"

#include "platform/windows/core/desktop_windows.h"
#include "platform/windows/core/fit_keystroke.h"
#include "platform/windows/core/win32.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QWindow>

#include <objbase.h>
#include <shlobj.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
namespace {

HWND hwnd_of(WindowHandle window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

WindowHandle handle_of(HWND window) {
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

// The desktop that takes the keyboard and the mouse is this session's own
// unless the workstation is locked (or a secure prompt shows): then no
// window can be read for what it shows, moved for the user, or typed into.
bool input_desktop_reachable() {
    const HDESK desktop = ::OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (!desktop)
        return false;
    ::CloseDesktop(desktop);
    return true;
}

Q_LOGGING_CATEGORY(windows_log, "vr.windows")

// Windows keeps a program's moves from the windows of one run as
// administrator without a word (UIPI): the refusal is found beforehand and
// told.
int told(DWORD error) {
    if (error == ERROR_ACCESS_DENIED)
        qCWarning(windows_log) << "Pro Tools runs as administrator, and Windows keeps its windows "
                                  "from programs that do not: start Pro Tools and Veilo Rendavo "
                                  "the same way";
    return static_cast<int>(error);
}

class Win32WindowSystem final : public WindowSystem {
public:
    bool available() override { return input_desktop_reachable(); }
    WindowAccessBlock block() override {
        return available() ? WindowAccessBlock::None : WindowAccessBlock::Unavailable;
    }
    std::string diagnostics() override {
        return available() ? "Windows desktop: windows reached through Win32"
                           : "the Windows desktop is locked or not this session's";
    }
    std::vector<SystemScreen> screens() override {
        std::vector<SystemScreen> out;
        constexpr double DPI_AT_100_PERCENT = 96;
        for (const win32::Monitor& m : win32::screens())
            out.push_back({m.area.left, m.area.top, m.area.right - m.area.left,
                           m.area.bottom - m.area.top, m.dpi / DPI_AT_100_PERCENT,
                           ScreenArea{m.work.left, m.work.top, m.work.right - m.work.left,
                                      m.work.bottom - m.work.top}});
        return out;
    }
    std::vector<SystemWindow> windows_of(qint64 pid) override {
        std::vector<SystemWindow> out;
        for (win32::TopWindow& w : win32::windows_of_process(static_cast<DWORD>(pid)))
            out.push_back({handle_of(w.handle), std::move(w.title), double(w.frame.left),
                           double(w.frame.top), double(w.frame.right - w.frame.left),
                           double(w.frame.bottom - w.frame.top), w.zoomed, false});
        return out;
    }
    int move(WindowHandle window, double x, double y) override {
        return told(win32::move_frame(hwnd_of(window), int(std::lround(x)), int(std::lround(y))));
    }
    int resize(WindowHandle window, double w, double h) override {
        return told(win32::resize_frame(hwnd_of(window), int(std::lround(w)), int(std::lround(h))));
    }
    void set_zoomed(WindowHandle window, bool zoomed) override {
        win32::set_zoomed(hwnd_of(window), zoomed);
    }
    // Never forced past Windows' refusal: the caller says Pro Tools stayed
    // behind.
    void activate(WindowHandle window, bool wait) override {
        if (win32::activate(hwnd_of(window), wait) == win32::Activation::Refused)
            throw std::runtime_error("Windows kept another program in front");
    }
};

class SendInputFitKeystroke final : public FitKeystroke {
public:
    bool post_fit_keystroke() override {
        if (!input_desktop_reachable())
            return false;
        const auto pid = finder_->find_pro_tools();
        return pid && win32::send_fit_keystroke(static_cast<DWORD>(*pid));
    }
    // Windows has no prompt for sending input: only a locked desktop, or a
    // Pro Tools running elevated above this program, which SendInput then
    // refuses, keeps the keystroke from Pro Tools.
    bool ensure_permission() override { return input_desktop_reachable(); }

private:
    std::unique_ptr<ProcessFinder> finder_ = make_process_finder();
};

// The shell's item list of a path, freed with it.
struct FreeItemList {
    void operator()(ITEMIDLIST* list) const { ::ILFree(list); }
};
using ItemList = std::unique_ptr<ITEMIDLIST, FreeItemList>;

// Windows shows a tray icon's message as a toast, as Qt does everywhere.
class WindowsDesktopServices final : public QtDesktopServices {
public:
    // An Explorer window on the folder with the file selected, asked of the
    // shell with the path as an item, never as a command line.
    void reveal_file(const QString& path) override {
        const QFileInfo info(path);
        const std::wstring native =
            QDir::toNativeSeparators(info.absoluteFilePath()).toStdWString();
        // Qt has COM set up on the GUI thread already; elsewhere it is
        // set up for the call.
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const ItemList item(::ILCreateFromPathW(native.c_str()));
        const bool shown =
            item && SUCCEEDED(::SHOpenFolderAndSelectItems(item.get(), 0, nullptr, 0));
        if (SUCCEEDED(com))
            ::CoUninitialize();
        if (!shown)
            QtDesktopServices::reveal_file(path);
    }
};

} // namespace

std::unique_ptr<WindowSystem> make_window_system() {
    return std::make_unique<Win32WindowSystem>();
}

std::unique_ptr<FitKeystroke> make_fit_keystroke() {
    return std::make_unique<SendInputFitKeystroke>();
}

std::unique_ptr<DesktopServices> make_desktop_services() {
    return std::make_unique<WindowsDesktopServices>();
}

// Qt's flags say it all on Windows: StaysOnTop makes the window
// WS_EX_TOPMOST, TransparentForInput WS_EX_TRANSPARENT (with WS_EX_LAYERED),
// DoesNotAcceptFocus WS_EX_NOACTIVATE, Tool WS_EX_TOOLWINDOW (off the
// taskbar). A window shows on the virtual desktop it was made on, the one
// in front with Pro Tools; Windows has no documented call to show it on
// every virtual desktop.
void float_above_all_applications(QWindow&) {}

// Qt raises a window that takes no focus without activating it.
void raise_without_activating(QWindow& window) {
    window.raise();
}

// Nothing here slows a program's timers in the background.
std::unique_ptr<PollingActivity> begin_polling_activity() {
    return std::make_unique<PollingActivity>();
}

// Qt keeps each screen's top-left corner where Windows has the monitor's,
// in physical pixels, and scales only its size: the monitor is found by it.
QScreen* pro_tools_screen() {
    const auto pid = make_process_finder()->find_pro_tools();
    if (!pid)
        return nullptr;
    const auto windows = win32::windows_of_process(static_cast<DWORD>(*pid));
    std::vector<std::string> titles;
    for (const win32::TopWindow& w : windows)
        titles.push_back(w.title);
    const auto anchor = overlay_anchor(titles);
    if (!anchor)
        return nullptr;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromWindow(windows[*anchor].handle, MONITOR_DEFAULTTONEAREST),
                           &monitor))
        return nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().topLeft() == QPoint(monitor.rcMonitor.left, monitor.rcMonitor.top))
            return screen;
    return nullptr;
}

} // namespace platform
