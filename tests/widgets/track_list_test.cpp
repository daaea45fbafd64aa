/*
 * Checks that a long track list builds only the rows in view, follows the scroll bar and empties
 * itself through the event loop. Each test fills a Rig, acts on its list, and calls settle before
 * it looks at results that depend on queued events.
 */
#include "panel/track_list.h"
#include "panel/track_row.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

using panel::TrackList;
using panel::TrackRow;

void settle() {
    // Deferred deletes are asked for by name because processEvents leaves them pending when no
    // event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A shown list of n rows named "Track 1" … "Track n".
struct Rig {
    TrackList list;
    // Borrowed pointers: they dangle once the list's rows have been removed and settle has run.
    std::vector<TrackRow*> rows;

    explicit Rig(int n) {
        list.resize(600, 400);
        list.show();
        for (int i = 1; i <= n; ++i) {
            auto* row =
                new TrackRow(QStringLiteral("Track %1").arg(i), "TT_Audio", list.container());
            list.append_row(row);
            rows.push_back(row);
        }
        settle();
    }

    // The row drawn at this point of the viewport, if any.
    TrackRow* row_at_viewport_y(int y) {
        // childAt gives the deepest widget, such as a label inside a row, so the loop climbs to
        // the enclosing TrackRow, or to null where there is none.
        QWidget* hit = list.viewport()->childAt(100, y);
        while (hit && !qobject_cast<TrackRow*>(hit))
            hit = hit->parentWidget();
        return qobject_cast<TrackRow*>(hit);
    }
};

TEST(TrackList, ShowsTheRowsInViewInOrderAndBuildsNoOthers) {
    Rig rig(1000);
    const auto shown = rig.list.shown_rows();
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), 100u) << "rows far out of view are not built";
    int built = 0;
    for (TrackRow* row : rig.rows)
        built += row->is_built();
    // With 1000 rows in a 400-pixel-high list, equal counts show that rows out of view stay
    // unbuilt.
    EXPECT_EQ(built, static_cast<int>(shown.size()));

    TrackRow* top = rig.row_at_viewport_y(10);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->track_name, QStringLiteral("Track 1"));
    EXPECT_EQ(top->name_label()->text(), QStringLiteral("Track 1"));
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LT(shown[i - 1]->y(), shown[i]->y()) << "rows follow the track order";
}

TEST(TrackList, ScrollingToTheEndShowsTheLastRow) {
    Rig rig(1000);
    QScrollBar* bar = rig.list.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list is as tall as all its rows";
    bar->setValue(bar->maximum());
    settle();

    TrackRow* bottom = rig.row_at_viewport_y(rig.list.viewport()->height() - 10);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->track_name, QStringLiteral("Track 1000"));
    EXPECT_TRUE(bottom->isVisible());
    EXPECT_FALSE(rig.rows.front()->isVisible()) << "rows scrolled out of view are hidden";
}

TEST(TrackList, RemovingAllRowsDeletesThemThroughTheEventLoop) {
    Rig rig(50);
    // QPointer turns null when its row is destroyed, which a plain pointer from rows could not
    // show.
    QPointer<TrackRow> first = rig.rows.front();
    rig.list.remove_all_rows();
    EXPECT_EQ(rig.list.row_count(), 0);
    // The row must still exist here: removal hides it at once, and the deletion waits for settle.
    EXPECT_FALSE(first->isVisible());
    settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(rig.list.verticalScrollBar()->maximum(), 0);
}

} // namespace
