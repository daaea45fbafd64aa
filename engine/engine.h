#pragma once

#include "engine/action_gate.h"
#include "engine/autopilot_controller.h"
#include "engine/ended_periods.h"
#include "engine/layer_engine.h"
#include "engine/link.h"
#include "engine/page_view_controller.h"
#include "engine/pages_controller.h"
#include "engine/prefs_controller.h"
#include "engine/safety_nets.h"
#include "engine/session_export.h"
#include "engine/track_model.h"
#include "engine/veilo_controller.h"
#include "engine/window_config_controller.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace engine {

class BusyIndicator;
class FitKeystroke;
class Reporter;

// What the action buttons may do now.
struct ActionState {
    bool veilo_enabled = false;
    bool rendavo_enabled = false;
    bool veilo_working = false;
    bool autopilot_enabled = false;
    bool autopilot_on = false;
    bool page_steps_enabled = false;
    bool page_exit_enabled = false;
    bool panic_enabled = false;
    bool window_config_steps_enabled = false;

    friend bool operator==(const ActionState&, const ActionState&) = default;
};

// The program's behaviour without its window: the link to Pro Tools, the
// track model, the layer engine and one controller per feature. Everything
// runs on the thread that made it (the GUI thread in the program).
class Engine : public QObject {
    Q_OBJECT

public:
    struct Environment {
        std::string ptsl_endpoint;
        std::filesystem::path temp_dir;
        // The program's own files (the preferences file).
        std::filesystem::path data_dir;
        Reporter& reporter;
        BusyIndicator& busy;
        FitKeystroke& keystroke;
        // How long one PTSL command may take.
        std::chrono::milliseconds command_deadline = ptlink::COMMAND_DEADLINE;
    };

    // How long a quit lets the running action take before the channel to Pro
    // Tools closes under it.
    static constexpr std::chrono::milliseconds QUIT_GRACE{3000};

    explicit Engine(Environment env, QObject* parent = nullptr);
    ~Engine() override;

    // Connects (now, and every 3 s until Pro Tools answers) and starts the
    // polls.
    void start();
    // Final: nothing polls, connects or listens afterwards. A pending save
    // of the preferences runs first.
    void shutdown();
    // The program is asked to quit: what is queued goes, nothing polls, and
    // the running action, if any, ends or is taken back within `grace`,
    // whatever Pro Tools does; shutdown() follows once it has returned.
    void begin_quit(std::chrono::milliseconds grace = QUIT_GRACE);

    Link& link() { return link_; }
    ActionGate& gate() { return gate_; }
    TrackModel& tracks() { return tracks_; }
    LayerEngine& layers() { return layers_; }
    VeiloController& veilo() { return veilo_; }
    PrefsController& prefs() { return prefs_; }
    PagesController& pages() { return pages_; }
    AutopilotController& autopilot() { return autopilot_; }
    PageViewController& page_view() { return page_view_; }
    PanicController& panic() { return panic_; }
    RecoveryController& recovery() { return recovery_; }
    WindowConfigController& window_configs() { return window_configs_; }

    // Veilo, unless Autopilot decides the view.
    void run_veilo();
    // Rendavo. Under Autopilot it only leaves Page View: it never ends
    // Autopilot, nor a focus stacked under it.
    void restore_tracks();

    ActionState action_state() const;

    // Reads the track list into the model, keeping each track's rule.
    void load_tracks();
    // The session's track list, checked every 5 s: a change of names reloads
    // and reads the scenes again.
    void check_track_changes();
    // The timeline selection, every 0.5 s, for the header label.
    void poll_selection();
    // Another session is open in Pro Tools: everything of the old one goes,
    // once the running action, if any, has stopped.
    void switch_session(const QString& new_name);
    // Pro Tools opened a session under the name followed: entered anew.
    void reenter_session(const QString& name);
    // Pro Tools has no session open: the one left keeps its latest state in
    // the file only, and nothing is saved until another is applied.
    void leave_session();
    // The reads of the session's state that Pro Tools refused as it opened
    // (busy with its dialogs, say), tried again: when it is ready again and
    // at each session poll, never inside an action.
    void retry_session_reads();
    // What could not be written into the session (the preferences, the
    // clear of an ended period's record), tried again while no action runs.
    void retry_pending_writes();

    QTimer& selection_timer() { return selection_timer_; }
    QTimer& track_monitor_timer() { return track_monitor_timer_; }

signals:
    void action_state_changed(const engine::ActionState& state);
    // "in" and "out" exactly as Pro Tools gave them.
    void selection_polled(const QString& in, const QString& out);

private:
    void on_connected(bool again);
    // The state of the session followed now, in place of the one left.
    void enter_session(const QString& new_name);
    // The session's track list, preferences and state record, each read
    // unless it has been already.
    void read_session_state(const QString& name);
    // Some of them are still to be read for the session followed, and may
    // be now (no action runs or waits).
    bool session_reads_pending() const;
    void read_pending_session_state();
    LayerControllers layer_controllers();
    // Drops the state of every feature; nothing is sent to Pro Tools.
    void reset_session_state();
    void publish_action_state();

    Environment env_;
    Link link_;
    ActionGate gate_;
    TrackModel tracks_;
    EndedPeriods ended_periods_;
    LayerEngine layers_;
    SessionExport session_export_;
    VeiloController veilo_;
    PrefsController prefs_;
    PagesController pages_;
    AutopilotController autopilot_;
    PageViewController page_view_;
    PanicController panic_;
    RecoveryController recovery_;
    WindowConfigController window_configs_;
    QTimer selection_timer_;
    QTimer track_monitor_timer_;
    // The session (as the link counts them) the track list was last read in.
    quint64 listed_generation_ = 0;
    bool shut_down_ = false;
    bool quitting_ = false;
};

} // namespace engine
