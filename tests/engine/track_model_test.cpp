#include "engine/track_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using engine::Track;
using engine::TrackModel;

std::vector<Track> tracks(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<Track> out;
    for (const auto& [name, type] : list)
        out.push_back({QString::fromUtf8(name), QString::fromUtf8(type), {}, {}});
    return out;
}

TEST(TrackModel, RulesSurviveAReloadThenComeFromTheSavedOnesThenFromTheType) {
    TrackModel model;
    model.load(tracks({{"Kick", "TT_Audio"}, {"Bus", "TT_Aux"}, {"Vox", "TT_Audio"}}),
               {{"Vox", engine::TrackRule::AlwaysHide}});
    EXPECT_EQ(model.rule("Kick"), engine::TrackRule::Normal);
    EXPECT_EQ(model.rule("Bus"), engine::TrackRule::NeverHide);
    EXPECT_EQ(model.rule("Vox"), engine::TrackRule::AlwaysHide);

    model.set_rule("Kick", engine::TrackRule::NeverHide);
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
    model.load(tracks({{"Kick", "TT_Audio"}}));
    EXPECT_EQ(model.rule("Kick"), engine::TrackRule::Normal) << "a new session inherits nothing";
}

TEST(TrackModel, ChangesAreAnnouncedPerTrack) {
    TrackModel model;
    model.load(tracks({{"A", "TT_Audio"}, {"B", "TT_Audio"}, {"C", "TT_Audio"}}));
    QSignalSpy changed(&model, &TrackModel::track_changed);
    QSignalSpy selection(&model, &TrackModel::selection_changed);

    model.set_rule("B", engine::TrackRule::AlwaysHide);
    model.set_rule("B", engine::TrackRule::AlwaysHide);
    model.set_rule("nobody", engine::TrackRule::AlwaysHide);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).toInt(), 1);

    model.click("A", false, false);
    model.click("C", true, false);
    EXPECT_EQ(model.selected(), (QSet<QString>{"A", "B", "C"}));
    EXPECT_EQ(selection.count(), 2);
    EXPECT_EQ(changed.count(), 3) << "each track whose selection flipped";
    model.clear_selection();
    EXPECT_TRUE(model.selected().isEmpty());
    EXPECT_EQ(selection.count(), 3);
}

} // namespace
