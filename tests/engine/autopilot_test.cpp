// Autopilot through the engine alone, against the stand-in host: which
// tracks Pro Tools shows as the selection moves from scene to scene, what
// it is asked to export, and what the user is told.
#include "engine_fixture.h"
#include "storage/marker_store.h"

#include <QTimer>

#include <algorithm>

using namespace enginetest;
using ptlink::Json;

namespace {

// 48 kHz, 24 fps: the 2-frame trim is 4,000 samples. SCENES holds Intro
// (0..48000), Chase (48000..96000) and Sting (100000..106000, shorter than
// twice the trim); ALT holds another "Intro" over Chase's range.
standin::Session scene_session(const std::string& name = "Reel 3") {
    standin::Session s = standin::session_from_json(Json::parse(R"({
      "name": "Reel 3", "sample_rate": "SR_48000", "timecode_rate": "STCR_Fps24",
      "tracks": [
        {"name": "SCENES", "clips": [
          {"name": "Intro", "start": 0, "end": 48000},
          {"name": "Chase", "start": 48000, "end": 96000},
          {"name": "Sting", "start": 100000, "end": 106000}]},
        {"name": "ALT", "clips": [{"name": "Intro", "start": 48000, "end": 96000}]},
        {"name": "Dialog", "clips": [{"name": "line", "start": 10000, "end": 20000}]},
        {"name": "Music", "clips": [{"name": "cue", "start": 60000, "end": 90000}]},
        {"name": "FX", "clips": [{"name": "whoosh", "start": 46000, "end": 50000}]},
        {"name": "Hit", "clips": [{"name": "hit", "start": 101000, "end": 102000}]},
        {"name": "Verb", "type": "TT_Aux"},
        {"name": "Old", "hidden": true,
         "clips": [{"name": "old", "start": 10000, "end": 20000}]},
        {"name": "Empty"}
      ]})"));
    s.name = name;
    return s;
}

class Autopilot : public EngineTest {
protected:
    void SetUp() override {
        host.open_session(scene_session());
        EngineTest::SetUp();
        // What connecting said (the track hidden by hand) is not this suite's.
        reporter = {};
    }

    engine::AutopilotController& autopilot() { return engine->autopilot(); }

    // The cursor (or a range) with the given tracks edit-selected, then one poll.
    void move(std::int64_t in, std::int64_t out, std::vector<std::string> edit_selected) {
        host.set_selection(in, out);
        host.set_edit_selection(std::move(edit_selected));
        autopilot().autopilot_tick();
    }
    void on_guide(std::int64_t at) { move(at, at, {"SCENES"}); }

    void start_on(const char* guide = "SCENES") {
        autopilot().on_scene_guide_selected(guide);
        autopilot().toggle_autopilot();
        ASSERT_TRUE(autopilot().enabled());
    }
};

TEST_F(Autopilot, TheViewFollowsTheSceneUnderTheCursor) {
    autopilot().on_scene_guide_selected("SCENES");
    EXPECT_TRUE(reporter.said("◎ Scene guide ready: 3 scenes found."));
    EXPECT_TRUE(engine->action_state().autopilot_enabled);

    autopilot().toggle_autopilot();
    EXPECT_TRUE(reporter.said("◎ Autopilot enabled."));
    EXPECT_EQ(engine->action_state(),
              (engine::ActionState{
                  .autopilot_enabled = true, .autopilot_on = true, .panic_enabled = true}));
    EXPECT_EQ(state_record().value("autopilot_enabled", false), true);
    EXPECT_EQ(state_record().value("scene_guide_track", ""), "SCENES");
    // Outside every scene: the baseline view, Always Hide set aside.
    engine->tracks().set_rule("Empty", engine::TrackRule::AlwaysHide);
    on_guide(97000);
    EXPECT_EQ(reporter.result, ""); // no change: already outside
    const QStringList baseline = {"SCENES", "ALT", "Dialog", "Music", "FX", "Hit", "Verb", "Empty"};
    EXPECT_EQ(visible_in_host(), baseline);

    struct Step {
        const char* what;
        std::int64_t in, out;
        bool guide_selected;
        const char* result;
        QStringList visible;
    };
    const QStringList intro = {"SCENES", "Dialog", "Verb"};
    const QStringList chase = {"SCENES", "ALT", "Music", "Verb"};
    const QStringList sting = {"SCENES", "Hit", "Verb"};
    const Step steps[] = {
        {"into Intro", 1000, 1000, true, "◎ Autopilot: Intro", intro},
        // The whoosh sits at the cut, inside both trims.
        {"on the cut: Chase", 48000, 48000, true, "◎ Autopilot: Chase", chase},
        {"a range inside Chase, guide not selected", 50000, 60000, false, "◎ Autopilot: Chase",
         chase},
        {"a bare cursor in Intro, guide not selected", 1000, 1000, false, "◎ Autopilot: Chase",
         chase},
        {"Sting exactly, guide not selected: untrimmed", 100000, 106000, false,
         "◎ Autopilot: Sting", sting},
        {"the gap", 97000, 97000, true, "◎ Autopilot: outside scene range", baseline},
        {"back to Intro", 2000, 2000, true, "◎ Autopilot: Intro", intro},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        move(s.in, s.out,
             s.guide_selected ? std::vector<std::string>{"SCENES"} : std::vector<std::string>{});
        EXPECT_EQ(reporter.result, s.result);
        EXPECT_EQ(visible_in_host(), s.visible);
        EXPECT_EQ(autopilot().timer().isActive(), true);
    }
    // The scan, then one export per scene (Intro, Chase, Sting), and none
    // for the return.
    EXPECT_EQ(count("CId_ExportSessionInfoAsText"), 4);
    EXPECT_FALSE(reporter.warnings());

    autopilot().toggle_autopilot();
    EXPECT_TRUE(reporter.said("◎ Autopilot disabled — tracks restored."));
    EXPECT_EQ(visible_in_host(),
              (QStringList{"SCENES", "ALT", "Dialog", "Music", "FX", "Hit", "Verb", "Empty"}));
    EXPECT_FALSE(has_marker("_VRD_STATE"));
    EXPECT_FALSE(autopilot().timer().isActive());
    EXPECT_EQ(engine->action_state(),
              (engine::ActionState{
                  .veilo_enabled = true, .autopilot_enabled = true, .panic_enabled = true}));
}

// A revisit after a guide change: the new guide's "Intro" is another range,
// but its name finds the content kept for it.
TEST_F(Autopilot, ANewGuideKeepsAutopilotOnAndTheCachedContents) {
    start_on();
    on_guide(1000);
    ASSERT_EQ(reporter.result, "◎ Autopilot: Intro");
    on_guide(60000);
    ASSERT_EQ(reporter.result, "◎ Autopilot: Chase");
    host.clear_commands();

    autopilot().on_scene_guide_selected("ALT");
    EXPECT_TRUE(autopilot().enabled());
    EXPECT_EQ(engine->tracks().scene_guide(), "ALT");
    EXPECT_EQ(count("CId_ExportSessionInfoAsText"), 1) << "the scan";
    move(60000, 60000, {"ALT"});
    EXPECT_EQ(reporter.result, "◎ Autopilot: Intro");
    EXPECT_EQ(visible_in_host(), (QStringList{"SCENES", "ALT", "Dialog", "Verb"}));
    EXPECT_EQ(count("CId_ExportSessionInfoAsText"), 1) << "no export for a cached scene";

    // Clicking the guide again clears it and switches Autopilot off.
    autopilot().on_scene_guide_selected("ALT");
    EXPECT_FALSE(autopilot().enabled());
    EXPECT_TRUE(reporter.said("Scene guide track cleared."));
    EXPECT_TRUE(engine->tracks().scene_guide().isEmpty());
    EXPECT_FALSE(engine->action_state().autopilot_enabled);
    EXPECT_EQ(visible_in_host().size(), 8);
}

TEST_F(Autopilot, OffWhileTheFocusStaysOnWritesARecordWithoutAutopilot) {
    autopilot().on_scene_guide_selected("SCENES");
    host.set_selection(60000, 90000);
    engine->veilo().veilo();
    const QStringList focus = {"SCENES", "ALT", "Music", "Verb"};
    ASSERT_EQ(visible_in_host(), focus);
    EXPECT_FALSE(engine->action_state().autopilot_enabled) << "the focus is on";

    // The remote still toggles; the scene decides while Autopilot is on.
    autopilot().toggle_autopilot();
    on_guide(1000);
    EXPECT_EQ(visible_in_host(), (QStringList{"SCENES", "Dialog", "Verb"}));
    engine->restore_tracks();
    EXPECT_TRUE(engine->layers().active()) << "Rendavo never ends Autopilot";
    EXPECT_TRUE(autopilot().enabled());

    autopilot().toggle_autopilot();
    EXPECT_EQ(visible_in_host(), focus);
    const Json record = state_record();
    EXPECT_FALSE(record.contains("autopilot_enabled"));
    EXPECT_EQ(record.value("currently_focused", false), true);
}

TEST_F(Autopilot, SwitchingOnNeedsScenes) {
    autopilot().toggle_autopilot();
    EXPECT_TRUE(reporter.said("[Autopilot] Select a Scene Guide Track first."));

    autopilot().on_scene_guide_selected("Empty");
    EXPECT_TRUE(reporter.said("◎ No clips found on guide track 'Empty'."));
    autopilot().toggle_autopilot();
    EXPECT_TRUE(reporter.said("[Autopilot] No clips found on guide track 'Empty'."));
    EXPECT_FALSE(autopilot().enabled());
    EXPECT_FALSE(engine->layers().active());
    EXPECT_EQ(count("CId_SetTrackHiddenState"), 0);
}

// The guide track goes while Autopilot is on: the rescan finds nothing, and
// Autopilot works again as soon as another guide is chosen.
TEST_F(Autopilot, AGuideThatDisappearsLeavesAutopilotUsable) {
    start_on();
    on_guide(1000);
    host.remove_track("SCENES");
    engine->check_track_changes();
    EXPECT_TRUE(reporter.said("Track list changed — rescanning scene boundaries..."));
    EXPECT_TRUE(reporter.said("◎ No clips found on guide track 'SCENES'."));
    EXPECT_TRUE(autopilot().scene_boundaries().empty());
    move(60000, 60000, {}); // nothing to find; nothing breaks
    EXPECT_EQ(reporter.result, "◎ Autopilot: Intro");

    autopilot().on_scene_guide_selected("ALT");
    move(60000, 60000, {"ALT"});
    EXPECT_EQ(reporter.result, "◎ Autopilot: Intro");
    autopilot().on_scene_guide_selected("ALT");
    EXPECT_FALSE(autopilot().enabled());
}

// A failed export changes nothing, so the next poll tries the scene again.
TEST_F(Autopilot, AFailedSceneExportIsTriedAgain) {
    start_on();
    host.add_fault("CId_ExportSessionInfoAsText", standin::FaultMode::Error, 1);
    on_guide(1000);
    EXPECT_TRUE(reporter.said("Autopilot live apply error: "));
    EXPECT_FALSE(autopilot().current_scene());
    EXPECT_TRUE(autopilot().timer().isActive());
    on_guide(1000);
    EXPECT_EQ(reporter.result, "◎ Autopilot: Intro");
}

// A scene change Pro Tools answers busy is not applied: the poll says
// nothing (the link says Pro Tools is busy) and the next one applies it.
TEST_F(Autopilot, ABusySceneChangeIsTriedAgain) {
    start_on();
    on_guide(1000);
    ASSERT_EQ(autopilot().current_scene(), "Intro");
    const QStringList intro = visible_in_host();
    for (const char* command : {"CId_ExportSessionInfoAsText", "CId_SetTrackHiddenState"}) {
        SCOPED_TRACE(command);
        reporter = {};
        host.add_fault(command, standin::FaultMode::Error, 1, 0, ptsl::PT_HostIsBusy);
        on_guide(50000);
        EXPECT_EQ(autopilot().current_scene(), "Intro");
        EXPECT_EQ(visible_in_host(), intro);
        EXPECT_FALSE(reporter.said("Autopilot live apply error"));
        EXPECT_TRUE(autopilot().timer().isActive());
        on_guide(50000);
        EXPECT_EQ(reporter.result, "◎ Autopilot: Chase");
        on_guide(1000);
        ASSERT_EQ(visible_in_host(), intro);
    }
}

// The guide scan writes the same export file as a running Veilo: it waits
// for that export and runs right after it.
TEST_F(Autopilot, TheGuideScanWaitsForARunningExport) {
    host.add_fault("CId_ExportSessionInfoAsText", standin::FaultMode::Delay, 1, 800);
    engine->tracks().set_scene_guide("SCENES");
    host.set_selection(60000, 90000);
    testsupport::WhenReceived during_export(host, "CId_ExportSessionInfoAsText");
    during_export.arm([this] { autopilot().recalc_scenes(); });
    engine->veilo().veilo();
    ASSERT_TRUE(testsupport::wait_until([&] {
        return during_export.done() && count("CId_ExportSessionInfoAsText") == 2 &&
               autopilot().scene_boundaries().size() == 3u;
    }));

    EXPECT_EQ(visible_in_host(), (QStringList{"SCENES", "ALT", "Music", "Verb"}));
    EXPECT_EQ(autopilot().scene_boundaries().size(), 3u);
    std::vector<std::string> sent;
    for (const auto& c : host.commands())
        sent.push_back(c.command);
    const auto first = std::find(sent.begin(), sent.end(), "CId_ExportSessionInfoAsText");
    ASSERT_NE(first, sent.end());
    const auto second = std::find(first + 1, sent.end(), "CId_ExportSessionInfoAsText");
    ASSERT_NE(second, sent.end());
    EXPECT_NE(std::find(first, second, "CId_SetTrackHiddenState"), second)
        << "the scan's export was sent before Veilo had its own answer and hid the tracks";
}

TEST_F(Autopilot, ASessionSwitchDuringASceneExport) {
    start_on();
    host.add_fault("CId_ExportSessionInfoAsText", standin::FaultMode::Delay, 1, 500);
    // Meanwhile the user asks again, and Pro Tools opens another session.
    testsupport::WhenReceived during_export(host, "CId_ExportSessionInfoAsText");
    during_export.arm([this] {
        autopilot().toggle_autopilot();
        host.open_session(testsupport::cue_session("Reel 4"));
        engine->link().check_session_name();
        host.clear_commands();
    });
    on_guide(1000);
    ASSERT_TRUE(during_export.done());
    EXPECT_TRUE(reporter.said("Autopilot is mid-scene-change — try again in a moment."));
    EXPECT_TRUE(reporter.said("Autopilot stopped: the session changed."));
    // The new session's state is taken up once the scene change has stopped.
    ASSERT_TRUE(testsupport::wait_until([this] { return !autopilot().enabled(); }));
    EXPECT_FALSE(autopilot().current_scene());
    EXPECT_FALSE(autopilot().timer().isActive());
    EXPECT_FALSE(engine->gate().held());
    EXPECT_EQ(count("CId_SetTrackHiddenState"), 0) << "the new session is left as it is";
    EXPECT_EQ(engine->tracks().names().first(), "Dialog");
    EXPECT_FALSE(engine->action_state().autopilot_enabled);
}

} // namespace

namespace {

// Odd guide clips from a real session: one of zero length, two of the same
// name, a name of 300 characters, a name the export pads with tabs.
TEST_F(Autopilot, OddGuideClipsMakeScenesByTheReadersRules) {
    const std::string long_name(300, 'x');
    host.with_session([&](standin::Session& s) {
        standin::Track guide;
        guide.name = "ODD";
        guide.clips = {{"Zero", 500, 500},
                       {"Same", 1000, 2000},
                       {"Same", 3000, 4000},
                       {long_name, 5000, 6000},
                       {"\tTabbed\t", 7000, 8000}};
        s.tracks.push_back(guide);
    });
    engine->load_tracks();
    start_on("ODD");
    std::vector<std::string> names;
    for (const auto& scene : autopilot().scene_boundaries())
        names.push_back(scene.scene);
    EXPECT_EQ(names, (std::vector<std::string>{"Zero", "Same", "Same (2)", long_name, "Tabbed"}));

    const std::pair<std::int64_t, QString> steps[] = {
        {1500, "◎ Autopilot: Same"},
        {500, "◎ Autopilot: outside scene range"}, // nothing lies inside zero length
        {3500, "◎ Autopilot: Same (2)"},
        {5500, "◎ Autopilot: " + QString::fromStdString(long_name)},
        {7500, "◎ Autopilot: Tabbed"},
    };
    for (const auto& [at, result] : steps) {
        move(at, at, {"ODD"});
        EXPECT_EQ(reporter.result, result) << at;
    }
    EXPECT_FALSE(reporter.warnings());
}

// Restarted inside a scene: Autopilot comes back through a fresh scan, and
// the first poll applies the scene although the cursor did not move.
TEST_F(Autopilot, ARestartInsideASceneResumesAutopilot) {
    start_on();
    on_guide(1000);
    restart();
    EXPECT_TRUE(reporter.said("◎ Autopilot was active — scanning scene boundaries to resume..."));
    EXPECT_TRUE(reporter.said("◎ Autopilot resumed after restart."));
    EXPECT_TRUE(autopilot().enabled());
    EXPECT_TRUE(autopilot().timer().isActive());
    EXPECT_EQ(count("CId_SetTrackHiddenState"), 0);

    autopilot().autopilot_tick();
    EXPECT_EQ(reporter.result, "◎ Autopilot: Intro");
    EXPECT_EQ(visible_in_host(), (QStringList{"SCENES", "Dialog", "Verb"}));
    engine->autopilot().toggle_autopilot();
    EXPECT_EQ(visible_in_host().size(), 8) << "the layout from before Autopilot";
}

TEST_F(Autopilot, ARecordedGuideWinsOverThePreferences) {
    start_on();
    on_guide(1000);
    Json record = state_record();
    record["scene_guide_track"] = "ALT";
    storage::write_chunked(engine->link(), storage::STATE_STORE, record, [](const QString&) {});
    restart();
    EXPECT_EQ(engine->tracks().scene_guide(), "ALT");
    EXPECT_TRUE(autopilot().enabled());
    EXPECT_EQ(autopilot().scene_boundaries().size(), 1u);
}

// A Panic turned away leaves Autopilot following the cursor.
TEST_F(Autopilot, ARefusedPanicKeepsThePollRunning) {
    start_on();
    host.with_session([](standin::Session& s) {
        std::erase_if(s.memory_locations,
                      [](const auto& m) { return m.second.name == "_VRD_PANIC"; });
    });
    engine->panic().panic();
    EXPECT_TRUE(reporter.said("[Panic] No panic baseline saved for this session yet."));
    EXPECT_TRUE(autopilot().enabled());
    EXPECT_TRUE(autopilot().timer().isActive());
    on_guide(1000);
    EXPECT_EQ(reporter.result, "◎ Autopilot: Intro");
}

} // namespace
