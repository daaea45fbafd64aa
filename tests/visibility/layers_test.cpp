#include "visibility/layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace {

using visibility::HiddenState;
using visibility::LayerInputs;
using visibility::TrackRule;

QStringList sorted(const QSet<QString>& names) {
    QStringList list(names.begin(), names.end());
    visibility::sort_names(list);
    return list;
}

QStringList words(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A session of seven tracks: "Hid" is hidden by the user, "Nev" has Never
// Hide, "Alw" has Always Hide, "Guide" is the Scene Guide track. "Drums" and
// "Bass" hold clips in the focused range and in scene "Verse".
LayerInputs session() {
    LayerInputs in;
    in.listed = words("Guide Drums Bass Keys Nev Alw Hid");
    for (const QString& name : in.listed)
        in.baseline.insert(name, name == QStringLiteral("Hid"));
    in.rules = {{"Nev", TrackRule::NeverHide}, {"Alw", TrackRule::AlwaysHide}};
    in.scene_guide_track = QStringLiteral("Guide");
    in.scene_content = {{"Verse", {"Drums", "Alw"}}, {"Chorus", {"Keys"}}};
    in.focus_content = QSet<QString>{"Bass", "Alw"};
    // Page "Rhythm" holds Drums and Bass, page "Harmony" Keys and Nev.
    in.pages = words("Rhythm Harmony");
    in.track_pages = {
        {"Drums", {"Rhythm"}}, {"Bass", {"Rhythm"}}, {"Keys", {"Harmony"}}, {"Nev", {"Harmony"}}};
    return in;
}

struct LayerCase {
    const char* name;
    bool autopilot;
    std::optional<const char*> scene;
    bool focus;
    bool page_view;
    int page_idx;
    const char* visible;
};

void PrintTo(const LayerCase& c, std::ostream* os) {
    *os << c.name;
}

class DesiredVisible : public testing::TestWithParam<LayerCase> {};

TEST_P(DesiredVisible, FollowsTheLayersAndTheRules) {
    const LayerCase& c = GetParam();
    LayerInputs in = session();
    in.autopilot_enabled = c.autopilot;
    if (c.scene)
        in.current_autopilot_scene = QString::fromUtf8(*c.scene);
    in.currently_focused = c.focus;
    in.page_flip_active = c.page_view;
    in.page_flip_idx = c.page_idx;

    const auto visible = visibility::desired_visible(in);
    ASSERT_TRUE(visible.has_value());
    EXPECT_EQ(sorted(*visible), words(c.visible));
}

INSTANTIATE_TEST_SUITE_P(
    Layers, DesiredVisible,
    testing::Values(
        // No layer on (active without layers): the baseline, the guide shown.
        LayerCase{"NoLayer", false, {}, false, false, 0, "Alw Bass Drums Guide Keys Nev"},
        // Focus: its content, Never Hide and the guide; Always Hide goes
        // although it has clips.
        LayerCase{"Focus", false, {}, true, false, 0, "Bass Guide Nev"},
        // Autopilot outside every scene: no filter, Always Hide not applied.
        LayerCase{
            "AutopilotOutsideScenes", true, {}, false, false, 0, "Alw Bass Drums Guide Keys Nev"},
        LayerCase{"AutopilotInScene", true, "Verse", false, false, 0, "Drums Guide Nev"},
        // The scene decides over the focus.
        LayerCase{"SceneOverFocus", true, "Chorus", true, false, 0, "Guide Keys Nev"},
        LayerCase{
            "OutsideScenesOverFocus", true, {}, true, false, 0, "Alw Bass Drums Guide Keys Nev"},
        // A scene without cached content filters nothing but still applies
        // Always Hide.
        LayerCase{"SceneWithoutContent", true, "Bridge", false, false, 0,
                  "Bass Drums Guide Keys Nev"},
        // Page View standalone: the page alone, Never Hide gives no
        // protection, Always Hide is not applied.
        LayerCase{"PageStandalone", false, {}, false, true, 0, "Bass Drums Guide"},
        LayerCase{"SecondPage", false, {}, false, true, 1, "Guide Keys Nev"},
        LayerCase{"PageIndexWraps", false, {}, false, true, 3, "Guide Keys Nev"},
        LayerCase{"PageIndexBelowZeroWraps", false, {}, false, true, -1, "Guide Keys Nev"},
        // Page over focus: both filters.
        LayerCase{"PageAndFocus", false, {}, true, true, 0, "Bass Guide"}),
    [](const testing::TestParamInfo<LayerCase>& info) { return info.param.name; });

TEST(DesiredVisible, IdleAssertsNothing) {
    LayerInputs in = session();
    in.baseline.clear();
    in.currently_focused = true;
    EXPECT_FALSE(visibility::desired_visible(in).has_value());
}

TEST(DesiredVisible, AHiddenTrackStaysHiddenExceptTheGuide) {
    LayerInputs in = session();
    in.baseline[QStringLiteral("Guide")] = true;
    in.currently_focused = true;
    in.focus_content = QSet<QString>{"Hid"};
    in.rules.insert(QStringLiteral("Guide"), TrackRule::AlwaysHide);
    EXPECT_EQ(sorted(*visibility::desired_visible(in)), words("Guide Nev"));
}

TEST(DesiredVisible, OnlyListedTracksCount) {
    LayerInputs in = session();
    in.baseline.insert(QStringLiteral("New"), false); // Pro Tools lists it, the panel not yet
    in.scene_guide_track = QStringLiteral("Gone");    // a guide no longer in the list
    const auto visible = visibility::desired_visible(in);
    EXPECT_FALSE(visible->contains(QStringLiteral("New")));
    EXPECT_FALSE(visible->contains(QStringLiteral("Gone")));
}

// Pro Tools hides a folder's tracks with it: every folder around a page
// track stays, however deep.
TEST(PageVisibleSet, KeepsEveryFolderAroundAPageTrack) {
    LayerInputs in;
    in.listed = words("Band Inst Piano Organ Guide Hid Loop1 Loop2 Drum");
    in.scene_guide_track = QStringLiteral("Guide");
    in.track_pages = {
        {"Piano", {"Keys"}}, {"Organ", {"Keys", "Pads"}}, {"Hid", {"Keys"}}, {"Drum", {"Keys"}}};
    in.track_parent_folder = {{"Piano", "Inst"}, {"Inst", "Band"},   {"Organ", "Gone"},
                              {"Drum", "Loop1"}, {"Loop1", "Loop2"}, {"Loop2", "Loop1"}};
    const QSet<QString> candidates{"Band",  "Inst",  "Piano", "Organ",
                                   "Guide", "Loop1", "Loop2", "Drum"};
    EXPECT_EQ(sorted(visibility::page_visible_set(in, "Keys", candidates)),
              words("Band Drum Guide Inst Loop1 Loop2 Organ Piano"));
    // A folder the other layers removed is not brought back by the page.
    EXPECT_EQ(sorted(visibility::page_visible_set(in, "Keys", {"Piano", "Organ"})),
              words("Organ Piano"));
}

TEST(ReconcilePlan, ShowsHiddenDesiredTracksAndHidesTheRestSorted) {
    const HiddenState live{{"b", true},      {"a", true},   {"c", false}, {"z", false},
                           {"Extra", false}, {"ok", false}, {"off", true}};
    const auto plan = visibility::reconcile_plan({"a", "b", "ok", "missing"}, live);
    EXPECT_EQ(plan.show, words("a b"));
    EXPECT_EQ(plan.hide, words("Extra c z")) << "a track the list lacks is hidden too";
}

TEST(ReconcilePlan, NothingToDoWhenProToolsAlreadyAgrees) {
    const auto plan = visibility::reconcile_plan({"a"}, {{"a", false}, {"b", true}});
    EXPECT_TRUE(plan.show.isEmpty());
    EXPECT_TRUE(plan.hide.isEmpty());
}

TEST(RestorePlan, PutsTheBaselineBackAndLeavesUnknownTracksAlone) {
    const HiddenState baseline{{"a", false}, {"b", true}, {"c", false}, {"gone", true}};
    const HiddenState live{{"a", true}, {"b", false}, {"c", false}, {"new", true}};
    const auto plan = visibility::restore_plan(baseline, live);
    EXPECT_EQ(plan.show, words("a"));
    EXPECT_EQ(plan.hide, words("b"));

    const auto unreadable = visibility::restore_plan(baseline, {});
    EXPECT_TRUE(unreadable.show.isEmpty() && unreadable.hide.isEmpty());
}

TEST(SortNames, PlainCodePointOrder) {
    QStringList names{QStringLiteral("b"), QStringLiteral("B"),
                      QString::fromUtf8("\xF0\x9F\x8E\xB9"), QString::fromUtf8("\xEF\xBD\x81"),
                      QStringLiteral("a")};
    visibility::sort_names(names);
    // Upper case before lower case, U+FF41 before U+1F3B9.
    EXPECT_EQ(names, (QStringList{"B", "a", "b", QString::fromUtf8("\xEF\xBD\x81"),
                                  QString::fromUtf8("\xF0\x9F\x8E\xB9")}));
}

} // namespace
