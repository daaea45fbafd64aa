/*
 * Checks a track list that has row widgets only for the tracks in view, wired to a real
 * TrackModel. Clicks on a row change the model, and changes in the model show on the rows;
 * scrolling and reloading decide which rows exist. After a scroll or a load the tests call
 * settle() before they look, so that pending deletions and layout are done. Rows that may go away
 * are held in a QPointer, which turns null with its widget.
 */
#include "panel/track_list.h"
#include "panel/track_row.h"
#include "panel/track_selection.h"
#include "tests/support/children.h"
#include "tests/support/track_rule_printer.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using panel::TrackList;
using panel::TrackRow;
using testsupport::child;

// A child of a row, built if it was not yet.
template <class T> T& part(TrackRow* row, const char* name) {
    // A row makes its children late, so looking one up without this could find nothing.
    row->ensure_built();
    return child<T>(*row, name);
}

void settle() {
    // Without a running event loop, processEvents() leaves objects passed to deleteLater() alive.
    // Their deletion is sent here first, or dropped rows would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A shown list of n tracks named "Track 1" … "Track n".
struct Rig {
    // Must stay declared before the list, which is built on it: members are destroyed in reverse
    // order, so the model outlives the list.
    engine::TrackModel model;
    TrackList list{model};

    explicit Rig(int n) {
        std::vector<engine::Track> tracks;
        for (int i = 1; i <= n; ++i)
            tracks.push_back({QStringLiteral("Track %1").arg(i), "TT_Audio", {}, {}, {}});
        model.load(std::move(tracks));
        // A fixed size keeps the number of rows in view bounded, and the x of 100 used below
        // inside the viewport.
        list.resize(600, 400);
        list.show();
        settle();
    }

    // The row drawn at this point of the viewport, if any.
    TrackRow* row_at_viewport_y(int y) {
        // childAt() gives the innermost widget, such as a label in the row, so the loop climbs to
        // the TrackRow around it. Where no row is drawn it runs out of parents and the result is
        // null.
        QWidget* hit = list.viewport()->childAt(100, y);
        while (hit && !qobject_cast<TrackRow*>(hit))
            hit = hit->parentWidget();
        return qobject_cast<TrackRow*>(hit);
    }

    // Counts every TrackRow under the viewport, hidden ones too, so that rows left behind
    // unnoticed would show up.
    int row_widgets() const { return int(list.viewport()->findChildren<TrackRow*>().size()); }
};

TEST(TrackList, MakesRowsOnlyForTheTracksInView) {
    Rig rig(1000);
    const auto shown = rig.list.shown_rows();
    ASSERT_FALSE(shown.empty());
    // A generous bound that does not depend on the exact row height: 40 rows in a list 400 pixels
    // high would be 10 pixels each at most.
    EXPECT_LT(shown.size(), 40u);
    EXPECT_EQ(rig.row_widgets(), static_cast<int>(shown.size())) << "no widget out of view";

    TrackRow* top = rig.row_at_viewport_y(10);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->track_name, QStringLiteral("Track 1"));
    EXPECT_EQ(part<QLabel>(top, "name_label").text(), QStringLiteral("Track 1"));
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LT(shown[i - 1]->y(), shown[i]->y()) << "rows follow the track order";
    // The model knows Track 500, but row_for() gives null for a track that has no widget at the
    // moment.
    EXPECT_EQ(rig.list.row_for("Track 500"), nullptr);
}

TEST(TrackList, ScrollingToTheEndShowsTheLastRowAndDropsTheFirst) {
    Rig rig(1000);
    QScrollBar* bar = rig.list.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list is as tall as all its rows";
    QPointer<TrackRow> first = rig.list.row_for("Track 1");
    bar->setValue(bar->maximum());
    settle();

    // Ten pixels above the lower edge, which at the end of the scroll range lies in the last row.
    TrackRow* bottom = rig.row_at_viewport_y(rig.list.viewport()->height() - 10);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->track_name, QStringLiteral("Track 1000"));
    EXPECT_TRUE(bottom->isVisible());
    EXPECT_TRUE(first.isNull()) << "a row scrolled out of view is gone";
    EXPECT_LT(rig.row_widgets(), 40);
}

TEST(TrackList, RowsAndTheModelFollowEachOther) {
    Rig rig(50);
    TrackRow* row = rig.list.row_for("Track 2");
    ASSERT_NE(row, nullptr);
    // The click must reach the model, and the set_rule() after it must come back to this same row
    // widget, buttons included.
    part<QPushButton>(row, "never_button").click();
    EXPECT_EQ(rig.model.rule("Track 2"), engine::TrackRule::NeverHide);
    rig.model.set_rule("Track 2", engine::TrackRule::AlwaysHide);
    EXPECT_EQ(row->rule(), engine::TrackRule::AlwaysHide);
    EXPECT_TRUE(part<QPushButton>(row, "always_button").isChecked());

    // The plain click sets the anchor at Track 3 and the shift click ranges to Track 5. Track 4
    // was never clicked, so its row can have learned of the selection only through the model.
    QTest::mouseClick(&part<QLabel>(rig.list.row_for("Track 3"), "name_label"), Qt::LeftButton);
    QTest::mouseClick(&part<QLabel>(rig.list.row_for("Track 5"), "name_label"), Qt::LeftButton,
                      Qt::ShiftModifier);
    EXPECT_EQ(rig.model.selected(), (QSet<QString>{"Track 3", "Track 4", "Track 5"}));
    EXPECT_TRUE(rig.list.row_for("Track 4")->is_selected());

    // A reload keeps the rule in the model and builds the rows anew.
    QPointer<TrackRow> old = row;
    std::vector<engine::Track> tracks;
    // Reversed, place i holds Track 51 - i. No place keeps its track, so not one row can be
    // reused.
    for (int i = 50; i >= 1; --i)
        tracks.push_back({QStringLiteral("Track %1").arg(i), "TT_Audio", {}, {}, {}});
    rig.model.load(std::move(tracks));
    settle();
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(rig.list.row_for("Track 2"), nullptr) << "now at the bottom, out of view";
    EXPECT_EQ(rig.row_at_viewport_y(10)->track_name, "Track 50");
    // Scrolling down makes a fresh row for Track 2, which has to take its rule from the model.
    rig.list.verticalScrollBar()->setValue(rig.list.verticalScrollBar()->maximum());
    settle();
    ASSERT_NE(rig.list.row_for("Track 2"), nullptr);
    EXPECT_EQ(rig.list.row_for("Track 2")->rule(), engine::TrackRule::AlwaysHide);
    EXPECT_FALSE(rig.list.row_for("Track 4")->is_selected());
}

// A reload of the same list keeps the rows that still show their track,
// brought up to date: the selection is cleared, a rule the reload gave
// back shows. A row whose track changed at its place is built anew.
TEST(TrackList, AReloadKeepsTheRowsOfUnchangedTracks) {
    Rig rig(50);
    QTest::mouseClick(&part<QLabel>(rig.list.row_for("Track 3"), "name_label"), Qt::LeftButton);
    ASSERT_TRUE(rig.list.row_for("Track 3")->is_selected());
    const QPointer<TrackRow> kept = rig.list.row_for("Track 3");
    // Track 4 keeps its name and place but comes back as TT_Aux, which is enough for its row to be
    // replaced.
    const QPointer<TrackRow> retyped = rig.list.row_for("Track 4");

    std::vector<engine::Track> tracks;
    for (int i = 1; i <= 50; ++i)
        tracks.push_back(
            {QStringLiteral("Track %1").arg(i), i == 4 ? "TT_Aux" : "TT_Audio", {}, {}, {}});
    // Track 3 was never given a rule, yet the Normal it already has counts as the rule in use and
    // beats the saved AlwaysHide.
    rig.model.load(std::move(tracks), {{"Track 3", engine::TrackRule::AlwaysHide}});
    settle();

    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(rig.list.row_for("Track 3"), kept.data());
    EXPECT_FALSE(kept->is_selected());
    EXPECT_EQ(kept->rule(), engine::TrackRule::Normal) << "the rule from before the reload wins";
    EXPECT_TRUE(retyped.isNull());
    ASSERT_NE(rig.list.row_for("Track 4"), nullptr);
    EXPECT_EQ(rig.list.row_for("Track 4")->track_type, "TT_Aux");
    // A new TT_Aux track would start as NeverHide; this one keeps the Normal it had before its
    // type changed.
    EXPECT_EQ(rig.list.row_for("Track 4")->rule(), engine::TrackRule::Normal);
    // The replaced row must be gone and not merely hidden under the new one.
    EXPECT_EQ(rig.row_widgets(), static_cast<int>(rig.list.shown_rows().size()));

    // clear() drops the rules in use, so the same saved rule that lost above now applies.
    rig.model.clear();
    rig.model.load({{"Track 3", "TT_Audio", {}, {}, {}}},
                   {{"Track 3", engine::TrackRule::AlwaysHide}});
    settle();
    ASSERT_NE(rig.list.row_for("Track 3"), nullptr);
    EXPECT_EQ(rig.list.row_for("Track 3")->rule(), engine::TrackRule::AlwaysHide);
    EXPECT_EQ(rig.row_widgets(), 1);
}

TEST(SelectionBarText, SingularForOneTrackPluralOtherwise) {
    EXPECT_EQ(panel::selection_bar_text(1), QStringLiteral("1 track selected"));
    EXPECT_EQ(panel::selection_bar_text(2), QStringLiteral("2 tracks selected"));
    EXPECT_EQ(panel::selection_bar_text(12), QStringLiteral("12 tracks selected"));
}

} // namespace
