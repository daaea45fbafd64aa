/*
 * Checks what a TrackModel keeps across reloads, renames and the end of a session, and which
 * signals it sends. Each test loads a list, changes the model through its setters or clicks, then
 * loads again or reads the state back. The spies are created after the first load, so they count
 * just the signals of the steps under test. Rules, pages, selection and guide mark are keyed by
 * track name; the id serves to recognise a track that comes back under another name.
 */
#include "engine/track_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using engine::Track;
using engine::TrackModel;

// Fills in name and type alone. The last field, the id, stays empty, so a reload with these lists
// cannot be taken for a rename.
std::vector<Track> tracks(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<Track> out;
    for (const auto& [name, type] : list)
        out.push_back({QString::fromUtf8(name), QString::fromUtf8(type), {}, {}, {}});
    return out;
}

TEST(TrackModel, RulesSurviveAReloadThenComeFromTheSavedOnesThenFromTheType) {
    TrackModel model;
    // Kick and Bus have no saved rule and take the one of their type: Normal for TT_Audio,
    // NeverHide for TT_Aux. Vox would be Normal too, but its saved rule goes before the type.
    model.load(tracks({{"Kick", "TT_Audio"}, {"Bus", "TT_Aux"}, {"Vox", "TT_Audio"}}),
               {{"Vox", engine::TrackRule::AlwaysHide}});
    EXPECT_EQ(model.rule("Kick"), engine::TrackRule::Normal);
    EXPECT_EQ(model.rule("Bus"), engine::TrackRule::NeverHide);
    EXPECT_EQ(model.rule("Vox"), engine::TrackRule::AlwaysHide);

    model.set_rule("Kick", engine::TrackRule::NeverHide);
    // Kick is also in the next list, so the empty selection checked below comes from the reload
    // and not from the track going away.
    model.click("Kick", false, false);
    QSignalSpy reset(&model, &TrackModel::reset);
    model.load(tracks({{"Vox", "TT_Audio"}, {"Kick", "TT_Audio"}, {"Snare", "TT_Audio"}}),
               {{"Kick", engine::TrackRule::AlwaysHide}});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.names(), (QStringList{"Vox", "Kick", "Snare"}));
    EXPECT_EQ(model.rule("Kick"), engine::TrackRule::NeverHide) << "the rule in use wins";
    EXPECT_TRUE(model.selected().isEmpty());

    model.clear();
    EXPECT_EQ(model.size(), 0);
    // After clear() the NeverHide set above is gone and no saved rule is passed, so the type
    // decides again.
    model.load(tracks({{"Kick", "TT_Audio"}}));
    EXPECT_EQ(model.rule("Kick"), engine::TrackRule::Normal) << "a new session inherits nothing";
}

// A track listed under its id with another name was renamed: its rule, pages
// and guide mark follow; a name another track held or still holds is no
// rename, nor is a list without ids.
TEST(TrackModel, ARenamedTrackKeepsWhatTheUserKeepsForIt) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> after; // name, id
        QString renamed_to;                                     // empty: no rename
    };
    // Before each reload Vox has id v and Bass has id b. In the swap, v returns as Bass, a name
    // that b held. In the third case v returns as Vox 2, but n now holds the name Vox, so the
    // settings stay with that name.
    const Case cases[] = {
        {"renamed", {{"Vox 2", "v"}, {"Bass", "b"}}, "Vox 2"},
        {"swapped with another track", {{"Bass", "v"}, {"Vox", "b"}}, {}},
        {"a new track under the old name", {{"Vox 2", "v"}, {"Vox", "n"}, {"Bass", "b"}}, {}},
        {"no ids", {{"Vox 2", ""}, {"Bass", ""}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackModel model;
        model.load({{"Vox", "TT_Audio", {}, {}, "v"}, {"Bass", "TT_Audio", {}, {}, "b"}});
        model.set_rule("Vox", engine::TrackRule::AlwaysHide);
        model.set_pages({"Talk"}, {{"Vox", {"Talk"}}});
        model.set_scene_guide("Vox");
        QSignalSpy renamed(&model, &TrackModel::track_renamed);
        std::vector<Track> after;
        for (const auto& [name, id] : c.after)
            after.push_back({name, "TT_Audio", {}, {}, id});
        model.load(after);
        if (c.renamed_to.isEmpty()) {
            EXPECT_EQ(renamed.count(), 0);
            // The guide mark stays on Vox even without ids, where the new list has no track of
            // that name.
            EXPECT_EQ(model.scene_guide(), "Vox");
            continue;
        }
        ASSERT_EQ(renamed.count(), 1);
        EXPECT_EQ(renamed.at(0), (QVariantList{"Vox", c.renamed_to}));
        EXPECT_EQ(model.rule(c.renamed_to), engine::TrackRule::AlwaysHide);
        // Comparing the whole map also proves that no entry is left under the old name.
        EXPECT_EQ(model.track_pages(), (QHash<QString, QSet<QString>>{{c.renamed_to, {"Talk"}}}));
        EXPECT_EQ(model.scene_guide(), c.renamed_to);
    }
}

TEST(TrackModel, ChangesAreAnnouncedPerTrack) {
    TrackModel model;
    model.load(tracks({{"A", "TT_Audio"}, {"B", "TT_Audio"}, {"C", "TT_Audio"}}));
    QSignalSpy changed(&model, &TrackModel::track_changed);
    QSignalSpy selection(&model, &TrackModel::selection_changed);

    model.set_rule("B", engine::TrackRule::AlwaysHide);
    // Setting the same rule again and naming an unknown track are both silent, so one signal
    // remains, with B's row index 1.
    model.set_rule("B", engine::TrackRule::AlwaysHide);
    model.set_rule("nobody", engine::TrackRule::AlwaysHide);
    ASSERT_EQ(changed.count(), 1);
    // takeFirst() also empties the spy, so the count of 3 below starts from zero.
    EXPECT_EQ(changed.takeFirst().at(0).toInt(), 1);

    model.click("A", false, false);
    // The first click flips A; the shift click adds B and C and leaves A as it was. That makes 1 +
    // 2 row signals, but one selection signal per click.
    model.click("C", true, false);
    EXPECT_EQ(model.selected(), (QSet<QString>{"A", "B", "C"}));
    EXPECT_EQ(selection.count(), 2);
    EXPECT_EQ(changed.count(), 3) << "each track whose selection flipped";
    model.clear_selection();
    EXPECT_TRUE(model.selected().isEmpty());
    EXPECT_EQ(selection.count(), 3);
}

} // namespace
