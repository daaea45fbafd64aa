// Following Pro Tools: connection, loss and return, session switches, and a
// shutdown that stays final.
#include "engine_fixture.h"

#include "engine/session_prefs.h"
#include "storage/marker_store.h"

#include <gmock/gmock.h>

using namespace enginetest;

namespace {

using ProToolsLink = EngineTest;

// Pro Tools restarted under an active period: the engine starts over as for
// a new session, takes the period up again from the session's record, and
// the buttons follow the layers.
TEST_F(ProToolsLink, AReconnectStartsOverFromTheSessionsRecord) {
    host.set_selection(0, 9000);
    engine->veilo().veilo();
    ASSERT_TRUE(engine->layers().active());

    host.stop();
    engine->poll_selection(); // the channel is broken
    EXPECT_FALSE(engine->link().connected());
    EXPECT_TRUE(reporter.said("Lost connection to Pro Tools: "));
    EXPECT_TRUE(engine->link().connect_timer().isActive());
    EXPECT_EQ(engine->link().status(), engine::LinkStatus::Waiting);

    const auto heights = engine->layers().heights_marker_number();
    host.restart();
    engine->link().try_connect();
    ASSERT_TRUE(engine->link().connected());
    // Nothing of the old run is kept but what the session's record holds.
    EXPECT_TRUE(engine->layers().active());
    EXPECT_TRUE(engine->veilo().focused());
    EXPECT_EQ(engine->layers().heights_marker_number(), heights);
    EXPECT_TRUE(reporter.said("Veilo active for 'Cue 12' — Rendavo ready"));
    EXPECT_EQ(engine->action_state(),
              (engine::ActionState{.rendavo_enabled = true, .panic_enabled = true}));
    EXPECT_EQ(engine->tracks().size(), 6);
    EXPECT_EQ(engine->link().current_session_name(), "Cue 12");
}

TEST_F(ProToolsLink, ASwitchDropsTheOldSessionsStateAndTellsPreviousFromCurrent) {
    host.set_selection(0, 9000);
    engine->veilo().veilo();
    engine->tracks().set_rule("Temp", engine::TrackRule::NeverHide);

    host.open_session(cue_session("Reel 2"));
    engine->link().check_session_name();
    EXPECT_EQ(engine->link().current_session_name(), "Reel 2");
    EXPECT_EQ(engine->link().previous_session_name(), "Cue 12");
    EXPECT_FALSE(engine->layers().active());
    EXPECT_EQ(engine->tracks().rule("Temp"), engine::TrackRule::Normal) << "no rule carries over";
    EXPECT_EQ(hidden_in_host(), QStringList{"Muted"}) << "nothing is sent to Pro Tools";
    EXPECT_EQ(count("CId_SetTrackHiddenState"), 1);
}

std::string said(const RecordingReporter& reporter) {
    QStringList lines;
    for (const Report& r : reporter.reports)
        lines << r.text;
    return lines.join('\n').toStdString();
}

int lines_saying(const RecordingReporter& reporter, const QString& text) {
    return int(std::count_if(reporter.reports.begin(), reporter.reports.end(),
                             [&](const Report& r) { return r.text == text; }));
}

// Pro Tools quit to its start screen and the same session is opened again
// from there: a state said once, nothing saved meanwhile, and the session
// comes back with its own rules.
TEST_F(ProToolsLink, TheStartScreenIsAStateAndTheSessionOpenedThereIsAppliedAnew) {
    engine->tracks().set_rule("Temp", engine::TrackRule::NeverHide);
    engine->prefs().flush_pending_save();
    reporter = {};
    host.clear_commands();

    host.close_session();
    for (int i = 0; i < 3; ++i) {
        engine->link().check_session_name();
        engine->poll_selection();
        engine->check_track_changes();
    }
    ASSERT_TRUE(testsupport::wait_until([&] { return engine->tracks().size() == 0; }));
    EXPECT_EQ(engine->link().status(), engine::LinkStatus::NoSession);
    EXPECT_TRUE(engine->link().connected());
    EXPECT_EQ(lines_saying(reporter, "No session open in Pro Tools"), 1);
    EXPECT_EQ(reporter.warnings(), 0) << said(reporter);
    EXPECT_FALSE(engine->action_state().veilo_enabled);
    EXPECT_EQ(count("CId_GetSessionName"), 3) << "the name poll watches for a session";
    EXPECT_EQ(count("CId_GetTimelineSelection") + count("CId_GetTrackList"), 0);
    engine->run_veilo(); // from the remote
    EXPECT_EQ(lines_saying(reporter, "No session open in Pro Tools"), 2);
    EXPECT_EQ(count("CId_GetTimelineSelection") + count("CId_CreateMemoryLocation"), 0);

    host.open_session(cue_session());
    engine->link().check_session_name();
    EXPECT_EQ(engine->link().status(), engine::LinkStatus::Connected);
    EXPECT_EQ(lines_saying(reporter, "Session open in Pro Tools"), 1);
    EXPECT_EQ(engine->tracks().size(), 6);
    EXPECT_EQ(engine->tracks().rule("Temp"), engine::TrackRule::NeverHide);
    EXPECT_TRUE(engine->action_state().veilo_enabled);
}

// Pro Tools quits under an active Veilo and comes back at its start screen;
// the user opens the same session there. Its rules and its period come back
// from its markers, and the next edit adds to its record, not over it.
TEST_F(ProToolsLink, ProToolsBackAtItsStartScreenLosesNothingOfTheSessionReopenedThere) {
    engine->tracks().set_rule("Temp", engine::TrackRule::NeverHide);
    engine->prefs().flush_pending_save();
    host.set_selection(0, 9000);
    engine->veilo().veilo();
    ASSERT_TRUE(engine->veilo().focused());
    const QStringList filtered = visible_in_host();
    const standin::Session on_disk = host.session().value();

    host.stop();
    engine->poll_selection();
    ASSERT_FALSE(engine->link().connected());
    host.close_session();
    host.restart();
    engine->link().try_connect();
    ASSERT_TRUE(engine->link().connected());
    ASSERT_TRUE(testsupport::wait_until(
        [&] { return engine->link().status() == engine::LinkStatus::NoSession; }));
    pump(0);
    EXPECT_EQ(engine->tracks().size(), 0);
    EXPECT_EQ(engine->action_state(), engine::ActionState{});

    host.open_session(on_disk);
    engine->link().check_session_name();
    EXPECT_EQ(engine->tracks().rule("Temp"), engine::TrackRule::NeverHide);
    EXPECT_TRUE(engine->veilo().focused());
    EXPECT_TRUE(engine->action_state().rendavo_enabled);
    EXPECT_TRUE(reporter.said("Veilo active for 'Cue 12' — Rendavo ready")) << said(reporter);

    engine->tracks().set_rule("FX", engine::TrackRule::AlwaysHide);
    engine->prefs().flush_pending_save();
    const auto record = storage::read_chunked(engine->link(), storage::PREF_STORE, [](auto&) {});
    ASSERT_TRUE(record);
    const engine::SessionPrefs kept = engine::prefs_from_record(*record);
    EXPECT_THAT(kept.track_prefs,
                testing::IsSupersetOf({std::pair{QString("Temp"), engine::TrackRule::NeverHide},
                                       std::pair{QString("FX"), engine::TrackRule::AlwaysHide}}));
    const auto file = engine::file_track_prefs(
        engine::load_prefs_file(prefs_file(), [](const QString&) {}), "Cue 12");
    EXPECT_EQ(file.value("Temp"), engine::TrackRule::NeverHide);
    EXPECT_EQ(file.value("FX"), engine::TrackRule::AlwaysHide);

    // Rendavo brings back the layout from before the Veilo, not the
    // filtered view Pro Tools came back with.
    engine->restore_tracks();
    EXPECT_NE(visible_in_host(), filtered);
    EXPECT_EQ(hidden_in_host(), QStringList{"Muted"});
}

// Pro Tools switched sessions between two of the program's polls: neither
// the track watch nor a pending save takes the new session's tracks for the
// old one's.
TEST_F(ProToolsLink, AnUnnoticedSwitchNeverWritesOneSessionsRowsUnderTheOthersName) {
    engine->tracks().set_rule("Temp", engine::TrackRule::NeverHide);
    standin::Session other = cue_session("Reel 2");
    other.tracks.pop_back();
    other.tracks.back().name = "Foley";
    host.open_session(other);

    engine->check_track_changes();
    EXPECT_EQ(engine->link().current_session_name(), "Reel 2");
    EXPECT_FALSE(engine->tracks().contains("Temp"));
    engine->prefs().flush_pending_save();

    const auto file = engine::load_prefs_file(prefs_file(), [](const QString&) {});
    EXPECT_EQ(engine::file_track_prefs(file, "Cue 12").value("Temp"), engine::TrackRule::NeverHide);
    EXPECT_FALSE(engine::file_track_prefs(file, "Cue 12").contains("Foley"));
    EXPECT_TRUE(engine::file_track_prefs(file, "Reel 2").isEmpty());
    EXPECT_FALSE(storage::read_chunked(engine->link(), storage::PREF_STORE, [](auto&) {}))
        << "nothing of Cue 12 goes into Reel 2's markers";
}

TEST_F(ProToolsLink, StartingBesideTheStartScreenWarnsOfNothing) {
    host.close_session();
    restart();
    ASSERT_TRUE(testsupport::wait_until(
        [&] { return engine->link().status() == engine::LinkStatus::NoSession; }));
    engine->link().check_session_name();
    EXPECT_EQ(reporter.warnings(), 0) << said(reporter);
    EXPECT_EQ(lines_saying(reporter, "No session open in Pro Tools"), 1);

    standin::Session reel = cue_session("Reel 2");
    for (auto& track : reel.tracks)
        track.hidden = false;
    host.open_session(reel);
    engine->link().check_session_name();
    EXPECT_EQ(engine->link().current_session_name(), "Reel 2");
    EXPECT_EQ(engine->tracks().size(), 6);
    EXPECT_EQ(reporter.warnings(), 0) << said(reporter);
}

// A modal dialog in Pro Tools: every command is refused as busy. The label
// and the log say so once, and once more when it answers again.
TEST_F(ProToolsLink, ABusyProToolsIsAStateSaidWhenItBeginsAndEnds) {
    reporter = {};
    host.set_busy(std::chrono::hours(1));
    for (int i = 0; i < 3; ++i) {
        engine->poll_selection();
        engine->link().check_session_name();
    }
    EXPECT_EQ(count("CId_GetTimelineSelection"), 3);
    EXPECT_EQ(engine->link().status(), engine::LinkStatus::Busy);
    EXPECT_TRUE(engine->link().connected());
    EXPECT_EQ(lines_saying(reporter, "Pro Tools is busy"), 1);
    EXPECT_EQ(reporter.warnings(), 1) << said(reporter);

    host.set_busy(std::chrono::milliseconds(0));
    engine->poll_selection();
    EXPECT_EQ(engine->link().status(), engine::LinkStatus::Connected);
    EXPECT_EQ(lines_saying(reporter, "Pro Tools is ready again"), 1);
    EXPECT_EQ(engine->tracks().size(), 6) << "nothing of the session goes";
}

// Pro Tools restarted between two polls forgets this program's
// registration: the program registers again and goes on.
TEST_F(ProToolsLink, AForgottenRegistrationIsMadeAgain) {
    host.forget_registrations();
    engine->poll_selection();
    ASSERT_FALSE(engine->link().connected());
    EXPECT_TRUE(
        reporter.said("Lost connection to Pro Tools: Pro Tools no longer knows this connection"))
        << said(reporter);

    engine->link().try_connect();
    ASSERT_TRUE(engine->link().connected());
    host.clear_commands();
    reporter = {};
    engine->poll_selection();
    EXPECT_EQ(count("CId_GetTimelineSelection"), 1);
    EXPECT_EQ(reporter.warnings(), 0) << said(reporter);
    EXPECT_EQ(engine->link().status(), engine::LinkStatus::Connected);
    EXPECT_EQ(engine->tracks().size(), 6);
    EXPECT_EQ(host.state()["host"]["registrations"], 1);
}

TEST_F(ProToolsLink, ShutdownIsFinal) {
    engine->shutdown();
    EXPECT_FALSE(engine->link().connected());
    // What was still queued finds nothing to restart.
    engine->link().connection_lost(QStringLiteral("late"));
    engine->link().try_connect();
    engine->link().start_event_listener();
    emit engine->link().session_opened_event();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(engine->link().connected());
    EXPECT_FALSE(engine->link().connect_timer().isActive());
    EXPECT_FALSE(engine->selection_timer().isActive());
    engine.reset(); // joins nothing left running
}

} // namespace
