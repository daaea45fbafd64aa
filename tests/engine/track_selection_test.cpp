/*
 * Checks toggle_selection(), which turns the row order, the selection before, the clicked row and
 * the two modifier keys into the selection and anchor after. The table tries single clicks from
 * states built by hand. The last test feeds each result into the next click, so the anchor has to
 * survive a whole sequence.
 */
#include "engine/track_selection.h"

#include <gtest/gtest.h>

#include <ostream>

namespace engine {
// For readable failures.
void PrintTo(const TrackSelection& s, std::ostream* os) {
    // A QSet has no fixed order; sorting makes equal selections print alike, so a failure shows
    // real differences.
    QStringList names(s.selected.begin(), s.selected.end());
    names.sort();
    *os << "{" << names.join(QStringLiteral(",")).toStdString() << "} anchor "
        << (s.anchor ? s.anchor->toStdString() : std::string("none"));
}
} // namespace engine

namespace {

using engine::TrackSelection;

// The rows from top to bottom. A shift range is a stretch of this list, whichever end was clicked
// first.
const QStringList ORDER{"A", "B", "C", "D", "E"};

// An anchor of std::nullopt means there is none; a name missing from ORDER, such as "Gone", stands
// for a row that has vanished.
TrackSelection sel(std::initializer_list<QString> names, std::optional<QString> anchor) {
    return {QSet<QString>(names), std::move(anchor)};
}

struct ClickCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    TrackSelection before;
    QString clicked;
    bool shift;
    bool cmd;
    TrackSelection after;
};

// Without this GoogleTest would print the struct as raw bytes.
void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.name;
}

// Its tests are registered as Clicks/ToggleSelection, so they do not clash with the plain TEST of
// the same suite name below.
class ToggleSelection : public testing::TestWithParam<ClickCase> {};

TEST_P(ToggleSelection, GivesTheNewSelectionAndAnchor) {
    const ClickCase& c = GetParam();
    EXPECT_EQ(engine::toggle_selection(ORDER, c.before, c.clicked, c.shift, c.cmd), c.after);
}

// Plain and command clicks move the anchor to the clicked row, even when command takes that row
// out of the selection. A shift click with a usable anchor leaves it in place. From {A, E} with
// anchor C, shift on D gives {C, D}, and with command as well {A, C, D, E}. Without a usable
// anchor, shift is ignored and command alone decides.
INSTANTIATE_TEST_SUITE_P(
    Clicks, ToggleSelection,
    testing::Values(ClickCase{"PlainClickSelectsOnlyTheRow", sel({"A", "E"}, "A"), "C", false,
                              false, sel({"C"}, "C")},
                    ClickCase{"PlainClickOnTheOnlySelectedRowKeepsIt", sel({"C"}, "C"), "C", false,
                              false, sel({"C"}, "C")},
                    ClickCase{"ShiftWithoutAnchorIsAPlainClick", sel({"B"}, std::nullopt), "D",
                              true, false, sel({"D"}, "D")},
                    ClickCase{"ShiftCommandWithoutAnchorIsACommandClick", sel({"B"}, std::nullopt),
                              "D", true, true, sel({"B", "D"}, "D")},
                    ClickCase{"ShiftWithAVanishedAnchorIsAPlainClick", sel({"B"}, "Gone"), "D",
                              true, false, sel({"D"}, "D")},
                    ClickCase{"ShiftBelowTheAnchor", sel({"B"}, "B"), "D", true, false,
                              sel({"B", "C", "D"}, "B")},
                    ClickCase{"ShiftAboveTheAnchor", sel({"D"}, "D"), "B", true, false,
                              sel({"B", "C", "D"}, "D")},
                    ClickCase{"ShiftOnTheAnchorSelectsItAlone", sel({"A", "B", "E"}, "B"), "B",
                              true, false, sel({"B"}, "B")},
                    ClickCase{"ShiftReplacesTheSelection", sel({"A", "E"}, "C"), "D", true, false,
                              sel({"C", "D"}, "C")},
                    ClickCase{"ShiftCommandAddsTheRange", sel({"A", "E"}, "C"), "D", true, true,
                              sel({"A", "C", "D", "E"}, "C")},
                    ClickCase{"CommandAddsARowAndMovesTheAnchor", sel({"A"}, "A"), "C", false, true,
                              sel({"A", "C"}, "C")},
                    ClickCase{"CommandRemovesASelectedRow", sel({"A", "C"}, "A"), "C", false, true,
                              sel({"A"}, "C")},
                    ClickCase{"CommandOnTheOnlySelectedRowEmptiesTheSelection", sel({"C"}, "C"),
                              "C", false, true, sel({}, "C")}),
    [](const testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

TEST(ToggleSelection, LaterShiftClickRangesAgainFromTheSameAnchor) {
    struct Step {
        QString clicked;
        bool shift;
        bool cmd;
        TrackSelection after;
    };
    // The command click moves the anchor to E, so the third step adds C to E and keeps B. The
    // fourth ranges from E again, not from C, and drops B and C; the last spans all five rows.
    const Step steps[] = {
        {"B", false, false, sel({"B"}, "B")},
        {"E", false, true, sel({"B", "E"}, "E")},
        {"C", true, true, sel({"B", "C", "D", "E"}, "E")},
        {"D", true, false, sel({"D", "E"}, "E")},
        {"A", true, false, sel({"A", "B", "C", "D", "E"}, "E")},
    };
    TrackSelection current;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.clicked.toStdString());
        // A wrong result is carried into the later steps, so the first failure reported is the one
        // to look at.
        current = engine::toggle_selection(ORDER, current, step.clicked, step.shift, step.cmd);
        EXPECT_EQ(current, step.after);
    }
}

} // namespace
