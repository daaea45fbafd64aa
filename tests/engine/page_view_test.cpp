// Page View, Panic and crash recovery through the engine alone, against the
// stand-in host: what Pro Tools shows, the markers it holds, and what the
// user is told.
#include "engine_fixture.h"
#include "storage/marker_store.h"
#include "tests/support/session_markers.h"

#include <QTest>

using namespace enginetest;
using ptlink::Json;

namespace {

// Folders DX (Dialog, ADR) and MX > Strings (Violins); an aux, a track
// hidden by hand, and a track for Always Hide.
standin::Session paged_session(const std::string& name = "Reel 5") {
    // The list order matters: visible_in_host() is compared with lists in this order. Dialog and
    // Violins each have a clip over samples 0 to 48000, one second at this rate, which is the
    // range the focus tests select. ADR and Temp have no clip, so a focus on that range leaves
    // them out.
    standin::Session s = standin::session_from_json(Json::parse(R"({
      "name": "Reel 5", "sample_rate": "SR_48000", "timecode_rate": "STCR_Fps24",
      "tracks": [
        {"name": "DX", "type": "TT_BasicFolder"},
        {"name": "Dialog", "parent": "DX",
         "clips": [{"name": "line", "start": 0, "end": 48000}]},
        {"name": "ADR", "parent": "DX"},
        {"name": "MX", "type": "TT_BasicFolder"},
        {"name": "Strings", "type": "TT_BasicFolder", "parent": "MX"},
        {"name": "Violins", "parent": "Strings",
         "clips": [{"name": "cue", "start": 0, "end": 48000}]},
        {"name": "Verb", "type": "TT_Aux"},
        {"name": "Old", "hidden": true},
        {"name": "Temp"}
      ]})"));
    s.name = name;
    return s;
}

// Fixture for the paged session with three pages set, of which the third holds no track. Tests
// drive Page View through the engine, then compare three things: the tracks the host shows, the
// markers it holds and the texts given to the reporter.
class PageView : public EngineTest {
protected:
    void SetUp() override {
        // Opened before the base SetUp, so that whatever the base starts meets this session in the
        // host and not another one.
        host.open_session(paged_session());
        EngineTest::SetUp();
        engine->tracks().set_rule("Temp", engine::TrackRule::AlwaysHide);
        // Pages have the indices 0, 1 and 2 in this order. Old is put on Dialog although it was
        // hidden by hand, so that page must leave it hidden. Temp is on Music in spite of its
        // Always Hide rule. ADR and Verb are on no page.
        engine->tracks().set_pages({"Dialog", "Music", "Empty"}, {{"Dialog", {"Dialog"}},
                                                                  {"Old", {"Dialog"}},
                                                                  {"Violins", {"Music"}},
                                                                  {"Temp", {"Music"}}});
        // Drops what the set-up sent, so that a test which counts or lists commands sees its own
        // alone.
        host.clear_commands();
    }

    engine::PageViewController& page_view() { return engine->page_view(); }

    // The view with no layer on: every track but Old, in session order. A full restore must give
    // exactly this list, so a restore that also revealed Old would fail.
    const QStringList all = {"DX", "Dialog", "ADR", "MX", "Strings", "Violins", "Verb", "Temp"};
};

TEST_F(PageView, StepsWrapAndShowEachPageWithItsFolders) {
    struct Step {
        const char* what;
        int step;
        QString label;
        QStringList visible;
    };
    // Only Dialog is assigned to the page. DX comes along because it holds Dialog, while ADR in
    // the same folder does not.
    const QStringList dialog = {"DX", "Dialog"};
    // MX and Strings hold Violins. Always Hide does not apply to Page View
    // alone.
    const QStringList music = {"MX", "Strings", "Violins", "Temp"};
    // Each row starts from the page the row before left, so the rows cannot be reordered. The
    // index goes from off to 0, 1, 2, then 3 wraps to 0, and one back from 0 wraps to 2.
    const Step steps[] = {
        {"▶ from off: the first page", 1, "Dialog  1/3", dialog},
        {"▶", 1, "Music  2/3", music},
        {"▶", 1, "Empty  3/3", {}},
        {"▶ past the end wraps", 1, "Dialog  1/3", dialog},
        {"◀ before the start wraps", -1, "Empty  3/3", {}},
    };
    // Steps done so far; the count of posted keys must keep pace with it, one for each step, even
    // on the page without tracks.
    int fits = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.step > 0)
            page_view().flip_next_page();
        else
            page_view().flip_prev_page();
        EXPECT_EQ(page_view().label().text, s.label);
        EXPECT_EQ(page_view().label().color, "#80deea");
        EXPECT_EQ(visible_in_host(), s.visible) << "Old stays hidden, Verb is off the page";
        ++fits;
        // The keys may be posted after the flip has returned, so this runs the event loop for up
        // to five seconds. The test is for equality, so a post too many carried over from an
        // earlier step would fail it too.
        EXPECT_TRUE(QTest::qWaitFor([&] { return keys.posted == fits; }, 5000))
            << "heights fitted after every step";
        // The flag has to be in the session's record while the view is on, because a restarted
        // engine resumes Page View from that record.
        EXPECT_EQ(state_record().value("page_flip_active", false), true);
    }
    EXPECT_TRUE(reporter.said("Page: Empty (3/3)"));
    // Fields left out of the initializer keep their defaults and are compared as well, so this
    // also pins the Veilo button's state during Page View.
    EXPECT_EQ(engine->action_state(), (engine::ActionState{.rendavo_enabled = true,
                                                           .page_steps_enabled = true,
                                                           .page_exit_enabled = true,
                                                           .panic_enabled = true}));

    // No focus lies under Page View here, so leaving it ends the whole period: the view from
    // before returns and both the state and the heights marker go.
    page_view().exit_page_flip();
    EXPECT_EQ(visible_in_host(), all);
    EXPECT_EQ(page_view().label().text, "—");
    EXPECT_TRUE(reporter.said("Page view exited"));
    EXPECT_FALSE(has_marker("_VRD_STATE"));
    EXPECT_FALSE(has_marker("_VRD_HEIGHTS"));
}

TEST_F(PageView, NoPagesNoStep) {
    // Replaces the three pages of SetUp. A step with an empty list must explain itself and start
    // no period, hence the check that no layer is active.
    engine->tracks().set_pages({}, {});
    page_view().flip_next_page();
    EXPECT_TRUE(reporter.said("No pages configured — use '+ Page' or '↺ Guess Folders' first."));
    EXPECT_EQ(page_view().label().text, "No pages");
    EXPECT_FALSE(engine->layers().active());
}

// Leaving Page View under a Veilo focus: the focus view comes back with the
// heights from before, and the record no longer has Page View.
TEST_F(PageView, LeavingUnderAFocusRecallsTheHeights) {
    // The selection covers the clips of Dialog and Violins, so the focus keeps those two with
    // their folders, and the aux Verb. ADR and Temp have nothing in the range.
    host.set_selection(0, 48000);
    engine->run_veilo();
    const QStringList focus = {"DX", "Dialog", "MX", "Strings", "Violins", "Verb"};
    ASSERT_EQ(visible_in_host(), focus);
    // Read before the flip, so that the recall on exit is compared with the marker the focus took
    // and not with one taken later.
    const int heights = *engine->layers().heights_marker_number();

    page_view().flip_next_page();
    EXPECT_EQ(visible_in_host(), (QStringList{"DX", "Dialog"}));
    // From here the host's list holds just what the exit sends, so the recalls collected below
    // cannot stem from the focus or the flip.
    host.clear_commands();
    page_view().exit_page_flip();
    EXPECT_EQ(visible_in_host(), focus);
    std::vector<int> recalled;
    for (const auto& s : testsupport::sent(host))
        if (s.command == "CId_SelectMemoryLocation")
            recalled.push_back(s.body["number"].get<int>());
    // Comparing the whole list checks both the number and the count: one recall, of the marker
    // noted before the flip.
    EXPECT_EQ(recalled, std::vector<int>{heights});
    EXPECT_TRUE(has_marker("_VRD_HEIGHTS")) << "recalled, not removed";
    // The Page View key is removed and not set to false, while the focus flag stays, so a restart
    // at this point would resume the focus alone.
    const Json record = state_record();
    EXPECT_FALSE(record.contains("page_flip_active"));
    EXPECT_EQ(record.value("currently_focused", false), true);
}

// The period cannot end: the exit says nothing of success, and the period
// with its record stays for Rendavo, as after a failed Rendavo.
TEST_F(PageView, AnExitWhosePeriodCannotEndSaysSoAlone) {
    struct Case {
        const char* command;
        QString warning;
    };
    // Ending a period first reads the track list and then sets hidden states. The two rows fail
    // one stage each, and each has its own warning.
    const Case cases[] = {
        {"CId_GetTrackList", "Could not read track visibility from Pro Tools."},
        {"CId_SetTrackHiddenState", "Could not restore track visibility: "},
    };
    // Both rounds share one engine, so each must finish with a successful restore or the next
    // would begin inside the old period.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        page_view().flip_next_page();
        ASSERT_TRUE(page_view().active());
        reporter = {};
        // The fault is spent by the exit: the restore further down needs the same commands and
        // must succeed without the test clearing anything.
        host.add_fault(c.command, standin::FaultMode::Error, 1);
        page_view().exit_page_flip();
        EXPECT_TRUE(reporter.said(c.warning));
        EXPECT_FALSE(reporter.said("Page view exited"));
        // The layers and the record must outlive the failure. Without them the restore below would
        // have no baseline to go back to.
        EXPECT_TRUE(engine->layers().active());
        EXPECT_TRUE(has_marker("_VRD_STATE"));
        EXPECT_TRUE(engine->action_state().rendavo_enabled);

        engine->restore_tracks();
        EXPECT_EQ(visible_in_host(), all);
        EXPECT_FALSE(has_marker("_VRD_STATE"));
    }
}

TEST_F(PageView, DeletingTheShownPageFlipsToTheOneNowAtItsIndex) {
    // Two steps from off reach Music at index 1 of 3. Deleting it leaves Dialog and Empty, and
    // index 1 is now Empty, 2/2. Deleting that leaves one page and index 1 lies past the end, so
    // Dialog at index 0 is shown.
    page_view().flip_next_page();
    page_view().flip_next_page();
    engine->pages().delete_page("Music");
    EXPECT_EQ(page_view().label().text, "Empty  2/2");
    engine->pages().delete_page("Empty");
    EXPECT_EQ(page_view().label().text, "Dialog  1/1");
    // With the last page gone there is nothing to flip to, so the view ends and the tracks return,
    // as on a normal exit.
    engine->pages().delete_page("Dialog");
    EXPECT_FALSE(page_view().active());
    EXPECT_EQ(page_view().label().text, "No pages");
    EXPECT_EQ(visible_in_host(), all);
}

TEST_F(PageView, PanicWithAndWithoutItsMarker) {
    // Removes any baseline marker taken at the start, so the one found after the flip must have
    // been made by the flip.
    host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
    page_view().flip_next_page();
    ASSERT_TRUE(has_marker("_VRD_PANIC")) << "taken as the period began";
    // The user deletes it.
    host.with_session([](standin::Session& s) {
        std::erase_if(s.memory_locations,
                      [](const auto& m) { return m.second.name == "_VRD_PANIC"; });
    });
    // With its marker gone Panic must refuse and change nothing: Page View and its record stay, so
    // the normal exit still works.
    engine->panic().panic();
    EXPECT_TRUE(reporter.said("[Panic] No panic baseline saved for this session yet."));
    EXPECT_TRUE(page_view().active());
    EXPECT_TRUE(has_marker("_VRD_STATE"));
    page_view().exit_page_flip();
    ASSERT_TRUE(has_marker("_VRD_PANIC")) << "taken when the engine went idle";

    // The second half stacks Page View on a focus, so Panic has two layers and both markers to
    // clear in one go.
    host.set_selection(0, 48000);
    engine->run_veilo();
    page_view().flip_next_page();
    host.clear_commands();
    engine->panic().panic();
    EXPECT_EQ(visible_in_host(), all);
    EXPECT_TRUE(reporter.said("Panic — restored to baseline, VRD state cleared."));
    EXPECT_FALSE(has_marker("_VRD_STATE"));
    EXPECT_FALSE(has_marker("_VRD_HEIGHTS"));
    EXPECT_FALSE(engine->layers().active());
    EXPECT_FALSE(page_view().active());
    EXPECT_FALSE(engine->veilo().focused());
    EXPECT_EQ(count("CId_SetTrackHiddenState"), 0) << "the marker brings the view back";
    // Back at idle: Veilo, page steps and Panic are offered, while Rendavo and the page exit, not
    // named here, are at their defaults.
    EXPECT_EQ(engine->action_state(),
              (engine::ActionState{
                  .veilo_enabled = true, .page_steps_enabled = true, .panic_enabled = true}));
}

// Restarted while Page View was on page 3 of 3 and the focus under it: the
// same layers come back without a command to Pro Tools, and Rendavo brings
// back the layout from before the first action.
TEST_F(PageView, RecoveryResumesTheRecordedLayers) {
    host.set_selection(0, 48000);
    engine->run_veilo();
    // A step back from off wraps to the last page, index 2. That is the Empty page, so the host
    // shows no track when the engine goes down.
    page_view().flip_prev_page();
    const QStringList shown = visible_in_host();
    restart();
    // Pro Tools still shows the filtered view, so resuming rebuilds the engine's own state and has
    // no track to hide or show.
    EXPECT_EQ(count("CId_SetTrackHiddenState"), 0);
    EXPECT_TRUE(engine->veilo().focused());
    EXPECT_TRUE(page_view().active());
    EXPECT_EQ(page_view().label().text, "Empty  3/3");
    EXPECT_TRUE(reporter.said("Page view restored (page 3)"));
    EXPECT_TRUE(reporter.said("Veilo active for 'Reel 5' — Rendavo ready"));
    EXPECT_EQ(visible_in_host(), shown);

    // The restore goes back past both layers: ADR and Temp, hidden by the focus before Page View
    // began, are visible again.
    engine->restore_tracks();
    EXPECT_EQ(visible_in_host(), all);
    EXPECT_FALSE(has_marker("_VRD_STATE"));
}

TEST_F(PageView, RecoveryFromEachRecordForm) {
    // The same baseline in two shapes: a list of the visible names, and a map from each name to
    // whether it is hidden. Old is the one entry set to true.
    Json visible = Json::array();
    Json snapshot = Json::object();
    for (const QString& name : all) {
        visible.push_back(name.toStdString());
        snapshot[name.toStdString()] = false;
    }
    snapshot["Old"] = true;
    struct Case {
        const char* what;
        Json record;
        bool focused;
    };
    // The two vl_ forms carry no focus flag and still count as a focus. The last record has Page
    // View alone. Its index 7 is beyond the three pages and is shown as 7 mod 3 = 1, Music, while
    // the report counts the raw index, 7 + 1 = 8.
    const Case cases[] = {
        {"current",
         Json{{"version", 3},
              {"baseline_visible", visible},
              {"baseline_tracks", Json::array()},
              {"currently_focused", true},
              {"vl_content", {"Dialog"}}},
         true},
        {"vl_visible", Json{{"vl_visible", visible}}, true},
        {"vl_snapshot", Json{{"vl_snapshot", snapshot}}, true},
        {"page view only",
         Json{{"baseline_visible", visible}, {"page_flip_active", true}, {"page_flip_idx", 7}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pro Tools shows the filtered view of the interrupted period.
        host.with_session([](standin::Session& s) {
            // Some baseline tracks must be hidden in the host. If all of them showed, the record
            // would be cleared as stale and nothing resumed.
            for (auto& t : s.tracks)
                t.hidden = t.name != "DX" && t.name != "Dialog";
        });
        storage::write_chunked(engine->link(), storage::STATE_STORE, c.record,
                               [](const QString&) {});
        restart();
        EXPECT_TRUE(engine->layers().active());
        EXPECT_EQ(engine->veilo().focused(), c.focused);
        EXPECT_EQ(count("CId_SetTrackHiddenState"), 0);
        if (c.record.contains("page_flip_idx")) {
            EXPECT_EQ(page_view().label().text, "Music  2/3") << "7 mod 3";
            EXPECT_EQ(page_view().shown_page(), 1);
            EXPECT_TRUE(reporter.said("Page view restored (page 8)"));
        }
        engine->restore_tracks();
        EXPECT_EQ(visible_in_host(), all) << "the recorded baseline came back";
        EXPECT_FALSE(has_marker("_VRD_STATE"));
    }
}

TEST_F(PageView, StaleRecordsAndHandHiddenTracks) {
    // A record whose visible tracks all show in Pro Tools again, also when
    // the layers had hidden nothing.
    storage::write_chunked(
        engine->link(), storage::STATE_STORE,
        Json{{"baseline_visible", {"DX", "Dialog"}}, {"autopilot_enabled", true}},
        [](const QString&) {});
    // DX and Dialog both show in the host, so this record has nothing left to bring back and is
    // dropped, whatever other keys it has.
    restart();
    EXPECT_TRUE(
        reporter.said("Stale snapshot cleared for 'Reel 5' — tracks already visible in PT"));
    EXPECT_FALSE(has_marker("_VRD_STATE"));
    EXPECT_FALSE(engine->layers().active());
    // Old was hidden by hand, and nothing records why.
    EXPECT_FALSE(reporter.said("hidden in PT but Veilo has no record"));
    // The record went at the start before, so this start finds Old hidden with no record at all,
    // and now the general warning is due.
    restart();
    EXPECT_TRUE(reporter.said("1 track(s) are hidden in PT but Veilo has no record of hiding "
                              "them. If this is unexpected, manually unhide tracks in PT before "
                              "running Veilo."));
    EXPECT_TRUE(has_marker("_VRD_PANIC"));
}

// A damaged record: what is sound in it is resumed, the rest is named once,
// and no track outside the session is ever touched.
TEST_F(PageView, ADamagedRecordKeepsWhatIsUsable) {
    host.with_session([](standin::Session& s) {
        for (auto& t : s.tracks)
            t.hidden = t.name != "DX" && t.name != "Dialog";
    });
    // Each bad value is of another kind: a number and an unknown name among the tracks, text for a
    // flag, a negative index and a huge marker number. ADR is in the baseline but hidden in the
    // host, which keeps the record from being stale.
    storage::write_chunked(engine->link(), storage::STATE_STORE,
                           Json{{"baseline_visible", {"DX", "Dialog", "ADR", 7, "Gone"}},
                                {"baseline_tracks", {"DX", "Dialog", "ADR", "Old", "Gone"}},
                                {"currently_focused", "yes"},
                                {"page_flip_active", true},
                                {"page_flip_idx", -4},
                                {"heights_marker_number", 1e12}},
                           [](const QString&) {});
    restart();
    int warnings = 0;
    for (const Report& r : reporter.reports)
        warnings += r.text.startsWith("Session state record: set aside ");
    EXPECT_EQ(warnings, 1);
    // Gone stands in both lists and is counted once. baseline_tracks is not named, since that
    // missing track is all that is wrong in it.
    EXPECT_TRUE(reporter.said("baseline_visible, currently_focused, page_flip_idx, "
                              "heights_marker_number, 1 track(s) no longer in the session"));
    EXPECT_FALSE(engine->layers().baseline().contains("Gone"));
    // The Page View flag is sound and is kept; with the index set aside, the view resumes on the
    // first page.
    EXPECT_TRUE(page_view().active());
    EXPECT_EQ(page_view().label().text, "Dialog  1/3");

    // Old is in baseline_tracks but not among the visible, so it stays hidden. MX, Strings,
    // Violins, Verb and Temp are in neither list and keep the hidden state the host had.
    engine->restore_tracks();
    EXPECT_EQ(visible_in_host(), (QStringList{"DX", "Dialog", "ADR"}))
        << "the baseline the record gave back; tracks it does not know stay as they are";
}

} // namespace
