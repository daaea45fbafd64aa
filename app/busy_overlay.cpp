#include "app/busy_overlay.h"
#include "platform/overlay_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <stdexcept>

namespace app {
namespace {

Q_LOGGING_CATEGORY(busy_log, "vr.busy")

} // namespace

std::unique_ptr<QWidget> make_busy_overlay() {
    if (!QGuiApplication::primaryScreen())
        throw std::runtime_error("no screen");

    // A top-level window of its own, so it shows while the main window sits
    // in the tray; it must never take the keyboard from Pro Tools.
    auto overlay = std::make_unique<QWidget>(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                     Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    overlay->setObjectName(QStringLiteral("busy_overlay"));
    overlay->setAttribute(Qt::WA_TranslucentBackground);
    overlay->setAttribute(Qt::WA_ShowWithoutActivating);
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setFixedSize(420, 80);

    // The translucent panel is drawn by a child, since a translucent window
    // paints nothing of its own.
    auto* panel = new QLabel(overlay.get());
    panel->setObjectName(QStringLiteral("busy_panel"));
    panel->setGeometry(0, 0, 420, 80);

    auto* label = new QLabel(QStringLiteral("◎  Veilo-ing..."), panel);
    label->setGeometry(0, (80 - 30) / 2, 420, 30);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(17);
    label->setFont(font);
    label->setObjectName(QStringLiteral("busy_label"));

    place_busy_overlay(*overlay);
    overlay->winId();
    platform::float_above_all_applications(*overlay->windowHandle());
    return overlay;
}

// Pro Tools is in front while the overlay shows, so this program has no
// focus window to go by: the screen is that of Pro Tools' Edit window.
void place_busy_overlay(QWidget& overlay) {
    QScreen* screen = nullptr;
    try {
        screen = platform::pro_tools_screen();
    } catch (const std::runtime_error& e) {
        qCInfo(busy_log) << "Pro Tools' screen is not known:" << e.what();
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    overlay.move(area.x() + (area.width() - overlay.width()) / 2,
                 area.y() + (area.height() - overlay.height()) / 2);
}

} // namespace app
