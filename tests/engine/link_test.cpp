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
