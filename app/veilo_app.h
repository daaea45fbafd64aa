#pragma once

#include "app/app_environment.h"
#include "engine/engine.h"

#include <QMainWindow>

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
class StatusDisplay;
class UpdateBanner;

// The main window: a view of the engine. It builds its widgets and binds them
// to the engine's controllers, directly or through the views of panel/; the
// status display it shows lines on is the engine's reporter and busy
// indicator. All it refers to outlives it.
class VeiloApp : public QMainWindow {
    Q_OBJECT

public:
    VeiloApp(const AppEnvironment& env, engine::Engine& engine, StatusDisplay& status,
             DiagnosticsLog& log, QWidget* parent = nullptr);
    ~VeiloApp() override;

    engine::Engine& engine() { return engine_; }
    StatusDisplay& status() { return status_; }

    // Window
    void toggle_track_panel();
    void show_from_tray();
    void copy_diagnostics();
    void show_diagnostics_log();
    void show_about();
    void show_eula();
    // A new transfer dialog with the configurations as they are now.
    void open_transfer_dialog();
    // Once the program quits: the tray icon goes with it.
    void hide_tray();

    const AppEnvironment& environment() const { return env_; }
    DiagnosticsLog& diagnostics() { return log_; }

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

    const AppEnvironment& env_;
    engine::Engine& engine_;
    StatusDisplay& status_;
    DiagnosticsLog& log_;
};

} // namespace app
