#include "panel/track_list.h"

#include "panel/track_row.h"

#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace panel {
namespace {

constexpr int MARGIN = 6;
constexpr int SPACING = 2;
// Rows built beyond each edge of the view, so a short scroll shows rows
// that are already styled.
constexpr int OVERSCAN = 8;

} // namespace

TrackList::TrackList(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TrackList::append_row(TrackRow* row) {
    if (row->parentWidget() != viewport())
        row->setParent(viewport());
    // Kept hidden explicitly, or it would show with its parent.
    row->hide();
    rows_.push_back(row);
    schedule_placement();
}

void TrackList::remove_all_rows() {
    for (TrackRow* row : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    shown_first_ = shown_end_ = 0;
    schedule_placement();
}

std::vector<TrackRow*> TrackList::shown_rows() const {
    return {rows_.begin() + shown_first_, rows_.begin() + shown_end_};
}

void TrackList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_extent();
    place_rows();
}

void TrackList::scrollContentsBy(int, int) {
    place_rows();
}

void TrackList::schedule_placement() {
    // A reload appends rows one by one; they are placed once, afterwards.
    if (placement_pending_)
        return;
    placement_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        placement_pending_ = false;
        update_extent();
        place_rows();
    });
}

void TrackList::update_extent() {
    if (row_height_ == 0 && !rows_.empty()) {
        // Every row has the same children, so the first one measures them all.
        TrackRow* first = rows_.front();
        first->ensure_built();
        row_height_ = first->sizeHint().height();
        min_row_width_ = first->minimumSizeHint().width();
    }
    const int n = row_count();
    const int height = n == 0 ? 0 : 2 * MARGIN + n * (row_height_ + SPACING) - SPACING;
    const int width = n == 0 ? 0 : min_row_width_ + 2 * MARGIN;
    const QSize view = viewport()->size();
    verticalScrollBar()->setRange(0, std::max(0, height - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(row_height_ + SPACING);
    horizontalScrollBar()->setRange(0, std::max(0, width - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
}

void TrackList::place_rows() {
    if (placement_pending_)
        return;
    const int n = row_count();
    const int pitch = row_height_ + SPACING;
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    int first = 0;
    int end = 0;
    if (n > 0 && row_height_ > 0) {
        first = std::clamp((top - MARGIN) / pitch - OVERSCAN, 0, n);
        end = std::clamp((top + viewport()->height() - MARGIN) / pitch + 1 + OVERSCAN, first, n);
    }
    for (int i = shown_first_; i < shown_end_; ++i)
        if (i < first || i >= end)
            rows_[i]->hide();
    const int width = std::max(viewport()->width(), min_row_width_ + 2 * MARGIN) - 2 * MARGIN;
    for (int i = first; i < end; ++i) {
        TrackRow* row = rows_[i];
        row->ensure_built();
        row->setGeometry(MARGIN - left, MARGIN + i * pitch - top, width, row_height_);
        row->show();
    }
    shown_first_ = first;
    shown_end_ = end;
}

} // namespace panel
