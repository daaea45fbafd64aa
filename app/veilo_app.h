#pragma once

#include "app/app_environment.h"
#include "engine/engine.h"

#include <QMainWindow>

#include <memory>

class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSystemTrayIcon;
class QWidget;

namespace panel {
class PageViewBar;
class TrackPanel;
class WindowConfigBar;
} // namespace panel

namespace app {

class DiagnosticsLog;
class IconButton;
class RemoteControl;
class StatusDisplay;
class UpdateBanner;

// The main window: a view of the engine. It builds its widgets and binds them
// to the engine's controllers, directly or through the views of panel/; its
// status display is the engine's reporter and busy indicator.
class VeiloApp : public QMainWindow {
    Q_OBJECT

public:
    explicit VeiloApp(AppEnvironment env, QWidget* parent = nullptr);
    ~VeiloApp() override;

    engine::Engine& engine() { return *engine_; }
    StatusDisplay& status() { return *status_; }

    // Window
    void toggle_track_panel();
    void show_from_tray();
    void copy_diagnostics();
    void show_diagnostics_log();
    void show_about();
    void show_eula();
    // A new transfer dialog with the configurations as they are now.
    void open_transfer_dialog();
    void shutdown();

    const AppEnvironment& environment() const { return env_; }
    DiagnosticsLog& diagnostics() { return *log_; }
    // The remote control's port, 0 when it does not listen.
    quint16 http_port() const;

signals:
    // Actions asked for from other threads; delivered queued.
    void trigger_hide();
    void trigger_restore();
    void trigger_autopilot();
    void trigger_panic();
    void trigger_next_page();
    void trigger_prev_page();
    void trigger_prev_wc();
    void trigger_next_wc();

protected:
    void closeEvent(QCloseEvent* event) override;

public:
    // Widgets
    QLabel* pt_status = nullptr;
    QLabel* selection_label = nullptr;
    UpdateBanner* update_banner = nullptr;
    QLineEdit* trim_frames = nullptr;
    IconButton* focus_btn = nullptr;
    IconButton* restore_btn = nullptr;
    QLabel* action_status = nullptr;
    QPushButton* autopilot_btn = nullptr;
    panel::PageViewBar* page_bar = nullptr;
    panel::WindowConfigBar* wc_bar = nullptr;
    QPushButton* track_panel_btn = nullptr;
    QPushButton* panic_btn = nullptr;
    QFrame* divider = nullptr;
    panel::TrackPanel* right_panel = nullptr;
    QSystemTrayIcon* tray = nullptr;

private:
    void build_window();
    QWidget* build_left_column();
    QLayout* build_header();
    void setup_menu_bar();
    void setup_tray(const QString& icons_dir);
    void bind_engine();
    QString resource_path(const QString& relative) const;
    void show_action_state(const engine::ActionState& state);
    void start_http_server();

    AppEnvironment env_;
    std::unique_ptr<DiagnosticsLog> log_;
    std::unique_ptr<StatusDisplay> status_;
    std::unique_ptr<engine::Engine> engine_;
    std::unique_ptr<RemoteControl> remote_;
    bool shut_down_ = false;
};

} // namespace app
