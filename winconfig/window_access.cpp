#include "winconfig/window_access.h"

#include <QGuiApplication>
#include <QScreen>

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

} // namespace winconfig
