#include "app/status_display.h"

#include "app/busy_overlay.h"
#include "app/diagnostics_log.h"
#include "platform/desktop_services.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLoggingCategory>

namespace app {

// Each status line, one line of the program's output.
Q_LOGGING_CATEGORY(status_lines, "vr.status", QtInfoMsg)

const QHash<engine::Level, QString> StatusDisplay::LOG_LEVEL_COLORS = {
    {engine::Level::Info, QStringLiteral("#aaaaaa")},
    {engine::Level::Warning, QStringLiteral("#c47a00")},
    {engine::Level::Error, QStringLiteral("#FFFFFF")},
};

namespace {

QString level_name(engine::Level level) {
    switch (level) {
    case engine::Level::Info:
        return QStringLiteral("info");
    case engine::Level::Warning:
        return QStringLiteral("warning");
    case engine::Level::Error:
        return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

// Notifications are amber, errors white.
QString notification_color(engine::Level level) {
    return level == engine::Level::Error ? QStringLiteral("#FFFFFF") : QStringLiteral("#c47a00");
}

} // namespace

StatusDisplay::StatusDisplay(DiagnosticsLog& log, platform::DesktopServices& desktop)
    : log_(log), desktop_(desktop) {}

StatusDisplay::~StatusDisplay() = default;

void StatusDisplay::show_on(QLabel* status_line) {
    status_line_ = status_line;
}

void StatusDisplay::set_status(const QString& text, const QString& color, int font_px) {
    if (!status_line_)
        return;
    status_line_->setText(text);
    status_line_->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(color).arg(font_px));
}

void StatusDisplay::log(const QString& message, engine::Level level) {
    qCInfo(status_lines).noquote() << message;
    log_.log(message, level_name(level));
    set_status(message, LOG_LEVEL_COLORS.value(level), 11);
}

void StatusDisplay::notify(const QString& title, const QString& message, engine::Level level) {
    const QString line = QStringLiteral("[%1] %2").arg(title, message);
    qCInfo(status_lines).noquote() << line;
    log_.log(line,
             level == engine::Level::Error ? QStringLiteral("error") : QStringLiteral("warning"));
    set_status(message, notification_color(level), 11);
    desktop_.notify(title, message);
}

void StatusDisplay::show_result(const QString& text) {
    set_status(text, QStringLiteral("#aaaaaa"), 12);
}

void StatusDisplay::show_busy() {
    show_result(QStringLiteral("Veilo-ing..."));
    if (!busy_overlay_) {
        try {
            busy_overlay_ = make_busy_overlay();
        } catch (const std::exception& e) {
            log(QStringLiteral("Busy overlay failed: %1").arg(engine::what(e)),
                engine::Level::Warning);
        }
    }
    if (busy_overlay_) {
        busy_overlay_->show();
        busy_overlay_->raise();
    }
    // Drawn now, before the caller blocks on its work.
    QCoreApplication::processEvents();
}

void StatusDisplay::hide_busy() {
    if (busy_overlay_)
        busy_overlay_->hide();
}

} // namespace app
