#include "engine/veilo_controller.h"

#include "engine/background.h"
#include "engine/link.h"
#include "engine/reporter.h"
#include "engine/track_model.h"
#include "ptlink/fields.h"
#include "visibility/export_folder.h"
#include "visibility/session_text.h"
#include "visibility/trim.h"

#include <stdexcept>

namespace engine {

namespace {

using ptlink::Json;

QSet<QString> to_name_set(const std::set<std::string>& names) {
    QSet<QString> set;
    set.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names)
        set.insert(QString::fromStdString(name));
    return set;
}

// Runs on the busy worker: it touches nothing but its arguments.
std::set<std::string> export_tracks_with_clips(ptlink::PtslSender& pt,
                                               const std::filesystem::path& output, qint64 in,
                                               qint64 out) {
    Json body = Json::object();
    body["include_file_list"] = false;
    body["include_clip_list"] = false;
    body["include_markers"] = false;
    body["include_plugin_list"] = false;
    body["include_track_edls"] = true;
    body["show_sub_frames"] = false;
    body["include_user_timestamps"] = false;
    body["track_list_type"] = "AllTracks";
    body["fade_handling_type"] = "ShowCrossfades";
    body["location_type"] = "TLType_Samples";
    body["text_as_file_format"] = "UTF8";
    body["output_type"] = "ESI_File";
    body["output_path"] = output.string();
    // Last time's file must never pass for this selection's result.
    std::filesystem::remove(output);
    pt.send_command("CId_ExportSessionInfoAsText", body);
    if (!std::filesystem::is_regular_file(output))
        throw std::runtime_error("Pro Tools reported the session export done but wrote no file");
    return visibility::parse_edl_for_selection(output, in, out);
}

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

bool VeiloController::refuse_while_running() {
    // The export of a first Veilo may still run while another action
    // arrives over HTTP; it is turned away rather than run inside it.
    if (!running_)
        return false;
    s_.reporter.log(STILL_WORKING, Level::Warning);
    return true;
}

qint64 VeiloController::trim_samples() {
    try {
        const Json rate = s_.link.send_command("CId_GetSessionSampleRate");
        const double sample_rate = visibility::parse_sample_rate(
            QString::fromStdString(ptlink::text_field(rate, "sample_rate", "SR_48000")));
        const Json timecode = s_.link.send_command("CId_GetSessionTimeCodeRate");
        const std::string setting = ptlink::text_field(timecode, "current_setting");
        const double fps =
            setting.empty() ? 24.0 : visibility::parse_fps(QString::fromStdString(setting));
        return visibility::trim_samples(sample_rate, fps,
                                        visibility::parse_trim_frames(trim_frames_));
    } catch (const std::exception& e) {
        s_.reporter.log(
            QStringLiteral("Could not compute crossfade trim: %1").arg(QString::fromUtf8(e.what())),
            Level::Warning);
        return 0;
    }
}

void VeiloController::veilo() {
    if (refuse_while_running())
        return;
    running_ = true;
    emit changed();
    try {
        s_.busy.show_busy();
        focus();
    } catch (const std::exception& e) {
        s_.reporter.notify(QStringLiteral("Veilo Error"), QString::fromUtf8(e.what()),
                           Level::Error);
    }
    s_.busy.hide_busy();
    running_ = false;
    emit changed();
}

void VeiloController::focus() {
    const quint64 session = s_.link.session_generation();
    const Json selection =
        s_.link.send_command("CId_GetTimelineSelection", Json{{"location_type", "TLType_Samples"}});
    qint64 in = ptlink::integer_field(selection, "in_time");
    qint64 out = ptlink::integer_field(selection, "out_time");
    if (in != out) {
        const qint64 trim = trim_samples();
        // Bounds are the peer's word: they must not overflow into a range.
        if (__builtin_add_overflow(in, trim, &in) || __builtin_sub_overflow(out, trim, &out))
            throw ptlink::PtslError("Pro Tools answered a timeline selection out of range");
        if (in >= out) {
            s_.reporter.notify(
                QStringLiteral("Veilo"),
                QStringLiteral("Selection is too small for the current trim value."));
            return;
        }
    }
    if (!s_.layers.begin())
        return;

    auto client = s_.link.client();
    const std::filesystem::path output =
        visibility::private_export_folder(s_.temp_dir) / "veilo_edl.txt";
    const auto content = run_in_background(
        [client, output, in, out] { return export_tracks_with_clips(*client, output, in, out); });
    // The session may have changed while the export ran: what was found
    // belongs to the session left, which is not to be touched any more.
    if (s_.link.session_generation() != session) {
        s_.reporter.log(QStringLiteral("Veilo stopped: the session changed."), Level::Warning);
        return;
    }
    focus_content_ = to_name_set(content);
    focused_ = true;
    const LayerEngine::Outcome outcome = s_.layers.reconcile();
    s_.busy.hide_busy();

    const auto desired = s_.layers.desired_visible();
    const int hidden = s_.tracks.size() - (desired ? static_cast<int>(desired->size()) : 0);
    s_.reload_tracks();
    emit changed();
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

void VeiloController::restore() {
    if (refuse_while_running())
        return;
    try {
        focused_ = false;
        focus_content_.reset();
        const LayerEngine::End end = s_.layers.end_if_idle();
        emit changed();
        // A failed restore was reported; the period stays for another try.
        if (end == LayerEngine::End::Failed)
            return;
        s_.reporter.show_result(QStringLiteral("All tracks restored!"));
        s_.reload_tracks();
    } catch (const std::exception& e) {
        s_.reporter.notify(QStringLiteral("Rendavo Error"), QString::fromUtf8(e.what()),
                           Level::Error);
    }
}

} // namespace engine
