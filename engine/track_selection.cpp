/*
 * Works out the selection that follows a click as a pure function of the old selection, the track
 * order and the modifier keys.
 */
#include "engine/track_selection.h"

#include <algorithm>

namespace engine {

TrackSelection toggle_selection(const QStringList& order, TrackSelection current,
                                const QString& clicked, bool shift, bool cmd) {
    const qsizetype anchor_at = current.anchor ? order.indexOf(*current.anchor) : -1;
    const qsizetype clicked_at = order.indexOf(clicked);
    if (shift && anchor_at >= 0 && clicked_at >= 0) {
        // The anchor stays put so that a later Shift-click re-ranges from it.
        if (!cmd)
            current.selected.clear();
        const auto [first, last] = std::minmax(anchor_at, clicked_at);
        for (qsizetype i = first; i <= last; ++i)
            current.selected.insert(order[i]);
        return current;
    }
    // A Shift-click whose anchor is unset or no longer listed also lands here and acts as if Shift
    // were up.
    if (cmd) {
        if (!current.selected.remove(clicked))
            current.selected.insert(clicked);
    } else {
        current.selected = {clicked};
    }
    // The clicked track becomes the anchor even when Command has just deselected it.
    current.anchor = clicked;
    return current;
}

} // namespace engine
