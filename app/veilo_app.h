#pragma once

#include "app/app_environment.h"
#include "app/busy_work.h"
#include "ptlink/ptslclient.h"
#include "storage/marker_store.h"
#include "storage/visibility_baseline.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSystemTrayIcon;
class QThread;
class QVBoxLayout;
class QWidget;

namespace panel {
class TrackList;
class TrackRow;
} // namespace panel

namespace app {

class DiagnosticsLog;
class IconButton;

// The rows of the track panel in Pro Tools' track-list order, by name.
struct TrackRowMap {
    QStringList names;
    QHash<QString, panel::TrackRow*> rows;

    bool contains(const QString& name) const { return rows.contains(name); }
    panel::TrackRow* value(const QString& name) const { return rows.value(name); }
    int size() const { return static_cast<int>(names.size()); }
};

struct SceneBoundary {
    QString name;
    qint64 in = 0;
    qint64 out = 0;
};

// The link to Pro Tools and the session followed.
struct LinkState {
    std::shared_ptr<ptlink::PTSLClient> client;
    bool connected = false;
    QString current_session_name;
    QString previous_session_name;
};

struct PanelState {
    TrackRowMap track_rows;
    QHash<QString, QString> track_parent_folder;
    QSet<QString> _selected_tracks;
    std::optional<QString> _last_clicked_track;
};

struct StorageState {
    QHash<QString, QString> session_prefs;
    QString prefs_path;
};

struct VisibilityState {
    storage::VisibilityBaseline visibility_baseline;
    std::optional<QSet<QString>> focus_content;
    bool currently_focused = false;
    double _fit_posted_at = 0.0;
    std::optional<int> _heights_marker_number;
    std::unique_ptr<QWidget> _busy_overlay;
    bool _veilo_running = false;
};

struct AutopilotState {
    QHash<QString, QSet<QString>> _scene_content;
    QString scene_guide_track;
    std::vector<SceneBoundary> scene_boundaries;
    bool autopilot_enabled = false;
    std::optional<QString> current_autopilot_scene;
    bool _autopilot_scene_busy = false;
};

struct PageState {
    QStringList pages;
    QHash<QString, QSet<QString>> track_pages;
    bool page_flip_active = false;
    int page_flip_idx = 0;
};

struct WindowConfigState {
    std::vector<std::pair<int, QString>> _window_configs;
    int _window_config_idx = 0;
};

// The main window and the one coordinator of the program: it owns the state,
// the timers and the link to Pro Tools, and every action runs through it on
// the GUI thread.
class VeiloApp : public QMainWindow {
    Q_OBJECT

public:
    static const QHash<QString, QString> _LOG_LEVEL_COLORS;

    explicit VeiloApp(AppEnvironment env, QWidget* parent = nullptr);
    ~VeiloApp() override;

    // Pro Tools link
    void try_connect();
    void check_session_name();
    void on_session_opened();
    void on_session_created();
    void check_track_changes();
    void poll_selection();
    std::vector<ptlink::Json> _get_all_tracks(const std::vector<ptlink::Json>& filters = {});
    std::vector<ptlink::Json> _all_memory_locations();

    // Records in the session's markers
    std::optional<ptlink::Json> _read_state_marker();
    void _write_state_marker(const ptlink::Json& state);
    void _clear_state_marker();
    std::optional<ptlink::Json> _read_pref_marker();
    void _write_pref_marker(const ptlink::Json& pref);
    std::optional<ptlink::Json> _read_chunked(const storage::MarkerStore& store);
    void _write_chunked(const storage::MarkerStore& store, const ptlink::Json& payload);
    void _clear_chunked(const storage::MarkerStore& store);
    std::optional<int> _upsert_marker(const std::string& name,
                                      const ptlink::Json& general_properties, int color_index,
                                      const std::string& comments = {});
    ptlink::Json _current_state_dict() const;
    bool _restore_baseline_from_state(const std::optional<ptlink::Json>& record);

    // Snapshot markers and the fit keystroke
    void _create_heights_marker();
    void _restore_heights_marker();
    void _recall_heights_marker();
    void _delete_heights_marker();
    void _refresh_panic_baseline();
    void apply_page_heights();
    void _drain_pending_fit();
    bool _ensure_accessibility();

    // Visibility layers, Veilo and Rendavo
    std::optional<storage::VisibilityBaseline> _get_current_pt_hidden_state();
    std::optional<QSet<QString>> _desired_visible() const;
    void _reconcile();
    bool _begin_layers();
    bool _end_layers_if_idle();
    void _sync_action_buttons();
    qint64 _trim_samples();
    QSet<QString> _export_tracks_with_clips(qint64 in, qint64 out);
    void veilo();
    void restore_tracks();

    // Track panel
    void load_tracks();
    void _on_track_selection_toggled(const QString& track_name, bool shift_held, bool cmd_held);
    void _update_selection_bar();
    void _clear_track_selection();

    // Status reporting
    void _log(const QString& msg, const QString& level = QStringLiteral("info"));
    void _notify(const QString& title, const QString& message,
                 const QString& color = QStringLiteral("#c47a00"));

    // Background work
    void _show_busy();
    void _hide_busy();
    std::unique_ptr<QWidget> _make_busy_overlay();
    template <typename F> std::invoke_result_t<F> _run_with_busy(F work) {
        return run_in_background(std::move(work));
    }

    // Window
    void toggle_track_panel();
    void _show_from_tray();
    void _copy_diagnostics();
    void _show_diagnostics_log();
    void _show_about();
    void _show_eula();
    void _show_update_banner(const QString& version, const QString& url);
    void _shutdown();

    const AppEnvironment& environment() const { return env_; }
    DiagnosticsLog& diagnostics() { return *log_; }

signals:
    void _trigger_hide();
    void _trigger_restore();
    void _trigger_autopilot();
    void _trigger_panic();
    void _trigger_prev_page();
    void _trigger_next_page();
    void _trigger_prev_wc();
    void _trigger_next_wc();
    void _trigger_session_opened();
    void _trigger_session_created();

protected:
    void closeEvent(QCloseEvent* event) override;

public:
    // State, grouped by the subsystem that owns it.
    LinkState link;
    PanelState panel;
    StorageState storage;
    VisibilityState visibility;
    AutopilotState autopilot;
    PageState page;
    WindowConfigState window_config;

    // Timers
    QTimer* connect_timer = nullptr;
    QTimer* selection_timer = nullptr;
    QTimer* session_name_timer = nullptr;
    QTimer* track_monitor_timer = nullptr;
    QTimer* autopilot_timer = nullptr;
    QTimer* _pref_save_timer = nullptr;

    // Widgets
    QLabel* pt_status = nullptr;
    QLabel* selection_label = nullptr;
    QFrame* _update_banner = nullptr;
    QLabel* _update_lbl = nullptr;
    QPushButton* _update_dl_btn = nullptr;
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
    QScrollArea* _pages_chip_scroll = nullptr;
    QWidget* _pages_chip_inner = nullptr;
    QHBoxLayout* pages_chip_layout = nullptr;
    panel::TrackList* track_scroll = nullptr;
    QWidget* track_container = nullptr;
    QWidget* _sel_bar = nullptr;
    QLabel* _sel_label = nullptr;
    QSystemTrayIcon* tray = nullptr;

private:
    void _build_window();
    QWidget* _build_left_column();
    QWidget* _build_track_panel();
    void _setup_menu_bar();
    void _setup_tray(const QString& icons_dir);
    QString _resource_path(const QString& relative) const;
    void _set_status(const QString& text, const QString& color, int font_px);
    void _start_event_listener();
    void _join_event_listener();
    void _switch_session(const QString& new_name);
    void _veilo_focus();
    std::filesystem::path _export_path() const;
    void _connection_lost(const QString& reason);
    // Runs one of the session detectors while connected: a broken channel
    // means the connection is lost, any other failure is a warning.
    void _run_session_check(const char* what, const std::function<void()>& check);
    storage::WarningReporter _store_warning();
    void _start_update_checker();
    void _stop_update_checker();

    AppEnvironment env_;
    std::unique_ptr<DiagnosticsLog> log_;
    std::thread event_listener_;
    QPointer<QThread> update_thread_;
    bool shut_down_ = false;
};

} // namespace app
