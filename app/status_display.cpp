/*
 * Sends each message to the program's output, the diagnostics log and the status line, with a
 * desktop notification on top for notify(). Status text goes through set_status(), which drops it
 * while no label is attached; the other outputs still receive theirs. Results and the busy text
 * reach the status line alone. The busy overlay is made on first need, then kept and placed afresh
 * each time it is shown.
 */
#include "app/status_display.h"

#include "app/busy_overlay.h"
#include "app/diagnostics_log.h"
#include "panel/style.h"
#include "platform/desktop_services.h"
#include "platform/overlay_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QWindow>

namespace app {

// Each status line, one line of the program's output.
Q_LOGGING_CATEGORY(status_lines, "vr.status", QtInfoMsg)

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
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new level lacks a case.
    return QStringLiteral("info");
}

QString level_tone(engine::Level level) {
    switch (level) {
    case engine::Level::Info:
        return QStringLiteral("muted");
    case engine::Level::Warning:
        return QStringLiteral("warning");
    case engine::Level::Error:
        return QStringLiteral("error");
    }
    return QStringLiteral("muted");
}

// Notifications are amber, errors white.
QString notification_tone(engine::Level level) {
    return level == engine::Level::Error ? QStringLiteral("error") : QStringLiteral("warning");
}

} // namespace

StatusDisplay::StatusDisplay(DiagnosticsLog& log, platform::DesktopServices& desktop)
    : log_(log), desktop_(desktop) {}

StatusDisplay::~StatusDisplay() = default;

void StatusDisplay::show_on(QLabel* status_line) {
    status_line_ = status_line;
}

void StatusDisplay::set_status(const QString& text, const QString& tone, bool result) {
    // A QPointer is null both before show_on() and after the label has been destroyed.
    if (!status_line_)
        return;
    status_line_->setText(text);
    panel::set_look(status_line_, "tone", tone);
    panel::set_look(status_line_, "result", result);
}

void StatusDisplay::log(const QString& message, engine::Level level) {
    qCInfo(status_lines).noquote() << message;
    log_.log(message, level_name(level));
    set_status(message, level_tone(level), false);
}

void StatusDisplay::notify(const QString& title, const QString& message, engine::Level level) {
    // The two-argument arg() fills both places in one pass, so a "%2" inside the title stays plain
    // text. "Diagnostics" and "Copied to clipboard." give "[Diagnostics] Copied to clipboard.";
    // the status line below shows the message without its title.
    const QString line = QStringLiteral("[%1] %2").arg(title, message);
    qCInfo(status_lines).noquote() << line;
    log_.log(line,
             level == engine::Level::Error ? QStringLiteral("error") : QStringLiteral("warning"));
    set_status(message, notification_tone(level), false);
    desktop_.notify(title, message);
}

void StatusDisplay::show_result(const QString& text) {
    set_status(text, QStringLiteral("muted"), true);
}

void StatusDisplay::show_busy() {
    show_result(QStringLiteral("Veilo-ing..."));
    if (!busy_overlay_) {
        try {
            // If this throws, the pointer stays null: the work goes on without an overlay, and the
            // next show_busy() tries again.
            busy_overlay_ = make_busy_overlay();
        } catch (const std::exception& e) {
            log(QStringLiteral("Busy overlay failed: %1").arg(engine::what(e)),
                engine::Level::Warning);
        }
    }
    if (busy_overlay_) {
        place_busy_overlay(*busy_overlay_);
        busy_overlay_->show();
        // Must follow show(), as a widget has no window handle until its native window exists.
        platform::raise_without_activating(*busy_overlay_->windowHandle());
    }
    // Drawn now, before the caller blocks on its work.
    QCoreApplication::processEvents();
}

void StatusDisplay::hide_busy() {
    if (busy_overlay_)
        busy_overlay_->hide();
}

} // namespace app
