/*
 * Draws a session as a ruler, lanes and a selection, and turns mouse input into signals without
 * changing the session it holds. show_session replaces the snapshot together with the lanes,
 * length and rate derived from it. Painting and hit tests then work from those values, the
 * viewport size and the scroll bar position. A press right of the name column starts a drag, moves
 * extend it and the release emits the ordered range, while a press on a name emits the track and
 * the Shift state. What is painted afterwards still comes from the old snapshot until show_session
 * brings another.
 */
#include "standin/window/timeline_view.h"

#include <algorithm>
#include <array>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace standin::window {
namespace {

const QColor kBackground("#1f1f24");
const QColor kLaneEven("#2a2a31");
const QColor kLaneOdd("#26262c");
const QColor kNameColumn("#33333b");
const QColor kNameSelected("#3c5a8a");
const QColor kText("#e0e0e0");
const QColor kSubtleText("#9a9aa4");
const QColor kClipDefault("#4f7a5a");
const QColor kSelection(150, 190, 255, 60);
const QColor kCursor("#f0d040");

// Ruler steps in seconds; the first that leaves room for a label wins.
constexpr std::array<int, 12> kTickSeconds{1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};
constexpr int kMinTickSpacing = 70;
constexpr int kIndent = 14;

// Minutes are not folded into hours: 75 seconds gives "1:15" and 3600 gives "60:00".
QString clock_text(int64_t seconds) {
    return QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

} // namespace

TimelineView::TimelineView(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(false);
    verticalScrollBar()->setSingleStep(24);
}

void TimelineView::show_session(std::optional<Session> s) {
    // lanes_ holds indices into session_->tracks, so the two must be replaced together. The scroll
    // range follows because it is computed from the new lanes.
    session_ = std::move(s);
    lanes_ = session_ ? visible_lanes(*session_) : std::vector<Lane>{};
    // Kept at 1 or more, with or without a session, because the position and tick calculations
    // divide by it or scale with it.
    length_ = session_ ? std::max<int64_t>(1, timeline_length(*session_)) : 1;
    rate_ = session_ ? sample_rate_hz(session_->sample_rate).value_or(48000) : 48000;
    update_scroll_range();
    viewport()->update();
}

int TimelineView::lane_area_height() const {
    return std::max(0, viewport()->height() - kRulerHeight);
}

int TimelineView::x_for_sample(int64_t sample) const {
    const int width = std::max(1, viewport()->width() - kNameWidth);
    // Doubles keep the product from overflowing and the fraction from being lost before the
    // division. With 1000 pixels right of the names and a length of 2,000,000, sample 500,000
    // lands 250 pixels into the timeline, at x = 470.
    return kNameWidth + int(double(sample) * width / double(length_));
}

int64_t TimelineView::sample_at(int x) const {
    const int width = std::max(1, viewport()->width() - kNameWidth);
    // A drag that leaves the timeline is held at its edge: left of the names' border gives sample
    // 0, beyond the right side gives length_.
    const int offset = std::clamp(x - kNameWidth, 0, width);
    return int64_t(double(offset) * double(length_) / width);
}

std::optional<int> TimelineView::lane_y(const Lane& lane) const {
    const int y = kRulerHeight + lane.top - verticalScrollBar()->value();
    // A lane that is partly covered by the ruler still counts as visible, so the result can be
    // smaller than kRulerHeight.
    if (y + lane.height <= kRulerHeight || y >= viewport()->height())
        return std::nullopt;
    return y;
}

void TimelineView::update_scroll_range() {
    const int overflow = std::max(0, lanes_extent(lanes_) - lane_area_height());
    // Qt pulls the current value into the new range, so a shorter lane list or a taller viewport
    // cannot leave the view scrolled past the end.
    verticalScrollBar()->setRange(0, overflow);
    verticalScrollBar()->setPageStep(std::max(1, lane_area_height()));
}

void TimelineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_range();
    emit lane_area_resized(lane_area_height());
}

void TimelineView::scrollContentsBy(int, int) {
    // Each paint reads the scroll bar afresh, so a repaint is all that scrolling needs.
    viewport()->update();
}

void TimelineView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), kBackground);
    if (!session_) {
        p.setPen(kSubtleText);
        p.drawText(viewport()->rect(), Qt::AlignCenter, "No session open");
        return;
    }
    const int scroll = verticalScrollBar()->value();
    p.save();
    // Keeps a partly scrolled first lane out of the ruler strip. The restore below lifts this clip
    // again, as the ruler itself lies outside it.
    p.setClipRect(0, kRulerHeight, viewport()->width(), lane_area_height());
    // Starts at the first lane whose bottom is below the scroll position and stops at the first
    // one under the viewport, so the cost follows the visible lanes and not the track count.
    for (size_t i = first_lane_below(lanes_, scroll); i < lanes_.size(); ++i) {
        const int y = kRulerHeight + lanes_[i].top - scroll;
        if (y >= viewport()->height())
            break;
        paint_lane(p, lanes_[i], y);
    }
    // Comes after the lanes because its colour is translucent and has to lie over the clips.
    paint_selection(p);
    p.restore();
    paint_ruler(p);
}

void TimelineView::paint_ruler(QPainter& p) const {
    const int width = viewport()->width();
    p.fillRect(0, 0, width, kRulerHeight, kNameColumn);
    p.setPen(kSubtleText);
    p.drawText(QRect(8, 0, kNameWidth - 16, kRulerHeight), Qt::AlignVCenter | Qt::AlignLeft,
               "Min:Sec");
    // With 1000 pixels for 2,937,600 samples at 48000 Hz, a second takes about 16.3 pixels: steps
    // 1 and 2 are too tight, and 5 gives about 82 and is chosen. If even the largest step is too
    // tight, it is used anyway.
    const double px_per_second = double(width - kNameWidth) * double(rate_) / double(length_);
    int step = kTickSeconds.back();
    for (int candidate : kTickSeconds)
        if (candidate * px_per_second >= kMinTickSpacing) {
            step = candidate;
            break;
        }
    for (int64_t second = 0; second * rate_ <= length_; second += step) {
        const int x = x_for_sample(second * rate_);
        p.drawLine(x, kRulerHeight - 8, x, kRulerHeight);
        p.drawText(x + 3, kRulerHeight - 10, clock_text(second));
    }
}

void TimelineView::paint_lane(QPainter& p, const Lane& lane, int y) const {
    const Track& t = session_->tracks[lane.track];
    const int width = viewport()->width();
    p.fillRect(kNameWidth, y, width - kNameWidth, lane.height,
               lane.track % 2 ? kLaneOdd : kLaneEven);
    p.fillRect(0, y, kNameWidth, lane.height, t.selected ? kNameSelected : kNameColumn);
    if (!t.color.empty())
        p.fillRect(0, y, 4, lane.height, QColor(QString::fromStdString(t.color)));
    p.setPen(kBackground);
    p.drawLine(0, y + lane.height - 1, width, y + lane.height - 1);

    const int text_left = 10 + lane.depth * kIndent;
    const QRect name_box(text_left, y + 2, kNameWidth - text_left - 4,
                         std::min(lane.height - 4, 18));
    p.setPen(t.inactive ? kSubtleText : kText);
    p.drawText(name_box, Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString((is_folder_type(t.type) ? "▾ " : "") + t.name));
    // The type goes on a second line under the name, which shorter lanes have no room for.
    if (lane.height >= 36) {
        p.setPen(kSubtleText);
        p.drawText(
            name_box.translated(0, 17), Qt::AlignLeft | Qt::AlignVCenter,
            QString::fromStdString(type_label(t.type) + (t.channels == 2 ? ", stereo" : "")));
    }

    const QColor clip_color =
        t.color.empty() ? kClipDefault : QColor(QString::fromStdString(t.color));
    for (const Clip& c : t.clips) {
        const int left = x_for_sample(c.start);
        // A clip shorter than one pixel at this scale still gets a visible sliver.
        const int right = std::max(left + 1, x_for_sample(c.end));
        // Clips wholly behind the name column or beyond the right edge are skipped.
        if (right < kNameWidth || left > width)
            continue;
        const QRect box(left, y + 3, right - left, lane.height - 7);
        p.fillRect(box, c.muted ? kSubtleText.darker(180) : clip_color.darker(130));
        p.setPen(clip_color.lighter(150));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        if (box.width() > 24) {
            p.setPen(kText);
            p.drawText(box.adjusted(4, 1, -3, 0), Qt::AlignLeft | Qt::AlignTop,
                       QString::fromStdString(c.name));
        }
    }
}

void TimelineView::paint_selection(QPainter& p) const {
    int64_t in = session_->selection_in;
    int64_t out = session_->selection_out;
    // While a drag is under way its range stands in for the session's selection, ordered so that
    // dragging leftwards works too.
    if (drag_from_ && drag_to_) {
        in = std::min(*drag_from_, *drag_to_);
        out = std::max(*drag_from_, *drag_to_);
    }
    // The selection ends with the last lane when the lanes do not fill the viewport.
    const int bottom = std::min(viewport()->height(),
                                kRulerHeight + lanes_extent(lanes_) - verticalScrollBar()->value());
    const int left = x_for_sample(in);
    // An empty range would have no width to fill, so it appears as a cursor line.
    if (out > in) {
        p.fillRect(left, kRulerHeight, std::max(1, x_for_sample(out) - left), bottom - kRulerHeight,
                   kSelection);
    } else {
        p.setPen(kCursor);
        p.drawLine(left, kRulerHeight, left, bottom);
    }
}

void TimelineView::mousePressEvent(QMouseEvent* event) {
    if (!session_ || event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    if (pos.x() >= kNameWidth) {
        // Both ends start equal, so a click without movement yields an empty range, which is a
        // cursor position. The ruler accepts this press as well, since only x is tested.
        drag_from_ = drag_to_ = sample_at(pos.x());
        viewport()->update();
        return;
    }
    if (pos.y() < kRulerHeight)
        return;
    // Lane tops count from the first lane, so the ruler is taken off and the scroll added: y = 100
    // with a scroll of 50 looks up 124.
    if (const auto lane = lane_at(lanes_, pos.y() - kRulerHeight + verticalScrollBar()->value()))
        emit name_clicked(QString::fromStdString(session_->tracks[lane->track].name),
                          event->modifiers().testFlag(Qt::ShiftModifier));
}

void TimelineView::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_from_)
        return;
    drag_to_ = sample_at(event->position().toPoint().x());
    viewport()->update();
}

void TimelineView::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag leaves the drag running.
    if (!drag_from_ || event->button() != Qt::LeftButton)
        return;
    const int64_t from = *drag_from_;
    const int64_t to = sample_at(event->position().toPoint().x());
    // Cleared before the signal, so a repaint triggered by its receiver shows the session's
    // selection and not the finished drag.
    drag_from_.reset();
    drag_to_.reset();
    // Repainted with the model's answer when it arrives.
    emit selection_dragged(std::min(from, to), std::max(from, to));
}

} // namespace standin::window
