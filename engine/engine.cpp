#include "engine/engine.h"

#include "engine/reporter.h"
#include "ptlink/fields.h"
#include "ptlink/track_listing.h"

#include <utility>

namespace engine {

namespace {

constexpr int SELECTION_POLL_MS = 500;
constexpr int TRACK_WATCH_MS = 5000;

} // namespace

Engine::Engine(Environment env, QObject* parent)
    : QObject(parent), env_(std::move(env)),
      link_(env_.ptsl_endpoint, env_.reporter, env_.command_deadline), gate_(link_, env_.reporter),
      ended_periods_(env_.data_dir),
      layers_(link_, tracks_, env_.reporter, env_.keystroke, ended_periods_),
      session_export_(link_, env_.temp_dir),
      veilo_({link_, gate_, layers_, tracks_, env_.reporter, env_.busy, session_export_,
              [this] { load_tracks(); }}),
      prefs_({link_, gate_, tracks_, veilo_, env_.reporter, env_.data_dir}),
      pages_({link_, gate_, tracks_, prefs_, env_.reporter}),
      autopilot_({link_, gate_, layers_, tracks_, veilo_, session_export_, env_.reporter, env_.busy,
                  [this] { load_tracks(); }}),
      page_view_({gate_, layers_, tracks_, env_.reporter, [this] { load_tracks(); }}),
      panic_(layer_controllers()), recovery_(layer_controllers()),
      window_configs_(link_, gate_, env_.reporter) {
    layers_.add_layer(veilo_);
    layers_.add_layer(autopilot_);
    layers_.add_layer(page_view_);
    connect(&pages_, &PagesController::page_deleted, &page_view_,
            &PageViewController::on_page_deleted);
    // What was on goes only once the running action, if any, has stopped.
    connect(&link_, &Link::connected_to_pro_tools, this,
            [this](bool again) { gate_.run_or_queue({}, [this, again] { on_connected(again); }); });
    connect(&link_, &Link::session_changed, this, &Engine::switch_session);
    connect(&link_, &Link::session_reopened, this, &Engine::reenter_session);
    // Queued: the answer that tells it may come in the middle of an action,
    // which ends before the session's state goes.
    connect(
        &link_, &Link::session_closed, this,
        [this] { gate_.run_or_queue({}, [this] { leave_session(); }); }, Qt::QueuedConnection);
    connect(&veilo_, &VeiloController::changed, this, &Engine::publish_action_state);
    connect(&autopilot_, &AutopilotController::changed, this, &Engine::publish_action_state);
    connect(&page_view_, &PageViewController::changed, this, &Engine::publish_action_state);
    connect(&panic_, &PanicController::changed, this, &Engine::publish_action_state);
    connect(&recovery_, &RecoveryController::changed, this, &Engine::publish_action_state);
    connect(&window_configs_, &WindowConfigController::changed, this,
            &Engine::publish_action_state);
    // After the name poll's own check, which has just read the name: a
    // switch it saw is followed first.
    connect(&link_.session_name_timer(), &QTimer::timeout, this, [this] {
        // A name Pro Tools refused to give confirms no session to read.
        if (link_.quitting() || !link_.last_check_answered())
            return;
        if (session_reads_pending())
            read_pending_session_state();
        else
            retry_pending_writes();
    });
    connect(
        &link_, &Link::status_changed, this,
        [this](LinkStatus status) {
            if (status == LinkStatus::Connected)
                retry_session_reads();
        },
        Qt::QueuedConnection);
    connect(&tracks_, &TrackModel::track_renamed, this,
            [this](const QString& from, const QString& to) { layers_.follow_rename(from, to); });
    connect(&selection_timer_, &QTimer::timeout, this, &Engine::poll_selection);
    connect(&track_monitor_timer_, &QTimer::timeout, this, &Engine::check_track_changes);
}

LayerControllers Engine::layer_controllers() {
    return {link_,      gate_,         layers_,
            tracks_,    veilo_,        autopilot_,
            page_view_, env_.reporter, [this] { load_tracks(); }};
}

Engine::~Engine() {
    shutdown();
}

void Engine::start() {
    if (shut_down_)
        return;
    selection_timer_.start(SELECTION_POLL_MS);
    track_monitor_timer_.start(TRACK_WATCH_MS);
    link_.start();
}

void Engine::begin_quit(std::chrono::milliseconds grace) {
    if (shut_down_ || std::exchange(quitting_, true))
        return;
    // What waits would only keep the program from ending.
    gate_.drop_queued();
    selection_timer_.stop();
    track_monitor_timer_.stop();
    autopilot_.timer().stop();
    link_.begin_quit(grace);
}

void Engine::shutdown() {
    if (shut_down_)
        return;
    shut_down_ = true;
    // While the channel is still open: the change the user made last.
    prefs_.flush_pending_save();
    selection_timer_.stop();
    track_monitor_timer_.stop();
    autopilot_.timer().stop();
    link_.shutdown();
}

ActionState Engine::action_state() const {
    ActionState state;
    state.veilo_working = veilo_.running();
    // No period begins before the session's state has been read.
    const bool may_begin = layers_.active() || !layers_.state_unread();
    state.veilo_enabled = link_.has_session() && !layers_.active() && !veilo_.running() &&
                          !autopilot_.enabled() && may_begin;
    state.rendavo_enabled = layers_.active() && (!autopilot_.enabled() || page_view_.active());
    state.autopilot_enabled = autopilot_.can_toggle() && (autopilot_.enabled() || may_begin);
    state.autopilot_on = autopilot_.enabled();
    state.page_steps_enabled = !tracks_.pages().isEmpty() && may_begin;
    state.page_exit_enabled = page_view_.active();
    state.panic_enabled = link_.has_session() && recovery_.panic_enabled();
    state.window_config_steps_enabled = !window_configs_.configs().empty();
    return state;
}

void Engine::publish_action_state() {
    emit action_state_changed(action_state());
}

void Engine::on_connected(bool again) {
    // Pro Tools came back: whatever was on belongs to a run of Pro Tools
    // that is gone, so the engine starts over as for a new session.
    if (again) {
        // The edit still waiting reaches the file at least; the session's
        // markers take it when the session is applied again (the newer copy
        // wins).
        if (prefs_.save_pending() || prefs_.marker_save_pending())
            prefs_.save_prefs_file_only(link_.current_session_name(), true);
        reset_session_state();
        // Whatever is open now is applied as new, even under the same name:
        // a name that cannot be read yet (Pro Tools busy, at its start
        // screen) leaves the detectors to find it.
        link_.forget_session();
    }
    gate_.session_entered();
    load_tracks();
    try {
        const QString name = link_.read_session_name();
        link_.adopt_session(name);
        link_.read_session_path();
        gate_.session_entered();
        env_.reporter.log(QStringLiteral("Session: '%1'").arg(name));
        read_session_state(name);
        window_configs_.load_window_configs();
    } catch (const std::exception& e) {
        if (!Link::tells_state(e))
            env_.reporter.log(
                QStringLiteral("Could not get session name: %1").arg(QString::fromUtf8(e.what())),
                Level::Warning);
    }
    link_.start_event_listener();
    layers_.ensure_accessibility();
    publish_action_state();
}

void Engine::reset_session_state() {
    autopilot_.reset_for_session_switch();
    page_view_.reset_page_flip_state();
    veilo_.reset();
    layers_.reset_for_session();
    layers_.set_state_unread(true);
    tracks_.clear();
    window_configs_.reset();
    // Last: clearing the model is no edit of the user's to save.
    prefs_.reset();
}

void Engine::switch_session(const QString& new_name) {
    // Pro Tools has the new session open already: the one being left keeps
    // the edit still waiting to be saved in the file, as the newer copy its
    // markers take when it is next opened.
    if (prefs_.save_pending())
        prefs_.save_prefs_file_only(link_.current_session_name(), true);
    // Followed at once: an action running now sees its session gone and
    // stops; the new session's state comes after it.
    link_.adopt_session(new_name);
    gate_.run_or_queue({}, [this, new_name] { enter_session(new_name); });
}

void Engine::reenter_session(const QString& name) {
    // Nothing read of the session before is taken for this one's, and an
    // action running now stops before it writes into it.
    link_.adopt_session(name);
    gate_.run_or_queue({}, [this, name] { enter_session(name); });
}

void Engine::enter_session(const QString& new_name) {
    // Another switch came while this one waited: that one loads.
    if (new_name != link_.current_session_name())
        return;
    reset_session_state();
    link_.read_session_path();
    gate_.session_entered();
    read_session_state(new_name);
    window_configs_.load_window_configs();
    publish_action_state();
}

void Engine::read_session_state(const QString& name) {
    const quint64 session = link_.session_generation();
    if (!tracks_.listed())
        load_tracks();
    // In this order, as at a switch: what the state record resumes (the
    // Scene Guide track) goes over the preferences.
    if (prefs_.applied_session() != name && !prefs_.apply_session_prefs(name))
        return;
    if (layers_.state_unread())
        recovery_.apply_snapshot_button_state(name);
    // What was read may be another session's, opened meanwhile: kept only
    // once Pro Tools has answered that the session is still this one. Else
    // it is read again, and the switch, if any, is followed.
    if (link_.session_generation() != session)
        return;
    bool same = false;
    try {
        same = link_.read_session_name() == name;
    } catch (const std::exception&) {
    }
    if (!same && link_.session_generation() == session) {
        reset_session_state();
        publish_action_state();
    } else if (same) {
        // The list read on entering is this session's: a rename from here on
        // is followed.
        listed_generation_ = session;
    }
}

bool Engine::session_reads_pending() const {
    if (shut_down_ || !link_.has_session() || gate_.busy())
        return false;
    const QString& name = link_.current_session_name();
    return !name.isEmpty() && (!tracks_.listed() || prefs_.applied_session() != name ||
                               layers_.state_unread() || window_configs_.unread());
}

void Engine::read_pending_session_state() {
    read_session_state(link_.current_session_name());
    if (window_configs_.unread() && link_.has_session())
        window_configs_.load_window_configs();
    publish_action_state();
}

void Engine::retry_pending_writes() {
    if (shut_down_ || !link_.has_session() || !link_.last_check_answered() || gate_.busy())
        return;
    if (!prefs_.marker_save_pending() && !layers_.clear_pending())
        return;
    // Into the session they were made in only: the name poll has just read
    // the name, and a switch it saw has dropped them.
    const auto guard = gate_.hold();
    prefs_.retry_marker_save();
    layers_.clear_pending_record();
}

void Engine::retry_session_reads() {
    // Pro Tools may have opened another session since: that one's records
    // are not this one's.
    if (session_reads_pending()) {
        if (link_.recheck_session() && link_.has_session())
            read_pending_session_state();
    } else if ((prefs_.marker_save_pending() || layers_.clear_pending()) &&
               link_.recheck_session()) {
        retry_pending_writes();
    }
}

void Engine::leave_session() {
    // A session that came back before this ran has been switched to already.
    if (!link_.at_start_screen())
        return;
    if (prefs_.save_pending() || prefs_.marker_save_pending())
        prefs_.save_prefs_file_only(link_.current_session_name(), true);
    // The next session seen is a new one, whatever its name.
    link_.adopt_session(QString());
    reset_session_state();
    gate_.session_entered();
    publish_action_state();
}

void Engine::run_veilo() {
    if (autopilot_.enabled())
        return;
    // The button waits for a session; a remote trigger is told why.
    if (link_.at_start_screen()) {
        env_.reporter.log(QStringLiteral("No session open in Pro Tools"), Level::Warning);
        return;
    }
    veilo_.veilo();
}

void Engine::restore_tracks() {
    if (autopilot_.enabled()) {
        page_view_.exit_page_flip();
        return;
    }
    // Turned away while another action runs; Page View stays as it is.
    if (gate_.refuse())
        return;
    const bool paged = page_view_.active();
    const int page = page_view_.index();
    page_view_.reset_page_flip_state();
    // So does a busy Pro Tools.
    if (!veilo_.restore() && paged)
        page_view_.resume(page);
}

void Engine::load_tracks() {
    try {
        std::vector<Track> tracks;
        for (ptlink::TrackEntry& entry : ptlink::list_tracks(link_)) {
            Track track;
            track.name = QString::fromStdString(entry.name);
            if (!entry.type.empty())
                track.type = QString::fromStdString(entry.type);
            track.parent = QString::fromStdString(entry.parent_folder_name);
            track.id = QString::fromStdString(entry.id);
            tracks.push_back(std::move(track));
        }
        // A list read after a switch the engine has not followed yet is
        // another session's: its ids say nothing of this one's tracks.
        const quint64 session = link_.session_generation();
        tracks_.load(std::move(tracks), prefs_.session_prefs(),
                     std::exchange(listed_generation_, session) == session);
    } catch (const std::exception& e) {
        if (Link::tells_state(e))
            return;
        env_.reporter.log(
            QStringLiteral("Error loading tracks: %1").arg(QString::fromUtf8(e.what())),
            Level::Error);
    }
}

void Engine::check_track_changes() {
    // Not under a running action: the watch looks again in five seconds.
    if (!link_.has_session() || gate_.busy())
        return;
    // Another session's tracks are no change of this one's: a switch not
    // noticed yet is handled as one first.
    if (!link_.recheck_session() || !link_.has_session())
        return;
    try {
        QSet<QString> names;
        for (const ptlink::TrackEntry& entry : ptlink::list_tracks(link_))
            names.insert(QString::fromStdString(entry.name));
        const QSet<QString> shown(tracks_.names().begin(), tracks_.names().end());
        if (names == shown)
            return;
        load_tracks();
        if (!tracks_.scene_guide().isEmpty()) {
            env_.reporter.log(QStringLiteral("Track list changed — rescanning scene boundaries..."),
                              Level::Warning);
            autopilot_.scan_guide_track_clips();
        }
    } catch (const ptlink::PtslTransportError& e) {
        link_.connection_lost(QString::fromUtf8(e.what()));
    } catch (const std::exception&) {
        // The watch looks again in five seconds; a passing failure is no news.
    }
}

void Engine::poll_selection() {
    // At the start screen the session name poll watches for a session.
    if (!link_.has_session())
        return;
    try {
        const ptlink::Json result = link_.send_command(
            "CId_GetTimelineSelection", ptlink::Json{{"location_type", "TLType_Samples"}});
        emit selection_polled(QString::fromStdString(ptlink::text_field(result, "in_time", "0")),
                              QString::fromStdString(ptlink::text_field(result, "out_time", "0")));
    } catch (const ptlink::PtslTransportError& e) {
        link_.connection_lost(QString::fromUtf8(e.what()));
    } catch (const std::exception&) {
        // Twice a second: the label keeps its last text until the next answer.
    }
}

} // namespace engine
