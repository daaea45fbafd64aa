#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace engine {

// The selected tracks of the track list and the anchor of Shift ranges.
struct TrackSelection {
    QSet<QString> selected;
    std::optional<QString> anchor;

    bool operator==(const TrackSelection&) const = default;
};

// The selection after a click on the track `clicked`, with `order` the
// tracks in track-list order. Shift ranges run from the anchor to the
// clicked track; Command (Qt's Control modifier) toggles one track.
TrackSelection toggle_selection(const QStringList& order, TrackSelection current,
                                const QString& clicked, bool shift, bool cmd);

} // namespace engine
