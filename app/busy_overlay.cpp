#include "app/busy_overlay.h"
#include "platform/overlay_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <stdexcept>

namespace app {

std::unique_ptr<QWidget> make_busy_overlay() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QWindow* focused = QGuiApplication::focusWindow())
        screen = focused->screen();
    if (!screen)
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

    const QRect area = screen->geometry();
    overlay->move(area.x() + (area.width() - 420) / 2, area.y() + (area.height() - 80) / 2);
    overlay->winId();
    platform::float_above_all_applications(*overlay->windowHandle());
    return overlay;
}

} // namespace app
