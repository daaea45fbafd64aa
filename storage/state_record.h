#pragma once

// The session state record: the visibility baseline and the layer flags of
// an active period, kept in the session so that a restart can resume it.
// Readers accept the current record and the two earlier forms.
#include "ptlink/ptslclient.h"
#include "storage/visibility_baseline.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace storage {

using ptlink::Json;

inline constexpr int STATE_RECORD_VERSION = 3;

// The layer state the record carries besides the baseline.
struct LayerState {
    bool currently_focused = false;
    std::optional<QSet<QString>> focus_content;
    bool autopilot_enabled = false;
    QString scene_guide_track;
    bool page_flip_active = false;
    int page_flip_idx = 0;
    std::optional<int> heights_marker_number;

    friend bool operator==(const LayerState&, const LayerState&) = default;
};

// The current record, keys in their stored order, each only when it holds.
Json build_state_record(const VisibilityBaseline& baseline, const LayerState& layers);

// The baseline a record describes, over its own track list or, when it has
// none, over listed_names; absent when the record holds no baseline.
std::optional<VisibilityBaseline> baseline_from_record(const std::optional<Json>& record,
                                                       const QStringList& listed_names);

// What of a record its readers set aside: each key holding the wrong type
// or a value out of range, and each list entry that is no text. Empty for a
// sound record.
QStringList record_faults(const Json& record);

// The layers a record says were on. heights_marker_number is absent when
// the record does not name the marker.
LayerState layers_from_record(const Json& record);

} // namespace storage
