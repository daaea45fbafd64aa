#pragma once

#include "panel/track_row.h"

#include <QAbstractScrollArea>
#include <QHash>

#include <vector>

namespace engine {
class TrackModel;
}

namespace panel {

// The scrolling list of the track model. Rows are placed by index at one
// fixed height, and a row widget exists only for a track in view: thousands
// of tracks cost little more to load and scroll than a screenful. Clicks on
// a row go to the model; the model's changes come back to the row.
class TrackList : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TrackList(engine::TrackModel& model, QWidget* parent = nullptr);

    int row_count() const;
    // The rows in view, top to bottom.
    std::vector<TrackRow*> shown_rows() const;
    // The row showing this track, or null while it is out of view.
    TrackRow* row_for(const QString& track_name) const;

signals:
    // A row's page button was clicked.
    void page_menu_requested(const QString& track_name, QWidget* button);
    // A row's scene-guide button was clicked; the owner decides the guide.
    void scene_guide_clicked(const QString& track_name);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void on_reset();
    void on_track_changed(int index);
    void on_pages_changed();
    // The pages of a track in page order, with their colours.
    QList<PageEntry> page_entries(const QString& track_name) const;
    void schedule_placement();
    void update_extent();
    void place_rows();
    TrackRow* make_row(int index);
    void drop_row(TrackRow* row);

    engine::TrackModel& model_;
    // Track index → its row, for the tracks in view.
    QHash<int, TrackRow*> rows_;
    int row_height_ = 0;
    int min_row_width_ = 0;
    bool placement_pending_ = false;
};

} // namespace panel
