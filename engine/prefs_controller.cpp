#include "engine/prefs_controller.h"

#include "engine/action_gate.h"
#include "engine/link.h"
#include "engine/reporter.h"
#include "engine/track_model.h"
#include "engine/veilo_controller.h"
#include "storage/marker_codec.h"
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
    // The record names tracks: a renamed one's rule and pages are saved
    // under its new name.
    connect(&s_.tracks, &TrackModel::track_renamed, this, &PrefsController::schedule_pref_save);
    connect(&s_.veilo, &VeiloController::trim_frames_changed, this,
            &PrefsController::schedule_pref_save);
    connect(&s_.tracks, &TrackModel::reset, this, [this] {
        if (save_deferred_ && s_.tracks.listed())
            schedule_pref_save();
    });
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
    save_due_ = true;
    pref_save_timer_.start();
}

void PrefsController::retry_marker_save() {
    if (marker_save_pending_ && applied_session_ == s_.link.current_session_name())
        save(applied_session_, true);
}

void PrefsController::flush_pending_save() {
    if (!save_due_)
        return;
    pref_save_timer_.stop();
    // Pro Tools out of reach (quitting while it hangs, say): the file keeps
    // the edit, as the newer copy, for the next opening to take.
    const QString session = applied_session_;
    if (s_.link.recheck_session())
        save(session, true);
    else if (save_due_)
        save(session, false, true);
}

void PrefsController::save_current_session_prefs() {
    // The markers reached are those of the session open in Pro Tools now: a
    // switch not noticed yet is handled first, and it keeps the rows of the
    // session left in the file alone. Unanswered, the markers wait.
    const QString session = applied_session_;
    if (s_.link.recheck_session())
        save(session, true);
    else if (!s_.link.last_check_answered() && session == s_.link.current_session_name())
        save(session, false, true);
}

void PrefsController::save_prefs_file_only(const QString& session, bool markers_wait) {
    save(session, false, markers_wait);
}

void PrefsController::save(const QString& session, bool to_markers, bool markers_wait) {
    if (session.isEmpty() || session != applied_session_)
        return;
    pref_save_timer_.stop();
    // Rows not read yet hold none of the session's rules: saved as they are,
    // every rule would be lost.
    if (!s_.tracks.listed()) {
        save_deferred_ = true;
        return;
    }
    save_deferred_ = false;
    save_due_ = false;
    const SessionPrefs prefs = current_prefs();
    ++revision_;
    if (to_markers)
        marker_save_pending_ = !storage::write_chunked(s_.link, storage::PREF_STORE,
                                                       build_pref_record(prefs, revision_),
                                                       [this](const QString& w) { warn(w); });
    else if (markers_wait)
        marker_save_pending_ = true;
    try {
        Json file = load_prefs_file(prefs_path(), [this](const QString& w) { warn(w); });
        // The path tells this session's entry from a same-named one's only
        // while the markers are this session's.
        update_prefs_file(file, session, prefs, revision_,
                          to_markers || markers_wait ? s_.link.current_session_path() : QString());
        std::filesystem::create_directories(s_.data_dir);
        save_prefs_file(prefs_path(), file);
    } catch (const PrefsFileUnreadable& e) {
        // Written now, the file would hold this session's entry alone.
        warn(QStringLiteral("Preferences file not saved: it could not be read (%1); it stays as "
                            "it is until it can be")
                 .arg(what(e)));
    } catch (const std::exception&) {
        // The markers hold the session's own copy; the file is the fallback
        // and is tried again by the next save.
    }
    // Not saved into the session: said by the warning, and tried again.
    if (marker_save_pending_ && (to_markers || markers_wait))
        return;
    s_.reporter.log(QStringLiteral("Saved prefs for '%1': %2 track(s)")
                        .arg(session)
                        .arg(prefs.track_prefs.size()));
}

bool PrefsController::apply_session_prefs(const QString& session_name) {
    const QScopedValueRollback applying(applying_, true);
    std::optional<SessionPrefs> prefs;
    const auto report = [this](const QString& w) { warn(w); };
    std::optional<Json> record;
    try {
        record = storage::load_chunked(s_.link, storage::PREF_STORE);
    } catch (const storage::MarkerDecodeError& e) {
        warn(QStringLiteral("Could not read %1: %2").arg(storage::PREF_STORE.label, what(e)));
    } catch (const std::exception& e) {
        // Refused is not absent: the defaults would overwrite the session's
        // rules at the next save. Said once, tried again later.
        if (unread_session_ != session_name) {
            if (!Link::tells_state(e))
                warn(QStringLiteral("Could not read %1: %2")
                         .arg(storage::PREF_STORE.label, what(e)));
            unread_session_ = session_name;
            unread_base_ = current_prefs();
        }
        applied_session_.clear();
        pref_save_timer_.stop();
        return false;
    }
    qint64 revision = 0;
    if (record) {
        if (record->is_object()) {
            prefs = prefs_from_record(*record);
            revision = record_revision(*record);
        } else {
            warn(QStringLiteral("Could not read %1: not a JSON object")
                     .arg(storage::PREF_STORE.label));
        }
    }
    // Read once: the session's entry is the fallback for a session without
    // its record, and the newer copy of a save its markers did not take.
    std::optional<Json> file;
    try {
        file = load_prefs_file(prefs_path(), report);
    } catch (const PrefsFileUnreadable& e) {
        if (!prefs)
            warn(QStringLiteral("Preferences file could not be read: %1").arg(what(e)));
    } catch (const std::exception&) {
        // A damaged file that could not be moved aside: no fallback.
    }
    bool newer_in_file = false;
    if (file && !prefs) {
        prefs = prefs_from_file(*file, session_name);
        // Saved for this very session while its markers did not take it: the
        // session gets its copy back.
        const auto in_file = file_revision(*file, session_name, s_.link.current_session_path());
        if (prefs && in_file && *in_file > 0) {
            revision = *in_file;
            newer_in_file = true;
        }
    } else if (file && revision > 0) {
        // The program ended before the markers took the save: the file's
        // copy is newer and wins. A record without a revision is an earlier
        // version's, and wins as the markers always did.
        const auto in_file = file_revision(*file, session_name, s_.link.current_session_path());
        if (in_file && *in_file > revision) {
            if (auto saved = prefs_from_file(*file, session_name)) {
                prefs = std::move(saved);
                revision = *in_file;
                newer_in_file = true;
            }
        }
    }
    // Edits made while the record was refused, to keep over it.
    std::optional<SessionPrefs> edited;
    if (unread_session_ == session_name)
        edited = current_prefs();
    const SessionPrefs before = std::exchange(unread_base_, {});
    unread_session_.clear();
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
    revision_ = revision;
    marker_save_pending_ = newer_in_file;
    const bool kept = edited && keep_edits_since(before, *edited);
    emit inherit_source_changed();
    if (kept) {
        applying_ = false;
        schedule_pref_save();
    }
    return true;
}

bool PrefsController::keep_edits_since(const SessionPrefs& before, const SessionPrefs& edited) {
    bool any = false;
    QHash<QString, TrackRule> before_rules;
    for (const auto& [track, rule] : before.track_prefs)
        before_rules.insert(track, rule);
    QHash<QString, TrackRule> edited_rules;
    for (const auto& [track, rule] : edited.track_prefs)
        edited_rules.insert(track, rule);
    for (int i = 0; i < s_.tracks.size(); ++i) {
        const Track& track = s_.tracks.at(i);
        const TrackRule start = type_default(track.type);
        const TrackRule now = edited_rules.value(track.name, start);
        if (now == before_rules.value(track.name, start))
            continue;
        s_.tracks.set_rule(track.name, now);
        session_prefs_.insert(track.name, now);
        any = true;
    }
    if (edited.crossfade_trim_frames != before.crossfade_trim_frames) {
        s_.veilo.set_trim_frames(QString::number(edited.crossfade_trim_frames));
        any = true;
    }
    if (edited.scene_guide_track != before.scene_guide_track) {
        s_.tracks.set_scene_guide(edited.scene_guide_track);
        any = true;
    }
    if (edited.pages != before.pages || edited.track_pages != before.track_pages) {
        // Pages and assignments are only added to: the record's stay.
        QStringList pages = s_.tracks.pages();
        for (const QString& page : edited.pages)
            if (!pages.contains(page))
                pages.append(page);
        QHash<QString, QSet<QString>> assigned = s_.tracks.track_pages();
        for (auto it = edited.track_pages.cbegin(); it != edited.track_pages.cend(); ++it)
            if (it.value() != before.track_pages.value(it.key()))
                assigned[it.key()].unite(it.value());
        s_.tracks.set_pages(pages, assigned);
        any = true;
    }
    return any;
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
        if (s_.gate.confirm_session(INHERIT))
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
        if (!s_.gate.confirm_session(INHERIT))
            return;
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
    unread_session_.clear();
    unread_base_ = {};
    save_deferred_ = false;
    save_due_ = false;
    marker_save_pending_ = false;
    revision_ = 0;
}

} // namespace engine
