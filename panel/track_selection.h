#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace panel {

// The selected rows of the track list and the anchor of Shift ranges.
struct TrackSelection {
    QSet<QString> selected;
    std::optional<QString> anchor;

    bool operator==(const TrackSelection&) const = default;
};

// The selection after a click on the row `clicked`, with `order` the rows
// in track-list order. Shift ranges run from the anchor to the clicked row;
// Command (Qt's Control modifier) toggles one row. The caller tells the rows
// whose membership changed.
TrackSelection toggle_selection(const QStringList& order, TrackSelection current,
                                const QString& clicked, bool shift, bool cmd);

// "{n} track{s} selected" for the selection bar.
QString selection_bar_text(int n);

} // namespace panel
