// Pro Tools refuses reads with its busy answer while its dialogs are up,
// most often in the first seconds after a session opens. A refused read is
// no answer: nothing is decided or saved from it, and it is tried again.
#include "engine_fixture.h"

#include "engine/session_prefs.h"

#include <gmock/gmock.h>

using namespace enginetest;

namespace {

class BusyAsASessionOpens : public EngineTest {
protected:
    // The first reads of the session's memory locations and track list are
    // refused, as while Pro Tools shows its dialogs.
    void busy_first_reads() {
        host.add_fault("CId_GetMemoryLocations", standin::FaultMode::Error, 2, 0,
                       ptsl::PT_HostIsBusy);
        host.add_fault("CId_GetTrackList", standin::FaultMode::Error, 1, 0, ptsl::PT_HostIsBusy);
    }

    // What the session's timers do until the session's state has been
    // read; a few polls at most.
    void poll_until_read(const QString& session) {
        for (int i = 0; i < 4 && (engine->prefs().applied_session() != session ||
                                  engine->layers().state_unread());
             ++i)
            engine->retry_session_reads();
        ASSERT_EQ(engine->prefs().applied_session(), session);
        ASSERT_FALSE(engine->layers().state_unread());
    }

    int changes_sent() const {
        return count("CId_CreateMemoryLocation") + count("CId_EditMemoryLocation") +
               count("CId_ClearMemoryLocation") + count("CId_SetTrackHiddenState") +
               count("CId_SelectMemoryLocation");
    }

    QHash<QString, engine::TrackRule> file_rules(const QString& session) const {
        return engine::file_track_prefs(
            engine::load_prefs_file(prefs_file(), [](const QString&) {}), session);
    }

    std::map<std::string, int> heights_in_host() const {
        std::map<std::string, int> heights;
        const standin::Session session = host.session().value();
        for (const auto& track : session.tracks)
            heights[track.name] = track.height;
        return heights;
    }
};

// A session with rules, opened while Pro Tools is busy: by a program that
// had never seen it (no file entry) and by one that had.
TEST_F(BusyAsASessionOpens, TheRulesComeOnceProToolsAnswersAndNoneAreLost) {
    for (const bool knew_it : {false, true}) {
        SCOPED_TRACE(knew_it ? "the program knew the session" : "a fresh program");
        const std::string name = knew_it ? "Reel 4" : "Reel 3";
        const QString session = QString::fromStdString(name);
        host.open_session(cue_session(name));
        engine->link().check_session_name();
        engine->tracks().set_rule("Music", engine::TrackRule::NeverHide);
        engine->tracks().set_rule("Dialog", engine::TrackRule::AlwaysHide);
        engine->prefs().flush_pending_save();
        const standin::Session with_rules = host.session().value();
        host.open_session(cue_session("Elsewhere"));
        engine->link().check_session_name();
        if (!knew_it) {
            engine.reset();
            std::filesystem::remove(prefs_file());
            ASSERT_NO_FATAL_FAILURE(restart());
        }
        ASSERT_EQ(file_rules(session).isEmpty(), !knew_it);

        busy_first_reads();
        host.open_session(with_rules);
        host.clear_commands();
        engine->link().check_session_name();
        ASSERT_EQ(engine->link().current_session_name(), session);
        // Meanwhile the user changes the trim; nothing reaches the session.
        EXPECT_EQ(engine->tracks().rule("Dialog"), engine::TrackRule::Normal);
        engine->veilo().set_trim_frames("5");
        engine->prefs().flush_pending_save();
        engine->prefs().save_current_session_prefs();
        EXPECT_EQ(changes_sent(), 0);

        ASSERT_NO_FATAL_FAILURE(poll_until_read(session));
        EXPECT_EQ(engine->tracks().rule("Music"), engine::TrackRule::NeverHide);
        EXPECT_EQ(engine->tracks().rule("Dialog"), engine::TrackRule::AlwaysHide);
        EXPECT_EQ(engine->veilo().trim_frames(), "5") << "the edit made meanwhile is kept";
        engine->prefs().flush_pending_save();
        const auto record =
            storage::read_chunked(engine->link(), storage::PREF_STORE, [](const QString&) {});
        ASSERT_TRUE(record);
        const engine::SessionPrefs stored = engine::prefs_from_record(*record);
        EXPECT_EQ(stored.crossfade_trim_frames, 5);
        EXPECT_THAT(
            stored.track_prefs,
            testing::IsSupersetOf({std::pair{QString("Music"), engine::TrackRule::NeverHide},
                                   std::pair{QString("Dialog"), engine::TrackRule::AlwaysHide}}));

        host.close_session();
        engine->link().check_session_name();
        ASSERT_TRUE(testsupport::wait_until(
            [&] { return engine->link().current_session_name().isEmpty(); }));
        const auto file = file_rules(session);
        EXPECT_EQ(file.value("Music"), engine::TrackRule::NeverHide);
        EXPECT_EQ(file.value("Dialog"), engine::TrackRule::AlwaysHide);
    }
}

// The track list refused at the switch leaves the rows unknown: a save then
// would store no rules at all.
TEST_F(BusyAsASessionOpens, NoSaveRunsOnRowsNotReadYet) {
    engine->tracks().set_rule("Temp", engine::TrackRule::AlwaysHide);
    engine->prefs().flush_pending_save();
    const standin::Session with_rules = host.session().value();
    host.open_session(cue_session("Elsewhere"));
    engine->link().check_session_name();

    host.add_fault("CId_GetTrackList", standin::FaultMode::Error, 1, 0, ptsl::PT_HostIsBusy);
    host.open_session(with_rules);
    engine->link().check_session_name();
    ASSERT_EQ(engine->tracks().size(), 0);
    host.clear_commands();
    engine->veilo().set_trim_frames("3");
    engine->prefs().flush_pending_save();
    EXPECT_EQ(changes_sent(), 0);

    engine->retry_session_reads();
    ASSERT_EQ(engine->tracks().size(), 6);
    EXPECT_EQ(engine->tracks().rule("Temp"), engine::TrackRule::AlwaysHide);
    ASSERT_TRUE(engine->prefs().pref_save_timer().isActive()) << "the edit is saved now";
    engine->prefs().flush_pending_save();
    EXPECT_EQ(file_rules("Cue 12").value("Temp"), engine::TrackRule::AlwaysHide);
    const auto record =
        storage::read_chunked(engine->link(), storage::PREF_STORE, [](const QString&) {});
    ASSERT_TRUE(record);
    EXPECT_EQ(engine::prefs_from_record(*record).crossfade_trim_frames, 3);
}

// A Veilo period left on across a Pro Tools restart, whose state record is
// refused as Pro Tools comes back: no period begins over the filtered view,
// and once the record is read Rendavo brings back the layout from before.
TEST_F(BusyAsASessionOpens, APeriodLeftOnIsTakenUpOnceProToolsAnswers) {
    host.with_session([](standin::Session& s) {
        s.tracks[0].height = 150;
        s.tracks[2].height = 40;
    });
    const QStringList before = visible_in_host();
    const auto heights = heights_in_host();
    host.set_selection(0, 9000);
    engine->veilo().veilo();
    ASSERT_TRUE(engine->veilo().focused());
    // The user fits the view while it is filtered.
    host.with_session([](standin::Session& s) { s.tracks[0].height = 300; });

    host.stop();
    engine->poll_selection();
    ASSERT_FALSE(engine->link().connected());
    host.restart();
    busy_first_reads();
    engine->link().try_connect();
    ASSERT_TRUE(engine->link().connected());
    EXPECT_FALSE(engine->layers().active());
    EXPECT_FALSE(engine->action_state().veilo_enabled);
    EXPECT_FALSE(engine->action_state().rendavo_enabled);
    host.clear_commands();
    engine->run_veilo(); // from the remote
    EXPECT_TRUE(reporter.said(engine::STATE_UNREAD));
    EXPECT_EQ(changes_sent(), 0) << "the session's records are left as they are";

    ASSERT_NO_FATAL_FAILURE(poll_until_read("Cue 12"));
    EXPECT_TRUE(engine->veilo().focused());
    EXPECT_TRUE(engine->action_state().rendavo_enabled);
    engine->restore_tracks();
    EXPECT_EQ(visible_in_host(), before);
    EXPECT_EQ(heights_in_host(), heights);
    EXPECT_FALSE(has_marker("_VRD_STATE"));
}

// Pro Tools restarted: the session followed before the restart is the one
// to inherit from, unless Pro Tools came back with that same session.
TEST_F(BusyAsASessionOpens, ARestartKeepsTheSessionBeforeAsThePreviousOne) {
    struct Case {
        std::string reopened;
        QString previous;
    };
    host.open_session(cue_session("Reel 1"));
    engine->link().check_session_name();
    for (const Case& c :
         {Case{"Reel 2", "Reel 1"}, Case{"Reel 2", "Reel 1"}, Case{"Reel 3", "Reel 2"}}) {
        SCOPED_TRACE(c.reopened);
        host.stop();
        engine->poll_selection();
        ASSERT_FALSE(engine->link().connected());
        host.open_session(cue_session(c.reopened));
        host.restart();
        engine->link().try_connect();
        ASSERT_EQ(engine->link().current_session_name(), QString::fromStdString(c.reopened));
        EXPECT_EQ(engine->link().previous_session_name(), c.previous);
        EXPECT_EQ(engine->prefs().inherit_previous_entry(),
                  QStringLiteral("⬇  From last session: '%1'").arg(c.previous));
    }
}

// The end of a period is whole or not at all: a busy answer to the heights'
// recall leaves the period on, its snapshot and its record, for another try.
TEST_F(BusyAsASessionOpens, ABusyRecallAtTheEndOfAPeriodKeepsItForAnotherTry) {
    host.with_session([](standin::Session& s) { s.tracks[0].height = 150; });
    const auto heights = heights_in_host();
    host.set_selection(0, 9000);
    engine->veilo().veilo();
    const auto snapshot = engine->layers().heights_marker_number();
    ASSERT_TRUE(snapshot);
    host.with_session([](standin::Session& s) { s.tracks[0].height = 300; });

    host.add_fault("CId_SelectMemoryLocation", standin::FaultMode::Error, 1, 0,
                   ptsl::PT_HostIsBusy);
    reporter = {};
    engine->restore_tracks();
    EXPECT_TRUE(reporter.said(engine::HOST_BUSY));
    EXPECT_FALSE(reporter.said("All tracks restored!"));
    EXPECT_TRUE(engine->veilo().focused());
    EXPECT_EQ(engine->layers().heights_marker_number(), snapshot);
    EXPECT_TRUE(has_marker("_VRD_HEIGHTS"));
    EXPECT_TRUE(has_marker("_VRD_STATE"));

    engine->restore_tracks();
    EXPECT_EQ(reporter.result, "All tracks restored!");
    EXPECT_EQ(heights_in_host(), heights);
    EXPECT_EQ(hidden_in_host(), QStringList{"Muted"});
    EXPECT_FALSE(has_marker("_VRD_STATE"));
    EXPECT_FALSE(has_marker("_VRD_HEIGHTS"));
}

} // namespace
