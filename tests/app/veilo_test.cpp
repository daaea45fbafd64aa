// Veilo and Rendavo against the stand-in host: what Pro Tools is told, what
// it shows afterwards and what the user reads in the window.
#include "app_fixture.h"

#include "app/icon_button.h"
#include "app/status_display.h"
#include "standin/session.h"
#include "tests/support/children.h"
#include "tests/support/cue_session.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <filesystem>

using namespace apptest;
using testsupport::child;

namespace {

// The fixture runs the whole program against the host with the cue session open. Tests call the
// engine as a press would, then compare up to three views of the outcome: the commands the host
// received, the host's session, and the widgets in the window.
class Veilo : public AppTest {
protected:
    std::unique_ptr<app::Program> program;

    // The session is open and the host started before the program exists, because the check right
    // after construction expects the link to be up already. Clearing the commands last drops what
    // starting up sent, so a test sees and counts just what it causes itself.
    void SetUp() override {
        host.open_session(testsupport::cue_session());
        host.start();
        program = std::make_unique<app::Program>(environment());
        ASSERT_TRUE(program->engine().link().connected());
        host.clear_commands();
    }
    // Ends the program while the host it talks to still exists.
    void TearDown() override { program.reset(); }

    app::VeiloApp& app() { return program->window(); }
    app::IconButton& focus_button() { return child<app::IconButton>(app(), "focus_button"); }
    app::IconButton& restore_button() { return child<app::IconButton>(app(), "restore_button"); }

    QStringList hidden_in_host() const { return testsupport::hidden_in_host(host); }

    // The hidden-state commands since the last look: (names, hidden).
    std::vector<std::pair<QStringList, bool>> hidden_state_commands() {
        // Kept in the order sent, with names as they stood in the body, so a test can assert that
        // showing comes before hiding.
        std::vector<std::pair<QStringList, bool>> sent;
        for (const auto& c : host.commands()) {
            if (c.command != "CId_SetTrackHiddenState")
                continue;
            const auto body = nlohmann::json::parse(c.body);
            QStringList names;
            for (const auto& name : body["track_names"])
                names.append(QString::fromStdString(name.get<std::string>()));
            sent.emplace_back(names, body["enabled"].get<bool>());
        }
        // Drops the commands of other kinds too. A test that also uses count() has to call it
        // before this helper, or it counts zero.
        host.clear_commands();
        return sent;
    }

    // Adds one for each comparison that holds, and leaves the list as it is, unlike
    // hidden_state_commands().
    int count(const std::string& command) const {
        int n = 0;
        for (const auto& c : host.commands())
            n += c.command == command;
        return n;
    }

    bool has_marker(const std::string& name) const {
        // Needs an open session: value() throws without one. Markers are keyed by number, so a
        // name has to be searched for.
        const auto session = host.session().value();
        for (const auto& [number, m] : session.memory_locations)
            if (m.name == name)
                return true;
        return false;
    }
};

using Commands = std::vector<std::pair<QStringList, bool>>;

} // namespace

TEST_F(Veilo, HidesTracksWithoutClipsAndRendavoBringsBackTheLayout) {
    host.set_selection(0, 9000); // trimmed to 4000..5000
    app().engine().veilo().veilo();

    EXPECT_EQ(hidden_in_host(), (QStringList{"Music", "Muted", "Temp"}));
    // Muted was hidden before Veilo, so it is missing from the command and yet counted in the
    // status text below: two tracks sent, three reported.
    EXPECT_EQ(hidden_state_commands(), (Commands{{{"Music", "Temp"}, true}}));
    EXPECT_EQ(child<QLabel>(app(), "action_status").text(), "Hidden 3 track(s)")
        << "an already hidden track counts";
    EXPECT_FALSE(focus_button().isEnabled());
    EXPECT_EQ(focus_button().text(), "Veilo");
    EXPECT_TRUE(restore_button().isEnabled());
    EXPECT_TRUE(has_marker("_VRD_HEIGHTS"));
    EXPECT_TRUE(has_marker("_VRD_STATE")) << "the layout survives a crash";
    EXPECT_FALSE(app().status().busy_overlay()->isVisible());

    // The user shows a track by hand meanwhile; Rendavo restores the
    // layout from before Veilo, not from after.
    host.with_session([](standin::Session& s) { s.tracks[1].hidden = false; });
    host.clear_commands();
    app().engine().veilo().restore();

    EXPECT_EQ(hidden_in_host(), QStringList{"Muted"});
    // The user's change above already brought Music back, so the command names Temp alone. Muted
    // stays hidden because the layout before Veilo had it hidden.
    EXPECT_EQ(hidden_state_commands(), (Commands{{{"Temp"}, false}}));
    EXPECT_EQ(child<QLabel>(app(), "action_status").text(), "All tracks restored!");
    EXPECT_TRUE(focus_button().isEnabled());
    EXPECT_FALSE(restore_button().isEnabled());
    EXPECT_FALSE(has_marker("_VRD_HEIGHTS"));
    EXPECT_FALSE(has_marker("_VRD_STATE"));
    EXPECT_TRUE(has_marker("_VRD_PANIC")) << "the idle layout is the new safety net";
}

TEST_F(Veilo, AReconcileCostsOneListingAndOneCommandPerDirection) {
    host.set_selection(0, 9000);
    app().engine().veilo().veilo();
    host.clear_commands();
    // Pro Tools drifted: the user hid a wanted track and showed an unwanted one.
    host.with_session([](standin::Session& s) {
        // Track 0 is Dialog, which has a clip in 4000..5000, and track 5 is Temp, which has none.
        // Both now contradict what Veilo wants, one in each direction.
        s.tracks[0].hidden = true;
        s.tracks[5].hidden = false;
    });
    app().engine().layers().reconcile();
    // Counted before hidden_state_commands(), which empties the list.
    EXPECT_EQ(count("CId_GetTrackList"), 1);
    EXPECT_EQ(hidden_state_commands(), (Commands{{{"Dialog"}, false}, {{"Temp"}, true}}))
        << "showing goes first";

    app().engine().layers().reconcile();
    EXPECT_EQ(hidden_state_commands(), Commands{}) << "nothing to change, nothing sent";
}

TEST_F(Veilo, SelectionsAndTrims) {
    struct Case {
        const char* name;
        qint64 in, out;
        const char* trim;
        QStringList hidden;
    };
    // The expected numbers follow from 2000 samples to a frame: a trim of 2 takes 4000 off both
    // ends, so 0..9000 becomes 4000..5000. A trim of -1 adds 2000 at both ends, so 5500..5600
    // becomes 3500..7600 and reaches a clip of Dialog and one of Music.
    const Case cases[] = {
        // A bare cursor takes no trim and counts clips strictly around it.
        {"cursor", 4500, 4500, "2", {"Music", "Muted", "Temp"}},
        {"cursor on a clip edge", 5000, 5000, "2", {"Dialog", "Music", "Muted", "Temp"}},
        {"no trim", 0, 9000, "0", {"Muted", "Temp"}},
        {"text counts as 2 frames", 0, 9000, "lots", {"Music", "Muted", "Temp"}},
        {"a negative trim widens", 5500, 5600, "-1", {"Muted", "Temp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        child<QLineEdit>(app(), "trim_frames").setText(c.trim);
        host.set_selection(c.in, c.out);
        app().engine().veilo().veilo();
        EXPECT_EQ(hidden_in_host(), c.hidden);
        // Rendavo ends the case, so the next one starts from the same layout, with Muted alone
        // hidden.
        app().engine().veilo().restore();
        EXPECT_EQ(hidden_in_host(), QStringList{"Muted"});
    }
}

TEST_F(Veilo, ASelectionWithinTheTrimIsRefusedBeforeAnythingChanges) {
    // The selection is 8000 samples long and the trim takes 4000 from both ends, which leaves
    // 5000..5000. An empty rest like this is refused, while a selection that was a bare cursor to
    // begin with is accepted.
    host.set_selection(1000, 9000); // exactly twice the trim
    app().engine().veilo().veilo();
    EXPECT_EQ(desktop->notifications.back(),
              (std::pair<QString, QString>{"Veilo",
                                           "Selection is too small for the current trim value."}));
    EXPECT_EQ(hidden_state_commands(), Commands{});
    EXPECT_TRUE(!app().engine().layers().active());
    EXPECT_FALSE(has_marker("_VRD_HEIGHTS"));
    EXPECT_TRUE(focus_button().isEnabled());
    EXPECT_EQ(focus_button().text(), "Veilo");
}

TEST_F(Veilo, AFailedExportLeavesOnlyRendavo) {
    host.set_selection(0, 9000);
    host.add_fault("CId_ExportSessionInfoAsText", standin::FaultMode::Error, 1);
    app().engine().veilo().veilo();

    // An assertion that stops the test, since back() below must not be called on an empty list.
    ASSERT_FALSE(desktop->notifications.isEmpty());
    EXPECT_EQ(desktop->notifications.back().first, "Veilo Error");
    EXPECT_EQ(hidden_in_host(), QStringList{"Muted"});
    // The two states differ here: the layers are active, which is why Rendavo is enabled, but no
    // selection is focused and no track was hidden. Rendavo below is what returns the window to
    // idle.
    EXPECT_FALSE(app().engine().veilo().focused());
    EXPECT_FALSE(focus_button().isEnabled());
    EXPECT_TRUE(restore_button().isEnabled());
    EXPECT_FALSE(app().status().busy_overlay()->isVisible());

    app().engine().veilo().restore();
    EXPECT_TRUE(!app().engine().layers().active());
    EXPECT_TRUE(focus_button().isEnabled());
}

TEST_F(Veilo, ASecondVeiloDuringTheExportIsTurnedAway) {
    host.set_selection(0, 9000);
    // Holds the answer back for 400 ms, which leaves time for the second request to arrive while
    // the first is unfinished.
    host.add_fault("CId_ExportSessionInfoAsText", standin::FaultMode::Delay, 1, 400);
    // Arrives the way the remote control sends it, while the export runs.
    testsupport::WhenReceived during_export(host, "CId_ExportSessionInfoAsText");
    during_export.arm([&] { emit program->remote().server().trigger_hide(); });
    app().engine().veilo().veilo();
    // Without this the test would also pass if the second request had not been sent at all, as one
    // export would then be the natural count.
    ASSERT_TRUE(during_export.done());

    EXPECT_EQ(count("CId_ExportSessionInfoAsText"), 1);
    EXPECT_TRUE(log_text().contains("Veilo is still working on the previous selection."));
    EXPECT_EQ(hidden_in_host(), (QStringList{"Music", "Muted", "Temp"}));
}

TEST_F(Veilo, TheExportGoesToThePrivateTemporaryFolder) {
    host.set_selection(0, 9000);
    app().engine().veilo().veilo();
    std::string path;
    for (const auto& c : host.commands())
        if (c.command == "CId_ExportSessionInfoAsText")
            path = nlohmann::json::parse(c.body)["output_path"];
    // This run's own folder inside it, and a file of the export's own,
    // gone once read.
    const std::filesystem::path output(path);
    EXPECT_TRUE(output.filename().string().starts_with("veilo_edl-"));
    EXPECT_EQ(output.extension(), ".txt");
    EXPECT_TRUE(output.parent_path().filename().string().starts_with("VeiloRendavo-"));
    EXPECT_EQ(output.parent_path().parent_path(), data.path().toStdString());
    EXPECT_FALSE(std::filesystem::exists(output));

    // The next export never shares it.
    app().engine().restore_tracks();
    app().engine().veilo().veilo();
    std::string next;
    // The first export is still in the list, as nothing cleared it. The loop keeps the last match,
    // which is the second one.
    for (const auto& c : host.commands())
        if (c.command == "CId_ExportSessionInfoAsText")
            next = nlohmann::json::parse(c.body)["output_path"];
    EXPECT_NE(next, path);
    EXPECT_EQ(std::filesystem::path(next).parent_path(), output.parent_path());
}

TEST_F(Veilo, ASessionSwitchLeavesTheNewSessionAsProToolsShowsIt) {
    host.set_selection(0, 9000);
    app().engine().veilo().veilo();
    ASSERT_TRUE(restore_button().isEnabled());
    // Whatever Veilo sent is dropped here, so the last check sees just what the switch sent.
    host.clear_commands();

    host.open_session(testsupport::cue_session("Cue 13"));
    // Called directly instead of waiting for the program to notice the new name by itself.
    app().engine().link().check_session_name();

    EXPECT_EQ(app().engine().link().current_session_name(), "Cue 13");
    EXPECT_TRUE(!app().engine().layers().active());
    EXPECT_TRUE(focus_button().isEnabled());
    EXPECT_FALSE(restore_button().isEnabled());
    EXPECT_EQ(hidden_state_commands(), Commands{}) << "the switch changes nothing in Pro Tools";
}
