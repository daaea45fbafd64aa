/*
 * Turns the clips of the guide track into scenes and feeds the scene under the timeline selection
 * to the shared LayerEngine. A scan fills boundaries_, the timer's poll picks a scene from them,
 * and apply_scene() exports that scene's tracks once before it asks the layers to reconcile. The
 * layers learn of it through describe(), so the fields are set before each reconcile() and put
 * back if the host turns out to be busy. User actions and scene changes hold the ActionGate,
 * because their waits handle events and other work would otherwise start in the middle.
 */
#include "engine/autopilot_controller.h"

#include "engine/action_gate.h"
#include "engine/background.h"
#include "engine/link.h"
#include "engine/reporter.h"
#include "engine/session_export.h"
#include "engine/track_model.h"
#include "engine/veilo_controller.h"
#include "ptlink/fields.h"
#include "ptlink/listing.h"
#include "ptlink/track_listing.h"
#include "visibility/scenes.h"

namespace engine {

// The timer is only prepared here; enable() and resume() start it, so no poll runs while Autopilot
// is off.
AutopilotController::AutopilotController(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)) {
    timer_.setInterval(POLL_MS);
    connect(&timer_, &QTimer::timeout, this, &AutopilotController::autopilot_tick);
    connect(&s_.tracks, &TrackModel::scene_guide_changed, this,
            &AutopilotController::on_guide_changed);
}

void AutopilotController::describe(visibility::LayerInputs& inputs) const {
    inputs.autopilot_enabled = enabled_;
    // No scene name holds a line break: while resuming, the layers see a
    // scene whose content is not known yet.
    inputs.current_autopilot_scene =
        resuming_ ? std::optional<QString>(QStringLiteral("\n")) : current_scene_;
    inputs.scene_content = scene_content_;
}

void AutopilotController::describe(storage::LayerState& record) const {
    record.autopilot_enabled = enabled_;
}

// False during a scan, since the scan's wait handles events and a press could arrive before the
// scenes are in. A guide without known scenes is enough, because enable() scans when boundaries_
// is empty.
bool AutopilotController::can_toggle() const {
    return !scanning_ && !s_.veilo.focused() &&
           (!boundaries_.empty() || !s_.tracks.scene_guide().isEmpty());
}

void AutopilotController::on_guide_changed() {
    // Scenes belong to the guide they were read from; the contents stay,
    // keyed by scene name.
    boundaries_.clear();
    emit changed();
}

void AutopilotController::on_scene_guide_selected(const QString& track) {
    s_.gate.run_or_queue(QStringLiteral("Scene guide"), [this, track] { select_guide(track); });
}

// Picking the current guide again clears it; any other track replaces it and is scanned at once.
// The guard covers the scan too, so actions arriving during its wait are queued or refused.
void AutopilotController::select_guide(const QString& track) {
    const auto guard = s_.gate.hold();
    if (s_.tracks.scene_guide() == track) {
        // Autopilot goes off before its guide does. If a busy host keeps it on, disable() returns
        // false and the guide stays, so that the running poll still has its scenes.
        if (enabled_ && !disable())
            return;
        s_.tracks.set_scene_guide({});
        s_.reporter.log(QStringLiteral("Scene guide track cleared."));
        return;
    }
    s_.tracks.set_scene_guide(track);
    s_.reporter.log(QStringLiteral("◎ Scene guide: '%1' — scanning clips...").arg(track));
    rescan();
}

// True only when clips were found and the guide is still the one asked for. A busy host is
// rethrown with boundaries_ untouched; any other error is logged, empties them and gives false.
// scanning_ is reset on both error paths, or can_toggle() would stay false.
bool AutopilotController::scan_guide_track_clips() {
    const QString guide = s_.tracks.scene_guide();
    if (guide.isEmpty())
        return false;
    scanning_ = true;
    emit changed();
    s_.reporter.log(QStringLiteral("◎ Scanning guide track '%1'...").arg(guide));
    bool found = false;
    try {
        auto clips = s_.session_export.guide_clips(guide);
        // The wait for a running export handles events: the guide, or the
        // whole session, may have changed meanwhile.
        if (s_.tracks.scene_guide() == guide) {
            // An empty result replaces the old scenes as well, so a guide whose clips were all
            // deleted leaves none behind.
            boundaries_ = std::move(clips);
            found = !boundaries_.empty();
            if (found)
                s_.reporter.log(QStringLiteral("◎ Scene guide ready: %1 scenes found.")
                                    .arg(boundaries_.size()));
            else
                s_.reporter.log(QStringLiteral("◎ No clips found on guide track '%1'.").arg(guide));
        }
    } catch (const std::exception& e) {
        if (host_busy(e)) {
            // The scenes known stay; the caller says it.
            scanning_ = false;
            emit changed();
            throw;
        }
        s_.reporter.log(QStringLiteral("Scene guide scan error: %1").arg(what(e)), Level::Warning);
        boundaries_.clear();
    }
    scanning_ = false;
    emit changed();
    return found;
}

void AutopilotController::recalc_scenes() {
    s_.gate.run_or_queue(QStringLiteral("Recalc Scenes"), [this] {
        // Taken inside the queued action and not before it: hold() asserts that the gate is free,
        // which is so only once this action's turn has come.
        const auto guard = s_.gate.hold();
        rescan();
    });
}

void AutopilotController::rescan() {
    try {
        scan_guide_track_clips();
    } catch (const std::exception&) {
        // Only a busy Pro Tools gets here.
        s_.reporter.log(HOST_BUSY, Level::Warning);
    }
}

// Refused rather than queued while another action runs: a switch carried out later could do the
// opposite of what the button showed when pressed. The session is confirmed before either
// direction changes the layers.
void AutopilotController::toggle_autopilot() {
    if (s_.gate.refuse())
        return;
    const auto guard = s_.gate.hold();
    if (!s_.gate.confirm_session(QStringLiteral("Autopilot")))
        return;
    try {
        if (enabled_)
            disable();
        else
            enable();
    } catch (const std::exception& e) {
        if (host_busy(e))
            s_.reporter.log(HOST_BUSY, Level::Warning);
        else
            s_.reporter.log(QStringLiteral("Autopilot error: %1").arg(what(e)), Level::Warning);
        emit changed();
    }
}

// Reuses the scenes already known and scans only when there are none. It returns with Autopilot
// still off when no guide is set, no clip is found or begin() declines; a busy host is thrown on
// to toggle_autopilot().
void AutopilotController::enable() {
    resuming_ = false;
    if (boundaries_.empty()) {
        const QString guide = s_.tracks.scene_guide();
        if (guide.isEmpty()) {
            s_.reporter.notify(QStringLiteral("Autopilot"),
                               QStringLiteral("Select a Scene Guide Track first."));
            return;
        }
        if (!scan_guide_track_clips()) {
            s_.reporter.notify(QStringLiteral("Autopilot"),
                               QStringLiteral("No clips found on guide track '%1'.").arg(guide));
            emit changed();
            return;
        }
    }
    // The attempt is obtained before begin() and handed to take_back() if reconcile() throws.
    const LayerEngine::Attempt attempt = s_.layers.attempt();
    if (!s_.layers.begin())
        return;
    enabled_ = true;
    current_scene_.reset();
    try {
        // Outside every scene: the baseline view with the guide track.
        s_.layers.reconcile();
    } catch (const std::exception&) {
        // Only a busy Pro Tools gets here: off again, and no period of this
        // switch's.
        enabled_ = false;
        s_.layers.take_back(attempt);
        throw;
    }
    emit changed();
    timer_.start(POLL_MS);
    s_.layers.write_state_record();
    s_.reporter.log(QStringLiteral("◎ Autopilot enabled."));
}

// The fields are cleared before layer_went_off(), so that layer_on() and describe() already answer
// "off" while the layers work. The old values are kept aside and put back if the host is busy. On
// success the exported contents are gone too, so the next switch-on exports afresh. A failed
// restore still returns true: Autopilot is off either way.
bool AutopilotController::disable() {
    timer_.stop();
    enabled_ = false;
    const bool was_resuming = std::exchange(resuming_, false);
    std::optional<QString> was_scene = std::exchange(current_scene_, std::nullopt);
    QHash<QString, QSet<QString>> was_content = std::exchange(scene_content_, {});
    LayerEngine::End end = LayerEngine::End::NotEnded;
    try {
        end = s_.layers.layer_went_off();
    } catch (const std::exception&) {
        // Only a busy Pro Tools gets here: still on, as it was.
        enabled_ = true;
        resuming_ = was_resuming;
        current_scene_ = std::move(was_scene);
        scene_content_ = std::move(was_content);
        timer_.start(POLL_MS);
        s_.reporter.log(HOST_BUSY, Level::Warning);
        return false;
    }
    emit changed();
    s_.reload_tracks();
    // A failed restore was reported, and its period stays for Rendavo.
    if (end != LayerEngine::End::Failed)
        s_.reporter.log(QStringLiteral("◎ Autopilot disabled — tracks restored."));
    return true;
}

// Reads the selection, lets find_scene() choose, and applies the choice only when it differs from
// the scene shown. Keep leaves everything as it is, while Outside leaves `scene` empty, which is
// applied like a scene of its own.
void AutopilotController::autopilot_tick() {
    // Not inside another action, whose view would change under it: the next
    // poll looks again.
    if (!enabled_ || s_.gate.busy())
        return;
    try {
        const ptlink::Json selection = s_.link.send_command(
            "CId_GetTimelineSelection", ptlink::Json{{"location_type", "TLType_Samples"}});
        const qint64 in = ptlink::integer_field(selection, "in_time");
        const qint64 out = ptlink::integer_field(selection, "out_time");
        const QString guide = s_.tracks.scene_guide();
        bool guide_selected = false;
        if (!guide.isEmpty()) {
            const std::string name = guide.toStdString();
            for (const ptlink::TrackEntry& track :
                 ptlink::list_tracks(s_.link, {ptlink::track_filter("TLFilter_HasEditSelection")}))
                guide_selected = guide_selected || track.name == name;
        }
        const visibility::SceneChoice choice =
            visibility::find_scene(boundaries_, in, out, guide_selected);
        std::optional<QString> scene;
        qint64 start = 0;
        qint64 end = 0;
        switch (choice.kind) {
        case visibility::SceneChoice::Kind::Keep:
            return;
        case visibility::SceneChoice::Kind::Outside:
            break;
        case visibility::SceneChoice::Kind::Scene: {
            // Name and bounds are copied out, so apply_scene() holds no reference into
            // boundaries_, which a scan replaces.
            const visibility::GuideClip& clip = boundaries_[choice.index];
            scene = QString::fromStdString(clip.scene);
            start = clip.start;
            end = clip.end;
            break;
        }
        }
        // After resume() the first choice is applied even if it looks unchanged: with the
        // selection outside all scenes, both sides are empty and equal, and only resuming_ lets
        // the change through.
        if (scene == current_scene_ && !resuming_)
            return;
        // No poll may run inside the scene change.
        timer_.stop();
        apply_scene(scene, start, end);
        // drop_layer() may have switched Autopilot off during the waits above; starting the timer
        // regardless would leave it running for a layer that is off.
        if (enabled_)
            timer_.start(POLL_MS);
    } catch (const std::exception&) {
        // Four times a second: the next poll looks again.
    }
}

void AutopilotController::apply_scene(const std::optional<QString>& scene, qint64 start,
                                      qint64 end) {
    const auto guard = s_.gate.hold(MID_SCENE_CHANGE);
    if (!s_.gate.confirm_session(QStringLiteral("Autopilot")))
        return;
    // Noted after the check, and compared once the export is back, so that content found in one
    // session is never stored for another.
    const quint64 session = s_.link.session_generation();
    const std::optional<QString> was_scene = current_scene_;
    const bool was_resuming = resuming_;
    try {
        if (scene && !scene_content_.contains(*scene)) {
            const visibility::SampleRange range = visibility::scene_range(
                {scene->toStdString(), start, end}, s_.veilo.trim_samples());
            s_.busy.show_busy();
            QSet<QString> content = s_.session_export.tracks_with_clips(range.in, range.out);
            s_.busy.hide_busy();
            // A session switch seen while the export ran: what was found
            // belongs to the session left.
            if (s_.link.session_generation() != session) {
                s_.reporter.log(QStringLiteral("Autopilot stopped: the session changed."),
                                Level::Warning);
                return;
            }
            scene_content_.insert(*scene, std::move(content));
        }
        // Both are set before reconcile(), since describe() hides the scene behind the line-break
        // name as long as resuming_ is true.
        current_scene_ = scene;
        resuming_ = false;
        s_.layers.reconcile();
        s_.reporter.show_result(scene ? QStringLiteral("◎ Autopilot: %1").arg(*scene)
                                      : QStringLiteral("◎ Autopilot: outside scene range"));
    } catch (const std::exception& e) {
        // Needed when the export throws between show_busy() and hide_busy(). An error from
        // reconcile() also lands here, with the overlay already hidden or never shown.
        s_.busy.hide_busy();
        if (host_busy(e)) {
            // Not applied: the next poll tries the scene again. The link
            // says that Pro Tools is busy.
            current_scene_ = was_scene;
            resuming_ = was_resuming;
        } else {
            // If reconcile() failed, current_scene_ already names the new scene, so later polls
            // there do not try again. If the export failed, the old scene still stands and the
            // next poll retries.
            s_.reporter.log(QStringLiteral("Autopilot live apply error: %1").arg(what(e)),
                            Level::Warning);
        }
    }
    emit changed();
}

void AutopilotController::reset_for_session_switch() {
    boundaries_.clear();
    drop_layer();
}

// Clears the state without calling the layers, so no track is restored from here; unlike
// disable(), it cannot fail on a busy host.
void AutopilotController::drop_layer() {
    timer_.stop();
    enabled_ = false;
    resuming_ = false;
    current_scene_.reset();
    scene_content_.clear();
    emit changed();
}

// Autopilot counts as on only after the scan has found scenes. Nothing is reconciled here: the
// first poll, 250 ms later, does that.
bool AutopilotController::resume() {
    try {
        if (!scan_guide_track_clips())
            return false;
    } catch (const std::exception&) {
        // Busy: not resumed, as after a failed scan.
        return false;
    }
    enabled_ = true;
    current_scene_.reset();
    resuming_ = true;
    timer_.start(POLL_MS);
    emit changed();
    return true;
}

} // namespace engine
