#pragma once

#include <QAbstractScrollArea>

#include <vector>

namespace panel {

class TrackRow;

// The scrolling list of track rows. Rows are placed by index at one fixed
// height, and only those in view (and a few beyond) are built and shown, so
// thousands of rows cost little more to load and scroll than a screenful.
class TrackList : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TrackList(QWidget* parent = nullptr);

    // The widget the rows live in.
    QWidget* container() const { return viewport(); }

    // Adds a row at the end; the list's container becomes its parent.
    void append_row(TrackRow* row);
    // Hands every row to the event loop for deletion.
    void remove_all_rows();
    int row_count() const { return static_cast<int>(rows_.size()); }
    // The rows currently built and shown because they are in view.
    std::vector<TrackRow*> shown_rows() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void schedule_placement();
    void update_extent();
    void place_rows();

    std::vector<TrackRow*> rows_;
    // Indices of the rows shown now: [shown_first_, shown_end_).
    int shown_first_ = 0;
    int shown_end_ = 0;
    int row_height_ = 0;
    int min_row_width_ = 0;
    bool placement_pending_ = false;
};

} // namespace panel
