// The heights snapshot and the panic baseline kept by Pro Tools, and the fit
// keystroke they must not be overtaken by.
#include "engine_fixture.h"
#include "tests/support/session_markers.h"

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <future>

using namespace enginetest;
using ptlink::Json;

namespace {

// Fixture for tests that drive the engine against a simulated Pro Tools session. A test sets track
// heights and hidden flags directly in that session, calls the engine, then checks the markers,
// the layout and the commands that reached the host.
class SnapshotMarkers : public EngineTest {
protected:
    // Each case starts from a session without markers: the panic baseline
    // taken at connect is not this suite's.
    void SetUp() override {
        // The base set-up comes first because connecting takes a panic baseline. Clearing the
        // markers before it would leave that baseline in the session.
        EngineTest::SetUp();
        host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
        host.clear_commands();
    }

    engine::LayerEngine& layers() { return engine->layers(); }

    void set_height(std::size_t track, int height) {
        host.with_session([&](standin::Session& s) { s.tracks.at(track).height = height; });
    }
    std::optional<standin::MemoryLocation> marker(const std::string& name) const {
        return testsupport::marker(host, name);
    }
    // Hands over the commands recorded since the previous call and starts afresh. A bare sent() in
    // a test therefore discards earlier traffic, so that the next check sees just the step under
    // test.
    std::vector<testsupport::Sent> sent() { return testsupport::sent(host); }
    std::vector<std::string> sent_names() { return testsupport::sent_names(host); }
    std::map<std::string, int> heights() const { return testsupport::heights(host); }
    // Counts reports containing the text, each match adding 1. A count lets a test tell a new
    // warning from an equal one given earlier.
    int said_count(const QString& part) const {
        int n = 0;
        for (const Report& r : reporter.reports)
            n += r.text.contains(part);
        return n;
    }
};

} // namespace

TEST_F(SnapshotMarkers, HeightsSnapshotIsTakenOnceRecalledAndRestored) {
    set_height(3, 200);
    const auto before = heights();
    sent();
    layers().create_heights_marker();
    const auto snapshot = marker("_VRD_HEIGHTS").value();
    EXPECT_EQ(snapshot.number, 999);
    EXPECT_EQ(layers().heights_marker_number(), 999);
    EXPECT_TRUE(snapshot.general.track_heights);
    // Visibility is left out, so recalling this marker changes track heights without showing or
    // hiding tracks.
    EXPECT_FALSE(snapshot.general.track_visibility);
    EXPECT_EQ(snapshot.color_index, 5);
    EXPECT_EQ(snapshot.comments, "");
    sent();

    // A second layer does not retake it over the changed heights.
    host.fit_to_window();
    // Guards the checks below: if the fit had changed nothing, equal heights after the recall
    // would prove nothing.
    ASSERT_NE(heights(), before);
    layers().create_heights_marker();
    // With the number already known, not even a listing of the markers is requested.
    EXPECT_TRUE(sent().empty());

    // Leaving Page View under another layer recalls and keeps it.
    layers().recall_heights_marker();
    EXPECT_EQ(heights(), before);
    EXPECT_TRUE(marker("_VRD_HEIGHTS"));
    EXPECT_EQ(layers().heights_marker_number(), 999);

    // Ending the period recalls it again and removes it.
    host.fit_to_window();
    sent();
    layers().restore_heights_marker();
    EXPECT_EQ(heights(), before);
    EXPECT_FALSE(marker("_VRD_HEIGHTS"));
    EXPECT_EQ(layers().heights_marker_number(), std::nullopt);
    const auto restored = sent();
    // The order matters: the marker must be selected while it still exists, and cleared
    // afterwards.
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0].command, "CId_SelectMemoryLocation");
    EXPECT_EQ(restored[0].body, Json({{"number", 999}}));
    EXPECT_EQ(restored[1].command, "CId_ClearMemoryLocation");
    EXPECT_EQ(restored[1].body, Json({{"location_list", {999}}}));

    // With no snapshot known, restore and recall send nothing.
    layers().restore_heights_marker();
    layers().recall_heights_marker();
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(reporter.said("heights marker"));
}

TEST_F(SnapshotMarkers, DeleteFindsTheSnapshotByName) {
    // Two markers share the name, so the number taken over and the one found by a later lookup can
    // differ.
    testsupport::place(host, 700, "_VRD_HEIGHTS");
    testsupport::place(host, 800, "_VRD_HEIGHTS");
    layers().create_heights_marker();
    ASSERT_EQ(layers().heights_marker_number(), 800) << "the last listed is taken over";
    sent();
    layers().delete_heights_marker();
    const auto commands = sent();
    ASSERT_EQ(commands.size(), 2u);
    // Deletion goes by name and not by the known number: 800 was taken over, yet 700 is cleared.
    // The number is forgotten all the same, although 800 is still in the session.
    EXPECT_EQ(commands[1].body, Json({{"location_list", {700}}}));
    EXPECT_EQ(layers().heights_marker_number(), std::nullopt);

    // Without a known number it still removes what is there.
    layers().delete_heights_marker();
    EXPECT_FALSE(marker("_VRD_HEIGHTS"));
    layers().delete_heights_marker();
    // The first of these two calls lists the markers and clears the remaining 800. The second
    // lists them, finds none and sends no clear.
    EXPECT_EQ(sent_names(),
              (std::vector<std::string>{"CId_GetMemoryLocations", "CId_ClearMemoryLocation",
                                        "CId_GetMemoryLocations"}));
}

TEST_F(SnapshotMarkers, FailuresAreWarningsAndTheNumberIsForgottenOnlyAfterRestoreOrDelete) {
    // One row per failing command: the command made to fail, the call that sends it, the warning
    // expected, and whether the snapshot's number survives. A failed recall keeps the number so
    // that the period can still be restored later.
    struct Case {
        const char* command;
        std::function<void(engine::LayerEngine&)> action;
        QString warning;
        bool number_kept;
    };
    const Case cases[] = {
        {"CId_SelectMemoryLocation", [](engine::LayerEngine& l) { l.restore_heights_marker(); },
         "Could not restore heights marker: ", false},
        {"CId_ClearMemoryLocation", [](engine::LayerEngine& l) { l.restore_heights_marker(); },
         "Could not restore heights marker: ", false},
        {"CId_SelectMemoryLocation", [](engine::LayerEngine& l) { l.recall_heights_marker(); },
         "Could not recall heights marker: ", true},
        {"CId_GetMemoryLocations", [](engine::LayerEngine& l) { l.delete_heights_marker(); },
         "Could not delete heights marker: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + std::string(" → ") + c.warning.toStdString());
        layers().reset();
        layers().create_heights_marker();
        const auto number = layers().heights_marker_number();
        ASSERT_TRUE(number);
        // Counted relative to earlier rows because the first two share a warning: the second row
        // starts at 1 and must end at 2.
        const int before = said_count(c.warning);
        host.add_fault(c.command, standin::FaultMode::Error, 1);
        c.action(layers());
        EXPECT_EQ(said_count(c.warning), before + 1);
        EXPECT_EQ(layers().heights_marker_number(), c.number_kept ? number : std::optional<int>());
    }

    // A snapshot that cannot be written leaves the number absent.
    layers().delete_heights_marker();
    host.add_fault("CId_CreateMemoryLocation", standin::FaultMode::Error, 1);
    layers().create_heights_marker();
    EXPECT_EQ(layers().heights_marker_number(), std::nullopt);
    EXPECT_TRUE(reporter.said("Could not write '_VRD_HEIGHTS' marker: "));
}

TEST_F(SnapshotMarkers, PanicBaselineIsTakenOnlyWhenFullyIdle) {
    // An active period, and a focus on top of it: a filtered view is no
    // safety net.
    ASSERT_TRUE(layers().begin());
    sent();
    layers().refresh_panic_baseline();
    EXPECT_TRUE(sent().empty());
    // Ends the active period, so that the focus alone has to hold back the next refresh.
    layers().reset();
    host.set_selection(0, 9000);
    engine->veilo().veilo();
    ASSERT_TRUE(engine->veilo().focused());
    sent();
    layers().refresh_panic_baseline();
    EXPECT_TRUE(sent().empty());
    engine->veilo().restore();
    host.with_session([](standin::Session& s) {
        s.memory_locations.clear();
        // Puts visibility back to a known state, with just the track named "Muted" hidden, before
        // the hand-made layout is built on it.
        for (auto& t : s.tracks)
            t.hidden = t.name == "Muted";
    });

    // Hides one more track and changes a height, so the baseline has to capture both properties to
    // pass the checks below.
    host.with_session([](standin::Session& s) { s.tracks.at(2).hidden = true; });
    set_height(4, 150);
    const auto before = heights();
    sent();
    layers().refresh_panic_baseline();
    const auto panic = marker("_VRD_PANIC").value();
    EXPECT_TRUE(panic.general.track_visibility);
    EXPECT_TRUE(panic.general.track_heights);
    EXPECT_EQ(panic.color_index, 2);
    EXPECT_EQ(panic.comments, "");
    const auto created = sent();
    // The first command looks for an existing baseline, the second creates one. Its properties are
    // compared as a whole, so an additional one would fail the test.
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[1].body.at("general_properties"),
              Json({{"track_visibility", true}, {"track_heights", true}}));

    // Selecting it puts back the hand-made layout it captured.
    host.with_session([](standin::Session& s) { s.tracks.at(2).hidden = false; });
    host.fit_to_window();
    engine->link().send_command("CId_SelectMemoryLocation", Json{{"number", panic.number}});
    EXPECT_EQ(heights(), before);
    EXPECT_TRUE(host.session()->tracks.at(2).hidden);
    sent();

    // A refresh overwrites the same marker.
    layers().refresh_panic_baseline();
    EXPECT_EQ(sent_names(),
              (std::vector<std::string>{"CId_GetMemoryLocations", "CId_EditMemoryLocation"}));
}

// A session holding several panic baselines (copies merged by hand, say):
// the refresh rewrites the lowest-numbered and removes the others, and Panic
// recalls that one.
TEST_F(SnapshotMarkers, OfSeveralPanicBaselinesTheLowestIsKeptAndRecalled) {
    // The lowest number is placed between the other two, so neither the first nor the last placed
    // is the right one to keep.
    testsupport::place(host, 700, "_VRD_PANIC");
    testsupport::place(host, 500, "_VRD_PANIC");
    testsupport::place(host, 600, "_VRD_PANIC");
    host.with_session([](standin::Session& s) { s.tracks.at(2).hidden = true; });
    set_height(4, 150);
    // The layout is noted before the refresh, because the refresh stores the current state in
    // marker 500 and Panic has to bring exactly that back.
    const auto before = heights();
    const QStringList hidden = hidden_in_host();
    sent();

    layers().refresh_panic_baseline();
    const auto commands = sent();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1].command, "CId_EditMemoryLocation");
    EXPECT_EQ(commands[1].body.at("number"), 500);
    EXPECT_EQ(commands[2].command, "CId_ClearMemoryLocation");
    EXPECT_EQ(commands[2].body, Json({{"location_list", {600, 700}}}));
    EXPECT_EQ(testsupport::program_markers(host),
              (std::vector<testsupport::Marker>{{500, "_VRD_PANIC", ""}}));

    host.with_session([](standin::Session& s) { s.tracks.at(2).hidden = false; });
    host.fit_to_window();
    engine->panic().panic();
    EXPECT_EQ(hidden_in_host(), hidden);
    EXPECT_EQ(heights(), before);
    EXPECT_TRUE(reporter.said("Panic — restored to baseline, VRD state cleared."));
}

TEST_F(SnapshotMarkers, ARecallWaitsForAFitPostedJustBefore) {
    layers().create_heights_marker();
    bool ticked = false;
    // Due after 30 ms, well inside the quarter-second wait. It can fire there only if the recall
    // keeps handling events instead of blocking the thread.
    QTimer::singleShot(30, [&] { ticked = true; });

    QElapsedTimer clock;
    // Started before the fit is requested, so the elapsed time covers the whole interval from the
    // post to the recall.
    clock.start();
    layers().apply_page_heights();
    layers().recall_heights_marker();
    // The wait runs out a quarter second after the post, handling events.
    EXPECT_EQ(keys.posted, 1);
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_TRUE(ticked);
    EXPECT_EQ(sent_names().back(), "CId_SelectMemoryLocation");
}

TEST_F(SnapshotMarkers, FitKeystrokeIsPostedOnlyToARunningProTools) {
    layers().create_heights_marker();
    // Nothing posted: a recall need not wait for anything.
    const auto recall_waits = [&] {
        QElapsedTimer clock;
        clock.start();
        layers().recall_heights_marker();
        return clock.elapsed() >= 200;
    };
    // The recall waits for the answer first, which it handles.
    keys.pro_tools_running = false;
    layers().apply_page_heights();
    EXPECT_FALSE(recall_waits());
    // Read after the recall, which has waited for the keystroke's answer, so the count is settled
    // by now.
    EXPECT_EQ(keys.posted, 0);

    keys.pro_tools_running = true;
    keys.failure = "no window of process 42";
    layers().apply_page_heights();
    // A failed post imposes no delay, and its warning has been handled by the time the recall
    // returns.
    EXPECT_FALSE(recall_waits());
    EXPECT_TRUE(reporter.said("apply_page_heights: no window of process 42"));

    keys.failure.clear();
    layers().apply_page_heights();
    EXPECT_TRUE(recall_waits());
    // Of the three requests, the one that succeeded is counted.
    EXPECT_EQ(keys.posted, 1);
}

TEST_F(SnapshotMarkers, ASlowFitHoldsUpNeitherTheEventLoopNorARecallForLong) {
    layers().create_heights_marker();
    std::promise<void> release;
    // Shared because the hook is stored as a copyable function, and a lambda holding a plain
    // future could not be copied.
    std::shared_future<void> released = release.get_future().share();
    // Holds the post until the test releases it. The ten-second limit keeps a test that fails
    // early from hanging.
    keys.while_posting = [released] { released.wait_for(std::chrono::seconds(10)); };
    layers().apply_page_heights();
    EXPECT_EQ(keys.posted, 0) << "still being posted";
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 5000)) << "events go on meanwhile";
    // Released before the recall, so that the post can finish while the recall waits for it.
    release.set_value();
    layers().recall_heights_marker();
    EXPECT_EQ(keys.posted, 1) << "the recall waited for the fit";
    EXPECT_EQ(sent_names().back(), "CId_SelectMemoryLocation");
    keys.while_posting = nullptr;
}

TEST_F(SnapshotMarkers, PermissionIsAskedAtEachConnection) {
    // Asked on the keystroke's thread; a refusal is told when it answers.
    const QString refused =
        "Accessibility not granted — page height key won't work. Please allow VeiloRendavo in "
        "System Settings → Privacy & Security → Accessibility, then restart the app.";
    // Waits for the fixture's own connection to ask, so that the second engine's request can be
    // told apart as number 2.
    EXPECT_TRUE(QTest::qWaitFor([&] { return keys.permission_requests == 1; }, 5000));

    // Destroys the first engine before the second is built; assigning directly would construct the
    // new one while the old was still alive. Permission is withdrawn in between, so the refusal
    // belongs to the second connection.
    engine.reset();
    keys.permitted = false;
    engine = std::make_unique<engine::Engine>(engine::Engine::Environment{
        host.address(), temp.path().toStdString(), data_dir(), reporter, busy, keys});
    engine->start();
    // Compares the full text, so a changed wording fails the test too.
    const auto refusals = [&] {
        return std::count_if(reporter.reports.begin(), reporter.reports.end(),
                             [&](const Report& r) { return r.text == refused; });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return refusals() == 1; }, 5000))
        << "told once, for the second connection";
    EXPECT_EQ(keys.permission_requests, 2);
    // An explicit request asks again and repeats the message, even though this connection has
    // already reported the refusal.
    layers().ensure_accessibility();
    EXPECT_TRUE(QTest::qWaitFor([&] { return refusals() == 2; }, 5000));
}
