#pragma once

#include "platform/worker_thread.h"
#include "ptlink/ptslclient.h"
#include "storage/marker_store.h"
#include "storage/state_record.h"
#include "storage/visibility_baseline.h"
#include "visibility/layers.h"

#include <QSet>
#include <QString>

#include <exception>
#include <optional>
#include <vector>

namespace engine {

class EndedPeriods;
class FitKeystroke;
class Link;
class Reporter;
class TrackModel;

// What an action says when Pro Tools answers that it is busy (a modal dialog
// open): the action changed nothing.
inline const QString HOST_BUSY = QStringLiteral("Pro Tools is busy — try again");
// What a layer says while the session's state record is still to be read.
inline const QString STATE_UNREAD =
    QStringLiteral("Waiting to read the session's state from Pro Tools — try again in a moment.");

// What a layer says while the session's state record is damaged: the view
// Pro Tools shows may be a filtered one that no record brings back.
inline const QString NEEDS_PANIC = QStringLiteral(
    "The state Veilo saved in this session is damaged — press Panic first to bring back the "
    "tracks as they were.");

// Pro Tools answered that it is busy.
bool host_busy(const std::exception& failure);

// One visibility layer (the Veilo focus, and later Autopilot and Page View):
// whether it is on, and what it filters the view by.
class Layer {
public:
    virtual ~Layer() = default;
    virtual bool layer_on() const = 0;
    // Adds this layer's part of the desired view and of the state record.
    virtual void describe(visibility::LayerInputs& inputs) const = 0;
    virtual void describe(storage::LayerState& record) const = 0;

protected:
    Layer() = default;
    Layer(const Layer&) = default;
    Layer& operator=(const Layer&) = default;
};

// The stacked visibility layers over Pro Tools' own view. The first layer on
// captures the baseline (every track's hidden flag) and a heights snapshot;
// while any layer is on, the desired view is pushed to Pro Tools by
// difference against its live state; when the last goes off, the baseline
// and the heights go back exactly.
class LayerEngine {
public:
    LayerEngine(Link& pt, const TrackModel& tracks, Reporter& reporter, FitKeystroke& keystroke,
                EndedPeriods& ended);

    // The layer must outlive the engine.
    void add_layer(const Layer& layer);

    // Active from the capture of a baseline until the end of the period.
    bool active() const { return !baseline_.isEmpty(); }
    bool any_layer_on() const;
    const storage::VisibilityBaseline& baseline() const { return baseline_; }

    // Every track's hidden flag as Pro Tools reports it now; absent when it
    // cannot be read, busy included.
    std::optional<storage::VisibilityBaseline> live_hidden_state();
    // The tracks that should be visible; absent while idle.
    std::optional<QSet<QString>> desired_visible() const;

    // A busy Pro Tools makes the operations below throw its answer, so that
    // the action turns back (see take_back); no other failure escapes them.

    enum class Outcome { Applied, Idle, Unreadable, Failed };
    // Pushes the desired view. Unreadable is silent; a failed command is
    // reported and stops the push.
    Outcome reconcile();
    // Captures the panic baseline (the user's layout, shown now), the
    // baseline, the heights snapshot and the state record unless already
    // active; false (after a warning) when Pro Tools cannot be read, its
    // state record has not been read yet or is damaged, or the snapshot or
    // the record could not be written: then no period is left. Turned away
    // by a busy Pro Tools, it leaves no period either.
    bool begin();
    // Until the session's state record has been read, the view Pro Tools
    // shows may be a period's filtered one: a new period would take it for
    // the layout to come back to. True from the start and at every session.
    void set_state_unread(bool unread) { state_unread_ = unread; }
    bool state_unread() const { return state_unread_; }
    // The session's state record was found damaged: the view may be a
    // filtered one, so no period begins over it, and no panic baseline is
    // taken from it, until Panic has run.
    void set_needs_panic(bool needs) { needs_panic_ = needs; }
    bool needs_panic() const { return needs_panic_; }
    // Clears the record of a period that ended if that failed before; true
    // when there is none left to clear.
    bool clear_pending_record();
    void clear_pending_record_later() { clear_pending_ = true; }
    bool clear_pending() const { return (clear_pending_ || stray_heights_) && !active(); }
    // The session's record is that of a period this program ended and could
    // not clear: it is cleared (or its clear kept pending), never resumed.
    bool ended_record(const ptlink::Json& record) const;
    void clear_ended_record(const ptlink::Json& record);
    // Ends the period once no layer is on: puts the baseline and the heights
    // back, clears the state record and retakes the panic baseline. Ended
    // only when all of that went through; on Failed (or a busy answer,
    // thrown) the period and its records stay, so that nothing of the
    // layout is lost and the user can try again (or, when the session
    // changed in the wait for a posted fit, for the switch to drop).
    enum class End { NotEnded, Ended, Failed };
    End end_if_idle();
    // A layer went off: the period ends when none is left, else the view of
    // the layers that stay is shown and recorded, with the heights from
    // before the fitted pages back first when recall_heights. Failed also
    // when the session changed in the wait for a posted fit.
    End layer_went_off(bool recall_heights = false);

    // What an action found of the period before it began.
    struct Attempt {
        bool began = false;
        quint64 sent = 0;
    };
    Attempt attempt() const { return {!active(), sent_}; }
    // An action turned away by a busy Pro Tools, once its layer flags are
    // back as they were: a period the action began ends again. While Pro
    // Tools stays busy it cannot; then, if nothing was sent since it began,
    // Pro Tools still shows the baseline and the period is dropped (its
    // record, left in the session, is found stale at the next connection),
    // else it stays for Rendavo.
    void take_back(const Attempt& attempt);

    // The session state record of the period, written into the session
    // once Pro Tools has answered that it is still the period's; false
    // otherwise, or after a warning.
    bool write_state_record();

    // The heights snapshot of the period and the panic baseline.
    std::optional<int> heights_marker_number() const { return heights_marker_; }
    void create_heights_marker();
    // False when the heights could not be put back: the session changed in
    // the wait for a posted fit (nothing was sent, as Pro Tools shows
    // another session now) or the connection broke; a busy answer is
    // thrown. A marker Pro Tools no longer has is no reason to keep a
    // period: that is reported and the period goes on to its end.
    bool restore_heights_marker();
    bool recall_heights_marker();
    void delete_heights_marker();
    void refresh_panic_baseline();

    // Fit All Tracks to Window, posted to Pro Tools from a thread of the
    // keystroke's own: finding Pro Tools and its window may take longer
    // than a frame. A failure is reported when its answer comes.
    void apply_page_heights();
    // Waits, handling events, until a fit being posted has been (for two
    // seconds at most) and a posted one has surely reached Pro Tools;
    // false (after a warning) when the session changed meanwhile.
    bool drain_pending_fit();
    bool fit_in_flight() const { return fits_in_flight_ > 0; }
    // A track renamed in Pro Tools, as the track list showed it: during a
    // period its baseline entry follows, and the record is written again.
    void follow_rename(const QString& from, const QString& to);
    // Asks on the keystroke's thread whether keystrokes reach Pro Tools;
    // a refusal is reported when the answer comes.
    void ensure_accessibility();

    // Panic: the period is dropped without a word to Pro Tools.
    void reset();
    // A new session: the same, and nothing of the one left is retried.
    void reset_for_session();
    // The period a record describes, as Pro Tools still shows it; the
    // heights marker number stays when the record names none.
    void resume(storage::VisibilityBaseline baseline, std::optional<int> heights_marker,
                const ptlink::Json& record);

private:
    visibility::LayerInputs inputs() const;
    storage::LayerState record_state() const;
    // The live state; absent when unreadable, and a busy answer thrown.
    // Keeps the tracks' ids for follow_renames.
    std::optional<storage::VisibilityBaseline> read_live();
    // Tracks renamed since the listing that gave ids_before keep their
    // entries in the baseline; true when one did.
    bool follow_renames(const storage::VisibilityBaseline& live,
                        const QHash<QString, QString>& ids_before);
    void apply(const visibility::VisibilityPlan& plan);
    void snapshot_heights(ptlink::PtslSender& pt, const storage::WarningReporter& warn);
    bool write_state_record(ptlink::PtslSender& pt, const storage::WarningReporter& warn);

    Link& pt_;
    const TrackModel& tracks_;
    Reporter& reporter_;
    FitKeystroke& keystroke_;
    std::vector<const Layer*> layers_;

    // Recalls the heights marker; false when that cannot be done now.
    bool recall_heights(int number, const QString& failure);

    storage::VisibilityBaseline baseline_;
    // The session the period belongs to, as the link counts sessions: its
    // record is written there only.
    quint64 period_generation_ = 0;
    // Track name → Pro Tools' id, as last listed.
    QHash<QString, QString> track_ids_;
    bool state_unread_ = true;
    bool needs_panic_ = false;
    // The record of a period that ended is still in the session.
    bool clear_pending_ = false;
    EndedPeriods& ended_;
    // The record last written, and the session it is in, for the note of a
    // period whose record could not be cleared.
    QByteArray record_digest_;
    QString record_path_;
    // The digest noted in the data folder for record_path_; empty when none.
    QByteArray noted_digest_;
    // A heights snapshot a beginning turned away (busy) left in the session.
    bool stray_heights_ = false;
    std::optional<int> heights_marker_;
    double fit_posted_at_ = 0.0;
    // Fits asked for whose answer has not come yet.
    int fits_in_flight_ = 0;
    // Hidden-state commands Pro Tools carried out.
    quint64 sent_ = 0;
    // Last: gone, with its answers, before what they touch.
    platform::WorkerThread keystroke_thread_;
};

} // namespace engine
