// The Edit window's track area: a name column and a timeline in samples,
// one lane per visible track, painted lane by lane for the visible part
// only so that thousands of tracks scroll smoothly.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QAbstractScrollArea>

#include "standin/session.h"
#include "standin/window/lanes.h"

namespace standin::window {

class TimelineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kNameWidth = 220;
    static constexpr int kRulerHeight = 26;

    explicit TimelineView(QWidget* parent = nullptr);

    void show_session(std::optional<Session> s);
    const std::vector<Lane>& lanes() const { return lanes_; }
    const std::optional<Session>& session() const { return session_; }

    // Viewport x of a sample position, and back; the timeline spans the
    // viewport right of the name column.
    int x_for_sample(int64_t sample) const;
    int64_t sample_at(int x) const;
    // Viewport y of the top of a lane; std::nullopt when scrolled away.
    std::optional<int> lane_y(const Lane& lane) const;
    // Height left for the lanes below the ruler.
    int lane_area_height() const;

signals:
    void selection_dragged(int64_t in, int64_t out);
    void name_clicked(QString track, bool extend);
    void lane_area_resized(int height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void update_scroll_range();
    void paint_ruler(class QPainter& p) const;
    void paint_lane(QPainter& p, const Lane& lane, int y) const;
    void paint_selection(QPainter& p) const;

    std::optional<Session> session_;
    std::vector<Lane> lanes_;
    int64_t length_ = 1;
    int64_t rate_ = 48000;
    std::optional<int64_t> drag_from_;
    std::optional<int64_t> drag_to_;
};

} // namespace standin::window
