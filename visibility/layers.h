#pragma once

#include "visibility/track_rule.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace visibility {

// Track name → hidden, as Pro Tools reported it.
using HiddenState = QHash<QString, bool>;

// Everything the visible set depends on: the baseline taken when the first
// layer went on, the three layer flags and what they filter by, and the
// rules of the listed tracks.
struct LayerInputs {
    HiddenState baseline;
    // The track list as last loaded, in order, with each track's rule.
    QStringList listed;
    QHash<QString, TrackRule> rules;
    QString scene_guide_track;

    bool autopilot_enabled = false;
    std::optional<QString> current_autopilot_scene;
    QHash<QString, QSet<QString>> scene_content;

    bool currently_focused = false;
    std::optional<QSet<QString>> focus_content;

    bool page_flip_active = false;
    int page_flip_idx = 0;
    QStringList pages;
    // Track name → the pages it is on; track name → its direct parent folder.
    QHash<QString, QSet<QString>> track_pages;
    QHash<QString, QString> track_parent_folder;
};

// The tracks that should be visible now, or nothing while no layer period
// is active (the engine then asserts nothing).
std::optional<QSet<QString>> desired_visible(const LayerInputs& in);

// Of the candidates, those a page shows: its tracks, the folders that hold
// them, directly or further up (so Pro Tools does not hide the tracks with
// a folder) and the Scene Guide track.
QSet<QString> page_visible_set(const LayerInputs& in, const QString& page,
                               const QSet<QString>& candidates);

// Whether Page View is on with a page to show.
bool page_view_showing(const LayerInputs& in);

// Hidden-state changes for Pro Tools: showing goes first, each list sorted.
struct VisibilityPlan {
    QStringList show;
    QStringList hide;
};

// Brings the live state to the desired set. Tracks Pro Tools lists that are
// not desired are hidden, also those the track list does not hold yet.
VisibilityPlan reconcile_plan(const QSet<QString>& desired, const HiddenState& live);

// Puts the baseline back as it was. Tracks the baseline does not know are
// left alone; a track missing from the live state counts as already being
// in its baseline state.
VisibilityPlan restore_plan(const HiddenState& baseline, const HiddenState& live);

// Track names in plain code-point order.
void sort_names(QStringList& names);

} // namespace visibility
