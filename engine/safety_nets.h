#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace engine {

class ActionGate;
class AutopilotController;
class LayerEngine;
class Link;
class PageViewController;
class Reporter;
class TrackModel;
class VeiloController;

// The layers and the engine the safety nets put right.
struct LayerControllers {
    Link& link;
    ActionGate& gate;
    LayerEngine& layers;
    TrackModel& tracks;
    VeiloController& veilo;
    AutopilotController& autopilot;
    PageViewController& page_view;
    Reporter& reporter;
    std::function<void()> reload_tracks;
};

// Panic: Pro Tools goes back to the panic baseline (the visibility and
// heights of the last moment the engine was idle) and every layer is
// dropped.
class PanicController : public QObject {
    Q_OBJECT

public:
    explicit PanicController(LayerControllers controllers, QObject* parent = nullptr);

    // Never lost: after the running action, if any.
    void panic();

signals:
    void changed();

private:
    void recall_panic_baseline();
    // A refused Panic leaves Autopilot following the cursor as before.
    void resume_autopilot_poll();

    LayerControllers s_;
};

// Crash recovery: at each connection and session switch, a session left
// with layers on (a crash, a quit, a save while active) takes them up again
// from its state record, as Pro Tools still shows them. Nothing is sent.
class RecoveryController : public QObject {
    Q_OBJECT

public:
    explicit RecoveryController(LayerControllers controllers, QObject* parent = nullptr);

    // False when Pro Tools did not give the record (busy, say): then
    // nothing was decided, no period may begin until a later call has read
    // it, and the failure was said once for the session.
    bool apply_snapshot_button_state(const QString& session_name);
    // Panic needs a session looked at first.
    bool panic_enabled() const { return panic_enabled_; }

signals:
    void changed();

private:
    // The session state at idle: hand-hidden tracks are pointed out, and the
    // panic baseline is taken from it.
    void settle_idle();
    // Recalls and removes a heights snapshot left in the session; false
    // when that could not be done.
    bool put_back_heights();

    LayerControllers s_;
    bool panic_enabled_ = false;
    // The session whose record could not be read, said once.
    QString unread_said_;
};

} // namespace engine
