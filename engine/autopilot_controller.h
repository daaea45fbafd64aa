#pragma once

#include "engine/layer_engine.h"
#include "visibility/session_text.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace engine {

// Why an action does nothing while Autopilot applies a scene.
inline const QString MID_SCENE_CHANGE =
    QStringLiteral("Autopilot is mid-scene-change — try again in a moment.");

class ActionGate;
class BusyIndicator;
class Link;
class Reporter;
class SessionExport;
class TrackModel;
class VeiloController;

// Autopilot: the clips of the Scene Guide track are scenes, and while it is
// on, a poll of Pro Tools' selection shows only the tracks that hold clips
// in the scene the selection is in. Each scene's content is exported once
// and kept, so coming back to a scene costs no export. Owns the Autopilot
// layer.
class AutopilotController : public QObject, public Layer {
    Q_OBJECT

public:
    static constexpr int POLL_MS = 250;

    struct Services {
        Link& link;
        ActionGate& gate;
        LayerEngine& layers;
        TrackModel& tracks;
        // The crossfade trim and whether the Veilo focus is on.
        VeiloController& veilo;
        SessionExport& session_export;
        Reporter& reporter;
        BusyIndicator& busy;
        std::function<void()> reload_tracks;
    };

    explicit AutopilotController(Services services, QObject* parent = nullptr);

    // A row's scene-guide button: that track becomes the guide, or, when it
    // already is, the guide is cleared. After the running action, if any.
    void on_scene_guide_selected(const QString& track);
    // Reads the scenes from the guide track's clips; false when there is no
    // guide, no clip on it, or the export failed (each said in the log). A
    // busy Pro Tools is thrown, the scenes known kept.
    bool scan_guide_track_clips();
    // The Recalc Scenes button; after the running action, if any.
    void recalc_scenes();
    void toggle_autopilot();
    // One look at Pro Tools' selection; the timer calls it while Autopilot
    // is on.
    void autopilot_tick();

    bool enabled() const { return enabled_; }
    const std::optional<QString>& current_scene() const { return current_scene_; }
    const std::vector<visibility::GuideClip>& scene_boundaries() const { return boundaries_; }
    // Whether the Autopilot button may be pressed now.
    bool can_toggle() const;
    QTimer& timer() { return timer_; }

    // A new session: everything of the old one goes, nothing is sent.
    void reset_for_session_switch();
    // Panic: off, the scene and the contents gone; the guide and its scenes
    // stay for the next switch-on.
    void drop_layer();
    // On again after a restart, through a fresh scan; the first poll then
    // applies whatever scene the selection is in. False when the scan found
    // no scene.
    bool resume();

    bool layer_on() const override { return enabled_; }
    void describe(visibility::LayerInputs& inputs) const override;
    void describe(storage::LayerState& record) const override;

signals:
    // On, off or the scenes changed: the action buttons follow.
    void changed();

private:
    void enable();
    // False when a busy Pro Tools kept Autopilot on, which it said.
    bool disable();
    void on_guide_changed();
    void select_guide(const QString& track);
    // The scan, a busy Pro Tools said in the log.
    void rescan();
    void apply_scene(const std::optional<QString>& scene, qint64 start, qint64 end);

    Services s_;
    QTimer timer_;
    std::vector<visibility::GuideClip> boundaries_;
    bool enabled_ = false;
    std::optional<QString> current_scene_;
    QHash<QString, QSet<QString>> scene_content_;
    // Resumed from a record: no scene is known to be applied.
    bool resuming_ = false;
    bool scanning_ = false;
};

} // namespace engine
