#pragma once

#include "engine/layer_engine.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace engine {

class ActionGate;
class BusyIndicator;
class Link;
class Reporter;
class SessionExport;
class TrackModel;

// Veilo: hide every track without a clip in the timeline selection (trimmed
// by the crossfade frames); Rendavo: end the period and bring the layout
// back. Owns the focus layer.
class VeiloController : public QObject, public Layer {
    Q_OBJECT

public:
    struct Services {
        Link& link;
        ActionGate& gate;
        LayerEngine& layers;
        const TrackModel& tracks;
        Reporter& reporter;
        BusyIndicator& busy;
        SessionExport& session_export;
        // Reloads the track list after an action.
        std::function<void()> reload_tracks;
    };

    explicit VeiloController(Services services, QObject* parent = nullptr);

    void veilo();
    // False when a busy Pro Tools, or another session open in it, turned it
    // away, changing nothing.
    bool restore();

    bool running() const { return running_; }
    bool focused() const { return focused_; }
    // Crossfade Trim, in frames, as typed.
    void set_trim_frames(const QString& text);
    const QString& trim_frames() const { return trim_frames_; }
    // The trim in samples at the session's rates; 0 after a warning when
    // they cannot be read.
    qint64 trim_samples();

    // A new session, or Panic: the focus is gone.
    void reset();
    // The focus a record held, with its content when the record kept it.
    void resume(std::optional<QSet<QString>> content);

    bool layer_on() const override { return focused_; }
    void describe(visibility::LayerInputs& inputs) const override;
    void describe(storage::LayerState& record) const override;

signals:
    // Running, focused or the period changed: the action buttons follow.
    void changed();
    // The trim text changed, typed or loaded with the session's preferences.
    void trim_frames_changed(const QString& text);

private:
    void focus();

    Services s_;
    QString trim_frames_ = QStringLiteral("2");
    bool running_ = false;
    bool focused_ = false;
    std::optional<QSet<QString>> focus_content_;
};

} // namespace engine
