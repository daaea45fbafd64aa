// What the user arranged by hand is never lost, whatever Pro Tools does in
// the middle: a period never runs without its record, the safety net only
// ever holds the user's own layout, the preferences reach the session or
// wait to, and every write lands in the session it was meant for.
#include "engine_fixture.h"

#include "engine/session_prefs.h"
#include "tests/support/session_markers.h"

#include <QTimer>

#include <algorithm>
#include <map>
#include <thread>

using namespace enginetest;

namespace {

// A track per height, one hidden by hand.
standin::Session heights_session(const std::string& name = "Reel 6") {
    standin::Session s = standin::session_from_json(nlohmann::json::parse(R"({
      "name": "Reel 6", "sample_rate": "SR_48000", "timecode_rate": "STCR_Fps24",
      "tracks": [
        {"name": "Dialog", "height": 120, "clips": [{"name": "l", "start": 0, "end": 48000}]},
        {"name": "ADR", "height": 54},
        {"name": "Music", "height": 160, "clips": [{"name": "c", "start": 0, "end": 48000}]},
        {"name": "FX", "height": 33},
        {"name": "Old", "hidden": true, "height": 66}
      ]})"));
    s.name = name;
    return s;
}

using testsupport::Layout;

// What the name poll does each second, as its timer does it.
void tick(QTimer& timer) {
    QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
}

class NothingLost : public EngineTest {
protected:
    void SetUp() override {
        host.open_session(heights_session());
        EngineTest::SetUp();
    }

    Layout layout() const { return testsupport::layout_of(host); }
    void set_heights(int height) {
        host.with_session([&](standin::Session& s) {
            for (auto& t : s.tracks)
                t.height = height;
        });
    }
    std::optional<standin::MemoryLocation> marker(const std::string& name) const {
        return testsupport::marker(host, name);
    }
    void name_poll() { tick(engine->link().session_name_timer()); }
};

// Whichever write of a beginning fails (the heights snapshot, the record),
// nothing is hidden, no record or snapshot is left, and the user is told.
TEST_F(NothingLost, APeriodNeverRunsWithoutItsRecord) {
    struct Case {
        const char* what;
        // The heights snapshot is created when absent, edited when present.
        bool snapshot_exists;
        const char* failing;
        // The edits or creates refused, the panic baseline's edit first.
        int count;
        // A snapshot there before stays when its edit was refused.
        bool snapshot_left;
    };
    const Case cases[] = {
        {"the snapshot's create", false, "CId_CreateMemoryLocation", 1, false},
        {"the record's create", true, "CId_CreateMemoryLocation", 1, false},
        {"the snapshot's edit", true, "CId_EditMemoryLocation", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The panic baseline exists: its rewrite edits it.
        host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
        testsupport::place(host, 500, "_VRD_PANIC");
        if (c.snapshot_exists)
            testsupport::place(host, 501, "_VRD_HEIGHTS");
        const Layout before = layout();
        reporter = {};
        host.add_fault(c.failing, standin::FaultMode::Error, c.count);
        host.set_selection(0, 9000);
        engine->veilo().veilo();
        host.clear_faults();
        EXPECT_EQ(layout(), before);
        EXPECT_FALSE(engine->layers().active());
        EXPECT_FALSE(engine->veilo().focused());
        EXPECT_FALSE(has_marker("_VRD_STATE"));
        EXPECT_EQ(has_marker("_VRD_HEIGHTS"), c.snapshot_left);
        EXPECT_TRUE(reporter.said("Nothing was changed: Veilo could not save its record"));
        EXPECT_TRUE(engine->action_state().veilo_enabled);
    }
}

// Pro Tools turned busy between the heights snapshot and the record, and
// stayed so a while: the press changes nothing, and the snapshot it took
// goes at the next name poll.
TEST_F(NothingLost, ABeginningTurnedAwayAsBusyLeavesNoSnapshot) {
    testsupport::place(host, 500, "_VRD_PANIC");
    host.set_selection(0, 9000);
    // The record is the beginning's second create, after the snapshot's, in
    // a period like the one before it.
    engine->veilo().veilo();
    engine->restore_tracks();
    host.clear_commands();
    engine->veilo().veilo();
    const auto sent = testsupport::session_commands(host);
    const auto first = std::find(sent.begin(), sent.end(), "CId_CreateMemoryLocation");
    const auto record = std::find(first + 1, sent.end(), "CId_CreateMemoryLocation");
    ASSERT_NE(record, sent.end());
    engine->restore_tracks();
    ASSERT_FALSE(has_marker("_VRD_HEIGHTS"));

    const Layout before = layout();
    reporter = {};
    host.clear_commands();
    host.add_fault_at(int(record - sent.begin()) + 1, standin::FaultMode::Error, 6, 0,
                      ptsl::PT_HostIsBusy);
    engine->veilo().veilo();
    host.clear_faults();
    EXPECT_TRUE(reporter.said(engine::HOST_BUSY));
    EXPECT_FALSE(engine->layers().active());
    EXPECT_EQ(layout(), before);
    EXPECT_FALSE(has_marker("_VRD_STATE"));
    name_poll();
    EXPECT_FALSE(has_marker("_VRD_HEIGHTS"));
    EXPECT_FALSE(engine->layers().clear_pending());
}

// A start of a period killed between its snapshot and its record: the next
// start puts the snapshot back and removes it; and a period that ended while
// its record's clear was refused is not taken up again by a start after a
// kill.
TEST_F(NothingLost, AStartAfterAKillFindsNoHalfPeriod) {
    testsupport::place(host, 501, "_VRD_HEIGHTS");
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_FALSE(has_marker("_VRD_HEIGHTS"));
    EXPECT_TRUE(reporter.said("Layout snapshot without its record put back for 'Reel 6'"));

    const Layout before = layout();
    engine->pages().add_page("Talk");
    engine->pages().toggle_page({"Dialog"}, "Talk");
    engine->page_view().flip_next_page();
    ASSERT_TRUE(engine->page_view().active());
    host.add_fault("CId_ClearMemoryLocation", standin::FaultMode::Error, 2, 0, ptsl::PT_HostIsBusy);
    engine->page_view().exit_page_flip();
    host.clear_faults();
    ASSERT_FALSE(engine->layers().active());
    ASSERT_TRUE(has_marker("_VRD_STATE"));
    ASSERT_NO_FATAL_FAILURE(restart()); // killed before the name poll's retry
    EXPECT_FALSE(engine->page_view().active());
    EXPECT_FALSE(engine->layers().active());
    EXPECT_FALSE(has_marker("_VRD_STATE"));
    EXPECT_EQ(layout(), before);
}

// Page View fitted the heights; Rendavo's recall of them was refused, so
// the period stayed; the program was then restarted. The heights the user
// set come back, and the safety net never takes the fitted ones.
TEST_F(NothingLost, FittedHeightsNeverReplaceTheUsers) {
    const Layout user = layout();
    engine->tracks().set_pages({"Talk"}, {{"Dialog", {"Talk"}}, {"ADR", {"Talk"}}});
    engine->page_view().flip_next_page();
    ASSERT_TRUE(engine->page_view().active());
    set_heights(300); // the fit
    host.add_fault("CId_SelectMemoryLocation", standin::FaultMode::Error, 1, 0,
                   ptsl::PT_HostIsBusy);
    engine->restore_tracks();
    ASSERT_TRUE(engine->layers().active()) << "kept for another try";
    ASSERT_TRUE(has_marker("_VRD_HEIGHTS"));

    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_FALSE(reporter.said("Stale snapshot cleared"));
    if (engine->layers().active())
        engine->restore_tracks();
    EXPECT_EQ(layout(), user);
    EXPECT_FALSE(has_marker("_VRD_HEIGHTS"));

    // The safety net holds the user's heights, not the fitted ones.
    set_heights(200);
    engine->panic().panic();
    EXPECT_EQ(layout(), user);
}

TEST_F(NothingLost, ADamagedRecordWaitsForPanicBeforeAnyPeriod) {
    host.set_selection(0, 9000);
    engine->veilo().veilo();
    ASSERT_TRUE(engine->veilo().focused());
    const auto state = marker("_VRD_STATE").value();
    host.with_session(
        [&](standin::Session& s) { s.memory_locations.at(state.number).comments = "z:damaged"; });
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_TRUE(reporter.said("is damaged — press Panic"));
    const auto filtered = layout();

    reporter = {};
    engine->veilo().veilo();
    EXPECT_TRUE(reporter.said("press Panic first"));
    EXPECT_EQ(layout(), filtered);
    EXPECT_FALSE(engine->layers().active());

    engine->panic().panic();
    EXPECT_TRUE(reporter.said("Panic — restored to baseline"));
    EXPECT_EQ(hidden_in_host(), QStringList{"Old"});
    engine->veilo().veilo();
    EXPECT_TRUE(engine->veilo().focused());
}

// The session's markers refused the save: said, the file keeps it as the
// newer copy, the name poll tries the markers again, and a program that
// starts before that takes the file's copy over the markers' older one.
TEST_F(NothingLost, APreferencesSaveTheSessionRefusedWaitsAndWins) {
    engine->tracks().set_rule("Music", engine::TrackRule::NeverHide);
    engine->prefs().flush_pending_save();
    ASSERT_TRUE(reporter.said("Saved prefs for 'Reel 6': 1 track(s)"));

    reporter = {};
    host.add_fault("CId_EditMemoryLocation", standin::FaultMode::Error, 1);
    engine->tracks().set_rule("FX", engine::TrackRule::AlwaysHide);
    engine->prefs().flush_pending_save();
    EXPECT_TRUE(reporter.said("Could not write pref marker: "));
    EXPECT_FALSE(reporter.said("Saved prefs"));
    EXPECT_TRUE(engine->prefs().marker_save_pending());
    const auto file_rules = [&] {
        return engine::file_track_prefs(engine::load_prefs_file(prefs_file(), [](auto&) {}),
                                        "Reel 6");
    };
    EXPECT_EQ(file_rules().value("FX"), engine::TrackRule::AlwaysHide);

    // Killed before the markers took it: the file's newer copy wins.
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(engine->tracks().rule("FX"), engine::TrackRule::AlwaysHide);
    EXPECT_EQ(engine->tracks().rule("Music"), engine::TrackRule::NeverHide);

    // And the markers get it at the next poll.
    host.clear_commands();
    name_poll();
    const auto record =
        storage::read_chunked(engine->link(), storage::PREF_STORE, [](auto&) {}).value();
    EXPECT_EQ(record.at("track_prefs").value("FX", ""), "always_hide");
    EXPECT_FALSE(engine->prefs().marker_save_pending());
}

// The session's first save refused, and the program ended before the retry:
// the file's copy, saved for this very session, goes back into its markers.
TEST_F(NothingLost, AFirstSaveTheSessionRefusedReachesItAfterARestart) {
    host.add_fault("CId_CreateMemoryLocation", standin::FaultMode::Error, 1);
    engine->tracks().set_rule("FX", engine::TrackRule::AlwaysHide);
    engine->prefs().flush_pending_save();
    ASSERT_TRUE(engine->prefs().marker_save_pending());
    ASSERT_FALSE(marker(storage::PREF_STORE.primary));

    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(engine->tracks().rule("FX"), engine::TrackRule::AlwaysHide);
    name_poll();
    const auto record = storage::read_chunked(engine->link(), storage::PREF_STORE, [](auto&) {});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->at("track_prefs").value("FX", ""), "always_hide");
    EXPECT_FALSE(engine->prefs().marker_save_pending());
}

// A name read Pro Tools refused confirms nothing: no action writes on it,
// and no record is read on it.
TEST_F(NothingLost, AnUnansweredNameConfirmsNoSession) {
    engine->veilo().veilo();
    host.clear_commands();
    reporter = {};
    host.add_fault("CId_GetSessionName", standin::FaultMode::Error, 1, 0, ptsl::PT_HostIsBusy);
    engine->panic().panic();
    EXPECT_TRUE(reporter.said("Pro Tools is busy — try again"));
    EXPECT_EQ(count("CId_SelectMemoryLocation"), 0);
    EXPECT_EQ(count("CId_ClearMemoryLocation"), 0);

    // Nor does the session's own poll read its records on a refused name.
    engine.reset();
    host.add_fault("CId_GetMemoryLocations", standin::FaultMode::Error, 2, 0, ptsl::PT_HostIsBusy);
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(engine->layers().state_unread());
    host.clear_faults();
    host.add_fault("CId_GetSessionName", standin::FaultMode::Error, 1, 0, ptsl::PT_HostIsBusy);
    host.clear_commands();
    name_poll();
    EXPECT_EQ(count("CId_GetMemoryLocations"), 0);
    name_poll();
    EXPECT_FALSE(engine->layers().state_unread());
}

// Another session of the same name (a copy saved elsewhere, a backup): it
// is entered anew, and nothing of the first one's period is written into it.
TEST_F(NothingLost, ASameNamedCopyIsEnteredAnew) {
    host.set_selection(0, 9000);
    engine->veilo().veilo();
    ASSERT_TRUE(engine->layers().active());
    host.open_session(heights_session(), (temp.path() + "/Backup/Reel 6.ptx").toStdString());
    ASSERT_FALSE(has_marker("_VRD_STATE"));
    engine->link().on_session_opened();
    pump(50);
    EXPECT_FALSE(engine->layers().active());
    EXPECT_FALSE(engine->action_state().rendavo_enabled);
    host.clear_commands();
    engine->page_view().flip_next_page();
    EXPECT_EQ(hidden_in_host(), QStringList{"Old"});
    EXPECT_FALSE(has_marker("_VRD_STATE"));
}

// A track made during a period is the user's: Rendavo leaves it shown.
TEST_F(NothingLost, ATrackMadeDuringAPeriodComesBackWithRendavo) {
    host.set_selection(0, 9000);
    engine->veilo().veilo();
    ASSERT_TRUE(engine->veilo().focused());
    host.with_session([](standin::Session& s) {
        standin::Track added;
        added.name = "Walla";
        added.id = "walla-id";
        s.tracks.push_back(added);
    });
    engine->tracks().set_rule("Dialog", engine::TrackRule::AlwaysHide);
    engine->restore_tracks();
    EXPECT_EQ(hidden_in_host(), QStringList{"Old"});
}

// Tracks renamed in Pro Tools during a period, seen by the track watch first
// (and the program then restarted) or by Rendavo itself: each comes back as
// it was, and keeps its rule, its pages and the session's record of them
// under its new name.
class RenamedDuringAPeriod : public NothingLost, public testing::WithParamInterface<bool> {};

TEST_P(RenamedDuringAPeriod, KeepsItsRuleAndComesBack) {
    ASSERT_TRUE(engine->pages().add_page("Talk"));
    engine->tracks().set_rule("ADR", engine::TrackRule::NeverHide);
    engine->pages().toggle_page({"ADR"}, "Talk");
    engine->prefs().flush_pending_save();
    host.set_selection(0, 9000);
    engine->veilo().veilo();
    ASSERT_EQ(hidden_in_host(), (QStringList{"FX", "Old"}));
    host.rename_track("ADR", "ADR 2");
    host.rename_track("FX", "FX 2");
    if (GetParam()) {
        tick(engine->track_monitor_timer());
        ASSERT_NO_FATAL_FAILURE(restart());
    }
    engine->restore_tracks();
    EXPECT_EQ(hidden_in_host(), QStringList{"Old"});
    EXPECT_EQ(engine->tracks().rule("ADR 2"), engine::TrackRule::NeverHide);
    EXPECT_EQ(engine->tracks().track_pages().value("ADR 2"), QSet<QString>{"Talk"});
    engine->prefs().flush_pending_save();
    const auto record =
        storage::read_chunked(engine->link(), storage::PREF_STORE, [](auto&) {}).value();
    EXPECT_EQ(record.at("track_prefs").value("ADR 2", ""), "never_hide");
    EXPECT_FALSE(record.at("track_prefs").contains("ADR"));
}

INSTANTIATE_TEST_SUITE_P(SeenBy, RenamedDuringAPeriod, testing::Bool(),
                         [](const auto& info) { return info.param ? "TheTrackWatch" : "Rendavo"; });

// Asked to quit while an action waits for a Pro Tools that does not answer:
// the action ends within the grace without doing what it was asked, and the
// edit made last is in the file.
TEST_F(NothingLost, AQuitEndsWhileProToolsHangs) {
    engine->tracks().set_rule("FX", engine::TrackRule::AlwaysHide);
    host.add_fault("CId_GetTimelineSelection", standin::FaultMode::Delay, 1, 5'000);
    // The request heard on a thread of its own while the GUI thread waits.
    std::thread request([&] {
        while (count("CId_GetTimelineSelection") == 0)
            std::this_thread::yield();
        engine->link().close_channel_after(std::chrono::milliseconds(50));
    });
    host.set_selection(0, 9000);
    engine->veilo().veilo();
    request.join();
    engine->begin_quit(std::chrono::milliseconds(50));
    engine->shutdown();
    EXPECT_FALSE(engine->veilo().focused());
    EXPECT_FALSE(engine->layers().active());
    EXPECT_EQ(hidden_in_host(), QStringList{"Old"});
    EXPECT_EQ(
        engine::file_track_prefs(engine::load_prefs_file(prefs_file(), [](auto&) {}), "Reel 6")
            .value("FX"),
        engine::TrackRule::AlwaysHide);
}

} // namespace
