// The main window against the stand-in host: what the user sees and what
// Pro Tools receives.
#include "app_fixture.h"

#include "app/icon_button.h"
#include "app/status_display.h"
#include "panel/action_bars.h"
#include "panel/inherit_view.h"
#include "panel/pages_bar.h"
#include "panel/pages_view.h"
#include "panel/track_list.h"
#include "panel/track_panel.h"
#include "panel/track_row.h"
#include "panel/wc_transfer_dialog.h"
#include "standin/session.h"
#include "storage/marker_codec.h"
#include "tests/support/children.h"
#include "tests/support/tooltips.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <httplib.h>

#if !defined(_WIN32)
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace apptest;
using testsupport::child;

namespace {

// Each of these helpers looks its widget up by object name on every call and keeps no pointer, so
// a test reads the widget as it is at that moment. Renaming an object in the window breaks the
// tests at run time, not the build.
QLabel& pt_status(app::VeiloApp& w) {
    return child<QLabel>(w, "pt_status");
}
QLabel& action_status(app::VeiloApp& w) {
    return child<QLabel>(w, "action_status");
}
QLabel& page_label(app::VeiloApp& w) {
    return child<QLabel>(w, "page_label");
}
QLabel& config_label(app::VeiloApp& w) {
    return child<QLabel>(w, "config_label");
}
app::IconButton& focus_button(app::VeiloApp& w) {
    return child<app::IconButton>(w, "focus_button");
}
app::IconButton& restore_button(app::VeiloApp& w) {
    return child<app::IconButton>(w, "restore_button");
}
QPushButton& autopilot(app::VeiloApp& w) {
    return child<QPushButton>(w, "autopilot_button");
}
panel::TrackList& track_list(app::VeiloApp& w) {
    return child<panel::TrackList>(w, "track_list");
}
// The chips of the pages bar, in page order.
QList<QFrame*> page_chips(app::VeiloApp& w) {
    // The list is a snapshot. Edits to the pages replace the chips, so ask again after an edit
    // instead of using pointers from an earlier call.
    return child<panel::PagesBar>(w, "pages_bar").findChildren<QFrame*>("page_chip");
}
// The row is told to build itself before the lookup, so its button can be found even if the row
// had no widgets yet. The row must not be null: callers first wait until row_for returns one.
QPushButton& row_button(panel::TrackRow* row, const char* name) {
    row->ensure_built();
    return child<QPushButton>(*row, name);
}
// A widget without the property gives an empty string, so a missing tone fails the comparison like
// a wrong one.
QString tone(const QWidget& widget) {
    return widget.property("tone").toString();
}

// Starts the host before each test but leaves the program to open(). In between, a test can stop
// the host or change its session and so decide what the window meets when it is constructed.
class MainWindow : public AppTest {
protected:
    std::unique_ptr<app::Program> program;

    void SetUp() override { host.start(); }
    // Ends the program while the host it talks to still exists. References taken from open() are
    // dead from here on.
    void TearDown() override { program.reset(); }

    // Builds the program, which connects while it is constructed, so host state meant for the
    // first load has to be set before this call. Call it once per test: a second call would
    // destroy the first program and leave references to its window dangling.
    app::VeiloApp& open() {
        program = std::make_unique<app::Program>(environment());
        return program->window();
    }

    // Counts occurrences in the whole log text, not lines. Tests use it to show that something was
    // told exactly once, however often the code behind it ran.
    int log_count(const QString& needle) const {
        return static_cast<int>(log_text().count(needle));
    }
};

} // namespace

TEST_F(MainWindow, ConnectsAtConstructionAndListsTheTracksInOrder) {
    auto& w = open();
    // There is no wait between open() and these checks: connecting and loading the tracks must
    // both be finished when the constructor returns.
    EXPECT_EQ(pt_status(w).text(), "● Connected to Pro Tools");
    EXPECT_EQ(tone(pt_status(w)), "ok");
    EXPECT_TRUE(focus_button(w).isEnabled());
    EXPECT_FALSE(restore_button(w).isEnabled());
    EXPECT_EQ(w.engine().link().current_session_name().toStdString(),
              host.state()["name"].get<std::string>());
    // List equality also compares positions, so this checks the order of the tracks as well as
    // their names.
    EXPECT_EQ(w.engine().tracks().names(), host_track_names());
    EXPECT_TRUE(log_text().contains(
        QStringLiteral("Session: '%1'").arg(w.engine().link().current_session_name())));

    // Type defaults: folders, aux, VCA and video start as never-hide.
    const auto state = host.state();
    for (const auto& track : state["tracks"]) {
        const QString name = QString::fromStdString(track["name"]);
        const std::string type = track.value("type", "TT_Audio");
        // A track that carries no type counts as TT_Audio and is expected to be Normal, while a
        // TT_Aux track, for example, is expected to be NeverHide.
        const bool exempt = type == "TT_RoutingFolder" || type == "TT_Aux" || type == "TT_Video" ||
                            type == "TT_Vca" || type == "TT_BasicFolder";
        EXPECT_EQ(w.engine().tracks().rule(name),
                  exempt ? engine::TrackRule::NeverHide : engine::TrackRule::Normal)
            << name.toStdString();
    }
    EXPECT_EQ(w.size(), QSize(480, 760));
    EXPECT_TRUE(child<panel::TrackPanel>(w, "track_panel").isHidden());
    EXPECT_TRUE(child<QFrame>(w, "divider").isHidden());
}

TEST_F(MainWindow, WaitsForProToolsAndConnectsWhenItAnswers) {
    // Undoes the start made in SetUp. It has to come before open(), or the window would connect
    // during its construction.
    host.stop();
    auto& w = open();
    EXPECT_EQ(pt_status(w).text(), "● Waiting for Pro Tools...");
    EXPECT_FALSE(focus_button(w).isEnabled());
    EXPECT_EQ(w.engine().tracks().size(), 0);
    // What the timers do while Pro Tools is away, each once more.
    w.engine().link().try_connect();
    // Called by hand so that the test need not wait for a timer. With no connection the name check
    // has to give up quietly, which the count of zero below confirms.
    w.engine().link().check_session_name();
    w.engine().poll_selection();
    EXPECT_EQ(log_count("check_session_name error"), 0) << log_text().toStdString();

    host.restart();
    // Nothing here calls try_connect after the restart, so the link has to find the host by
    // itself. That is why the wait is as long as five seconds.
    ASSERT_TRUE(wait_until([&] { return w.engine().link().connected(); }, 5000));
    EXPECT_EQ(pt_status(w).text(), "● Connected to Pro Tools");
    EXPECT_EQ(w.engine().tracks().names(), host_track_names());
}

TEST_F(MainWindow, NoticesALostConnectionOnceAndReconnects) {
    auto& w = open();
    host.stop();
    // The test only waits here. The loss must be noticed by the program's own activity, before any
    // check is called by hand.
    ASSERT_TRUE(wait_until([&] { return !w.engine().link().connected(); }, 3000));
    EXPECT_EQ(pt_status(w).text(), "● Waiting for Pro Tools...");
    // Every timer meets the lost connection again; it is told once.
    for (int i = 0; i < 2; ++i) {
        // Four checks in two rounds make eight further meetings with the dead connection, and the
        // count below must still be 1.
        w.engine().link().try_connect();
        w.engine().link().check_session_name();
        w.engine().poll_selection();
        w.engine().check_track_changes();
    }
    EXPECT_EQ(log_count("Lost connection to Pro Tools"), 1);
    EXPECT_EQ(log_count("check_session_name error"), 0);

    standin::Track late;
    late.name = "Late Arrival";
    // Added while the host is down, so no event can announce this track. Finding it later shows
    // that reconnecting loads the track list again instead of keeping the old rows.
    host.add_track(late);
    host.restart();
    ASSERT_TRUE(wait_until([&] { return w.engine().link().connected(); }, 5000));
    EXPECT_EQ(pt_status(w).text(), "● Connected to Pro Tools");
    EXPECT_TRUE(w.engine().tracks().contains("Late Arrival"));

    // The new connection listens for events again.
    host.new_session("After Restart");
    ASSERT_TRUE(
        wait_until([&] { return w.engine().link().current_session_name() == "After Restart"; }));
}

// Pro Tools at its start screen, then busy with a dialog: the label names
// each state, and Veilo waits for a session.
TEST_F(MainWindow, ItsLabelNamesProToolsStates) {
    auto& w = open();
    host.close_session();
    ASSERT_TRUE(
        wait_until([&] { return pt_status(w).text() == "● No session open in Pro Tools"; }));
    // Waited for separately from the label, because the text and the track list need not change in
    // the same step.
    ASSERT_TRUE(wait_until([&] { return w.engine().tracks().size() == 0; }));
    EXPECT_FALSE(focus_button(w).isEnabled());

    host.open_session(standin::demo_session());
    ASSERT_TRUE(wait_until([&] { return pt_status(w).text() == "● Connected to Pro Tools"; }));
    ASSERT_TRUE(wait_until([&] { return w.engine().tracks().size() > 0; }));
    EXPECT_TRUE(focus_button(w).isEnabled());

    // An hour outlasts the test, so the busy state cannot lapse by itself while the label is
    // awaited. Setting zero milliseconds ends it.
    host.set_busy(std::chrono::hours(1));
    ASSERT_TRUE(wait_until([&] { return pt_status(w).text() == "● Pro Tools is busy"; }));
    host.set_busy(std::chrono::milliseconds(0));
    ASSERT_TRUE(wait_until([&] { return pt_status(w).text() == "● Connected to Pro Tools"; }));
    // The window may meet the same state many times during the waits above; the log must name it
    // once for each time it is entered, not once for each check.
    EXPECT_EQ(log_count("Pro Tools is busy"), 1);
    EXPECT_EQ(log_count("No session open in Pro Tools"), 1);
}

TEST_F(MainWindow, SessionDetectorsConvergeOnOneSwitch) {
    auto& w = open();
    // Kept as a copy, since the link's current name is about to change and the test compares with
    // the old one three times below.
    const QString first = w.engine().link().current_session_name();
    // This rule marks the demo session. It must be absent from the next session and come back with
    // this one.
    w.engine().tracks().set_rule(w.engine().tracks().names().first(),
                                 engine::TrackRule::AlwaysHide);

    host.new_session("Reel 2");
    ASSERT_TRUE(wait_until([&] { return w.engine().link().current_session_name() == "Reel 2"; }));
    // The other detectors see it too.
    w.engine().link().check_session_name();
    // If one of these checks took the known name for another switch, the previous name would
    // become 'Reel 2' and the log would hold a second entry. The next lines test for both.
    w.engine().check_track_changes();
    w.engine().poll_selection();
    EXPECT_EQ(w.engine().link().previous_session_name(), first);
    EXPECT_EQ(w.engine().tracks().size(), 0);
    // Removed rows are deleted through deferred delete events, which wait for the event loop.
    // Sending them now keeps rows that are already given up from being counted as children of the
    // viewport.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(track_list(w).viewport()->findChildren<panel::TrackRow*>().isEmpty());
    // Which wording is logged depends on the detector that sees the switch first. The sum allows
    // either, 1 + 0 or 0 + 1, but not both.
    EXPECT_EQ(log_count("Session created: 'Reel 2'") + log_count("Session changed to 'Reel 2'"), 1)
        << log_text().toStdString();

    // An opened event for the session already followed changes nothing.
    w.engine().link().on_session_opened();
    EXPECT_TRUE(log_text().contains("Session opened event for 'Reel 2' (already current)"));
    EXPECT_EQ(w.engine().link().previous_session_name(), first);

    // Back to the demo: its own rules come back from the preferences file,
    // none went to Reel 2.
    host.open_session(standin::demo_session());
    ASSERT_TRUE(wait_until([&] { return w.engine().link().current_session_name() == first; }));
    EXPECT_EQ(w.engine().tracks().rule(w.engine().tracks().names().first()),
              engine::TrackRule::AlwaysHide);
    EXPECT_EQ(w.engine().link().previous_session_name(), "Reel 2");
    EXPECT_EQ(testsupport::shown_tooltip(child<QPushButton>(w, "inherit_button").toolTip()),
              "Last session: 'Reel 2' (no saved prefs)");
}

TEST_F(MainWindow, TrackListWatchReloadsOnRenameOnly) {
    auto& w = open();
    const QString keep = w.engine().tracks().names().at(3);
    w.engine().tracks().set_rule(keep, engine::TrackRule::NeverHide);
    // Read back from the engine, so the check after the reload compares with what was really
    // stored for this track.
    const engine::TrackRule rule = w.engine().tracks().rule(keep);
    const QString renamed = w.engine().tracks().names().at(5);

    host.rename_track(renamed.toStdString(), "Renamed Track");
    w.engine().check_track_changes();
    EXPECT_FALSE(w.engine().tracks().contains(renamed));
    EXPECT_TRUE(w.engine().tracks().contains("Renamed Track"));
    EXPECT_EQ(w.engine().tracks().rule(keep), rule);

    // Reordering is not a change: the rows keep their old order.
    const QStringList before = w.engine().tracks().names();
    // Swaps the last two tracks inside the host. The set of names stays the same, so the check
    // that follows has no rename, addition or removal to find.
    host.with_session([](standin::Session& s) {
        std::swap(s.tracks[s.tracks.size() - 1], s.tracks[s.tracks.size() - 2]);
    });
    w.engine().check_track_changes();
    EXPECT_EQ(w.engine().tracks().names(), before);
}

TEST_F(MainWindow, SelectionLabelFollowsTheHost) {
    auto& w = open();
    struct Case {
        qint64 in, out;
        const char* text;
        const char* tone;
    };
    // Equal ends mean a bare cursor and count as no selection, even away from zero, as with 5000
    // and 5000. The pair 0 and 1 shows that a selection starting at sample zero is still a
    // selection.
    const Case cases[] = {
        {48000, 96000, "Selection: 48000 → 96000 samples", "selection"},
        {5000, 5000, "No timeline selection", "quiet"},
        {0, 1, "Selection: 0 → 1 samples", "selection"},
    };
    for (const auto& c : cases) {
        host.set_selection(c.in, c.out);
        // Polling by hand brings the label up to date before the next line, so each case is
        // checked without waiting for the selection timer.
        w.engine().poll_selection();
        EXPECT_EQ(child<QLabel>(w, "selection_label").text(), QString::fromUtf8(c.text));
        EXPECT_EQ(tone(child<QLabel>(w, "selection_label")), c.tone);
    }
}

TEST_F(MainWindow, StatusLineLogAndNotifications) {
    auto& w = open();
    struct LogCase {
        engine::Level level;
        const char* tone;
        const char* logged;
    };
    const LogCase log_cases[] = {
        {engine::Level::Info, "muted", "[INFO]"},
        {engine::Level::Warning, "warning", "[WARNING]"},
        {engine::Level::Error, "error", "[ERROR]"},
    };
    for (const auto& c : log_cases) {
        const QString msg = QStringLiteral("message at %1").arg(c.logged);
        w.status().log(msg, c.level);
        EXPECT_EQ(action_status(w).text(), msg);
        EXPECT_EQ(tone(action_status(w)), c.tone);
        // Plain log messages must not carry the result mark, whatever their level. A property that
        // was never set also reads as false here.
        EXPECT_FALSE(action_status(w).property("result").toBool());
        EXPECT_TRUE(log_text().contains(QStringLiteral("%1 %2").arg(c.logged, msg)));
    }

    // Double quotes, a backslash and an apostrophe are characters that quoting or escaping tends
    // to damage. The text has to reach the status line, the log and the notification unchanged.
    const QString tricky = QStringLiteral("Track \"A\\B\" isn't 'here'");
    w.status().notify("Veilo Error", tricky, engine::Level::Error);
    EXPECT_EQ(action_status(w).text(), tricky);
    EXPECT_EQ(tone(action_status(w)), "error");
    EXPECT_TRUE(log_text().contains("[ERROR] [Veilo Error] " + tricky));
    // No level is given here, and the log line below shows that notify then uses Warning.
    w.status().notify("Diagnostics", "Copied to clipboard.");
    EXPECT_TRUE(log_text().contains("[WARNING] [Diagnostics] Copied to clipboard."));
    // Three messages were logged and two were notified. A count of two shows that log() raises no
    // desktop notification.
    ASSERT_EQ(desktop->notifications.size(), 2);
    EXPECT_EQ(desktop->notifications[0], std::make_pair(QStringLiteral("Veilo Error"), tricky));

    // An empty message is valid and clears the line; the previous text must not stay.
    w.status().log("");
    EXPECT_EQ(action_status(w).text(), "");

    // Messages name sessions and tracks: markup in them is shown as text.
    for (const char* name :
         {"action_status", "selection_label", "pt_status", "selected_tracks_label"})
        EXPECT_EQ(child<QLabel>(w, name).textFormat(), Qt::PlainText) << name;
}

TEST_F(MainWindow, DiagnosticsMenuActions) {
    auto& w = open();
    // Opening the window has already written to the log, so the file is removed to reach the case
    // where there is nothing to show.
    QFile::remove(w.diagnostics().log_file_path());
    w.show_diagnostics_log();
    EXPECT_TRUE(desktop->revealed.isEmpty());
    ASSERT_EQ(desktop->notifications.size(), 1);
    EXPECT_EQ(desktop->notifications[0].second, "Nothing has been logged yet.");

    w.copy_diagnostics();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("Nothing has been logged yet."));
    w.show_diagnostics_log();
    // The first call found no file and revealed nothing. By now a log exists again, so the same
    // action reveals it, and the list holds exactly this one path.
    EXPECT_EQ(desktop->revealed, QStringList{w.diagnostics().log_file_path()});
}

TEST_F(MainWindow, ClosingHidesToTheTrayAndPanelToggles) {
    auto& w = open();
    w.show();
    w.move(40, 30);
    // Read back instead of assuming 40, 30, because the window system may place the window
    // elsewhere. What counts is that opening and closing the panel returns it to this point.
    const QPoint where = w.pos();
    w.toggle_track_panel();
    // The closed window is 480 wide, so opening the panel adds 760 pixels.
    EXPECT_EQ(w.width(), 1240);
    EXPECT_TRUE(child<panel::TrackPanel>(w, "track_panel").isVisible());
    EXPECT_TRUE(child<QFrame>(w, "divider").isVisible());
    EXPECT_EQ(child<QPushButton>(w, "track_panel_button").text(), "◀  Track Rules");
    for (const char* name : {"inherit_button", "refresh_button", "recalc_button"}) {
        const QPushButton& button = child<QPushButton>(w, name);
        // The size hint is the width a button needs for its text and margins. A narrower button
        // would cut its label off at the panel's fixed opening width.
        EXPECT_GE(button.width(), button.sizeHint().width()) << name;
    }
    w.toggle_track_panel();
    EXPECT_EQ(w.size(), QSize(480, 760));
    EXPECT_EQ(w.pos(), where);
    EXPECT_EQ(child<QPushButton>(w, "track_panel_button").text(), "▶  Track Rules");
    EXPECT_TRUE(child<panel::TrackPanel>(w, "track_panel").isHidden());

    w.close();
    EXPECT_TRUE(w.isHidden());
    // Closing only hides the window. The timer still runs, so the program goes on following Pro
    // Tools and the window is up to date when the tray brings it back.
    EXPECT_TRUE(w.engine().selection_timer().isActive());
    w.show_from_tray();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindow, RowClicksSelectAndReloadClears) {
    auto& w = open();
    w.show();
    w.toggle_track_panel();
    const QStringList names = w.engine().tracks().names();
    w.engine().tracks().click(names[1], false, false);
    // The first flag extends the selection from the row clicked before. From index 1 to index 4,
    // both ends included, that is rows 1, 2, 3 and 4, hence four selected tracks.
    w.engine().tracks().click(names[4], true, false);
    EXPECT_EQ(w.engine().tracks().selected().size(), 4);
    EXPECT_TRUE(child<QWidget>(w, "selected_tracks_bar")
                    .isVisibleTo(&child<panel::TrackPanel>(w, "track_panel")));
    EXPECT_EQ(child<QLabel>(w, "selected_tracks_label").text(), "4 tracks selected");
    // Lets pending events run so that the list can make its rows; row_for returns null for a row
    // that is not there yet. Index 3 was never clicked itself, so its highlight shows that the
    // range reached the widgets.
    QCoreApplication::processEvents();
    ASSERT_NE(track_list(w).row_for(names[3]), nullptr);
    EXPECT_TRUE(track_list(w).row_for(names[3])->is_selected());

    w.engine().load_tracks();
    EXPECT_TRUE(w.engine().tracks().selected().isEmpty());
    EXPECT_FALSE(child<QWidget>(w, "selected_tracks_bar")
                     .isVisibleTo(&child<panel::TrackPanel>(w, "track_panel")));
    // The anchor has to go with the selection. Otherwise the next range click would extend from a
    // row chosen before the reload.
    EXPECT_FALSE(w.engine().tracks().selection_anchor().has_value());
}

TEST_F(MainWindow, FailedReloadKeepsRowsAndReportsIt) {
    auto& w = open();
    const QStringList names = w.engine().tracks().names();
    w.engine().tracks().click(names[0], false, false);
    // The fault applies to one request, so just the reload that follows fails.
    host.add_fault("CId_GetTrackList", standin::FaultMode::Error, 1);
    w.engine().load_tracks();
    EXPECT_EQ(w.engine().tracks().names(), names);
    // A successful reload clears the selection, a failed one must not: the user keeps both the
    // rows and the choice made on them.
    EXPECT_EQ(w.engine().tracks().selected().size(), 1);
    EXPECT_TRUE(action_status(w).text().startsWith("Error loading tracks: PTSL Error: "));
    EXPECT_TRUE(log_text().contains("[ERROR] Error loading tracks:"));
}

TEST_F(MainWindow, ShutdownStopsTimersAndClosesTheChannel) {
    auto& w = open();
    // Shuts down without destroying the program, so the timers, the tray icon and the client can
    // still be examined afterwards.
    program->shutdown();
    for (QTimer* timer :
         {&w.engine().link().connect_timer(), &w.engine().link().session_name_timer(),
          &w.engine().selection_timer(), &w.engine().track_monitor_timer()})
        EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(child<QSystemTrayIcon>(w, "tray").isVisible());
    // The client object outlives the shutdown, but its channel is closed: a call has to fail with
    // a transport error and must not open a new connection.
    EXPECT_THROW(w.engine().link().client()->get_session_name(), ptlink::PtslTransportError);
    // Forgets the commands sent so far, so that whatever the host has recorded at the end must
    // have been sent after the shutdown.
    host.clear_commands();
    // What was queued before the shutdown runs now, and sends nothing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.commands().empty());
}

// The session's saved trim shows in the field; an edit there is saved with
// the session's preferences half a second later.
TEST_F(MainWindow, SavedTrimShowsInTheFieldAndEditsAreSaved) {
    // The marker is put into the session before open(), because the window takes the trim from it
    // while it loads. The payload goes through the program's own encoder, so it has the form the
    // reader expects.
    host.with_session([](standin::Session& s) {
        standin::MemoryLocation m;
        m.number = 999;
        m.name = "_VRD_PREF";
        m.comments = storage::encode_marker_payload(
            ptlink::Json{{"version", 1}, {"crossfade_trim_frames", 6}, {"track_prefs", {}}});
        s.memory_locations[999] = m;
    });
    auto& w = open();
    EXPECT_EQ(child<QLineEdit>(w, "trim_frames").text(), "6");
    EXPECT_EQ(w.engine().veilo().trim_frames(), "6");

    // The leading blank is deliberate. The file must hold the number 8, so the text has to be
    // trimmed and converted; a stored string " 8" or "8" would not equal the 8 compared below.
    child<QLineEdit>(w, "trim_frames").setText(" 8");
    const QString prefs_file = data.path() + "/veilo_prefs.json";
    ASSERT_TRUE(wait_until([&] { return QFile::exists(prefs_file); }));
    QFile file(prefs_file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ptlink::Json::parse(file.readAll().toStdString())["global"]["crossfade_trim_frames"],
              8);
}

TEST_F(MainWindow, InheritMenuBeforeAnySwitch) {
    auto& w = open();
    EXPECT_TRUE(child<QPushButton>(w, "inherit_button").isEnabled());
    EXPECT_EQ(testsupport::shown_tooltip(child<QPushButton>(w, "inherit_button").toolTip()),
              "No previous session this run");
    const auto menu = child<panel::InheritView>(w, "inherit_view").menu();
    const QList<QAction*> actions = menu->actions();
    // Both entries are present even when the first has nothing to offer. It is disabled and says
    // why, instead of being left out.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "⬇  From last session (none this run)");
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->text(), "📂  From PTX file...");
    EXPECT_TRUE(actions[1]->isEnabled());
}

// The buttons that open dialogs of their own wait while an action runs: a
// dialog opened inside an action's wait would keep the action from ending.
TEST_F(MainWindow, DialogButtonsWaitWhileAnActionRuns) {
    auto& w = open();
    auto& inherit = child<QPushButton>(w, "inherit_button");
    auto& add_page = child<QPushButton>(w, "add_page_button");
    {
        // The hold lasts as long as this variable, so it needs a name and a block of its own: a
        // temporary would release the gate at once. The buttons must be enabled again as soon as
        // the block ends.
        const auto running = w.engine().gate().hold();
        EXPECT_FALSE(inherit.isEnabled());
        EXPECT_FALSE(add_page.isEnabled());
    }
    EXPECT_TRUE(inherit.isEnabled());
    EXPECT_TRUE(add_page.isEnabled());
}

// A row's page menu offers the pages, the clicked track's checked, and edits
// them.
TEST_F(MainWindow, PageMenuOffersThePages) {
    auto& w = open();
    const QString track = w.engine().tracks().names().first();
    {
        const auto menu = child<panel::PagesView>(w, "pages_view").page_menu(track);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 1);
        EXPECT_EQ(actions[0]->text(), "No pages — use '+ Page' to create one");
        EXPECT_FALSE(actions[0]->isEnabled());
    }
    ASSERT_TRUE(w.engine().pages().add_page("A"));
    ASSERT_TRUE(w.engine().pages().add_page("B"));
    // Puts the track on B alone, so the menu has one checked page and one unchecked page to show.
    w.engine().pages().toggle_page({track}, "B");
    // Asked for again, since the menu above was made before there were pages. The five actions are
    // the two pages, a separator and the two entries that act on all pages.
    const auto menu = child<panel::PagesView>(w, "pages_view").page_menu(track);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), "A");
    EXPECT_FALSE(actions[0]->isChecked());
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "Add to all pages");
    EXPECT_EQ(actions[4]->text(), "Remove from all pages");
    // Triggering the unchecked entry adds A and must leave B alone, so the track ends on both
    // pages.
    actions[0]->trigger();
    EXPECT_EQ(w.engine().tracks().track_pages().value(track), (QSet<QString>{"A", "B"}));
}

// Chips take their colours by position; a chip's "×" deletes its page once
// its own click is over, and the preferences are saved at once.
TEST_F(MainWindow, PageChipsColoursAndDelete) {
    auto& w = open();
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(w.engine().pages().add_page(QStringLiteral("P%1").arg(i)));
    const QList<QFrame*> chips = page_chips(w);
    ASSERT_EQ(chips.size(), 8);
    EXPECT_EQ(chips[0]->property("colour"), 0);
    EXPECT_EQ(chips[1]->property("colour"), 1);
    // The colours repeat after seven positions: index 6 would be the last new one, and index 7
    // starts again at 0.
    EXPECT_EQ(chips[7]->property("colour"), 0) << "the eighth is the first again";
    const QString first_track = w.engine().tracks().names().first();
    w.engine().pages().toggle_page({first_track}, "P2");

    // Every edit rebuilds the bar.
    child<QPushButton>(*page_chips(w)[0], "page_chip_delete").click();
    // The deletion waits until the click is over. Deleting a page rebuilds the bar and with it the
    // very button whose click signal is still being handled.
    EXPECT_EQ(w.engine().tracks().pages().size(), 8) << "not while the click runs";
    ASSERT_TRUE(wait_until([&] { return w.engine().tracks().pages().size() == 7; }));
    // Fetched again because the pointers in the first list belong to chips that have been
    // replaced. With P1 gone, P2 moves from position 1 to 0 and its colour changes from 1 to 0.
    const QList<QFrame*> after = page_chips(w);
    ASSERT_EQ(after.size(), 7);
    EXPECT_EQ(after[0]->property("colour"), 0) << "P2 takes the first colours";
    EXPECT_TRUE(log_text().contains("Saved prefs for "));

    // The row of a track on a page shows it in the page's colours.
    w.show();
    w.toggle_track_panel();
    ASSERT_TRUE(wait_until([&] { return track_list(w).row_for(first_track) != nullptr; }));
    auto* row = track_list(w).row_for(first_track);
    EXPECT_EQ(row_button(row, "page_button").text(), "P2");
    // The row has to follow the page's new position too, so it shows colour 0 and not the 1 that
    // P2 had when the track was put on it.
    EXPECT_EQ(row_button(row, "page_button").property("colour"), 0);
}

// The Scene Guide chosen on its row, Autopilot switched on with its button,
// and the status line following the scene Pro Tools' cursor is in.
TEST_F(MainWindow, AutopilotFromTheGuideRowToTheSceneLine) {
    auto& w = open();
    w.show();
    w.toggle_track_panel();
    ASSERT_TRUE(wait_until([&] { return track_list(w).row_for("SCENES") != nullptr; }));
    // Autopilot has no scenes to follow until a guide track is chosen, so its button stays
    // disabled until the click on the row below.
    EXPECT_FALSE(autopilot(w).isEnabled());
    EXPECT_FALSE(child<QPushButton>(w, "recalc_button").isEnabled());

    row_button(track_list(w).row_for("SCENES"), "scene_button").click();
    // The row is looked up anew after the click instead of being kept, so the check does not rely
    // on the same row widget still being there.
    EXPECT_TRUE(row_button(track_list(w).row_for("SCENES"), "scene_button").isChecked());
    EXPECT_TRUE(child<QPushButton>(w, "recalc_button").isEnabled());
    EXPECT_EQ(action_status(w).text(), "◎ Scene guide ready: 8 scenes found.");
    EXPECT_TRUE(autopilot(w).isEnabled());
    // Saved now, not on the clock in the middle of the lines below.
    w.engine().prefs().flush_pending_save();
    EXPECT_EQ(autopilot(w).text(), "◎  Autopilot");
    EXPECT_EQ(autopilot(w).property("state").toString(), "off");

    autopilot(w).click();
    EXPECT_EQ(autopilot(w).text(), "◎  Autopilot  ON");
    EXPECT_EQ(autopilot(w).property("state").toString(), "on");
    // While Autopilot is on it decides what is hidden, so the manual Focus and Restore buttons are
    // both locked.
    EXPECT_FALSE(focus_button(w).isEnabled());
    EXPECT_FALSE(restore_button(w).isEnabled());

    host.set_edit_selection({"SCENES"});
    // Both ends are equal, so this is only a cursor position. Autopilot must find the scene from
    // the cursor, without a timeline selection.
    host.set_selection(8000000, 8000000);
    EXPECT_TRUE(wait_until([&] { return action_status(w).text() == "◎ Autopilot: SC03 Tavern"; }));

    // Emits the server's signal directly, without an HTTP request. The slot runs later from the
    // event queue, which is why the result is waited for, unlike after a click on the button.
    emit program->remote().server().trigger_autopilot();
    EXPECT_TRUE(wait_until([&] { return autopilot(w).text() == "◎  Autopilot"; }));
    EXPECT_EQ(action_status(w).text(), "◎ Autopilot disabled — tracks restored.");
    EXPECT_TRUE(focus_button(w).isEnabled());
}

// Page View from its buttons: the label and its looks, the exit button, and
// Panic, enabled once the session was looked at.
TEST_F(MainWindow, PageViewButtonsAndPanic) {
    auto& w = open();
    EXPECT_FALSE(child<QPushButton>(w, "page_next_button").isEnabled());
    EXPECT_EQ(page_label(w).text(), "No pages");
    EXPECT_TRUE(child<QPushButton>(w, "panic_button").isEnabled());

    w.engine().pages().guess_pages_from_folders();
    const QStringList pages = w.engine().tracks().pages();
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(child<QPushButton>(w, "page_next_button").isEnabled());
    EXPECT_TRUE(child<QPushButton>(w, "page_prev_button").isEnabled());
    // A dash means that pages exist but none is being viewed, as opposed to "No pages" before.
    EXPECT_EQ(page_label(w).text(), "—");
    EXPECT_FALSE(child<QPushButton>(w, "page_exit_button").isEnabled());

    // Stepping back while no page is viewed goes to the last one. With three pages the label would
    // end in 3/3, and the placeholder used twice in the expected text stands for that one number.
    child<QPushButton>(w, "page_prev_button").click();
    EXPECT_EQ(page_label(w).text(),
              QStringLiteral("%1  %2/%2").arg(pages.last()).arg(pages.size()));
    EXPECT_EQ(tone(page_label(w)), "accent");
    EXPECT_TRUE(child<QPushButton>(w, "page_exit_button").isEnabled());
    EXPECT_TRUE(restore_button(w).isEnabled());
    // One step on from the last page wraps round to the first, so with three pages the label goes
    // from 3/3 to 1/3.
    emit program->remote().server().trigger_next_page();
    EXPECT_TRUE(wait_until([&] {
        return page_label(w).text() ==
               QStringLiteral("%1  1/%2").arg(pages.first()).arg(pages.size());
    }));

    child<QPushButton>(w, "page_exit_button").click();
    EXPECT_EQ(page_label(w).text(), "—");
    EXPECT_EQ(tone(page_label(w)), "idle");
    EXPECT_EQ(action_status(w).text(), "Page view exited");

    // Enters Page View again, so that Panic has a view to leave and hidden tracks to bring back.
    child<QPushButton>(w, "page_next_button").click();
    child<QPushButton>(w, "panic_button").click();
    EXPECT_EQ(action_status(w).text(), "Panic — restored to baseline, VRD state cleared.");
    EXPECT_EQ(page_label(w).text(), "—");
    EXPECT_FALSE(restore_button(w).isEnabled());
}

// The demo session's window configurations, stepped from the main window.
TEST_F(MainWindow, WindowConfigsStepFromTheirButtons) {
    auto& w = open();
    const auto& configs = w.engine().window_configs().configs();
    // At least two configurations are needed, or the step forward would have no second entry to
    // reach.
    ASSERT_GE(configs.size(), 2u);
    EXPECT_EQ(config_label(w).text(), configs.front().name);
    EXPECT_EQ(tone(config_label(w)), "soft");
    EXPECT_TRUE(child<QPushButton>(w, "config_next_button").isEnabled());
    child<QPushButton>(w, "config_next_button").click();
    EXPECT_EQ(config_label(w).text(), configs.at(1).name);
    emit program->remote().server().trigger_prev_wc();
    EXPECT_TRUE(wait_until([&] { return config_label(w).text() == configs.front().name; }));
    // The host's record shows whether each step really recalled a configuration or merely changed
    // the label. Exactly two recalls may be there, the second configuration and then the first, so
    // opening the window must not have recalled one.
    std::vector<std::string> recalls;
    for (const auto& c : host.commands())
        if (c.command == "CId_SelectMemoryLocation")
            recalls.push_back(nlohmann::json::parse(c.body)["number"].dump());
    EXPECT_EQ(recalls, (std::vector<std::string>{std::to_string(configs.at(1).number),
                                                 std::to_string(configs.front().number)}));
}

// The remote control steps the window configurations and reports the one
// recalled, its name escaped as the clients read it.
TEST_F(MainWindow, RemoteStepsWindowConfigs) {
    auto& w = open();
    const auto& configs = w.engine().window_configs().configs();
    ASSERT_GE(configs.size(), 2u);
    httplib::Client client("127.0.0.1", program->http_port());
    // Without an answer this returns a null value, which equals no expected status, so a wait
    // simply tries again. The request blocks the test's thread, which is also the window's, so the
    // server has to answer without help from the window.
    const auto status = [&] {
        const auto res = client.Get("/window_config_status");
        return res ? nlohmann::json::parse(res->body) : nlohmann::json();
    };
    // Positions are reported counting from 1: the entry at index 0 is expected as index 1, with
    // the number of all configurations as the total.
    const auto expected = [&](std::size_t i) {
        return nlohmann::json{{"name", configs.at(i).name.toStdString()},
                              {"index", i + 1},
                              {"total", configs.size()}};
    };
    EXPECT_EQ(status(), expected(0));
    const auto next = client.Post("/next_wc");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    // The answer 200 says only that the command was accepted. The window acts on it later in its
    // own thread, so the label and the status are waited for.
    EXPECT_TRUE(wait_until([&] { return config_label(w).text() == configs.at(1).name; }));
    EXPECT_TRUE(wait_until([&] { return status() == expected(1); }));
    ASSERT_TRUE(client.Post("/prev_wc"));
    EXPECT_TRUE(wait_until([&] { return status() == expected(0); }));
}

TEST_F(MainWindow, EachTransferClickOpensANewDialogWithTheConfigurationsAsTheyAre) {
    auto& w = open();
    const auto& configs = w.engine().window_configs().configs();
    ASSERT_FALSE(configs.empty());
    EXPECT_TRUE(child<QPushButton>(w, "transfer_button").isEnabled());
    child<QPushButton>(w, "transfer_button").click();
    // The second click works because the first dialog is not modal. It must open another dialog,
    // not raise the one that is already there, so two are found below.
    child<QPushButton>(w, "transfer_button").click();
    const auto dialogs = w.findChildren<panel::WCTransferDialog*>();
    ASSERT_EQ(dialogs.size(), 2);
    for (const panel::WCTransferDialog* dialog : dialogs) {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_TRUE(child<QPushButton>(*dialog, "capture_button").isEnabled());
        // Gathers the text of every label in the dialog, so the check does not depend on where in
        // the layout the configurations are listed.
        QStringList shown;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            shown.append(label->text());
        for (const auto& c : configs)
            EXPECT_TRUE(shown.contains("  ◎  " + c.name)) << c.name.toStdString();
    }
}

#if !defined(_WIN32)
// Another program holds the remote control's port: one warning, and the
// rest of the program runs. POSIX sockets hold the port; remote_tests
// cover the command server on a taken port on every system.
TEST_F(MainWindow, ATakenPortLeavesOnlyTheRemoteControlOff) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one in bind. This avoids a clash with a
    // port that happens to be in use on the machine.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    // Reads back the port the system chose. It is stored in network byte order, hence the ntohs
    // wherever it is used as a plain number.
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    auto env = environment();
    env.http_port = ntohs(addr.sin_port);
    // Built here and not through open(), because the environment needs the occupied port before
    // the program starts. The holder stays open until the checks are done.
    program = std::make_unique<app::Program>(std::move(env));
    // Port 0 stands for a remote control that is not running; the other tests rely on a different
    // value before they connect.
    EXPECT_EQ(program->http_port(), 0);
    EXPECT_EQ(log_count(QStringLiteral("Remote control is off: Cannot listen on 127.0.0.1:%1")
                            .arg(ntohs(addr.sin_port))),
              1);
    EXPECT_EQ(pt_status(program->window()).text(), "● Connected to Pro Tools");
    EXPECT_TRUE(focus_button(program->window()).isEnabled());
    ::close(holder);
}
#endif

// The remote control drives the same actions as the buttons and reports
// their state; under Autopilot a remote Veilo is accepted and does nothing.
TEST_F(MainWindow, RemoteHideFocusesAndIsIgnoredUnderAutopilot) {
    auto& w = open();
    w.show();
    ASSERT_NE(program->http_port(), 0);
    httplib::Client client("127.0.0.1", program->http_port());
    // Asks the host and not the window, so the test sees what has really been hidden in the
    // session.
    const auto hidden_in_host = [&] { return testsupport::hidden_in_host(host); };
    // A missing answer becomes a readable text, so a failed comparison shows what happened. The
    // bodies are compared as exact strings, including the blank after the colon.
    const auto get = [&](const char* path) {
        const auto res = client.Get(path);
        return res ? res->body : std::string("no answer");
    };
    EXPECT_EQ(get("/focus_status"), R"({"focused": false})");

    host.set_selection(8000000, 8100000);
    // Polled by hand so that the engine knows the new range before the hide command arrives;
    // otherwise it could act on the selection it saw last.
    w.engine().poll_selection();
    const auto hide = client.Post("/hide");
    ASSERT_TRUE(hide);
    EXPECT_EQ(hide->status, 200);
    EXPECT_TRUE(wait_until([&] { return hidden_in_host().contains("ADR 1"); }));
    EXPECT_TRUE(wait_until([&] { return get("/focus_status") == R"({"focused": true})"; }));

    const auto restore = client.Post("/restore");
    ASSERT_TRUE(restore);
    EXPECT_TRUE(wait_until([&] { return !hidden_in_host().contains("ADR 1"); }));
    EXPECT_TRUE(wait_until([&] { return get("/focus_status") == R"({"focused": false})"; }));

    w.toggle_track_panel();
    ASSERT_TRUE(wait_until([&] { return track_list(w).row_for("SCENES") != nullptr; }));
    row_button(track_list(w).row_for("SCENES"), "scene_button").click();
    autopilot(w).click();
    ASSERT_TRUE(w.engine().autopilot().enabled());
    EXPECT_TRUE(wait_until([&] { return get("/autopilot_status") == R"({"enabled": true})"; }));
    // Taken after Autopilot is on and before the command, so that any track hidden or shown by the
    // ignored command would make a difference.
    const QStringList before = hidden_in_host();
    // Delivered after the engine's own slot, in the same queue.
    bool delivered = false;
    // This connection is made after the engine's own, and queued calls to the same thread arrive
    // in order. Once the flag is set the engine has already had the command, so an unchanged host
    // means it was ignored and not merely late.
    QObject::connect(
        &program->remote().server(), &remote::CommandServer::trigger_hide, &w,
        [&] { delivered = true; }, Qt::QueuedConnection);
    const auto ignored = client.Post("/hide");
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->status, 200);
    ASSERT_TRUE(wait_until([&] { return delivered; }));
    EXPECT_EQ(hidden_in_host(), before);
    EXPECT_FALSE(w.engine().veilo().focused());
}
