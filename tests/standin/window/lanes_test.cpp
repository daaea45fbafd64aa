// What the Edit window draws and what a click on a name does, as data.
#include <gtest/gtest.h>

#include "standin/window/lanes.h"
#include "tests/standin/host_fixture.h"

namespace standin::window {
namespace {

// Lane::track is an index into s.tracks, so the lanes must come from this same session with its
// track order unchanged.
std::vector<std::string> names(const Session& s, const std::vector<Lane>& lanes) {
    std::vector<std::string> out;
    for (const Lane& l : lanes)
        out.push_back(s.tracks[l.track].name);
    return out;
}

// Names come out in track order, not click order, so the expected lists below put Score before
// Dialog.
std::vector<std::string> selected(const Session& s) {
    std::vector<std::string> out;
    for (const Track& t : s.tracks)
        if (t.selected)
            out.push_back(t.name);
    return out;
}

TEST(Lanes, VisibleTracksStackAtTheirHeightsWithFolderDepth) {
    Session s = standin::testing::small_session();
    s.tracks[*track_index(s, "Score")].height = 100;
    const auto lanes = visible_lanes(s);
    EXPECT_EQ(names(s, lanes),
              (std::vector<std::string>{"Music", "Score", "Stems", "Strings", "Dialog"}));
    std::vector<int> depths, tops;
    for (const Lane& l : lanes) {
        depths.push_back(l.depth);
        tops.push_back(l.top);
    }
    EXPECT_EQ(depths, (std::vector<int>{0, 1, 1, 2, 0}));
    // Score is 100 high and the others take 72, so Stems starts at 72 + 100 = 172 and the extent
    // is Dialog's 316 + 72 = 388.
    EXPECT_EQ(tops, (std::vector<int>{0, 72, 172, 244, 316}));
    EXPECT_EQ(lanes_extent(lanes), 388);

    // A lane owns its top but not its bottom: Score covers 72 to 171, and 172 already belongs to
    // Stems.
    EXPECT_EQ(lane_at(lanes, 171)->track, *track_index(s, "Score"));
    EXPECT_EQ(lane_at(lanes, 172)->track, *track_index(s, "Stems"));
    EXPECT_FALSE(lane_at(lanes, 388));
    EXPECT_FALSE(lane_at(lanes, -1));
    // Strings, index 3, spans 244 to 315 and so contains 300: the lane cut by that height counts,
    // not the next one to start.
    EXPECT_EQ(first_lane_below(lanes, 300), 3u);
}

TEST(Lanes, AHiddenFolderTakesItsMembersAlong) {
    Session s = standin::testing::small_session();
    // The flag is set on Stems alone; Strings, one level below it, must drop out through its
    // folder.
    s.tracks[*track_index(s, "Stems")].hidden = true;
    EXPECT_EQ(names(s, visible_lanes(s)), (std::vector<std::string>{"Music", "Score", "Dialog"}));
}

TEST(Lanes, TimelineReachesPastTheLastClipAndTheSelection) {
    Session s = standin::testing::small_session();
    EXPECT_GT(timeline_length(s), 1'000'000); // Guide's clip ends there, hidden or not
    s.selection_out = 5'000'000;
    EXPECT_GT(timeline_length(s), 5'000'000);
    EXPECT_GE(timeline_length(Session{}), 60 * 48000);
}

TEST(Lanes, NameClicksToggleTheEditSelection) {
    struct Case {
        std::vector<std::string> before;
        std::string clicked;
        bool extend;
        std::vector<std::string> after;
    };
    // A plain click leaves the clicked track alone selected, or nothing if it already was the only
    // one. With extend, just the clicked track flips and the rest stay.
    const Case cases[] = {
        {{}, "Dialog", false, {"Dialog"}},
        {{"Score"}, "Dialog", false, {"Dialog"}},
        {{"Dialog"}, "Dialog", false, {}},
        {{"Score", "Dialog"}, "Dialog", false, {"Dialog"}},
        {{"Score"}, "Dialog", true, {"Score", "Dialog"}},
        {{"Score", "Dialog"}, "Dialog", true, {"Score"}},
    };
    for (const Case& c : cases) {
        Session s = standin::testing::small_session();
        for (const auto& name : c.before)
            s.tracks[*track_index(s, name)].selected = true;
        click_edit_selection(s, c.clicked, c.extend);
        EXPECT_EQ(selected(s), c.after) << c.clicked << (c.extend ? " with Shift" : "");
    }
    Session s = standin::testing::small_session();
    EXPECT_THROW(click_edit_selection(s, "Ghost", false), std::invalid_argument);
}

} // namespace
} // namespace standin::window
