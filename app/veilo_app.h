#pragma once

#include "app/app_environment.h"
#include "engine/engine.h"
#include "platform/polling_activity.h"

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
class TrackPanel;
class WindowConfigBar;
} // namespace panel

namespace app {

class DiagnosticsLog;
class IconButton;
class StatusDisplay;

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

    DiagnosticsLog& diagnostics() { return log_; }

protected:
    void closeEvent(QCloseEvent* event) override;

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

    // The widgets the window drives after building them; each has the
    // object name in its comment.
    QLabel* pt_status_ = nullptr;          // pt_status
    QLabel* selection_label_ = nullptr;    // selection_label
    QLineEdit* trim_frames_ = nullptr;     // trim_frames
    IconButton* focus_btn_ = nullptr;      // focus_button
    IconButton* restore_btn_ = nullptr;    // restore_button
    QLabel* action_status_ = nullptr;      // action_status
    QPushButton* autopilot_btn_ = nullptr; // autopilot_button
    panel::WindowConfigBar* wc_bar_ = nullptr;
    QPushButton* track_panel_btn_ = nullptr;   // track_panel_button
    QPushButton* panic_btn_ = nullptr;         // panic_button
    QFrame* divider_ = nullptr;                // divider
    panel::TrackPanel* right_panel_ = nullptr; // track_panel
    QSystemTrayIcon* tray_ = nullptr;
    // Held while Pro Tools is connected: the session is followed on timers.
    std::unique_ptr<platform::PollingActivity> polling_activity_;
};

} // namespace app
