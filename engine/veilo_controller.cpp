/*
 * Runs the two user actions: focusing on the tracks that have clips in the timeline selection, and
 * restoring all tracks. Each passes the gate and the session check before it touches anything,
 * then sets the focus fields, which describe() hands out, and calls on the layers to act. When Pro
 * Tools is busy, both put the earlier focus back and log it; other errors are shown to the user.
 * The focusing work itself stands apart from the action that guards it and undoes it.
 */
#include "engine/veilo_controller.h"

#include "engine/action_gate.h"
#include "engine/background.h"
#include "engine/link.h"
#include "engine/reporter.h"
#include "engine/session_export.h"
#include "engine/track_model.h"
#include "ptlink/fields.h"
#include "visibility/trim.h"

namespace engine {

namespace {

using ptlink::Json;

const QString STILL_WORKING = QStringLiteral("Veilo is still working on the previous selection.");

} // namespace

VeiloController::VeiloController(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)) {}

void VeiloController::set_trim_frames(const QString& text) {
    if (text == trim_frames_)
        return;
    trim_frames_ = text;
    emit trim_frames_changed(trim_frames_);
}

void VeiloController::describe(visibility::LayerInputs& inputs) const {
    inputs.currently_focused = focused_;
    inputs.focus_content = focus_content_;
}

void VeiloController::describe(storage::LayerState& record) const {
    record.currently_focused = focused_;
    record.focus_content = focus_content_;
}

void VeiloController::reset() {
    focused_ = false;
    focus_content_.reset();
    emit changed();
}

void VeiloController::resume(std::optional<QSet<QString>> content) {
    focused_ = true;
    focus_content_ = std::move(content);
    emit changed();
}

// Turns the trim setting into samples at the session's rates. A busy host is passed on so that
// veilo() can roll back; any other failure costs only the trim, which becomes 0, and the action
// goes on.
qint64 VeiloController::trim_samples() {
    try {
        const Json rate = s_.link.send_command("CId_GetSessionSampleRate");
        const double sample_rate = visibility::parse_sample_rate(
            QString::fromStdString(ptlink::text_field(rate, "sample_rate", "SR_48000")));
        const Json timecode = s_.link.send_command("CId_GetSessionTimeCodeRate");
        const std::string setting = ptlink::text_field(timecode, "current_setting");
        // Without a current setting, 24 frames per second is assumed.
        const double fps =
            setting.empty() ? 24.0 : visibility::parse_fps(QString::fromStdString(setting));
        return visibility::trim_samples(sample_rate, fps,
                                        visibility::parse_trim_frames(trim_frames_));
    } catch (const std::exception& e) {
        if (host_busy(e))
            throw;
        s_.reporter.log(
            QStringLiteral("Could not compute crossfade trim: %1").arg(QString::fromUtf8(e.what())),
            Level::Warning);
        return 0;
    }
}

void VeiloController::veilo() {
    // Turned away while another action runs (a second Veilo over HTTP while
    // the first still exports, say) rather than run inside it.
    if (s_.gate.refuse())
        return;
    // Holds the gate until the function returns, on every path out.
    const auto guard = s_.gate.hold(STILL_WORKING);
    if (!s_.gate.confirm_session(QStringLiteral("Veilo")))
        return;
    running_ = true;
    emit changed();
    // What a busy Pro Tools, turning this Veilo away before its view is
    // shown, leaves as it was: the focus, and no period of this Veilo's.
    const LayerEngine::Attempt attempt = s_.layers.attempt();
    const bool was_focused = focused_;
    std::optional<QSet<QString>> was_content = focus_content_;
    try {
        s_.busy.show_busy();
        focus();
    } catch (const std::exception& e) {
        if (host_busy(e)) {
            focused_ = was_focused;
            focus_content_ = std::move(was_content);
            s_.layers.take_back(attempt);
            s_.reporter.log(HOST_BUSY, Level::Warning);
        } else {
            s_.reporter.notify(QStringLiteral("Veilo Error"), QString::fromUtf8(e.what()),
                               Level::Error);
        }
    }
    // Reached after success and after a handled error alike. focus() may already have hidden the
    // indicator, but it also has early returns that leave it showing.
    s_.busy.hide_busy();
    running_ = false;
    emit changed();
}

void VeiloController::focus() {
    // Noted before the first command, so a session change at any point up to the check after the
    // export is noticed.
    const quint64 session = s_.link.session_generation();
    const Json selection =
        s_.link.send_command("CId_GetTimelineSelection", Json{{"location_type", "TLType_Samples"}});
    qint64 in = ptlink::integer_field(selection, "in_time");
    qint64 out = ptlink::integer_field(selection, "out_time");
    // Equal ends mark a cursor position, not a range. Trimming is skipped there, since it has no
    // length to take from.
    if (in != out) {
        const qint64 trim = trim_samples();
        const auto trimmed = visibility::trim_range(in, out, trim);
        if (!trimmed)
            throw ptlink::PtslError("Pro Tools answered a timeline selection out of range");
        in = trimmed->in;
        out = trimmed->out;
        // The trim can use up a short range. Stopping here comes before begin(), so the layers and
        // the focus are still as they were.
        if (in >= out) {
            s_.reporter.notify(
                QStringLiteral("Veilo"),
                QStringLiteral("Selection is too small for the current trim value."));
            return;
        }
    }
    if (!s_.layers.begin())
        return;

    QSet<QString> content = s_.session_export.tracks_with_clips(in, out);
    // The session may have changed while the export ran: what was found
    // belongs to the session left, which is not to be touched any more.
    if (s_.link.session_generation() != session) {
        s_.reporter.log(QStringLiteral("Veilo stopped: the session changed."), Level::Warning);
        return;
    }
    // Both fields are set before the reconcile so that the layers are described with the new
    // focus.
    focus_content_ = std::move(content);
    focused_ = true;
    const LayerEngine::Outcome outcome = s_.layers.reconcile();
    // Hidden here, ahead of the reload and the result message, without waiting for veilo() to do
    // it.
    s_.busy.hide_busy();

    const auto desired = s_.layers.desired_visible();
    // Counted before the reload, against the list the reconcile worked with: 40 tracks with 12
    // desired visible gives 28.
    const int hidden = s_.tracks.size() - (desired ? static_cast<int>(desired->size()) : 0);
    s_.reload_tracks();
    emit changed();
    // Written last, once the focus is set and the reconcile has run.
    s_.layers.write_state_record();
    switch (outcome) {
    case LayerEngine::Outcome::Applied:
    case LayerEngine::Outcome::Idle:
        s_.reporter.show_result(QStringLiteral("Hidden %1 track(s)").arg(hidden));
        break;
    case LayerEngine::Outcome::Unreadable:
        s_.reporter.log(QStringLiteral("Could not read track visibility from Pro Tools."),
                        Level::Warning);
        break;
    case LayerEngine::Outcome::Failed:
        // Already reported by the reconcile.
        break;
    }
}

// False means the session was not confirmed or Pro Tools was busy. True covers the rest, including
// a refusal by the gate and failures that were reported.
bool VeiloController::restore() {
    if (s_.gate.refuse())
        return true;
    const auto guard = s_.gate.hold();
    // The baseline and the heights marker number belong to the session the
    // period began in.
    if (!s_.gate.confirm_session(QStringLiteral("Restore")))
        return false;
    // Kept because the focus is cleared before the layers are asked to end, and a busy Pro Tools
    // must find it put back.
    const bool was_focused = focused_;
    std::optional<QSet<QString>> was_content = focus_content_;
    try {
        focused_ = false;
        focus_content_.reset();
        const LayerEngine::End end = s_.layers.end_if_idle();
        emit changed();
        // A failed restore was reported; the period stays for another try.
        if (end == LayerEngine::End::Failed)
            return true;
        s_.reporter.show_result(QStringLiteral("All tracks restored!"));
        s_.reload_tracks();
    } catch (const std::exception& e) {
        if (host_busy(e)) {
            // changed() is emitted again below, as it may already have been sent with the focus
            // cleared.
            focused_ = was_focused;
            focus_content_ = std::move(was_content);
            emit changed();
            s_.reporter.log(HOST_BUSY, Level::Warning);
            return false;
        }
        s_.reporter.notify(QStringLiteral("Rendavo Error"), QString::fromUtf8(e.what()),
                           Level::Error);
    }
    return true;
}

} // namespace engine
