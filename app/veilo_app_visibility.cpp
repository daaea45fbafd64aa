// The visibility layers of the main window: Veilo, Rendavo and the
// reconciliation that pushes the wanted view to Pro Tools.
#include "app/veilo_app.h"

#include "app/icon_button.h"
#include "panel/track_row.h"
#include "ptlink/fields.h"
#include "visibility/export_folder.h"
#include "visibility/layers.h"
#include "visibility/session_text.h"
#include "visibility/trim.h"

#include <QLineEdit>
#include <QPushButton>

namespace app {

using ptlink::Json;

namespace {

// Sends one command for the whole list. The flag goes out as "enabled", so true hides the named
// tracks and false shows them.
void send_hidden_state(ptlink::PtslSender& pt, const QStringList& names, bool hidden) {
    Json body = Json::object();
    body["track_names"] = Json::array();
    for (const QString& name : names)
        body["track_names"].push_back(name.toStdString());
    body["enabled"] = hidden;
    pt.send_command("CId_SetTrackHiddenState", body);
}

// Sends the plan, showing first; the first failure stops it.
void apply_plan(ptlink::PtslSender& pt, const visibility::VisibilityPlan& plan) {
    // An empty list sends no command, so a plan without differences costs no traffic. If hiding
    // throws, the tracks already shown stay shown, as nothing is rolled back.
    if (!plan.show.isEmpty())
        send_hidden_state(pt, plan.show, false);
    if (!plan.hide.isEmpty())
        send_hidden_state(pt, plan.hide, true);
}

QSet<QString> to_name_set(const std::set<std::string>& names) {
    QSet<QString> set;
    set.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names)
        set.insert(QString::fromStdString(name));
    return set;
}

// A free function that reaches no window member, so a worker thread can run it on copies. The
// command writes the file at the output path, and the text is then parsed from that same path. The
// bounds are sample positions, which is why the export asks for its locations in samples too.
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
    pt.send_command("CId_ExportSessionInfoAsText", body);
    return visibility::parse_edl_for_selection(output, in, out);
}

} // namespace

// The file name is fixed, so each export uses the same path and two exports must not overlap.
std::filesystem::path VeiloApp::_export_path() const {
    return visibility::private_export_folder(env_.temp_dir.toStdString()) / "veilo_edl.txt";
}

// Runs the export on the calling thread and returns only once the file is parsed, whereas
// _veilo_focus hands the same work to _run_with_busy.
QSet<QString> VeiloApp::_export_tracks_with_clips(qint64 in, qint64 out) {
    return to_name_set(export_tracks_with_clips(*link.client, _export_path(), in, out));
}

// ---- Layers ----

std::optional<storage::VisibilityBaseline> VeiloApp::_get_current_pt_hidden_state() {
    try {
        storage::VisibilityBaseline live;
        for (const Json& track : _get_all_tracks()) {
            // Hidden explicitly, through a folder, or both: all count.
            live.insert(QString::fromStdString(ptlink::text_field(track, "name")),
                        ptlink::track_attribute(track, "is_hidden") != "None");
        }
        return live;
    } catch (const std::exception&) {
        // No value means the listing failed, which differs from an empty map for a session without
        // tracks. Nothing is logged here; each caller decides what a failed read means.
        return std::nullopt;
    }
}

// Copies the state of all layers into one plain input and changes nothing itself. Whoever changes
// a layer must therefore set its fields before calling this or _reconcile.
std::optional<QSet<QString>> VeiloApp::_desired_visible() const {
    visibility::LayerInputs in;
    in.baseline = visibility.visibility_baseline.flags();
    in.listed = panel.track_rows.names;
    for (const QString& name : panel.track_rows.names)
        in.rules.insert(name, panel.track_rows.value(name)->state);
    in.scene_guide_track = autopilot.scene_guide_track;
    in.autopilot_enabled = autopilot.autopilot_enabled;
    in.current_autopilot_scene = autopilot.current_autopilot_scene;
    in.scene_content = autopilot._scene_content;
    in.currently_focused = visibility.currently_focused;
    in.focus_content = visibility.focus_content;
    in.page_flip_active = page.page_flip_active;
    in.page_flip_idx = page.page_flip_idx;
    in.pages = page.pages;
    in.track_pages = page.track_pages;
    in.track_parent_folder = panel.track_parent_folder;
    return visibility::desired_visible(in);
}

void VeiloApp::_reconcile() {
    // Worked out before the host is asked, so when no view is wanted the track listing is skipped.
    const auto desired = _desired_visible();
    if (!desired)
        return;
    const auto live = _get_current_pt_hidden_state();
    if (!live)
        return;
    try {
        apply_plan(*link.client, visibility::reconcile_plan(*desired, live->flags()));
    } catch (const std::exception& e) {
        _log(
            QStringLiteral("Could not apply track visibility: %1").arg(QString::fromUtf8(e.what())),
            QStringLiteral("warning"));
        return;
    }
    // Reached only once the plan went through, so page heights are not applied after a failed
    // visibility change.
    if (page.page_flip_active && !page.pages.isEmpty())
        apply_page_heights();
}

// Must succeed before a layer hides its first track. A baseline that is already filled is kept: if
// Veilo has hidden track B and another layer starts, a fresh reading would record B as hidden from
// the outset, and the final restore would leave it so.
bool VeiloApp::_begin_layers() {
    if (!visibility.visibility_baseline.isEmpty())
        return true;
    const auto live = _get_current_pt_hidden_state();
    if (!live) {
        _log(QStringLiteral("Could not read track visibility from Pro Tools."),
             QStringLiteral("warning"));
        return false;
    }
    visibility.visibility_baseline = *live;
    _create_heights_marker();
    return true;
}

// Ends the layers only when the last one is off, so a caller clears its own flag first. Returns
// true if the layers were ended, even when the restore commands failed and only a warning was
// logged.
bool VeiloApp::_end_layers_if_idle() {
    if (autopilot.autopilot_enabled || visibility.currently_focused || page.page_flip_active)
        return false;
    if (visibility.visibility_baseline.isEmpty())
        return false;
    // A failed read becomes an empty map here, so it does not stop the layers from ending.
    const storage::VisibilityBaseline live =
        _get_current_pt_hidden_state().value_or(storage::VisibilityBaseline{});
    try {
        apply_plan(*link.client,
                   visibility::restore_plan(visibility.visibility_baseline.flags(), live.flags()));
    } catch (const std::exception& e) {
        _log(QStringLiteral("Could not restore track visibility: %1")
                 .arg(QString::fromUtf8(e.what())),
             QStringLiteral("warning"));
    }
    _restore_heights_marker();
    // An empty baseline is what marks the layers as off. Clearing it lets the next _begin_layers
    // take a new reading, so it has to come after the restore plan that uses it.
    visibility.visibility_baseline.clear();
    visibility.focus_content.reset();
    autopilot._scene_content.clear();
    _clear_state_marker();
    _refresh_panic_baseline();
    return true;
}

void VeiloApp::_sync_action_buttons() {
    const bool active = !visibility.visibility_baseline.isEmpty();
    focus_btn->setEnabled(!active && !autopilot.autopilot_enabled);
    restore_btn->setEnabled(active && (!autopilot.autopilot_enabled || page.page_flip_active));
    exit_page_btn->setEnabled(page.page_flip_active);
}

// ---- Veilo and Rendavo ----

qint64 VeiloApp::_trim_samples() {
    try {
        const Json rate = link.client->send_command("CId_GetSessionSampleRate");
        const double sample_rate = visibility::parse_sample_rate(
            QString::fromStdString(ptlink::text_field(rate, "sample_rate", "SR_48000")));
        const Json timecode = link.client->send_command("CId_GetSessionTimeCodeRate");
        const std::string setting = ptlink::text_field(timecode, "current_setting");
        // Without a reported time code setting, 24 frames per second is assumed.
        const double fps =
            setting.empty() ? 24.0 : visibility::parse_fps(QString::fromStdString(setting));
        return visibility::trim_samples(sample_rate, fps,
                                        visibility::parse_trim_frames(trim_frames->text()));
    } catch (const std::exception& e) {
        _log(
            QStringLiteral("Could not compute crossfade trim: %1").arg(QString::fromUtf8(e.what())),
            QStringLiteral("warning"));
        // A trim of zero leaves the selection as it is, so Veilo goes on untrimmed.
        return 0;
    }
}

void VeiloApp::veilo() {
    if (autopilot.autopilot_enabled)
        return;
    // The export of a first Veilo may still run while a second one arrives
    // over HTTP; the second is turned away rather than run inside it.
    if (visibility._veilo_running) {
        _log(QStringLiteral("Veilo is still working on the previous selection."),
             QStringLiteral("warning"));
        return;
    }
    visibility._veilo_running = true;
    try {
        focus_btn->setText(QStringLiteral("Working..."));
        focus_btn->setEnabled(false);
        _show_busy();
        _veilo_focus();
    } catch (const std::exception& e) {
        _notify(QStringLiteral("Veilo Error"), QString::fromUtf8(e.what()),
                QStringLiteral("#FFFFFF"));
    }
    // Reached after success, an early return or an exception alike. The button state is derived
    // from the baseline: after a successful Veilo the button stays disabled, while a selection
    // refused with no layer active enables it again.
    _hide_busy();
    focus_btn->setText(QStringLiteral("Veilo"));
    _sync_action_buttons();
    visibility._veilo_running = false;
}

void VeiloApp::_veilo_focus() {
    Json request = Json::object();
    request["location_type"] = "TLType_Samples";
    const Json selection = link.client->send_command("CId_GetTimelineSelection", request);
    qint64 in = ptlink::integer_field(selection, "in_time");
    qint64 out = ptlink::integer_field(selection, "out_time");
    // Equal ends are a bare cursor, which has no length to trim. Otherwise both ends move inwards:
    // 1000 to 5000 with a trim of 2000 gives 3000 to 3000, which is refused before any layer
    // begins.
    if (in != out) {
        const qint64 trim = _trim_samples();
        in += trim;
        out -= trim;
        if (in >= out) {
            _notify(QStringLiteral("Veilo"),
                    QStringLiteral("Selection is too small for the current trim value."));
            return;
        }
    }
    if (!_begin_layers())
        return;

    // The worker touches nothing of the window: it gets its own copies.
    auto client = link.client;
    // Resolved before the work is handed over, since _export_path reads a window member.
    const std::filesystem::path output = _export_path();
    const auto content = _run_with_busy(
        [client, output, in, out] { return export_tracks_with_clips(*client, output, in, out); });
    // Content and flag are both set before _reconcile, which reads them through _desired_visible.
    visibility.focus_content = to_name_set(content);
    visibility.currently_focused = true;
    _reconcile();
    _hide_busy();

    const auto desired = _desired_visible();
    // Counts the listed rows outside the wanted view, not the tracks this run has just hidden: 40
    // rows with 12 wanted gives 28, including any that were hidden before.
    const int hidden = panel.track_rows.size() - (desired ? static_cast<int>(desired->size()) : 0);
    load_tracks();
    _sync_action_buttons();
    _write_state_marker(_current_state_dict());
    _set_status(QStringLiteral("Hidden %1 track(s)").arg(hidden), QStringLiteral("#aaaaaa"), 12);
}

void VeiloApp::restore_tracks() {
    if (autopilot.autopilot_enabled)
        return;
    try {
        // Cleared first, because _end_layers_if_idle does nothing while this flag is set.
        visibility.currently_focused = false;
        visibility.focus_content.reset();
        _end_layers_if_idle();
        _sync_action_buttons();
        _set_status(QStringLiteral("All tracks restored!"), QStringLiteral("#aaaaaa"), 12);
        load_tracks();
    } catch (const std::exception& e) {
        _notify(QStringLiteral("Rendavo Error"), QString::fromUtf8(e.what()),
                QStringLiteral("#FFFFFF"));
    }
}

} // namespace app
