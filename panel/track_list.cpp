/*
 * Shows the track model as a scrolling list while keeping widgets just for the indexes in view.
 * Model signals enter through on_reset, on_track_changed and on_pages_changed, which bring
 * existing rows up to date. Show, resize and scroll events lead to place_rows, which drops the
 * rows that left the view and makes those that entered it. The shared state is rows_, keyed by
 * model index. Rows appear only once update_extent has measured a row's height.
 */
#include "panel/track_list.h"

#include "engine/track_model.h"
#include "panel/pages_bar.h"
#include "panel/track_row.h"

#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace panel {
namespace {

constexpr int MARGIN = 6;
constexpr int SPACING = 2;

} // namespace

TrackList::TrackList(engine::TrackModel& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(&model_, &engine::TrackModel::reset, this, &TrackList::on_reset);
    connect(&model_, &engine::TrackModel::track_changed, this, &TrackList::on_track_changed);
    connect(&model_, &engine::TrackModel::pages_changed, this, &TrackList::on_pages_changed);
    // With no rows yet this just schedules a placement, so tracks already in the model appear
    // without waiting for a signal.
    on_reset();
}

int TrackList::row_count() const {
    return model_.size();
}

std::vector<TrackRow*> TrackList::shown_rows() const {
    std::vector<std::pair<int, TrackRow*>> ordered(rows_.keyValueBegin(), rows_.keyValueEnd());
    std::sort(ordered.begin(), ordered.end());
    std::vector<TrackRow*> rows;
    rows.reserve(ordered.size());
    for (const auto& [index, row] : ordered)
        rows.push_back(row);
    return rows;
}

TrackRow* TrackList::row_for(const QString& track_name) const {
    const auto index = model_.index_of(track_name);
    return index ? rows_.value(*index) : nullptr;
}

// Hides the row at once, as deleteLater leaves it alive until the event loop runs. The caller must
// take it out of rows_.
void TrackList::drop_row(TrackRow* row) {
    // A row may be the sender of the click that led here.
    row->hide();
    row->deleteLater();
}

void TrackList::on_reset() {
    // A reload mostly lists the same tracks again: a row still showing the
    // track at its index is kept and brought up to date rather than built
    // anew, which is most of what a reload costs the panel.
    for (auto it = rows_.begin(); it != rows_.end();) {
        TrackRow* row = it.value();
        const int index = it.key();
        if (index < model_.size() && row->track_name == model_.at(index).name &&
            row->track_type == model_.at(index).type) {
            on_track_changed(index);
            ++it;
        } else {
            drop_row(row);
            it = rows_.erase(it);
        }
    }
    schedule_placement();
}

// Does nothing for a track out of view, as make_row reads the model when the row comes in. Setters
// run on a difference only, which spares an unchanged row the restyling.
void TrackList::on_track_changed(int index) {
    TrackRow* row = rows_.value(index);
    if (!row)
        return;
    const engine::Track& track = model_.at(index);
    if (row->rule() != track.rule)
        row->set_state(track.rule);
    const bool selected = model_.is_selected(track.name);
    if (row->is_selected() != selected)
        row->set_selected(selected);
    const bool guide = model_.scene_guide() == track.name;
    if (row->is_scene_guide() != guide)
        row->set_scene_guide(guide);
}

// Walks the model's page list rather than the track's set, which has no order: pages A, B, C and a
// set of C and A give A, then C.
QList<PageEntry> TrackList::page_entries(const QString& track_name) const {
    QList<PageEntry> entries;
    const QSet<QString> on = model_.track_pages().value(track_name);
    if (on.isEmpty())
        return entries;
    const QStringList& pages = model_.pages();
    for (const QString& page : pages)
        if (on.contains(page)) {
            entries.append({page, page_colour(pages, page)});
        }
    return entries;
}

void TrackList::on_pages_changed() {
    // Colours follow positions: every row in view may change.
    for (TrackRow* row : std::as_const(rows_))
        row->set_page(page_entries(row->track_name));
}

// The setters run on an unbuilt row, so they just fill its members; place_rows builds the children
// afterwards.
TrackRow* TrackList::make_row(int index) {
    const engine::Track& track = model_.at(index);
    auto* row = new TrackRow(track.name, track.type, viewport());
    if (track.rule != row->rule())
        row->set_state(track.rule);
    if (model_.is_selected(track.name))
        row->set_selected(true);
    if (model_.scene_guide() == track.name)
        row->set_scene_guide(true);
    if (model_.track_pages().contains(track.name))
        row->set_page(page_entries(track.name));
    connect(row, &TrackRow::page_menu_requested, this, &TrackList::page_menu_requested);
    connect(row, &TrackRow::scene_guide_changed, this, &TrackList::scene_guide_clicked);
    // A rule coming back from the model does not return here, because set_state emits no
    // state_changed.
    connect(row, &TrackRow::state_changed, this,
            [this, row] { model_.set_rule(row->track_name, row->rule()); });
    connect(row, &TrackRow::selection_toggled, &model_, &engine::TrackModel::click);
    return row;
}

void TrackList::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    update_extent();
    place_rows();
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
    // A reload may come in steps; the rows are placed once, afterwards.
    if (placement_pending_)
        return;
    placement_pending_ = true;
    // The flag is cleared first, because place_rows returns while it is set.
    QTimer::singleShot(0, this, [this] {
        placement_pending_ = false;
        update_extent();
        place_rows();
    });
}

void TrackList::update_extent() {
    if (row_height_ == 0 && model_.size() > 0) {
        // Every row has the same children, so one measures them all.
        TrackRow probe(QStringLiteral("—"));
        probe.ensure_built();
        row_height_ = probe.sizeHint().height();
        min_row_width_ = probe.minimumSizeHint().width();
    }
    const int n = row_count();
    // The last row has no spacing below it: 10 rows of height 30 give 12 + 320 - 2 = 330.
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
    // The pending placement covers this call too, including a scroll set off by a new range.
    if (placement_pending_)
        return;
    const int n = row_count();
    const int pitch = row_height_ + SPACING;
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    int first = 0;
    int end = 0;
    if (n > 0 && row_height_ > 0 && isVisible()) {
        // With row height 30 the pitch is 32: at top 90 in a view 200 high, first is 84 / 32 = 2
        // and end is 284 / 32 + 1 = 9, so rows 2 to 8 are placed. The clamps keep both within the
        // model.
        first = std::clamp((top - MARGIN) / pitch, 0, n);
        end = std::clamp((top + viewport()->height() - MARGIN) / pitch + 1, first, n);
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (it.key() < first || it.key() >= end) {
            drop_row(it.value());
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    // In a view narrower than the minimum, rows keep min_row_width_ and the horizontal bar covers
    // the rest.
    const int width = std::max(viewport()->width(), min_row_width_ + 2 * MARGIN) - 2 * MARGIN;
    for (int i = first; i < end; ++i) {
        // A reference into the hash: make_row must not insert into rows_, which could move the
        // slot.
        TrackRow*& row = rows_[i];
        if (!row)
            row = make_row(i);
        row->ensure_built();
        row->setGeometry(MARGIN - left, MARGIN + i * pitch - top, width, row_height_);
        row->show();
    }
}

} // namespace panel
