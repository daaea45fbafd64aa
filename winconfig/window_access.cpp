#include "winconfig/window_access.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <stdexcept>

namespace winconfig {

std::vector<std::pair<std::string, WindowRef>> WindowAccess::ax_refs_by_title(qint64 pid) {
    std::vector<std::pair<std::string, WindowRef>> out;
    const auto windows = ax_window_data(pid);
    for (const auto& [title, window] : windows.entries())
        out.emplace_back(title, window.ref);
    return out;
}

std::vector<ScreenRecord> screens_of_application() {
    std::vector<ScreenRecord> out;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QRect g = screens[i]->geometry();
        out.push_back({i, g.x(), g.y(), g.width(), g.height()});
    }
    return out;
}

QPixmap image_to_pixmap(const QImage& image, int width, int height) {
    return QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB888))
        .scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

DesktopWindowAccess::DesktopWindowAccess(std::unique_ptr<platform::WindowSystem> windows,
                                         std::unique_ptr<platform::ProcessFinder> processes)
    : windows_(std::move(windows)), processes_(std::move(processes)) {}

DesktopWindowAccess::~DesktopWindowAccess() = default;

std::optional<qint64> DesktopWindowAccess::pt_pid() {
    return processes_->find_pro_tools();
}

bool DesktopWindowAccess::ax_ok() {
    return windows_->available();
}

std::string DesktopWindowAccess::ax_diag() {
    return windows_->diagnostics();
}

platform::WindowAccessBlock DesktopWindowAccess::block() {
    return windows_->block();
}

OrderedByTitle<AccessWindow> DesktopWindowAccess::ax_window_data(qint64 pid) {
    OrderedByTitle<AccessWindow> out;
    for (const platform::SystemWindow& w : windows_->windows_of(pid))
        if (!w.title.empty())
            out.store(w.title, {w.title, w.handle, w.zoomed});
    return out;
}

std::vector<WindowRecord> DesktopWindowAccess::read_windows(qint64 pid) {
    // The window system names a window the same way for every reader, so
    // both sides of the join come from one listing.
    std::vector<ServerWindow> server;
    std::vector<TitledWindow> titled;
    for (const platform::SystemWindow& w : windows_->windows_of(pid)) {
        server.push_back({w.title, {w.x, w.y, w.w, w.h}});
        titled.push_back({w.title, w.zoomed});
    }
    return merge_windows(server, titled);
}

MoveStatus DesktopWindowAccess::move_window(WindowRef window, double x, double y, double w,
                                            double h) {
    if (!windows_->available())
        return {MoveStatus::NOT_AVAILABLE, MoveStatus::NOT_AVAILABLE};
    // The position first: a window manager may refuse a size that does not
    // fit where the window still is.
    MoveStatus status;
    status.position = windows_->move(window, x, y);
    status.size = windows_->resize(window, w, h);
    return status;
}

void DesktopWindowAccess::set_zoomed(WindowRef window, bool zoomed) {
    if (windows_->available())
        windows_->set_zoomed(window, zoomed);
}

std::vector<ScreenRecord> DesktopWindowAccess::qt_screens() {
    return screens_of_application();
}

std::vector<QImage>
DesktopWindowAccess::take_screenshots(const std::vector<ScreenRecord>& screens) {
    std::vector<QImage> out;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (const ScreenRecord& s : screens) {
        const QRect region(s.x, s.y, s.w, s.h);
        const auto holder = std::find_if(all.begin(), all.end(), [&](QScreen* screen) {
            return screen->geometry().contains(region.topLeft());
        });
        if (holder == all.end())
            throw std::runtime_error("no screen at " + std::to_string(s.x) + ", " +
                                     std::to_string(s.y) + " to capture");
        const QRect own = (*holder)->geometry();
        const QPixmap grab = (*holder)->grabWindow(0, region.x() - own.x(), region.y() - own.y(),
                                                   region.width(), region.height());
        if (grab.isNull())
            throw std::runtime_error("screen " + std::to_string(s.index) +
                                     " could not be captured");
        out.push_back(grab.toImage().convertToFormat(QImage::Format_RGB888));
    }
    return out;
}

void DesktopWindowAccess::bring_to_front(bool wait) {
    if (!windows_->available())
        return;
    const auto pid = pt_pid();
    if (!pid)
        return;
    const auto windows = windows_->windows_of(*pid);
    if (!windows.empty())
        windows_->activate(windows.front().handle, wait);
}

} // namespace winconfig
