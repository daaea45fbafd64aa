// The session state record: what is written for a given engine state, and
// what readers rebuild from current and earlier records.
#include "storage/state_record.h"

#include <gtest/gtest.h>

namespace {

using storage::Json;
using storage::LayerState;
using storage::VisibilityBaseline;

// The flag beside each name means hidden, so {"Vox", false} is a track that is shown. Insertion
// order matters: baseline_visible is expected back in it, while baseline_tracks is expected
// sorted.
VisibilityBaseline baseline_of(std::initializer_list<std::pair<const char*, bool>> entries) {
    VisibilityBaseline baseline;
    for (const auto& [name, hidden] : entries)
        baseline.insert(QString::fromUtf8(name), hidden);
    return baseline;
}

// Compares the dumped text and not the Json values, so the order of the keys is checked as well as
// their presence. A default LayerState with an empty baseline must leave nothing but the version.
TEST(StateRecord, KeysAreWrittenInOrderAndOnlyWhenTheyHold) {
    LayerState all;
    all.currently_focused = true;
    // A QSet has no order of its own, so the writer has to sort these names for the text to be
    // stable. By code point "Z" (0x5A) comes before "a" (0x61), hence ["Z","a","b"].
    all.focus_content = QSet<QString>{"b", "Z", "a"};
    all.autopilot_enabled = true;
    all.scene_guide_track = "SCENES";
    all.page_flip_active = true;
    all.page_flip_idx = 14;
    all.heights_marker_number = 997;
    LayerState empty_content;
    // A set that is present but empty differs from one never assigned: this writes "vl_content":[]
    // where the idle case writes no key.
    empty_content.focus_content = QSet<QString>{};
    LayerState guide_only;
    guide_only.scene_guide_track = "SCENES";
    guide_only.page_flip_idx = 3; // held, but Page View is off

    const auto baseline = baseline_of({{"Vox", false}, {"Amb", true}, {"Bass", false}});
    const std::tuple<const char*, VisibilityBaseline, LayerState, std::string> cases[] = {
        {"idle", {}, {}, R"({"version":3})"},
        {"everything", baseline, all,
         R"({"version":3,"baseline_visible":["Vox","Bass"],"baseline_tracks":["Amb","Bass","Vox"],)"
         R"("currently_focused":true,"vl_content":["Z","a","b"],"autopilot_enabled":true,)"
         R"("scene_guide_track":"SCENES","page_flip_active":true,"page_flip_idx":14,)"
         R"("heights_marker_number":997})"},
        {"empty focus content", {}, empty_content, R"({"version":3,"vl_content":[]})"},
        {"guide without layers", {}, guide_only, R"({"version":3,"scene_guide_track":"SCENES"})"},
    };
    for (const auto& [what, base, layers, expected] : cases)
        EXPECT_EQ(storage::build_state_record(base, layers).dump(), expected) << what;
}

TEST(StateRecord, NamesSortInCodePointOrder) {
    // U+FF21 sorts before U+1F3A7 by code point, after it by UTF-16 unit.
    const auto baseline = baseline_of({{"🎧", false}, {"Ａ", false}, {"a", false}});
    // U+FF21 is the single UTF-16 unit 0xFF21, while U+1F3A7 is a surrogate pair starting with
    // 0xD83C. Comparing units would put the emoji first, so the sort has to compare whole code
    // points.
    const Json record = storage::build_state_record(baseline, {});
    EXPECT_EQ(record.at("baseline_tracks"), Json({"a", "Ａ", "🎧"}));
    // The visible names are not sorted; they keep the order in which they entered the baseline.
    EXPECT_EQ(record.at("baseline_visible"), Json({"🎧", "Ａ", "a"}));
}

TEST(StateRecord, BaselinesRebuiltFromEachForm) {
    // These names fill in for what a record leaves out, but add nothing when baseline_tracks holds
    // names: the "v3" case yields A, B and X, with X kept though unlisted and C left out though
    // listed.
    const QStringList listed{"A", "B", "C"};
    struct Case {
        const char* what;
        std::optional<Json> record;
        std::optional<std::vector<std::pair<QString, bool>>> baseline;
    };
    // In the older forms, vl_visible ["C","New"] makes the listed A and B hidden, C shown, and
    // adds New as shown. vl_snapshot carries hidden flags itself, so B is hidden and Extra shown,
    // while the listed A and C, which it does not mention, come out hidden. A null
    // baseline_visible counts as missing, which lets vl_visible decide.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"empty", Json::object(), std::nullopt},
        {"no baseline key", Json{{"version", 3}, {"currently_focused", true}}, std::nullopt},
        {"not an object", Json::array({1, 2}), std::nullopt},
        {"v3",
         Json{{"baseline_visible", {"B"}}, {"baseline_tracks", {"A", "B", "X"}}},
         {{{"A", true}, {"B", false}, {"X", true}}}},
        {"v3 nothing visible",
         Json{{"baseline_visible", Json::array()}, {"baseline_tracks", {"A", "B"}}},
         {{{"A", true}, {"B", true}}}},
        {"v3 without tracks uses the listed names",
         Json{{"baseline_visible", {"B", "Gone"}}},
         {{{"A", true}, {"B", false}, {"C", true}, {"Gone", false}}}},
        {"v3 with empty tracks uses the listed names",
         Json{{"baseline_visible", {"C"}}, {"baseline_tracks", Json::array()}},
         {{{"A", true}, {"B", true}, {"C", false}}}},
        {"null visible falls back to vl_visible",
         Json{{"baseline_visible", nullptr}, {"vl_visible", {"A"}}},
         {{{"A", false}, {"B", true}, {"C", true}}}},
        {"v1",
         Json{{"version", 1}, {"vl_visible", {"C", "New"}}},
         {{{"A", true}, {"B", true}, {"C", false}, {"New", false}}}},
        {"v2",
         Json{{"version", 2}, {"vl_snapshot", {{"B", true}, {"Extra", false}}}},
         {{{"A", true}, {"B", true}, {"C", true}, {"Extra", false}}}},
    };
    for (const auto& c : cases) {
        const auto got = storage::baseline_from_record(c.record, listed);
        // Both sides must agree on presence before c.baseline is dereferenced below. A failed
        // ASSERT leaves the whole test, so the remaining cases do not run.
        ASSERT_EQ(got.has_value(), c.baseline.has_value()) << c.what;
        if (!got)
            continue;
        VisibilityBaseline expected;
        for (const auto& [name, hidden] : *c.baseline)
            expected.insert(name, hidden);
        EXPECT_EQ(got->names(), expected.names()) << c.what;
        EXPECT_TRUE(*got == expected) << c.what;
    }
}

// The older forms carry no focus flag, so focus is inferred: a vl_visible with names means
// focused, an empty one does not, and a vl_snapshot means focused even when it is an empty object.
TEST(StateRecord, LayersReadFromEachForm) {
    LayerState page_and_autopilot;
    page_and_autopilot.page_flip_active = true;
    page_and_autopilot.page_flip_idx = 0;
    page_and_autopilot.autopilot_enabled = true;
    LayerState focused;
    focused.currently_focused = true;
    LayerState focused_with_content = focused;
    focused_with_content.focus_content = QSet<QString>{"A", "B"};
    LayerState empty_content;
    empty_content.focus_content = QSet<QString>{};
    LayerState full;
    full.currently_focused = true;
    full.autopilot_enabled = true;
    full.scene_guide_track = "SCENES";
    full.page_flip_active = true;
    full.page_flip_idx = 9;
    full.heights_marker_number = 996;

    // scene_guide_track is read only along with autopilot_enabled, although build_state_record
    // writes it without that flag, so a guide held alone does not survive a round trip. An empty
    // vl_content gives an empty set, a null one gives none.
    const std::tuple<const char*, Json, LayerState> cases[] = {
        {"nothing", Json{{"version", 3}}, {}},
        {"written v3", storage::build_state_record(baseline_of({{"A", false}}), full), full},
        {"flags missing their values",
         Json{{"page_flip_active", true}, {"autopilot_enabled", true}}, page_and_autopilot},
        {"values without their flags",
         Json{{"page_flip_idx", 4}, {"scene_guide_track", "SCENES"}},
         {}},
        {"v1 non-empty", Json{{"vl_visible", {"A"}}}, focused},
        {"v1 empty", Json{{"vl_visible", Json::array()}}, {}},
        {"v2", Json{{"vl_snapshot", Json::object()}}, focused},
        {"content", Json{{"currently_focused", true}, {"vl_content", {"B", "A"}}},
         focused_with_content},
        {"empty content", Json{{"vl_content", Json::array()}}, empty_content},
        {"null content", Json{{"vl_content", nullptr}}, {}},
    };
    for (const auto& [what, record, expected] : cases)
        EXPECT_TRUE(storage::layers_from_record(record) == expected) << what;
}

} // namespace

// Numbers out of their range count as absent: a record must never make the
// program recall or delete a marker it did not write.
TEST(StateRecord, NumbersOutOfRangeAreAbsent) {
    struct Case {
        Json value;
        std::optional<int> heights;
        int page;
    };
    // One value feeds both fields, whose ranges differ: 1000 is refused as a marker number but
    // kept as a page. 4294967301 is 2^32 + 5 and would become 5, a usable marker number, if it
    // were narrowed to 32 bits before the range check. Text and fractions are not converted.
    const Case cases[] = {
        {999, 999, 999},
        {1, 1, 1},
        {4294967301LL, std::nullopt, 0},
        {0, std::nullopt, 0},
        {-3, std::nullopt, 0},
        {1000, std::nullopt, 1000},
        {"12", std::nullopt, 0},
        {12.5, std::nullopt, 0},
        {18446744073709551615ULL, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const auto layers = storage::layers_from_record(Json{{"heights_marker_number", c.value},
                                                             {"page_flip_active", true},
                                                             {"page_flip_idx", c.value}});
        EXPECT_EQ(layers.heights_marker_number, c.heights);
        EXPECT_EQ(layers.page_flip_idx, c.page);
    }
}

// What the readers set aside is named, so that recovery can say so once.
TEST(StateRecord, FaultsNameWhatTheReadersSetAside) {
    // A fault names the key, not the bad entry: the 5 among the visible names reports
    // baseline_visible once. Null and missing keys are not faults. A value is checked even when
    // its flag is missing, as page_flip_idx -1 shows.
    const std::pair<Json, QStringList> cases[] = {
        {Json{{"version", 3},
              {"baseline_visible", {"A"}},
              {"baseline_tracks", {"A", "B"}},
              {"currently_focused", true},
              {"vl_content", Json::array()},
              {"page_flip_active", true},
              {"page_flip_idx", 7},
              {"heights_marker_number", 998}},
         {}},
        {Json{{"baseline_visible", {"A", 5}}, {"vl_content", "A"}},
         {"baseline_visible", "vl_content"}},
        {Json{{"currently_focused", "yes"}, {"scene_guide_track", 3}},
         {"currently_focused", "scene_guide_track"}},
        {Json{{"page_flip_idx", -1}, {"heights_marker_number", 4294967301LL}},
         {"page_flip_idx", "heights_marker_number"}},
        {Json{{"vl_snapshot", {{"A", false}, {"B", "hidden"}}}}, {"vl_snapshot"}},
        {Json{{"vl_visible", nullptr}}, {}},
        {Json::array(), {"the record is no object"}},
    };
    for (const auto& [record, faults] : cases)
        EXPECT_EQ(storage::record_faults(record), faults) << record.dump();
}
