#include "app/veilo_app.h"

#include "app/about_dialog.h"
#include "app/diagnostics_log.h"
#include "app/icon_button.h"
#include "app/terms.h"
#include "app/update_checker.h"
#include "panel/track_list.h"
#include "panel/track_row.h"
#include "panel/track_selection.h"
#include "ptlink/fields.h"
#include "ptlink/listing.h"
#include "storage/snapshot_markers.h"
#include "storage/state_record.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QVBoxLayout>

#include <chrono>
#include <iostream>

namespace app {

using ptlink::Json;

const QHash<QString, QString> VeiloApp::_LOG_LEVEL_COLORS = {
    {QStringLiteral("info"), QStringLiteral("#aaaaaa")},
    {QStringLiteral("warning"), QStringLiteral("#c47a00")},
    {QStringLiteral("error"), QStringLiteral("#FFFFFF")},
};

namespace {

QString text_of(const Json& object, const char* key, const char* fallback = "") {
    return QString::fromStdString(ptlink::text_field(object, key, fallback));
}

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A posted keystroke reaches Pro Tools later; a heights recall must not
// overtake it.
constexpr double FIT_DELIVERY_SECONDS = 0.25;

} // namespace

VeiloApp::VeiloApp(AppEnvironment env, QWidget* parent)
    : QMainWindow(parent), env_(std::move(env)),
      log_(std::make_unique<DiagnosticsLog>(env_.data_dir)) {
    link.client = std::make_shared<ptlink::PTSLClient>(env_.ptsl_endpoint);
    QDir().mkpath(env_.data_dir);
    storage.prefs_path = QDir(env_.data_dir).filePath(QStringLiteral("veilo_prefs.json"));

    _build_window();

    autopilot_timer = new QTimer(this);
    autopilot_timer->setInterval(250);

    connect_timer = new QTimer(this);
    connect(connect_timer, &QTimer::timeout, this, &VeiloApp::try_connect);
    connect_timer->start(3000);
    try_connect();

    selection_timer = new QTimer(this);
    connect(selection_timer, &QTimer::timeout, this, &VeiloApp::poll_selection);
    selection_timer->start(500);
    session_name_timer = new QTimer(this);
    connect(session_name_timer, &QTimer::timeout, this, &VeiloApp::check_session_name);
    session_name_timer->start(1000);
    track_monitor_timer = new QTimer(this);
    connect(track_monitor_timer, &QTimer::timeout, this, &VeiloApp::check_track_changes);
    track_monitor_timer->start(5000);

    _pref_save_timer = new QTimer(this);
    _pref_save_timer->setSingleShot(true);
    _pref_save_timer->setInterval(500);

    connect(this, &VeiloApp::_trigger_session_opened, this, &VeiloApp::on_session_opened,
            Qt::QueuedConnection);
    connect(this, &VeiloApp::_trigger_session_created, this, &VeiloApp::on_session_created,
            Qt::QueuedConnection);
    connect(this, &VeiloApp::_trigger_hide, this, &VeiloApp::veilo, Qt::QueuedConnection);
    connect(this, &VeiloApp::_trigger_restore, this, &VeiloApp::restore_tracks,
            Qt::QueuedConnection);
    connect(focus_btn, &IconButton::clicked, this, &VeiloApp::veilo);
    connect(restore_btn, &IconButton::clicked, this, &VeiloApp::restore_tracks);

    right_panel->hide();
    divider->hide();
    resize(480, 760);

    _setup_tray(_resource_path(QStringLiteral("Icons")));
    _start_update_checker();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &VeiloApp::_shutdown);
}

VeiloApp::~VeiloApp() {
    _shutdown();
    // The check ends on its own within its timeout; the thread object must
    // not go before it.
    if (update_thread_)
        update_thread_->wait();
}

// ---- Status reporting ----

void VeiloApp::_set_status(const QString& text, const QString& color, int font_px) {
    action_status->setText(text);
    action_status->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(color).arg(font_px));
}

void VeiloApp::_log(const QString& msg, const QString& level) {
    std::cout << msg.toStdString() << std::endl;
    log_->log(msg, level);
    _set_status(msg, _LOG_LEVEL_COLORS.value(level, QStringLiteral("#aaaaaa")), 11);
}

void VeiloApp::_notify(const QString& title, const QString& message, const QString& color) {
    const QString line = QStringLiteral("[%1] %2").arg(title, message);
    std::cout << line.toStdString() << std::endl;
    log_->log(line, color == QLatin1String("#FFFFFF") ? QStringLiteral("error")
                                                      : QStringLiteral("warning"));
    _set_status(message, color, 11);
    env_.desktop->notify(title, message);
}

// ---- Pro Tools link ----

std::vector<Json> VeiloApp::_get_all_tracks(const std::vector<Json>& filters) {
    return ptlink::get_all_tracks(*link.client, filters);
}

std::vector<Json> VeiloApp::_all_memory_locations() {
    return ptlink::all_memory_locations(*link.client);
}

void VeiloApp::try_connect() {
    _join_event_listener();
    if (link.client) {
        try {
            link.client->disconnect();
        } catch (...) {
        }
    }
    link.client = std::make_shared<ptlink::PTSLClient>(env_.ptsl_endpoint);
    try {
        link.client->connect();
    } catch (const std::exception&) {
        try {
            link.client->disconnect();
        } catch (...) {
        }
        pt_status->setText(QStringLiteral("● Waiting for Pro Tools..."));
        pt_status->setStyleSheet(QStringLiteral("color: orange;"));
        return;
    }
    link.connected = true;
    pt_status->setText(QStringLiteral("● Connected to Pro Tools"));
    pt_status->setStyleSheet(QStringLiteral("color: #31ca6c;"));
    focus_btn->setEnabled(true);
    connect_timer->stop();
    load_tracks();
    try {
        link.current_session_name = QString::fromStdString(link.client->get_session_name());
        _log(QStringLiteral("Session: '%1'").arg(link.current_session_name));
    } catch (const std::exception& e) {
        _log(QStringLiteral("Could not get session name: %1").arg(QString::fromUtf8(e.what())),
             QStringLiteral("warning"));
    }
    _start_event_listener();
    _ensure_accessibility();
}

void VeiloApp::_start_event_listener() {
    // The listener keeps the client it was started with; a disconnect of that
    // client ends its stream and with it the thread.
    event_listener_ = std::thread([this, client = link.client] {
        try {
            client->subscribe_to_events({"EId_SessionOpened", "EId_SessionCreated"});
            auto stream = client->stream_events();
            while (auto event = stream.next()) {
                const std::string id =
                    ptlink::text_field(ptlink::object_field(*event, "event"), "event_id");
                if (id == "EId_SessionOpened")
                    emit _trigger_session_opened();
                else if (id == "EId_SessionCreated")
                    emit _trigger_session_created();
            }
        } catch (...) {
        }
    });
}

void VeiloApp::_join_event_listener() {
    if (!event_listener_.joinable())
        return;
    if (link.client)
        link.client->disconnect();
    event_listener_.join();
}

void VeiloApp::_connection_lost(const QString& reason) {
    if (!link.connected)
        return;
    link.connected = false;
    _log(QStringLiteral("Lost connection to Pro Tools: %1").arg(reason), QStringLiteral("warning"));
    pt_status->setText(QStringLiteral("● Waiting for Pro Tools..."));
    pt_status->setStyleSheet(QStringLiteral("color: orange;"));
    _join_event_listener();
    connect_timer->start(3000);
}

void VeiloApp::_run_session_check(const char* what, const std::function<void()>& check) {
    if (!link.connected)
        return;
    try {
        check();
    } catch (const ptlink::PtslTransportError& e) {
        _connection_lost(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        _log(QStringLiteral("%1 error: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())),
             QStringLiteral("warning"));
    }
}

void VeiloApp::check_session_name() {
    _run_session_check("check_session_name", [this] {
        const QString name = QString::fromStdString(link.client->get_session_name());
        if (name == link.current_session_name)
            return;
        _log(QStringLiteral("Session changed to '%1'").arg(name));
        _switch_session(name);
    });
}

void VeiloApp::on_session_opened() {
    _run_session_check("on_session_opened", [this] {
        const QString name = QString::fromStdString(link.client->get_session_name());
        if (name == link.current_session_name) {
            _log(QStringLiteral("Session opened event for '%1' (already current)").arg(name));
            return;
        }
        _log(QStringLiteral("Session opened: '%1' → '%2'").arg(link.current_session_name, name));
        _switch_session(name);
    });
}

void VeiloApp::on_session_created() {
    _run_session_check("on_session_created", [this] {
        const QString name = QString::fromStdString(link.client->get_session_name());
        if (name == link.current_session_name)
            return;
        _log(QStringLiteral("Session created: '%1'").arg(name));
        _switch_session(name);
    });
}

void VeiloApp::_switch_session(const QString& new_name) {
    link.previous_session_name = link.current_session_name;
    link.current_session_name = new_name;

    storage.session_prefs.clear();
    panel.track_rows = {};
    page.pages.clear();
    page.track_pages.clear();
    visibility._heights_marker_number.reset();
    visibility.visibility_baseline.clear();
    visibility.focus_content.reset();
    autopilot._scene_content.clear();
    visibility.currently_focused = false;
    page.page_flip_active = false;
    page.page_flip_idx = 0;

    load_tracks();
    // The layers of the session left are gone with it.
    _sync_action_buttons();
}

void VeiloApp::check_track_changes() {
    if (!link.connected)
        return;
    try {
        QSet<QString> names;
        for (const auto& track : _get_all_tracks())
            names.insert(text_of(track, "name"));
        const QSet<QString> shown(panel.track_rows.names.begin(), panel.track_rows.names.end());
        if (names != shown)
            load_tracks();
    } catch (const ptlink::PtslTransportError& e) {
        _connection_lost(QString::fromUtf8(e.what()));
    } catch (...) {
    }
}

void VeiloApp::poll_selection() {
    if (!link.connected)
        return;
    try {
        const Json result = link.client->send_command("CId_GetTimelineSelection",
                                                      Json{{"location_type", "TLType_Samples"}});
        const QString in = text_of(result, "in_time", "0");
        const QString out = text_of(result, "out_time", "0");
        const bool selected = in != out;
        const QString text = selected ? QStringLiteral("Selection: %1 → %2 samples").arg(in, out)
                                      : QStringLiteral("No timeline selection");
        const QString style = selected ? QStringLiteral("color: #ecb8b6; font-size: 12px;")
                                       : QStringLiteral("color: gray; font-size: 12px;");
        // Twice a second: a style sheet set anew re-polishes the label each time.
        if (selection_label->text() != text)
            selection_label->setText(text);
        if (selection_label->styleSheet() != style)
            selection_label->setStyleSheet(style);
    } catch (const ptlink::PtslTransportError& e) {
        _connection_lost(QString::fromUtf8(e.what()));
    } catch (...) {
    }
}

// ---- Records in the session's markers ----

storage::WarningReporter VeiloApp::_store_warning() {
    return [this](const QString& message) { _log(message, QStringLiteral("warning")); };
}

std::optional<Json> VeiloApp::_read_state_marker() {
    return _read_chunked(storage::STATE_STORE);
}

void VeiloApp::_write_state_marker(const Json& state) {
    _write_chunked(storage::STATE_STORE, state);
}

void VeiloApp::_clear_state_marker() {
    _clear_chunked(storage::STATE_STORE);
}

std::optional<Json> VeiloApp::_read_pref_marker() {
    return _read_chunked(storage::PREF_STORE);
}

void VeiloApp::_write_pref_marker(const Json& pref) {
    _write_chunked(storage::PREF_STORE, pref);
}

std::optional<Json> VeiloApp::_read_chunked(const storage::MarkerStore& store) {
    return storage::read_chunked(*link.client, store, _store_warning());
}

void VeiloApp::_write_chunked(const storage::MarkerStore& store, const Json& payload) {
    storage::write_chunked(*link.client, store, payload, _store_warning());
}

void VeiloApp::_clear_chunked(const storage::MarkerStore& store) {
    storage::clear_chunked(*link.client, store, _store_warning());
}

std::optional<int> VeiloApp::_upsert_marker(const std::string& name, const Json& general_properties,
                                            int color_index, const std::string& comments) {
    return storage::upsert_marker(*link.client, name, general_properties, color_index, comments,
                                  _store_warning());
}

Json VeiloApp::_current_state_dict() const {
    storage::LayerState layers;
    layers.currently_focused = visibility.currently_focused;
    layers.focus_content = visibility.focus_content;
    layers.autopilot_enabled = autopilot.autopilot_enabled;
    layers.scene_guide_track = autopilot.scene_guide_track;
    layers.page_flip_active = page.page_flip_active;
    layers.page_flip_idx = page.page_flip_idx;
    layers.heights_marker_number = visibility._heights_marker_number;
    return storage::build_state_record(visibility.visibility_baseline, layers);
}

bool VeiloApp::_restore_baseline_from_state(const std::optional<Json>& record) {
    auto baseline = storage::baseline_from_record(record, panel.track_rows.names);
    if (!baseline)
        return false;
    visibility.visibility_baseline = std::move(*baseline);
    return true;
}

// ---- Snapshot markers and the fit keystroke ----

void VeiloApp::_create_heights_marker() {
    // A snapshot already taken holds the layout from before the period; a
    // new one would hold the filtered view.
    if (visibility._heights_marker_number)
        return;
    visibility._heights_marker_number =
        storage::take_heights_snapshot(*link.client, _store_warning());
}

void VeiloApp::_restore_heights_marker() {
    const auto number = visibility._heights_marker_number;
    if (!number)
        return;
    _drain_pending_fit();
    try {
        storage::recall_marker(*link.client, *number);
        storage::remove_marker(*link.client, *number);
    } catch (const std::exception& e) {
        _log(
            QStringLiteral("Could not restore heights marker: %1").arg(QString::fromUtf8(e.what())),
            QStringLiteral("warning"));
    }
    visibility._heights_marker_number.reset();
}

void VeiloApp::_recall_heights_marker() {
    const auto number = visibility._heights_marker_number;
    if (!number)
        return;
    _drain_pending_fit();
    try {
        storage::recall_marker(*link.client, *number);
    } catch (const std::exception& e) {
        _log(QStringLiteral("Could not recall heights marker: %1").arg(QString::fromUtf8(e.what())),
             QStringLiteral("warning"));
    }
}

void VeiloApp::_delete_heights_marker() {
    // Found by name: the number may never have been known.
    try {
        if (const auto number = storage::first_marker_named(*link.client, storage::HEIGHTS_MARKER))
            storage::remove_marker(*link.client, *number);
    } catch (const std::exception& e) {
        _log(QStringLiteral("Could not delete heights marker: %1").arg(QString::fromUtf8(e.what())),
             QStringLiteral("warning"));
    }
    visibility._heights_marker_number.reset();
}

void VeiloApp::_refresh_panic_baseline() {
    // A filtered layout must never become the safety net.
    if (!visibility.visibility_baseline.isEmpty() || autopilot.autopilot_enabled ||
        visibility.currently_focused || page.page_flip_active)
        return;
    storage::take_panic_baseline(*link.client, _store_warning());
}

void VeiloApp::apply_page_heights() {
    try {
        if (env_.keystroke->post_fit_keystroke())
            visibility._fit_posted_at = monotonic_seconds();
    } catch (const std::exception& e) {
        _log(QStringLiteral("apply_page_heights: %1").arg(QString::fromUtf8(e.what())),
             QStringLiteral("warning"));
    }
}

void VeiloApp::_drain_pending_fit() {
    const double deadline = visibility._fit_posted_at + FIT_DELIVERY_SECONDS;
    while (monotonic_seconds() < deadline) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
}

bool VeiloApp::_ensure_accessibility() {
    bool trusted = false;
    try {
        trusted = env_.keystroke->ensure_permission();
    } catch (...) {
        return false;
    }
    if (!trusted)
        _log(QStringLiteral("Accessibility not granted — page height key won't work. Please allow "
                            "VeiloRendavo in System Settings → Privacy & Security → "
                            "Accessibility, then restart the app."),
             QStringLiteral("warning"));
    return trusted;
}

// ---- Track panel ----

void VeiloApp::load_tracks() {
    QHash<QString, QString> remembered;
    for (const auto& name : panel.track_rows.names)
        remembered.insert(name, panel.track_rows.value(name)->state);
    try {
        const auto tracks = _get_all_tracks();

        // Every row widget goes, also those a session switch has already
        // dropped from track_rows.
        track_scroll->remove_all_rows();
        panel.track_rows = {};
        panel.track_parent_folder.clear();
        panel._selected_tracks.clear();
        panel._last_clicked_track.reset();
        _sel_bar->hide();

        for (const auto& track : tracks) {
            const QString name = text_of(track, "name");
            const QString type = text_of(track, "type", "TT_Audio");
            const QString parent = text_of(track, "parent_folder_name");
            if (!parent.isEmpty())
                panel.track_parent_folder.insert(name, parent);

            auto* row = new panel::TrackRow(name, type, track_container);
            const QString rule =
                remembered.value(name, storage.session_prefs.value(name, row->state));
            // A row is built with its type default; restyling costs, so only
            // a different rule pays for it.
            if (rule != row->state)
                row->set_state(rule);
            connect(row, &panel::TrackRow::selection_toggled, this,
                    &VeiloApp::_on_track_selection_toggled);
            if (name == autopilot.scene_guide_track)
                row->set_scene_guide(true);
            track_scroll->append_row(row);
            panel.track_rows.names.append(name);
            panel.track_rows.rows.insert(name, row);
        }
    } catch (const std::exception& e) {
        _log(QStringLiteral("Error loading tracks: %1").arg(QString::fromUtf8(e.what())),
             QStringLiteral("error"));
    }
}

void VeiloApp::_on_track_selection_toggled(const QString& track_name, bool shift_held,
                                           bool cmd_held) {
    const panel::TrackSelection before{panel._selected_tracks, panel._last_clicked_track};
    const panel::TrackSelection after =
        panel::toggle_selection(panel.track_rows.names, before, track_name, shift_held, cmd_held);
    for (const auto& name : panel.track_rows.names) {
        const bool was = before.selected.contains(name);
        const bool now = after.selected.contains(name);
        if (was != now)
            panel.track_rows.value(name)->set_selected(now);
    }
    panel._selected_tracks = after.selected;
    panel._last_clicked_track = after.anchor;
    _update_selection_bar();
}

void VeiloApp::_update_selection_bar() {
    const auto n = static_cast<int>(panel._selected_tracks.size());
    _sel_bar->setVisible(n > 0);
    if (n > 0)
        _sel_label->setText(panel::selection_bar_text(n));
}

void VeiloApp::_clear_track_selection() {
    for (const auto& name : std::as_const(panel._selected_tracks))
        if (auto* row = panel.track_rows.value(name))
            row->set_selected(false);
    panel._selected_tracks.clear();
    panel._last_clicked_track.reset();
    _update_selection_bar();
}

// ---- Background work ----

void VeiloApp::_show_busy() {
    _set_status(QStringLiteral("Veilo-ing..."), QStringLiteral("#aaaaaa"), 12);
    if (!visibility._busy_overlay)
        visibility._busy_overlay = _make_busy_overlay();
    if (visibility._busy_overlay) {
        visibility._busy_overlay->show();
        visibility._busy_overlay->raise();
    }
    // Drawn now, before the caller blocks on its work.
    QCoreApplication::processEvents();
}

void VeiloApp::_hide_busy() {
    if (visibility._busy_overlay)
        visibility._busy_overlay->hide();
}

std::unique_ptr<QWidget> VeiloApp::_make_busy_overlay() {
    try {
        return make_busy_overlay();
    } catch (const std::exception& e) {
        _log(QStringLiteral("Busy overlay failed: %1").arg(QString::fromUtf8(e.what())),
             QStringLiteral("warning"));
        return nullptr;
    }
}

// ---- Window ----

void VeiloApp::toggle_track_panel() {
    const QString look =
        QStringLiteral("QPushButton { background-color: #122830; color: %1; padding: 5px; "
                       "border-radius: 4px; font-size: 11px; }");
    if (right_panel->isHidden()) {
        right_panel->show();
        divider->show();
        track_panel_btn->setText(QStringLiteral("◀  Track Rules"));
        track_panel_btn->setStyleSheet(look.arg(QStringLiteral("#7aaab0")));
        resize(1240, height());
    } else {
        right_panel->hide();
        divider->hide();
        track_panel_btn->setText(QStringLiteral("▶  Track Rules"));
        track_panel_btn->setStyleSheet(look.arg(QStringLiteral("#4a7a80")));
        resize(480, height());
    }
}

void VeiloApp::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
    if (tray)
        tray->showMessage(QStringLiteral("Veilo Rendavo"),
                          QStringLiteral("Running in the background. Click the menu bar icon to "
                                         "reopen."),
                          QSystemTrayIcon::Information, 2000);
}

void VeiloApp::_show_from_tray() {
    show();
    raise();
    activateWindow();
}

void VeiloApp::_copy_diagnostics() {
    QGuiApplication::clipboard()->setText(log_->read_log_text());
    _notify(QStringLiteral("Diagnostics"), QStringLiteral("Copied to clipboard."),
            QStringLiteral("#c47a00"));
}

void VeiloApp::_show_diagnostics_log() {
    const QString path = log_->log_file_path();
    if (!QFileInfo::exists(path)) {
        _notify(QStringLiteral("Diagnostics"), QStringLiteral("Nothing has been logged yet."));
        return;
    }
    env_.desktop->reveal_file(path);
}

void VeiloApp::_show_about() {
    AboutDialog dialog(_resource_path(QStringLiteral("veilo_logo.png")), this);
    dialog.exec();
}

void VeiloApp::_show_eula() {
    EulaDialog dialog(true, this);
    dialog.exec();
}

void VeiloApp::_start_update_checker() {
    auto* thread = new QThread(this);
    auto* checker = new UpdateChecker(env_.update_url, env_.extra_ca_certificates);
    checker->moveToThread(thread);
    connect(thread, &QThread::started, checker, &UpdateChecker::check);
    connect(checker, &UpdateChecker::update_available, this, &VeiloApp::_show_update_banner,
            Qt::QueuedConnection);
    // quit() is thread-safe; a queued call would wait for the GUI thread,
    // which may itself be waiting for this thread at quit.
    connect(checker, &UpdateChecker::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(thread, &QThread::finished, checker, &QObject::deleteLater);
    update_thread_ = thread;
    thread->start();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &VeiloApp::_stop_update_checker);
}

void VeiloApp::_stop_update_checker() {
    if (update_thread_ && update_thread_->isRunning()) {
        update_thread_->quit();
        update_thread_->wait(3000);
    }
}

void VeiloApp::_show_update_banner(const QString& version, const QString& url) {
    _update_lbl->setText(QStringLiteral("Update available: v%1").arg(version));
    _update_dl_btn->disconnect();
    connect(_update_dl_btn, &QPushButton::clicked, this,
            [this, url] { env_.desktop->open_url(QUrl(url)); });
    _update_banner->show();
}

void VeiloApp::_shutdown() {
    if (shut_down_)
        return;
    shut_down_ = true;
    for (QTimer* timer : {connect_timer, selection_timer, session_name_timer, track_monitor_timer,
                          autopilot_timer, _pref_save_timer})
        if (timer)
            timer->stop();
    try {
        if (link.client)
            link.client->disconnect();
    } catch (...) {
    }
    if (event_listener_.joinable())
        event_listener_.join();
    try {
        if (tray)
            tray->hide();
    } catch (...) {
    }
}

} // namespace app
