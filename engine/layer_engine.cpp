#include "engine/layer_engine.h"

#include "engine/ended_periods.h"

#include "engine/fit_keystroke.h"
#include "engine/link.h"
#include "engine/reporter.h"
#include "engine/track_model.h"
#include "ptlink/track_listing.h"
#include "storage/marker_store.h"
#include "storage/snapshot_markers.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace engine {

namespace {

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A posted keystroke reaches Pro Tools later; a heights recall must not
// overtake it.
constexpr double FIT_DELIVERY_SECONDS = 0.25;
// The longest a recall waits for the answer of a fit still being posted:
// the process listing alone may take half a second.
constexpr double FIT_ANSWER_SECONDS = 2.0;

// What posting the fit, or asking for its permission, came to.
struct KeystrokeAnswer {
    bool done = false;
    QString failure;
};

template <class Call> KeystrokeAnswer answer_of(Call call) {
    try {
        return {call(), {}};
    } catch (const std::exception& e) {
        return {false, what(e)};
    }
}

// Hands commands on and keeps a busy answer, which the store's operations
// would report as a failure of their own.
class BusyWatch final : public ptlink::PtslSender {
public:
    explicit BusyWatch(ptlink::PtslSender& pt) : pt_(pt) {}

    std::string send_command_text(const std::string& command_name,
                                  const std::optional<ptlink::Json>& body) override {
        try {
            return pt_.send_command_text(command_name, body);
        } catch (const std::exception& e) {
            if (host_busy(e))
                busy_ = std::current_exception();
            throw;
        }
    }
    bool busy() const { return busy_ != nullptr; }
    [[noreturn]] void rethrow_busy() const { std::rethrow_exception(busy_); }

private:
    ptlink::PtslSender& pt_;
    std::exception_ptr busy_;
};

void send_hidden_state(ptlink::PtslSender& pt, const QStringList& names, bool hidden) {
    ptlink::Json body = ptlink::Json::object();
    auto& list = body["track_names"] = ptlink::Json::array();
    for (const QString& name : names)
        list.push_back(name.toStdString());
    body["enabled"] = hidden;
    pt.send_command("CId_SetTrackHiddenState", body);
}

} // namespace

bool host_busy(const std::exception& failure) {
    const auto* e = dynamic_cast<const ptlink::PtslError*>(&failure);
    return e && e->error_type() == ptlink::ERROR_HOST_BUSY;
}

LayerEngine::LayerEngine(Link& pt, const TrackModel& tracks, Reporter& reporter,
                         FitKeystroke& keystroke, EndedPeriods& ended)
    : pt_(pt), tracks_(tracks), reporter_(reporter), keystroke_(keystroke), ended_(ended) {}

void LayerEngine::add_layer(const Layer& layer) {
    layers_.push_back(&layer);
}

bool LayerEngine::any_layer_on() const {
    return std::any_of(layers_.begin(), layers_.end(),
                       [](const Layer* layer) { return layer->layer_on(); });
}

std::optional<storage::VisibilityBaseline> LayerEngine::read_live() {
    try {
        storage::VisibilityBaseline live;
        QHash<QString, QString> ids;
        for (const ptlink::TrackEntry& track : ptlink::list_tracks(pt_)) {
            const QString name = QString::fromStdString(track.name);
            live.insert(name, track.hidden);
            if (!track.id.empty())
                ids.insert(name, QString::fromStdString(track.id));
        }
        track_ids_ = std::move(ids);
        return live;
    } catch (const std::exception& e) {
        if (host_busy(e))
            throw;
        // Unreadable is an answer of its own; each caller decides what it says.
        return std::nullopt;
    }
}

bool LayerEngine::follow_renames(const storage::VisibilityBaseline& live,
                                 const QHash<QString, QString>& ids_before) {
    QHash<QString, QString> name_of_id;
    for (auto it = ids_before.cbegin(); it != ids_before.cend(); ++it)
        name_of_id.insert(it.value(), it.key());
    bool renamed = false;
    for (const QString& name : live.names()) {
        if (baseline_.contains(name))
            continue;
        const QString from = name_of_id.value(track_ids_.value(name));
        if (!from.isEmpty() && baseline_.contains(from) && !live.contains(from)) {
            baseline_.rename(from, name);
            renamed = true;
        }
    }
    return renamed;
}

void LayerEngine::follow_rename(const QString& from, const QString& to) {
    if (!active() || pt_.session_generation() != period_generation_ || !baseline_.contains(from))
        return;
    baseline_.rename(from, to);
    if (const QString id = track_ids_.take(from); !id.isEmpty())
        track_ids_.insert(to, id);
    write_state_record();
}

std::optional<storage::VisibilityBaseline> LayerEngine::live_hidden_state() {
    try {
        return read_live();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

visibility::LayerInputs LayerEngine::inputs() const {
    visibility::LayerInputs in;
    in.baseline = baseline_.flags();
    in.listed = tracks_.names();
    in.rules = tracks_.rules();
    in.track_parent_folder = tracks_.parent_folders();
    in.scene_guide_track = tracks_.scene_guide();
    for (const Layer* layer : layers_)
        layer->describe(in);
    return in;
}

std::optional<QSet<QString>> LayerEngine::desired_visible() const {
    return visibility::desired_visible(inputs());
}

void LayerEngine::apply(const visibility::VisibilityPlan& plan) {
    if (!plan.show.isEmpty()) {
        send_hidden_state(pt_, plan.show, false);
        ++sent_;
    }
    if (!plan.hide.isEmpty()) {
        send_hidden_state(pt_, plan.hide, true);
        ++sent_;
    }
}

LayerEngine::Outcome LayerEngine::reconcile() {
    if (!active())
        return Outcome::Idle;
    const QHash<QString, QString> ids_before = track_ids_;
    const auto live = read_live();
    if (!live)
        return Outcome::Unreadable;
    // A renamed track is brought back as it was (names of another session,
    // opened meanwhile, are none of the period's); a track made during the
    // period belongs to the user's layout as it is now: Rendavo leaves it as
    // the user made it.
    const bool own = pt_.session_generation() == period_generation_;
    bool grew = own && follow_renames(*live, ids_before);
    for (const QString& name : live->names()) {
        if (!baseline_.contains(name)) {
            baseline_.insert(name, live->hidden(name));
            grew = true;
        }
    }
    if (grew)
        write_state_record();
    const visibility::LayerInputs in = inputs();
    const auto desired = visibility::desired_visible(in);
    if (!desired)
        return Outcome::Idle;
    try {
        apply(visibility::reconcile_plan(*desired, live->flags()));
    } catch (const std::exception& e) {
        if (host_busy(e))
            throw;
        reporter_.log(QStringLiteral("Could not apply track visibility: %1").arg(what(e)),
                      Level::Warning);
        return Outcome::Failed;
    }
    if (visibility::page_view_showing(in))
        apply_page_heights();
    return Outcome::Applied;
}

bool LayerEngine::begin() {
    if (active())
        return true;
    if (state_unread_) {
        reporter_.log(STATE_UNREAD, Level::Warning);
        return false;
    }
    if (needs_panic_) {
        reporter_.log(NEEDS_PANIC, Level::Warning);
        return false;
    }
    auto live = read_live();
    if (!live) {
        reporter_.log(QStringLiteral("Could not read track visibility from Pro Tools."),
                      Level::Warning);
        return false;
    }
    const Attempt begun = attempt();
    period_generation_ = pt_.session_generation();
    // Pro Tools shows the user's own layout now, for the last time before
    // the period changes it: that is what Panic brings back.
    refresh_panic_baseline();
    baseline_ = std::move(*live);
    // A snapshot without its record, or a record without its snapshot, is
    // half a period: any failure of either turns the period away whole.
    BusyWatch watch(pt_);
    QStringList warnings;
    const storage::WarningReporter note = [&](const QString& message) { warnings << message; };
    snapshot_heights(watch, note);
    // The baseline is in the session before the first track is hidden: if
    // Pro Tools or the program dies halfway, the next run can bring it back.
    const bool recorded = heights_marker_ && write_state_record(watch, note);
    if (watch.busy()) {
        take_back(begun);
        watch.rethrow_busy();
    }
    for (const QString& message : warnings)
        reporter_.log(message, Level::Warning);
    if (!recorded) {
        // Nothing was hidden yet; the snapshot, if it was taken, holds the
        // user's heights and goes.
        if (heights_marker_)
            delete_heights_marker();
        reset();
        reporter_.log(QStringLiteral("Nothing was changed: Veilo could not save its record in the "
                                     "session — try again."),
                      Level::Warning);
        return false;
    }
    return true;
}

void LayerEngine::take_back(const Attempt& attempt) {
    if (!attempt.began || !active())
        return;
    try {
        if (end_if_idle() == End::Ended)
            return;
    } catch (const std::exception&) {
        // Still busy.
    }
    if (sent_ == attempt.sent) {
        // Nothing was hidden: the snapshot and the record taken for the
        // period go, now or once Pro Tools answers again.
        stray_heights_ = stray_heights_ || heights_marker_.has_value();
        clear_pending_ = true;
        reset();
        clear_pending_record();
    }
}

LayerEngine::End LayerEngine::end_if_idle() {
    if (any_layer_on() || !active())
        return End::NotEnded;
    // Before anything is sent: a switch seen in this wait leaves the period
    // whole, for the session it belongs to.
    if (!drain_pending_fit())
        return End::Failed;
    const QHash<QString, QString> ids_before = track_ids_;
    const auto live = read_live();
    if (!live) {
        reporter_.log(QStringLiteral("Could not read track visibility from Pro Tools."),
                      Level::Warning);
        return End::Failed;
    }
    if (pt_.session_generation() == period_generation_)
        follow_renames(*live, ids_before);
    try {
        apply(visibility::restore_plan(baseline_.flags(), live->flags()));
    } catch (const std::exception& e) {
        if (host_busy(e))
            throw;
        reporter_.log(QStringLiteral("Could not restore track visibility: %1").arg(what(e)),
                      Level::Warning);
        return End::Failed;
    }
    if (!restore_heights_marker())
        return End::Failed;
    baseline_.clear();
    // Left in the session, the record would take the period up again at the
    // next start: a clear that failed is tried again until it goes through.
    clear_pending_ = true;
    clear_pending_record();
    refresh_panic_baseline();
    return End::Ended;
}

bool LayerEngine::clear_pending_record() {
    if (active())
        return true;
    if (stray_heights_ && !state_unread_) {
        try {
            if (const auto number = storage::first_marker_named(pt_, storage::HEIGHTS_MARKER))
                storage::remove_marker(pt_, *number);
            stray_heights_ = false;
        } catch (const std::exception&) {
            // Tried again with the record's clear.
        }
    }
    if (!clear_pending_)
        return !stray_heights_;
    clear_pending_ =
        !storage::clear_chunked(pt_, storage::STATE_STORE, [this](const QString& message) {
            reporter_.log(message, Level::Warning);
        });
    // Noted in the data folder, so that a start after a kill does not take
    // the ended period up again.
    if (clear_pending_ && !record_digest_.isEmpty() && noted_digest_ != record_digest_) {
        ended_.remember(record_path_, record_digest_);
        noted_digest_ = record_digest_;
    } else if (!clear_pending_ && !noted_digest_.isEmpty()) {
        ended_.forget(record_path_);
        noted_digest_.clear();
    }
    return !clear_pending_ && !stray_heights_;
}

bool LayerEngine::ended_record(const ptlink::Json& record) const {
    return ended_.ended(pt_.current_session_path(), EndedPeriods::digest_of(record));
}

void LayerEngine::clear_ended_record(const ptlink::Json& record) {
    record_digest_ = EndedPeriods::digest_of(record);
    record_path_ = pt_.current_session_path();
    noted_digest_ = record_digest_;
    clear_pending_ = true;
    clear_pending_record();
}

LayerEngine::End LayerEngine::layer_went_off(bool recall_heights) {
    const End end = end_if_idle();
    if (end == End::NotEnded && active()) {
        reconcile();
        if (recall_heights && !recall_heights_marker())
            return End::Failed;
        write_state_record();
    }
    return end;
}

storage::LayerState LayerEngine::record_state() const {
    storage::LayerState state;
    state.scene_guide_track = tracks_.scene_guide();
    for (const Layer* layer : layers_)
        layer->describe(state);
    state.heights_marker_number = heights_marker_;
    return state;
}

bool LayerEngine::write_state_record() {
    // Into the session the period belongs to only: Pro Tools may have
    // opened another while the action ran (the switch is then followed).
    if (pt_.session_generation() != period_generation_ || !pt_.recheck_session())
        return false;
    return write_state_record(
        pt_, [this](const QString& message) { reporter_.log(message, Level::Warning); });
}

bool LayerEngine::write_state_record(ptlink::PtslSender& pt, const storage::WarningReporter& warn) {
    // A period's record replaces one still to be cleared.
    const ptlink::Json record = storage::build_state_record(baseline_, record_state());
    if (storage::write_chunked(pt, storage::STATE_STORE, record, warn)) {
        record_digest_ = EndedPeriods::digest_of(record);
        record_path_ = pt_.current_session_path();
        clear_pending_ = false;
        return true;
    }
    return false;
}

void LayerEngine::create_heights_marker() {
    snapshot_heights(pt_,
                     [this](const QString& message) { reporter_.log(message, Level::Warning); });
}

void LayerEngine::snapshot_heights(ptlink::PtslSender& pt, const storage::WarningReporter& warn) {
    // A snapshot already taken holds the layout from before the period; a
    // new one would hold the filtered view.
    if (heights_marker_)
        return;
    heights_marker_ = storage::take_heights_snapshot(pt, warn);
}

bool LayerEngine::recall_heights(int number, const QString& failure) {
    try {
        storage::recall_marker(pt_, number);
    } catch (const std::exception& e) {
        if (host_busy(e))
            throw;
        reporter_.log(failure.arg(what(e)), Level::Warning);
        // Not reached: the heights wait in the marker for the next try.
        if (dynamic_cast<const ptlink::PtslTransportError*>(&e))
            return false;
    }
    return true;
}

bool LayerEngine::restore_heights_marker() {
    const auto number = heights_marker_;
    if (!number)
        return true;
    if (!drain_pending_fit())
        return false;
    if (!recall_heights(*number, QStringLiteral("Could not restore heights marker: %1")))
        return false;
    try {
        storage::remove_marker(pt_, *number);
    } catch (const std::exception& e) {
        // The heights are back; the marker is found by name and replaced by
        // the next period's.
        reporter_.log(QStringLiteral("Could not restore heights marker: %1").arg(what(e)),
                      Level::Warning);
    }
    heights_marker_.reset();
    return true;
}

bool LayerEngine::recall_heights_marker() {
    const auto number = heights_marker_;
    if (!number)
        return true;
    if (!drain_pending_fit())
        return false;
    return recall_heights(*number, QStringLiteral("Could not recall heights marker: %1"));
}

void LayerEngine::delete_heights_marker() {
    // Found by name: the number may never have been known.
    try {
        if (const auto number = storage::first_marker_named(pt_, storage::HEIGHTS_MARKER))
            storage::remove_marker(pt_, *number);
    } catch (const std::exception& e) {
        reporter_.log(QStringLiteral("Could not delete heights marker: %1").arg(what(e)),
                      Level::Warning);
    }
    heights_marker_.reset();
}

void LayerEngine::refresh_panic_baseline() {
    // A filtered layout must never become the safety net: not during a
    // period, not before the session's record has been read (the view may
    // be a period's), not after a damaged one. Otherwise Pro Tools shows the
    // user's own: a period's heights are put back before its record goes.
    if (active() || any_layer_on() || state_unread_ || needs_panic_)
        return;
    storage::take_panic_baseline(
        pt_, [this](const QString& message) { reporter_.log(message, Level::Warning); });
}

void LayerEngine::apply_page_heights() {
    ++fits_in_flight_;
    keystroke_thread_.run(
        [&keystroke = keystroke_] {
            return answer_of([&] { return keystroke.post_fit_keystroke(); });
        },
        [this](const KeystrokeAnswer& answer) {
            --fits_in_flight_;
            if (!answer.failure.isEmpty())
                reporter_.log(QStringLiteral("apply_page_heights: %1").arg(answer.failure),
                              Level::Warning);
            else if (answer.done)
                fit_posted_at_ = monotonic_seconds();
        });
}

bool LayerEngine::drain_pending_fit() {
    const quint64 session = pt_.session_generation();
    // The answer of a fit still being posted, then its delivery.
    const double give_up = monotonic_seconds() + FIT_ANSWER_SECONDS;
    while ((fits_in_flight_ > 0 && monotonic_seconds() < give_up) ||
           monotonic_seconds() < fit_posted_at_ + FIT_DELIVERY_SECONDS) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    // A switch seen in the wait waits itself for the running action to end;
    // Pro Tools shows the other session already, which is not to be touched.
    if (pt_.session_generation() == session)
        return true;
    reporter_.log(QStringLiteral("Restore stopped: the session changed."), Level::Warning);
    return false;
}

void LayerEngine::ensure_accessibility() {
    keystroke_thread_.run(
        [&keystroke = keystroke_] {
            return answer_of([&] { return keystroke.ensure_permission(); });
        },
        [this](const KeystrokeAnswer& answer) {
            if (!answer.failure.isEmpty())
                reporter_.log(QStringLiteral("Could not check the keystroke permission: %1")
                                  .arg(answer.failure),
                              Level::Warning);
            else if (!answer.done)
                reporter_.log(
                    QStringLiteral(
                        "Accessibility not granted — page height key won't work. Please allow "
                        "VeiloRendavo in System Settings → Privacy & Security → "
                        "Accessibility, then restart the app."),
                    Level::Warning);
        });
}

void LayerEngine::resume(storage::VisibilityBaseline baseline, std::optional<int> heights_marker,
                         const ptlink::Json& record) {
    baseline_ = std::move(baseline);
    record_digest_ = EndedPeriods::digest_of(record);
    record_path_ = pt_.current_session_path();
    period_generation_ = pt_.session_generation();
    if (heights_marker)
        heights_marker_ = heights_marker;
}

void LayerEngine::reset() {
    baseline_.clear();
    heights_marker_.reset();
}

void LayerEngine::reset_for_session() {
    reset();
    stray_heights_ = false;
    noted_digest_.clear();
    record_digest_.clear();
    track_ids_.clear();
    clear_pending_ = false;
    needs_panic_ = false;
}

} // namespace engine
