#pragma once

#include "app/app_environment.h"
#include "engine/background.h"
#include "engine/engine.h"
#include "engine/reporter.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSystemTrayIcon;
class QThread;
class QWidget;

namespace panel {
class InheritView;
class PagesBar;
class PagesView;
class TrackList;
} // namespace panel

namespace app {

class DiagnosticsLog;
class IconButton;
class RemoteControl;

// The main window: a view of the engine. It builds its widgets and binds them
// to the engine's controllers, directly or through the views of panel/, and
// is the engine's reporter (status line, diagnostics log, notifications) and
// busy indicator (the floating overlay).
class VeiloApp : public QMainWindow, public engine::Reporter, public engine::BusyIndicator {
    Q_OBJECT

public:
    static const QHash<engine::Level, QString> LOG_LEVEL_COLORS;

    explicit VeiloApp(AppEnvironment env, QWidget* parent = nullptr);
    ~VeiloApp() override;

    engine::Engine& engine() { return *engine_; }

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

    // Window
    void toggle_track_panel();
    void show_from_tray();
    void copy_diagnostics();
    void show_diagnostics_log();
    void show_about();
    void show_eula();
    void show_update_banner(const QString& version, const QString& url);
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
    QFrame* update_banner = nullptr;
    QLabel* update_lbl = nullptr;
    QPushButton* update_dl_btn = nullptr;
    QLineEdit* trim_frames = nullptr;
    IconButton* focus_btn = nullptr;
    IconButton* restore_btn = nullptr;
    QLabel* action_status = nullptr;
    QPushButton* autopilot_btn = nullptr;
    QPushButton* prev_page_btn = nullptr;
    QLabel* page_flip_label = nullptr;
    QPushButton* next_page_btn = nullptr;
    QPushButton* exit_page_btn = nullptr;
    QPushButton* wc_transfer_btn = nullptr;
    QPushButton* prev_wc_btn = nullptr;
    QLabel* wc_label = nullptr;
    QPushButton* next_wc_btn = nullptr;
    QPushButton* track_panel_btn = nullptr;
    QPushButton* panic_btn = nullptr;
    QFrame* divider = nullptr;
    QWidget* right_panel = nullptr;
    QPushButton* inherit_btn = nullptr;
    QPushButton* refresh_btn = nullptr;
    QPushButton* recalc_btn = nullptr;
    QPushButton* add_page_btn = nullptr;
    QPushButton* guess_btn = nullptr;
    panel::PagesBar* pages_chip_scroll = nullptr;
    panel::TrackList* track_scroll = nullptr;
    QWidget* sel_bar = nullptr;
    QLabel* sel_label = nullptr;
    QSystemTrayIcon* tray = nullptr;

    // Views
    panel::InheritView* inherit_view = nullptr;
    panel::PagesView* pages_view = nullptr;

private:
    void build_window();
    QWidget* build_left_column();
    QWidget* build_track_panel();
    void setup_menu_bar();
    void setup_tray(const QString& icons_dir);
    void bind_engine();
    QString resource_path(const QString& relative) const;
    void set_status(const QString& text, const QString& color, int font_px);
    void show_action_state(const engine::ActionState& state);
    void update_selection_bar();
    void start_update_checker();
    void start_http_server();
    void stop_update_checker();

    AppEnvironment env_;
    std::unique_ptr<DiagnosticsLog> log_;
    std::unique_ptr<engine::Engine> engine_;
    std::unique_ptr<QWidget> busy_overlay_;
    std::unique_ptr<RemoteControl> remote_;
    QPointer<QThread> update_thread_;
    bool shut_down_ = false;
};

} // namespace app
