#pragma once

#include "engine/background.h"
#include "engine/reporter.h"

#include <QPointer>

#include <memory>

class QLabel;
class QWidget;

namespace platform {
class DesktopServices;
} // namespace platform

namespace app {

class DiagnosticsLog;

// What the window shows of the engine's messages and work: the status line
// under the actions, the diagnostics log, desktop notifications and the
// floating busy overlay. The status line's tone says a message's level:
// muted for information and results, warning, or error.
class StatusDisplay : public engine::Reporter, public engine::BusyIndicator {
public:
    StatusDisplay(DiagnosticsLog& log, platform::DesktopServices& desktop);
    ~StatusDisplay() override;

    // Where status lines show, once the window has built it.
    void show_on(QLabel* status_line);

    // engine::Reporter
    void log(const QString& message, engine::Level level = engine::Level::Info) override;
    void notify(const QString& title, const QString& message,
                engine::Level level = engine::Level::Warning) override;
    void show_result(const QString& text) override;

    // engine::BusyIndicator
    void show_busy() override;
    void hide_busy() override;
    // The floating overlay, once made.
    QWidget* busy_overlay() const { return busy_overlay_.get(); }

private:
    // tone is the style sheet's; a result shows a size larger than a message.
    void set_status(const QString& text, const QString& tone, bool result);

    DiagnosticsLog& log_;
    platform::DesktopServices& desktop_;
    QPointer<QLabel> status_line_;
    std::unique_ptr<QWidget> busy_overlay_;
};

} // namespace app
