// A desktop reached through Qt alone: what any desktop Qt runs on offers,
// and nothing that needs a window system's own calls.
#include "platform/desktop_services.h"
#include "platform/fit_keystroke.h"
#include "platform/overlay_window.h"
#include "platform/polling_activity.h"
#include "platform/qt/qt_desktop_services.h"
#include "platform/window_system.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <stdexcept>

namespace platform {
namespace {

class NoFitKeystroke final : public FitKeystroke {
public:
    bool post_fit_keystroke() override { return false; }
    bool ensure_permission() override { return false; }
};

class NoWindowSystem final : public WindowSystem {
public:
    bool available() override { return false; }
    WindowAccessBlock block() override { return WindowAccessBlock::Unavailable; }
    std::string diagnostics() override {
        return "this build has no window access: it was built for a generic desktop";
    }
    // Qt keeps a screen's origin in device pixels and divides its size, and
    // offsets from the origin, by the scale.
    std::vector<SystemScreen> screens() override {
        std::vector<SystemScreen> out;
        for (const QScreen* screen : QGuiApplication::screens()) {
            const qreal ratio = screen->devicePixelRatio();
            const QRect g = screen->geometry();
            const QRect a = screen->availableGeometry();
            const QSize size = (QSizeF(g.size()) * ratio).toSize();
            const QPoint corner =
                g.topLeft() + (QPointF(a.topLeft() - g.topLeft()) * ratio).toPoint();
            const QSize usable = (QSizeF(a.size()) * ratio).toSize();
            out.push_back({g.x(), g.y(), size.width(), size.height(), ratio,
                           ScreenArea{corner.x(), corner.y(), usable.width(), usable.height()}});
        }
        return out;
    }
    std::vector<SystemWindow> windows_of(qint64) override { return {}; }
    int move(WindowHandle, double, double) override { throw unavailable(); }
    int resize(WindowHandle, double, double) override { throw unavailable(); }
    void set_zoomed(WindowHandle, bool) override { throw unavailable(); }
    void activate(WindowHandle, bool) override {}

private:
    std::runtime_error unavailable() { return std::runtime_error(diagnostics()); }
};

} // namespace

std::unique_ptr<DesktopServices> make_desktop_services() {
    return std::make_unique<QtDesktopServices>();
}

std::unique_ptr<FitKeystroke> make_fit_keystroke() {
    return std::make_unique<NoFitKeystroke>();
}

std::unique_ptr<WindowSystem> make_window_system() {
    return std::make_unique<NoWindowSystem>();
}

// Qt's flags are all a desktop offers through Qt.
void float_above_all_applications(QWindow&) {}

// Qt raises a window that takes no focus without activating it.
void raise_without_activating(QWindow& window) {
    window.raise();
}

// Nothing here slows a program's timers in the background.
std::unique_ptr<PollingActivity> begin_polling_activity() {
    return std::make_unique<PollingActivity>();
}

// No other program's windows are reached through Qt alone.
QScreen* pro_tools_screen() {
    return nullptr;
}

} // namespace platform
