#include "engine/prefs_controller.h"

#include "engine/action_gate.h"
#include "engine/link.h"
#include "engine/reporter.h"
#include "engine/track_model.h"
#include "engine/veilo_controller.h"
#include "storage/marker_store.h"

#include <QFileInfo>
#include <QScopedValueRollback>

namespace engine {

namespace {

const QString INHERIT = QStringLiteral("Inherit");

} // namespace

PrefsController::PrefsController(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)) {
    pref_save_timer_.setSingleShot(true);
    pref_save_timer_.setInterval(SAVE_DELAY_MS);
    connect(&pref_save_timer_, &QTimer::timeout, this,
            &PrefsController::save_current_session_prefs);
    connect(&s_.tracks, &TrackModel::rule_changed, this, &PrefsController::schedule_pref_save);
    connect(&s_.tracks, &TrackModel::scene_guide_changed, this,
            &PrefsController::schedule_pref_save);
    connect(&s_.veilo, &VeiloController::trim_frames_changed, this,
            &PrefsController::schedule_pref_save);
}

void PrefsController::warn(const QString& message) const {
    s_.reporter.log(message, Level::Warning);
}

SessionPrefs PrefsController::current_prefs() const {
    SessionPrefs prefs;
    prefs.crossfade_trim_frames = trim_frames_from_text(s_.veilo.trim_frames());
    for (int i = 0; i < s_.tracks.size(); ++i) {
        const Track& track = s_.tracks.at(i);
        // Normal only where the type starts otherwise: an aux the user set
        // back to normal must not come back as never-hide.
        if (track.rule != TrackRule::Normal || type_default(track.type) != TrackRule::Normal)
            prefs.track_prefs.emplace_back(track.name, track.rule);
    }
    prefs.scene_guide_track = s_.tracks.scene_guide();
    prefs.pages = s_.tracks.pages();
    prefs.track_pages = s_.tracks.track_pages();
    return prefs;
}

void PrefsController::schedule_pref_save() {
    if (applying_ || s_.link.current_session_name().isEmpty() ||
        s_.link.current_session_name() != applied_session_)
        return;
    pref_save_timer_.start();
}

void PrefsController::flush_pending_save() {
    if (pref_save_timer_.isActive())
        save_current_session_prefs();
}

void PrefsController::save_current_session_prefs() {
    // The markers reached are those of the session open in Pro Tools now: a
    // switch not noticed yet is handled first, and it keeps the rows of the
    // session left in the file alone.
    const quint64 generation = s_.link.session_generation();
    s_.link.check_session_name();
    if (s_.link.session_generation() != generation || s_.link.at_start_screen())
        return;
    save(s_.link.current_session_name(), true);
}

void PrefsController::save_prefs_file_only(const QString& session) {
    save(session, false);
}

void PrefsController::save(const QString& session, bool to_markers) {
    if (session.isEmpty() || session != applied_session_)
        return;
    pref_save_timer_.stop();
    const SessionPrefs prefs = current_prefs();
    if (to_markers)
        storage::write_chunked(s_.link, storage::PREF_STORE, build_pref_record(prefs),
                               [this](const QString& w) { warn(w); });
    try {
        Json file = load_prefs_file(prefs_path(), [this](const QString& w) { warn(w); });
        update_prefs_file(file, session, prefs);
        std::filesystem::create_directories(s_.data_dir);
        save_prefs_file(prefs_path(), file);
    } catch (const std::exception&) {
        // The markers hold the session's own copy; the file is the fallback
        // and is tried again by the next save.
    }
    s_.reporter.log(QStringLiteral("Saved prefs for '%1': %2 track(s)")
                        .arg(session)
                        .arg(prefs.track_prefs.size()));
}

void PrefsController::apply_session_prefs(const QString& session_name) {
    const QScopedValueRollback applying(applying_, true);
    std::optional<SessionPrefs> prefs;
    const auto report = [this](const QString& w) { warn(w); };
    if (const auto record = storage::read_chunked(s_.link, storage::PREF_STORE, report)) {
        if (record->is_object())
            prefs = prefs_from_record(*record);
        else
            warn(QStringLiteral("Could not read %1: not a JSON object")
                     .arg(storage::PREF_STORE.label));
    }
    if (!prefs) {
        try {
            prefs = prefs_from_file(load_prefs_file(prefs_path(), report), session_name);
        } catch (const std::exception&) {
            // An unreadable file that could not be moved aside: no fallback.
        }
    }
    const SessionPrefs applied = prefs.value_or(SessionPrefs{});

    session_prefs_.clear();
    for (const auto& [track, rule] : applied.track_prefs)
        session_prefs_.insert(track, rule);
    if (session_prefs_.isEmpty()) {
        s_.reporter.log(
            QStringLiteral("No saved prefs for '%1' — using defaults").arg(session_name));
    } else {
        int restored = 0;
        for (auto it = session_prefs_.cbegin(); it != session_prefs_.cend(); ++it) {
            if (!s_.tracks.contains(it.key()))
                continue;
            s_.tracks.set_rule(it.key(), it.value());
            ++restored;
        }
        s_.reporter.log(QStringLiteral("Loaded prefs for '%1': %2 track(s) restored")
                            .arg(session_name)
                            .arg(restored));
    }
    s_.veilo.set_trim_frames(QString::number(applied.crossfade_trim_frames));
    s_.tracks.set_scene_guide(applied.scene_guide_track);
    s_.tracks.set_pages(applied.pages, applied.track_pages);
    applied_session_ = session_name;
    emit inherit_source_changed();
}

QHash<QString, TrackRule> PrefsController::file_rules(const QString& session) const {
    try {
        return file_track_prefs(
            load_prefs_file(prefs_path(), [this](const QString& w) { warn(w); }), session);
    } catch (const std::exception&) {
        return {};
    }
}

QString PrefsController::inherit_tooltip() const {
    const QString& previous = s_.link.previous_session_name();
    if (previous.isEmpty())
        return QStringLiteral("No previous session this run");
    QString tip = QStringLiteral("Last session: '%1'").arg(previous);
    if (!can_inherit_from_previous())
        tip += QStringLiteral(" (no saved prefs)");
    return tip;
}

QString PrefsController::inherit_previous_entry() const {
    const QString& previous = s_.link.previous_session_name();
    if (previous.isEmpty())
        return QStringLiteral("⬇  From last session (none this run)");
    return QStringLiteral("⬇  From last session: '%1'").arg(previous);
}

bool PrefsController::can_inherit_from_previous() const {
    const QString& previous = s_.link.previous_session_name();
    return !previous.isEmpty() && !file_rules(previous).isEmpty();
}

void PrefsController::inherit_prefs_from_previous() {
    s_.gate.run_or_queue(INHERIT, [this] {
        const auto guard = s_.gate.hold();
        inherit_from_previous_now();
    });
}

void PrefsController::inherit_from_previous_now() {
    const QString previous = s_.link.previous_session_name();
    if (previous.isEmpty())
        return;
    const QHash<QString, TrackRule> rules = file_rules(previous);
    if (rules.isEmpty())
        return;
    apply_inherited_prefs(rules);
    s_.reporter.log(QStringLiteral("⬇ Inherited prefs from '%1'").arg(previous));
}

QString PrefsController::session_key(const QString& session_file) {
    return QFileInfo(session_file).completeBaseName();
}

bool PrefsController::inherit_prefs_from_file(const QString& session_file) {
    const QString key = session_key(session_file);
    const QHash<QString, TrackRule> rules = file_rules(key);
    if (rules.isEmpty())
        return false;
    s_.gate.run_or_queue(INHERIT, [this, rules, key] {
        const auto guard = s_.gate.hold();
        apply_inherited_prefs(rules);
        s_.reporter.log(QStringLiteral("⬇ Inherited prefs from file '%1'").arg(key));
    });
    return true;
}

void PrefsController::apply_inherited_prefs(const QHash<QString, TrackRule>& rules) {
    for (int i = 0; i < s_.tracks.size(); ++i) {
        const Track& track = s_.tracks.at(i);
        s_.tracks.set_rule(track.name, rules.value(track.name, type_default(track.type)));
    }
    save_current_session_prefs();
}

void PrefsController::reset() {
    pref_save_timer_.stop();
    session_prefs_.clear();
    applied_session_.clear();
}

} // namespace engine
