// The heights snapshot and the panic baseline kept by Pro Tools, and the fit
// keystroke they must not be overtaken by.
#include "session_markers.h"

#include "platform/recording_fit_keystroke.h"

#include <QTimer>

using namespace apptest;
using ptlink::Json;

namespace {

// Adds a keystroke recorder to the fixture, so a test can tell the program whether Pro Tools runs
// or a post fails, and count what was posted.
class SnapshotMarkers : public SessionMarkersTest {
protected:
    // Shared with the program: a test changes its answers while the program runs, and its counts
    // outlive a restart of the window.
    std::shared_ptr<platform::RecordingFitKeystroke> keys =
        std::make_shared<platform::RecordingFitKeystroke>();

    // Repeats the base steps instead of calling them, because the recorder has to be in the
    // environment before the program is constructed.
    void SetUp() override {
        host.start();
        auto env = environment();
        env.keystroke = keys;
        window = std::make_unique<app::VeiloApp>(env);
        ASSERT_TRUE(window->link.connected);
    }

    void set_height(std::size_t track, int height) {
        host.with_session([&](standin::Session& s) { s.tracks.at(track).height = height; });
    }
};

} // namespace

TEST_F(SnapshotMarkers, HeightsSnapshotIsTakenOnceRecalledAndRestored) {
    // Makes one track differ in height before the snapshot, so the restored layout is a
    // distinctive one.
    set_height(3, 200);
    const auto before = heights();
    sent();
    app()._create_heights_marker();
    const auto snapshot = marker("_VRD_HEIGHTS").value();
    EXPECT_EQ(snapshot.number, 999);
    EXPECT_EQ(app().visibility._heights_marker_number, 999);
    EXPECT_TRUE(snapshot.general.track_heights);
    EXPECT_FALSE(snapshot.general.track_visibility);
    EXPECT_EQ(snapshot.color_index, 5);
    EXPECT_EQ(snapshot.comments, "");
    sent();

    // A second layer does not retake it over the changed heights.
    host.fit_to_window();
    // The fit has to change the heights, or the comparisons after the recall would pass without
    // any recall.
    ASSERT_NE(heights(), before);
    app()._create_heights_marker();
    // A known number means the snapshot is already held, so not even a listing is sent. Taking it
    // again would store the fitted heights and lose the ones to return to.
    EXPECT_TRUE(sent().empty());

    // Leaving Page View under another layer recalls and keeps it.
    app()._recall_heights_marker();
    EXPECT_EQ(heights(), before);
    EXPECT_TRUE(marker("_VRD_HEIGHTS"));
    EXPECT_EQ(app().visibility._heights_marker_number, 999);

    // Ending the period recalls it again and removes it.
    host.fit_to_window();
    sent();
    app()._restore_heights_marker();
    EXPECT_EQ(heights(), before);
    EXPECT_FALSE(marker("_VRD_HEIGHTS"));
    EXPECT_EQ(app().visibility._heights_marker_number, std::nullopt);
    const auto restored = sent();
    // The select must come before the clear, since a removed marker can no longer be recalled. The
    // known number 999 is used directly, without a listing.
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0].command, "CId_SelectMemoryLocation");
    EXPECT_EQ(restored[0].body, Json({{"number", 999}}));
    EXPECT_EQ(restored[1].command, "CId_ClearMemoryLocation");
    EXPECT_EQ(restored[1].body, Json({{"location_list", {999}}}));

    // With no snapshot known, restore and recall send nothing.
    app()._restore_heights_marker();
    app()._recall_heights_marker();
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(log_text().contains("heights marker"));
}

TEST_F(SnapshotMarkers, DeleteFindsTheSnapshotByName) {
    place(700, "_VRD_HEIGHTS");
    place(800, "_VRD_HEIGHTS");
    // The program remembers 800, yet there are two markers of the name, so the search by name and
    // the remembered number lead to different markers.
    app().visibility._heights_marker_number = 800;
    sent();
    app()._delete_heights_marker();
    const auto commands = sent();
    ASSERT_EQ(commands.size(), 2u);
    // The first marker of the name is removed, not the remembered 800. The number is forgotten all
    // the same.
    EXPECT_EQ(commands[1].body, Json({{"location_list", {700}}}));
    EXPECT_EQ(app().visibility._heights_marker_number, std::nullopt);

    // Without a known number it still removes what is there.
    app()._delete_heights_marker();
    EXPECT_FALSE(marker("_VRD_HEIGHTS"));
    app()._delete_heights_marker();
    // Covers the last two deletes: one lists and clears the marker left at 800, the other lists,
    // finds nothing and sends no clear.
    EXPECT_EQ(sent_names(),
              (std::vector<std::string>{"CId_GetMemoryLocations", "CId_ClearMemoryLocation",
                                        "CId_GetMemoryLocations"}));
}

TEST_F(SnapshotMarkers, FailuresAreWarningsAndTheNumberIsForgottenOnlyAfterRestoreOrDelete) {
    struct Case {
        const char* command;
        std::function<void(app::VeiloApp&)> action;
        QString warning;
        // True for the recall alone: its snapshot is still needed after a failure, while restore
        // and delete end its use whether they succeed or not.
        bool number_kept;
    };
    const Case cases[] = {
        {"CId_SelectMemoryLocation", [](app::VeiloApp& a) { a._restore_heights_marker(); },
         "Could not restore heights marker: ", false},
        {"CId_ClearMemoryLocation", [](app::VeiloApp& a) { a._restore_heights_marker(); },
         "Could not restore heights marker: ", false},
        {"CId_SelectMemoryLocation", [](app::VeiloApp& a) { a._recall_heights_marker(); },
         "Could not recall heights marker: ", true},
        {"CId_GetMemoryLocations", [](app::VeiloApp& a) { a._delete_heights_marker(); },
         "Could not delete heights marker: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + std::string(" → ") + c.warning.toStdString());
        // With the number forgotten, the create below takes a snapshot again. Otherwise it would
        // return at once and the row would start without a fresh one.
        app().visibility._heights_marker_number.reset();
        app()._create_heights_marker();
        const auto number = app().visibility._heights_marker_number;
        ASSERT_TRUE(number);
        // Two rows expect the same warning text, so only a rising count shows that this row logged
        // it.
        const qsizetype before = log_text().count(c.warning);
        // Set after the create, which sends a listing of its own and would use up the fault meant
        // for the delete.
        host.add_fault(c.command, standin::FaultMode::Error, 1);
        c.action(app());
        EXPECT_EQ(log_text().count(c.warning), before + 1);
        EXPECT_EQ(app().visibility._heights_marker_number,
                  c.number_kept ? number : std::optional<int>());
    }

    // A snapshot that cannot be written leaves the number absent.
    app()._delete_heights_marker();
    // The delete above removed the marker, so the next attempt has to create one. With the name
    // still present it would edit, and this fault would not be met.
    host.add_fault("CId_CreateMemoryLocation", standin::FaultMode::Error, 1);
    app()._create_heights_marker();
    EXPECT_EQ(app().visibility._heights_marker_number, std::nullopt);
    EXPECT_TRUE(log_text().contains("Could not write '_VRD_HEIGHTS' marker: "));
}

TEST_F(SnapshotMarkers, PanicBaselineIsTakenOnlyWhenFullyIdle) {
    // Gives the session a layout with one hidden track and one odd height, so that both parts of
    // the baseline can be told from a default.
    host.with_session([](standin::Session& s) { s.tracks.at(2).hidden = true; });
    set_height(4, 150);
    struct Case {
        const char* what;
        std::function<void(app::VeiloApp&)> set;
    };
    // Each row turns on a single condition, which shows that any one of the four is enough to
    // block the refresh.
    const Case busy[] = {
        {"baseline held",
         [](app::VeiloApp& a) { a.visibility.visibility_baseline.insert("A", false); }},
        {"focus on", [](app::VeiloApp& a) { a.visibility.currently_focused = true; }},
        {"autopilot on", [](app::VeiloApp& a) { a.autopilot.autopilot_enabled = true; }},
        {"page view on", [](app::VeiloApp& a) { a.page.page_flip_active = true; }},
    };
    sent();
    for (const auto& c : busy) {
        SCOPED_TRACE(c.what);
        c.set(app());
        app()._refresh_panic_baseline();
        EXPECT_TRUE(sent().empty());
        // Back to idle after each row; a condition left on would block the next row in place of
        // its own.
        app().visibility.visibility_baseline.clear();
        app().visibility.currently_focused = false;
        app().autopilot.autopilot_enabled = false;
        app().page.page_flip_active = false;
    }

    const auto before = heights();
    app()._refresh_panic_baseline();
    const auto panic = marker("_VRD_PANIC").value();
    EXPECT_TRUE(panic.general.track_visibility);
    EXPECT_TRUE(panic.general.track_heights);
    EXPECT_EQ(panic.color_index, 2);
    EXPECT_EQ(panic.comments, "");
    const auto created = sent();
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[1].body.at("general_properties"),
              Json({{"track_visibility", true}, {"track_heights", true}}));

    // Selecting it puts back the hand-made layout it captured.
    host.with_session([](standin::Session& s) { s.tracks.at(2).hidden = false; });
    host.fit_to_window();
    // A separate client selects the marker, so the layout comes back from what the host stored,
    // without help from the program.
    ptlink::PTSLClient client(host.address());
    {
        QuietStdout quiet_client;
        client.connect();
    }
    client.send_command("CId_SelectMemoryLocation", Json{{"number", panic.number}});
    EXPECT_EQ(heights(), before);
    EXPECT_TRUE(host.session()->tracks.at(2).hidden);
    // Drops the client's select, which the host recorded along with the program's commands.
    sent();

    // A refresh overwrites the same marker.
    app()._refresh_panic_baseline();
    EXPECT_EQ(sent_names(),
              (std::vector<std::string>{"CId_GetMemoryLocations", "CId_EditMemoryLocation"}));
}

TEST_F(SnapshotMarkers, ARecallWaitsForAFitPostedJustBefore) {
    app()._create_heights_marker();
    bool ticked = false;
    // The timer can fire only if events are processed during the wait. A blocking sleep would
    // leave the flag false.
    QTimer::singleShot(30, [&] { ticked = true; });

    QElapsedTimer clock;
    // Started before the post, so the measured time includes the whole quarter second that is
    // counted from the post.
    clock.start();
    app().apply_page_heights();
    EXPECT_EQ(keys->posted, 1);
    app()._recall_heights_marker();
    // The wait runs out a quarter second after the post, handling events.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_TRUE(ticked);
    EXPECT_EQ(sent_names().back(), "CId_SelectMemoryLocation");
}

TEST_F(SnapshotMarkers, FitKeystrokeIsPostedOnlyToARunningProTools) {
    keys->pro_tools_running = false;
    app().apply_page_heights();
    EXPECT_EQ(keys->posted, 0);
    // Zero stands for no fit posted; setting a time here would make a recall wait for a key that
    // was never sent.
    EXPECT_EQ(app().visibility._fit_posted_at, 0.0);

    keys->pro_tools_running = true;
    keys->failure = "no window of process 42";
    app().apply_page_heights();
    // A post that fails leaves no time behind either, just a line in the log.
    EXPECT_EQ(app().visibility._fit_posted_at, 0.0);
    EXPECT_TRUE(log_text().contains("apply_page_heights: no window of process 42"));

    keys->failure.clear();
    app().apply_page_heights();
    // The count is 1 after three calls: neither the skipped nor the failed attempt is counted.
    EXPECT_EQ(keys->posted, 1);
    EXPECT_GT(app().visibility._fit_posted_at, 0.0);
}

TEST_F(SnapshotMarkers, PermissionIsAskedAtEachConnection) {
    EXPECT_EQ(keys->permission_requests, 1);
    EXPECT_FALSE(log_text().contains("Accessibility not granted"));

    window.reset();
    // Changed before the new program is built, because the permission is asked for while it
    // connects.
    keys->permitted = false;
    auto env = environment();
    env.keystroke = keys;
    window = std::make_unique<app::VeiloApp>(env);
    // The same recorder serves both programs, so the count goes on from the first connection: 1
    // becomes 2.
    EXPECT_EQ(keys->permission_requests, 2);
    EXPECT_TRUE(log_text().contains(
        "Accessibility not granted — page height key won't work. Please allow VeiloRendavo in "
        "System Settings → Privacy & Security → Accessibility, then restart the app."));
    EXPECT_FALSE(app()._ensure_accessibility());
}
