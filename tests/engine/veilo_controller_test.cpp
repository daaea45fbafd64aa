// Veilo and Rendavo through the engine alone: what Pro Tools is told, what it
// shows afterwards, and what the user is told.
#include "engine_fixture.h"

#include <QTimer>

#include <chrono>
#include <filesystem>
#include <vector>

using namespace enginetest;

namespace {

using VeiloController = EngineTest;

TEST_F(VeiloController, HidesTracksWithoutClipsAndRendavoBringsTheLayoutBack) {
    host.set_selection(0, 9000); // trimmed to 4000..5000
    engine->veilo().veilo();
    EXPECT_EQ(hidden_in_host(), (QStringList{"Music", "Muted", "Temp"}));
    EXPECT_EQ(reporter.result, "Hidden 3 track(s)");
    EXPECT_EQ(engine->action_state(),
              (engine::ActionState{.rendavo_enabled = true, .panic_enabled = true}));
    EXPECT_TRUE(has_marker("_VRD_STATE"));
    EXPECT_EQ(busy.shown, 1);

    engine->veilo().restore();
    EXPECT_EQ(hidden_in_host(), QStringList{"Muted"});
    EXPECT_EQ(reporter.result, "All tracks restored!");
    EXPECT_EQ(engine->action_state(),
              (engine::ActionState{.veilo_enabled = true, .panic_enabled = true}));
    EXPECT_FALSE(has_marker("_VRD_STATE"));
    EXPECT_TRUE(has_marker("_VRD_PANIC"));
}

// Each run exports into a folder of its own in the temporary folder, which
// goes when the run ends; one that a run which crashed left a day ago goes
// when the next starts.
TEST_F(VeiloController, TheExportFolderIsTheRunsOwn) {
    const std::filesystem::path root = temp.path().toStdString();
    const auto export_folders = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            if (entry.path().filename().string().starts_with("VeiloRendavo-"))
                found.push_back(entry.path());
        return found;
    };
    host.set_selection(0, 9000);
    engine->run_veilo();
    ASSERT_TRUE(engine->veilo().focused());
    const auto made = export_folders();
    ASSERT_EQ(made.size(), 1u);
    // The export was read there and is gone.
    EXPECT_TRUE(std::filesystem::is_empty(made[0]));
    for (const auto& entry : std::filesystem::directory_iterator(root))
        EXPECT_FALSE(entry.path().filename().string().starts_with("veilo_edl"));

    const std::filesystem::path crashed = root / "VeiloRendavo-x1Y2z3";
    std::filesystem::create_directory(crashed);
    std::filesystem::last_write_time(crashed, std::filesystem::file_time_type::clock::now() -
                                                  std::chrono::hours(25));
    restart();
    EXPECT_TRUE(export_folders().empty());
}

// A restore that cannot reach Pro Tools must not drop the only record of the
// layout: the period stays, with its baseline, record and heights snapshot,
// and Rendavo tries again.
TEST_F(VeiloController, AFailedRestoreKeepsThePeriodForAnotherTry) {
    struct Case {
        const char* command;
        const char* warning;
    };
    const Case cases[] = {
        {"CId_SetTrackHiddenState", "Could not restore track visibility: "},
        {"CId_GetTrackList", "Could not read track visibility from Pro Tools."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
        host.set_selection(0, 9000);
        engine->veilo().veilo();
        ASSERT_TRUE(engine->layers().active());
        reporter = {};

        host.add_fault(c.command, standin::FaultMode::Error, 1);
        engine->veilo().restore();
        EXPECT_TRUE(reporter.said(c.warning));
        EXPECT_NE(reporter.result, "All tracks restored!");
        EXPECT_TRUE(engine->layers().active());
        EXPECT_TRUE(engine->action_state().rendavo_enabled);
        EXPECT_TRUE(has_marker("_VRD_STATE"));
        EXPECT_TRUE(has_marker("_VRD_HEIGHTS"));
        // Taken from the user's layout as the period began, never since.
        EXPECT_TRUE(has_marker("_VRD_PANIC"));
        EXPECT_EQ(hidden_in_host(), (QStringList{"Music", "Muted", "Temp"}));

        engine->veilo().restore();
        EXPECT_EQ(reporter.result, "All tracks restored!");
        EXPECT_EQ(hidden_in_host(), QStringList{"Muted"});
        EXPECT_FALSE(has_marker("_VRD_STATE"));
        EXPECT_FALSE(has_marker("_VRD_HEIGHTS"));
        host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
    }
}

// "Hidden n track(s)" is a promise that Pro Tools now shows the focus.
TEST_F(VeiloController, NoSuccessLineWhenTheViewCouldNotBeApplied) {
    host.set_selection(0, 9000);
    host.add_fault("CId_SetTrackHiddenState", standin::FaultMode::Error, 1);
    engine->veilo().veilo();
    EXPECT_TRUE(reporter.said("Could not apply track visibility: "));
    EXPECT_EQ(reporter.result, "");
    EXPECT_TRUE(engine->action_state().rendavo_enabled) << "the user can still go back";
}

// An export that answers success without writing must not let last time's
// file pass for this selection.
TEST_F(VeiloController, AnExportThatWritesNothingFails) {
    host.set_selection(0, 9000);
    engine->veilo().veilo();
    engine->veilo().restore();
    reporter = {};

    engine->veilo().set_trim_frames("0");
    host.set_selection(6500, 6600); // Music and FX hold clips here, Dialog does not
    host.add_fault("CId_ExportSessionInfoAsText", standin::FaultMode::Skip, 1);
    engine->veilo().veilo();
    EXPECT_TRUE(reporter.said("[Veilo Error] Pro Tools reported the session export done but "
                              "wrote no file"));
    EXPECT_EQ(hidden_in_host(), QStringList{"Muted"}) << "nothing hidden on stale content";
    EXPECT_NE(reporter.result, "Hidden 3 track(s)");
}

// The export runs while the window keeps handling events; what arrives
// meanwhile must not run inside it or carry it into another session.
TEST_F(VeiloController, ActionsArrivingDuringTheExport) {
    host.set_selection(0, 9000);
    host.add_fault("CId_ExportSessionInfoAsText", standin::FaultMode::Delay, 1, 600);
    testsupport::WhenReceived during_export(host, "CId_ExportSessionInfoAsText");
    during_export.arm([&] {
        engine->veilo().restore();
        engine->veilo().veilo();
    });
    engine->veilo().veilo();
    ASSERT_TRUE(during_export.done());
    int refusals = 0;
    for (const Report& r : reporter.reports)
        refusals += r.text == "Veilo is still working on the previous selection.";
    EXPECT_EQ(refusals, 2);
    EXPECT_EQ(reporter.result, "Hidden 3 track(s)");
    EXPECT_EQ(hidden_in_host(), (QStringList{"Music", "Muted", "Temp"}));
}

TEST_F(VeiloController, ASessionSwitchDuringTheExportStopsTheAction) {
    host.set_selection(0, 9000);
    host.add_fault("CId_ExportSessionInfoAsText", standin::FaultMode::Delay, 1, 600);
    testsupport::WhenReceived during_export(host, "CId_ExportSessionInfoAsText");
    during_export.arm([&] {
        host.open_session(cue_session("Cue 13"));
        engine->link().check_session_name();
    });
    engine->veilo().veilo();
    ASSERT_TRUE(during_export.done());
    EXPECT_EQ(engine->link().current_session_name(), "Cue 13");
    EXPECT_TRUE(reporter.said("Veilo stopped: the session changed."));
    // The new session's state is taken up once Veilo has stopped.
    ASSERT_TRUE(testsupport::wait_until([this] { return !engine->layers().active(); }));
    EXPECT_EQ(hidden_in_host(), QStringList{"Muted"}) << "the new session is left alone";
    EXPECT_FALSE(has_marker("_VRD_STATE"));
    EXPECT_EQ(count("CId_SetTrackHiddenState"), 0);
    EXPECT_FALSE(engine->layers().active());
    EXPECT_EQ(engine->action_state(),
              (engine::ActionState{.veilo_enabled = true, .panic_enabled = true}));
}

} // namespace
