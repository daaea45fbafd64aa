// Following Pro Tools: connection, loss and return, session switches, and a
// shutdown that stays final.
#include "engine_fixture.h"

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
    engine->tracks().set_rule("Temp", engine::NEVER_HIDE);

    host.open_session(cue_session("Reel 2"));
    engine->link().check_session_name();
    EXPECT_EQ(engine->link().current_session_name(), "Reel 2");
    EXPECT_EQ(engine->link().previous_session_name(), "Cue 12");
    EXPECT_FALSE(engine->layers().active());
    EXPECT_EQ(engine->tracks().rule("Temp"), engine::NORMAL) << "no rule carries over";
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
    engine->tracks().set_rule("Temp", engine::NEVER_HIDE);
    engine->prefs().flush_pending_save();
    reporter = {};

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

    host.open_session(cue_session());
    engine->link().check_session_name();
    EXPECT_EQ(engine->link().status(), engine::LinkStatus::Connected);
    EXPECT_EQ(lines_saying(reporter, "Session open in Pro Tools"), 1);
    EXPECT_EQ(engine->tracks().size(), 6);
    EXPECT_EQ(engine->tracks().rule("Temp"), engine::NEVER_HIDE);
    EXPECT_TRUE(engine->action_state().veilo_enabled);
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
    pump(50);
    EXPECT_FALSE(engine->link().connected());
    EXPECT_FALSE(engine->link().connect_timer().isActive());
    EXPECT_FALSE(engine->selection_timer().isActive());
    engine.reset(); // joins nothing left running
}

} // namespace
