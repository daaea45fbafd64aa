#include "engine/safety_nets.h"

#include "engine/action_gate.h"
#include "engine/autopilot_controller.h"
#include "engine/layer_engine.h"
#include "engine/link.h"
#include "engine/page_view_controller.h"
#include "engine/reporter.h"
#include "engine/track_model.h"
#include "engine/veilo_controller.h"
#include "storage/marker_codec.h"
#include "storage/marker_store.h"
#include "storage/snapshot_markers.h"
#include "storage/state_record.h"

namespace engine {

PanicController::PanicController(LayerControllers controllers, QObject* parent)
    : QObject(parent), s_(std::move(controllers)) {}

void PanicController::resume_autopilot_poll() {
    if (s_.autopilot.enabled())
        s_.autopilot.timer().start();
}

void PanicController::panic() {
    s_.gate.run_or_queue(QStringLiteral("Panic"), [this] {
        const auto guard = s_.gate.hold();
        if (s_.gate.confirm_session(QStringLiteral("Panic")))
            recall_panic_baseline();
    });
}

void PanicController::recall_panic_baseline() {
    s_.autopilot.timer().stop();
    try {
        const auto number = storage::panic_baseline_number(s_.link);
        if (!number) {
            // Nothing to bring back: the user puts the view right by hand,
            // and a period may begin over what they arrange.
            s_.layers.set_needs_panic(false);
            s_.reporter.notify(QStringLiteral("Panic"),
                               QStringLiteral("No panic baseline saved for this session yet."));
            emit changed();
            resume_autopilot_poll();
            return;
        }
        storage::recall_marker(s_.link, *number);
    } catch (const std::exception& e) {
        if (host_busy(e))
            s_.reporter.log(HOST_BUSY, Level::Warning);
        else
            s_.reporter.notify(QStringLiteral("Panic Error"), what(e), Level::Error);
        resume_autopilot_poll();
        return;
    }
    // Pro Tools shows the baseline now: nothing of the layers may survive,
    // and a record left behind would take them up again at the next start.
    const auto warn = [this](const QString& message) { s_.reporter.log(message, Level::Warning); };
    const bool cleared = storage::clear_chunked(s_.link, storage::STATE_STORE, warn);
    s_.veilo.reset();
    s_.autopilot.drop_layer();
    // The panic baseline brought the heights back already.
    s_.layers.delete_heights_marker();
    s_.layers.reset();
    s_.layers.set_needs_panic(false);
    if (!cleared)
        s_.layers.clear_pending_record_later();
    s_.page_view.reset_page_flip_state();
    emit changed();
    s_.reload_tracks();
    s_.reporter.log(QStringLiteral("Panic — restored to baseline, VRD state cleared."));
}

RecoveryController::RecoveryController(LayerControllers controllers, QObject* parent)
    : QObject(parent), s_(std::move(controllers)) {}

bool RecoveryController::put_back_heights() {
    try {
        const auto number = storage::first_marker_named(s_.link, storage::HEIGHTS_MARKER);
        if (!number)
            return true;
        storage::recall_marker(s_.link, *number);
        storage::remove_marker(s_.link, *number);
        return true;
    } catch (const std::exception&) {
        // The period is taken up instead: Rendavo puts them back.
        return false;
    }
}

void RecoveryController::settle_idle() {
    emit changed();
    s_.layers.refresh_panic_baseline();
}

bool RecoveryController::apply_snapshot_button_state(const QString& session_name) {
    panic_enabled_ = true;
    const auto warn = [this](const QString& message) { s_.reporter.log(message, Level::Warning); };
    bool damaged = false;
    std::optional<ptlink::Json> record;
    try {
        record = storage::load_chunked(s_.link, storage::STATE_STORE);
    } catch (const storage::MarkerDecodeError& e) {
        damaged = true;
        warn(QStringLiteral("Could not read %1: %2").arg(storage::STATE_STORE.label, what(e)));
    } catch (const std::exception& e) {
        // Not read is not damaged: nothing is known of the session's state,
        // so nothing is decided on it, and no period may begin over a view
        // that may be a filtered one. A broken channel is a lost
        // connection, and the next one reads the state again.
        s_.layers.set_state_unread(true);
        if (std::exchange(unread_said_, session_name) != session_name)
            warn(QStringLiteral("Could not read the session's state from Pro Tools: %1 — Veilo, "
                                "Autopilot and Page View wait until it is read.")
                     .arg(what(e)));
        emit changed();
        if (dynamic_cast<const ptlink::PtslTransportError*>(&e))
            s_.link.connection_lost(what(e));
        return false;
    }
    unread_said_.clear();
    s_.layers.set_state_unread(false);
    auto baseline = storage::baseline_from_record(record, s_.tracks.names());
    s_.layers.set_needs_panic(false);
    if (!baseline && (damaged || record)) {
        s_.layers.set_needs_panic(true);
        // A period was cut short (a partial write, say): the tracks hidden
        // now are not the user's layout, so the panic baseline from before
        // the period stays to bring it back.
        warn(QStringLiteral("The state Veilo saved in '%1' is damaged — press Panic to bring "
                            "back the tracks as they were before.")
                 .arg(session_name));
        emit changed();
        return true;
    }
    if (!baseline) {
        // A snapshot without its record: a start of a period cut short
        // before the record (nothing hidden yet), or a record deleted by
        // hand. What it holds is the user's own layout: put back, and gone.
        try {
            if (const auto number = storage::first_marker_named(s_.link, storage::HEIGHTS_MARKER)) {
                storage::recall_marker(s_.link, *number);
                storage::remove_marker(s_.link, *number);
                s_.reporter.log(
                    QStringLiteral("Layout snapshot without its record put back for '%1'")
                        .arg(session_name));
            }
        } catch (const std::exception& e) {
            warn(QStringLiteral("Could not put back the layout snapshot: %1").arg(what(e)));
        }
        const auto live = s_.layers.live_hidden_state();
        qsizetype hidden = 0;
        if (live)
            for (const bool flag : live->flags())
                hidden += flag;
        if (hidden > 0)
            warn(QStringLiteral("%1 track(s) are hidden in PT but Veilo has no record of hiding "
                                "them. If this is unexpected, manually unhide tracks in PT before "
                                "running Veilo.")
                     .arg(hidden));
        settle_idle();
        return true;
    }

    const storage::LayerState recorded = storage::layers_from_record(*record);
    if (const auto live = s_.layers.live_hidden_state()) {
        bool in_effect = false;
        for (const QString& name : baseline->names())
            in_effect = in_effect || (!baseline->hidden(name) && live->hidden(name));
        // This program ended that period and put the layout back; only the
        // record's clear did not reach the session before it stopped. (A
        // record alike written since, on another machine say, hides tracks.)
        if (!in_effect && s_.layers.ended_record(*record)) {
            s_.layers.clear_ended_record(*record);
            settle_idle();
            s_.reporter.log(QStringLiteral("Stale snapshot cleared for '%1' — its period had ended")
                                .arg(session_name));
            return true;
        }
        // The tracks are back, but fitted heights may not be: the heights
        // snapshot still in the session holds the user's, and the period
        // is stale only once they are back too.
        if (!in_effect && !recorded.page_flip_active && put_back_heights()) {
            storage::clear_chunked(s_.link, storage::STATE_STORE, warn);
            settle_idle();
            s_.reporter.log(
                QStringLiteral("Stale snapshot cleared for '%1' — tracks already visible in PT")
                    .arg(session_name));
            return true;
        }
    }

    // A damaged record gives what is sound in it, and says once what not.
    QStringList dropped = storage::record_faults(*record);
    if (!s_.tracks.names().isEmpty()) {
        storage::VisibilityBaseline known;
        int gone = 0;
        for (const QString& name : baseline->names()) {
            if (s_.tracks.contains(name))
                known.insert(name, baseline->hidden(name));
            else
                ++gone;
        }
        if (gone > 0) {
            dropped.append(QStringLiteral("%1 track(s) no longer in the session").arg(gone));
            baseline = std::move(known);
        }
    }
    if (!dropped.isEmpty())
        warn(QStringLiteral("Session state record: set aside %1").arg(dropped.join(", ")));

    s_.layers.resume(std::move(*baseline), recorded.heights_marker_number, *record);
    if (recorded.currently_focused)
        s_.veilo.resume(recorded.focus_content);
    if (recorded.page_flip_active) {
        s_.page_view.resume(recorded.page_flip_idx);
        s_.reporter.log(QStringLiteral("Page view restored (page %1)")
                            .arg(static_cast<qint64>(recorded.page_flip_idx) + 1));
    }
    if (recorded.autopilot_enabled) {
        if (!recorded.scene_guide_track.isEmpty() &&
            recorded.scene_guide_track != s_.tracks.scene_guide())
            s_.tracks.set_scene_guide(recorded.scene_guide_track);
        if (!s_.tracks.scene_guide().isEmpty()) {
            s_.reporter.log(
                QStringLiteral("◎ Autopilot was active — scanning scene boundaries to resume..."));
            if (s_.autopilot.resume())
                s_.reporter.log(QStringLiteral("◎ Autopilot resumed after restart."));
            else
                warn(QStringLiteral("Scene boundary scan failed — autopilot not resumed."));
        }
    }
    if (recorded.currently_focused)
        s_.reporter.log(QStringLiteral("Veilo active for '%1' — Rendavo ready").arg(session_name));
    emit changed();
    return true;
}

} // namespace engine
