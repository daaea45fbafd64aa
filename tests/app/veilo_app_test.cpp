// The main window against the stand-in host: what the user sees and what
// Pro Tools receives.
#include "app_fixture.h"

#include "app/icon_button.h"
#include "panel/track_row.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>

using namespace apptest;

namespace {

class MainWindow : public AppTest {
protected:
    std::unique_ptr<app::VeiloApp> window;

    void SetUp() override { host.start(); }
    void TearDown() override { window.reset(); }

    app::VeiloApp& open() {
        window = std::make_unique<app::VeiloApp>(environment());
        return *window;
    }

    int log_count(const QString& needle) const {
        return static_cast<int>(log_text().count(needle));
    }
};

} // namespace

TEST_F(MainWindow, ConnectsAtConstructionAndListsTheTracksInOrder) {
    auto& w = open();
    EXPECT_EQ(w.pt_status->text(), "● Connected to Pro Tools");
    EXPECT_EQ(w.pt_status->styleSheet(), "color: #31ca6c;");
    EXPECT_TRUE(w.focus_btn->isEnabled());
    EXPECT_FALSE(w.restore_btn->isEnabled());
    EXPECT_EQ(w.link.current_session_name.toStdString(), host.state()["name"].get<std::string>());
    EXPECT_EQ(w.panel.track_rows.names, host_track_names());
    EXPECT_TRUE(
        log_text().contains(QStringLiteral("Session: '%1'").arg(w.link.current_session_name)));

    // Type defaults: folders, aux, VCA and video start as "never_hide".
    const auto state = host.state();
    for (const auto& track : state["tracks"]) {
        const QString name = QString::fromStdString(track["name"]);
        const std::string type = track.value("type", "TT_Audio");
        const bool exempt = type == "TT_RoutingFolder" || type == "TT_Aux" || type == "TT_Video" ||
                            type == "TT_Vca" || type == "TT_BasicFolder";
        EXPECT_EQ(w.panel.track_rows.value(name)->state, exempt ? "never_hide" : "normal")
            << name.toStdString();
    }
    EXPECT_EQ(w.size(), QSize(480, 760));
    EXPECT_TRUE(w.right_panel->isHidden());
    EXPECT_TRUE(w.divider->isHidden());
}

TEST_F(MainWindow, WaitsForProToolsAndConnectsWhenItAnswers) {
    host.stop();
    auto& w = open();
    EXPECT_EQ(w.pt_status->text(), "● Waiting for Pro Tools...");
    EXPECT_FALSE(w.focus_btn->isEnabled());
    EXPECT_EQ(w.panel.track_rows.size(), 0);
    pump(1200);
    EXPECT_EQ(log_count("check_session_name error"), 0) << log_text().toStdString();

    host.restart();
    ASSERT_TRUE(wait_until([&] { return w.link.connected; }, 5000));
    EXPECT_EQ(w.pt_status->text(), "● Connected to Pro Tools");
    EXPECT_EQ(w.panel.track_rows.names, host_track_names());
}

TEST_F(MainWindow, NoticesALostConnectionOnceAndReconnects) {
    auto& w = open();
    host.stop();
    ASSERT_TRUE(wait_until([&] { return !w.link.connected; }, 3000));
    EXPECT_EQ(w.pt_status->text(), "● Waiting for Pro Tools...");
    pump(1500);
    EXPECT_EQ(log_count("Lost connection to Pro Tools"), 1);
    EXPECT_EQ(log_count("check_session_name error"), 0);

    standin::Track late;
    late.name = "Late Arrival";
    host.add_track(late);
    host.restart();
    ASSERT_TRUE(wait_until([&] { return w.link.connected; }, 5000));
    EXPECT_EQ(w.pt_status->text(), "● Connected to Pro Tools");
    EXPECT_TRUE(w.panel.track_rows.contains("Late Arrival"));

    // The new connection listens for events again.
    host.new_session("After Restart");
    ASSERT_TRUE(wait_until([&] { return w.link.current_session_name == "After Restart"; }));
}

TEST_F(MainWindow, SessionDetectorsConvergeOnOneSwitch) {
    auto& w = open();
    const QString first = w.link.current_session_name;
    w.panel.track_rows.value(w.panel.track_rows.names.first())->on_always_clicked();

    host.new_session("Reel 2");
    ASSERT_TRUE(wait_until([&] { return w.link.current_session_name == "Reel 2"; }));
    pump(1500); // let the other detectors see it too
    EXPECT_EQ(w.link.previous_session_name, first);
    EXPECT_EQ(w.panel.track_rows.size(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.track_container->findChildren<panel::TrackRow*>().isEmpty());
    EXPECT_EQ(log_count("Session created: 'Reel 2'") + log_count("Session changed to 'Reel 2'"), 1)
        << log_text().toStdString();

    // An opened event for the session already followed changes nothing.
    w.on_session_opened();
    EXPECT_TRUE(log_text().contains("Session opened event for 'Reel 2' (already current)"));
    EXPECT_EQ(w.link.previous_session_name, first);

    // Back to the demo: rules do not travel between sessions.
    host.open_session(standin::demo_session());
    ASSERT_TRUE(wait_until([&] { return w.link.current_session_name == first; }));
    const auto* row = w.panel.track_rows.value(w.panel.track_rows.names.first());
    EXPECT_NE(row->state, "always_hide");
    EXPECT_EQ(w.link.previous_session_name, "Reel 2");
}

TEST_F(MainWindow, TrackListWatchReloadsOnRenameOnly) {
    auto& w = open();
    const QString keep = w.panel.track_rows.names.at(3);
    w.panel.track_rows.value(keep)->on_never_clicked();
    const QString rule = w.panel.track_rows.value(keep)->state;
    const QString renamed = w.panel.track_rows.names.at(5);

    host.rename_track(renamed.toStdString(), "Renamed Track");
    w.check_track_changes();
    EXPECT_FALSE(w.panel.track_rows.contains(renamed));
    EXPECT_TRUE(w.panel.track_rows.contains("Renamed Track"));
    EXPECT_EQ(w.panel.track_rows.value(keep)->state, rule);

    // Reordering is not a change: the rows keep their old order.
    const QStringList before = w.panel.track_rows.names;
    host.with_session([](standin::Session& s) {
        std::swap(s.tracks[s.tracks.size() - 1], s.tracks[s.tracks.size() - 2]);
    });
    w.check_track_changes();
    EXPECT_EQ(w.panel.track_rows.names, before);
}

TEST_F(MainWindow, SelectionLabelFollowsTheHost) {
    auto& w = open();
    struct Case {
        qint64 in, out;
        const char* text;
        const char* style;
    };
    const Case cases[] = {
        {48000, 96000, "Selection: 48000 → 96000 samples", "color: #ecb8b6; font-size: 12px;"},
        {5000, 5000, "No timeline selection", "color: gray; font-size: 12px;"},
        {0, 1, "Selection: 0 → 1 samples", "color: #ecb8b6; font-size: 12px;"},
    };
    for (const auto& c : cases) {
        host.set_selection(c.in, c.out);
        w.poll_selection();
        EXPECT_EQ(w.selection_label->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(w.selection_label->styleSheet(), c.style);
    }
}

TEST_F(MainWindow, StatusLineLogAndNotifications) {
    auto& w = open();
    struct LogCase {
        const char* level;
        const char* color;
        const char* logged;
    };
    const LogCase log_cases[] = {
        {"info", "#aaaaaa", "[INFO]"},
        {"warning", "#c47a00", "[WARNING]"},
        {"error", "#FFFFFF", "[ERROR]"},
        {"debug", "#aaaaaa", "[DEBUG]"},
    };
    for (const auto& c : log_cases) {
        const QString msg = QStringLiteral("message at %1").arg(c.level);
        w._log(msg, c.level);
        EXPECT_EQ(w.action_status->text(), msg);
        EXPECT_EQ(w.action_status->styleSheet(),
                  QStringLiteral("color: %1; font-size: 11px;").arg(c.color));
        EXPECT_TRUE(log_text().contains(QStringLiteral("%1 %2").arg(c.logged, msg)));
    }

    const QString tricky = QStringLiteral("Track \"A\\B\" isn't 'here'");
    w._notify("Veilo Error", tricky, "#FFFFFF");
    EXPECT_EQ(w.action_status->text(), tricky);
    EXPECT_EQ(w.action_status->styleSheet(), "color: #FFFFFF; font-size: 11px;");
    EXPECT_TRUE(log_text().contains("[ERROR] [Veilo Error] " + tricky));
    w._notify("Diagnostics", "Copied to clipboard.");
    EXPECT_TRUE(log_text().contains("[WARNING] [Diagnostics] Copied to clipboard."));
    ASSERT_EQ(desktop->notifications.size(), 2);
    EXPECT_EQ(desktop->notifications[0], std::make_pair(QStringLiteral("Veilo Error"), tricky));

    w._log("");
    EXPECT_EQ(w.action_status->text(), "");
}

TEST_F(MainWindow, DiagnosticsMenuActions) {
    auto& w = open();
    QFile::remove(w.diagnostics().log_file_path());
    w._show_diagnostics_log();
    EXPECT_TRUE(desktop->revealed.isEmpty());
    ASSERT_EQ(desktop->notifications.size(), 1);
    EXPECT_EQ(desktop->notifications[0].second, "Nothing has been logged yet.");

    w._copy_diagnostics();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("Nothing has been logged yet."));
    w._show_diagnostics_log();
    EXPECT_EQ(desktop->revealed, QStringList{w.diagnostics().log_file_path()});
}

TEST_F(MainWindow, ClosingHidesToTheTrayAndPanelToggles) {
    auto& w = open();
    w.show();
    w.move(40, 30);
    const QPoint where = w.pos();
    w.toggle_track_panel();
    EXPECT_EQ(w.width(), 1240);
    EXPECT_TRUE(w.right_panel->isVisible());
    EXPECT_TRUE(w.divider->isVisible());
    EXPECT_EQ(w.track_panel_btn->text(), "◀  Track Rules");
    w.toggle_track_panel();
    EXPECT_EQ(w.size(), QSize(480, 760));
    EXPECT_EQ(w.pos(), where);
    EXPECT_EQ(w.track_panel_btn->text(), "▶  Track Rules");
    EXPECT_TRUE(w.right_panel->isHidden());

    w.close();
    EXPECT_TRUE(w.isHidden());
    EXPECT_TRUE(w.selection_timer->isActive());
    w._show_from_tray();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindow, RowClicksSelectAndReloadClears) {
    auto& w = open();
    w.toggle_track_panel();
    const QStringList names = w.panel.track_rows.names;
    w._on_track_selection_toggled(names[1], false, false);
    w._on_track_selection_toggled(names[4], true, false);
    EXPECT_EQ(w.panel._selected_tracks.size(), 4);
    EXPECT_TRUE(w._sel_bar->isVisibleTo(w.right_panel));
    EXPECT_EQ(w._sel_label->text(), "4 tracks selected");
    EXPECT_TRUE(w.panel.track_rows.value(names[3])->is_selected());

    w.load_tracks();
    EXPECT_TRUE(w.panel._selected_tracks.isEmpty());
    EXPECT_FALSE(w._sel_bar->isVisibleTo(w.right_panel));
    EXPECT_FALSE(w.panel._last_clicked_track.has_value());
}

TEST_F(MainWindow, FailedReloadKeepsRowsAndReportsIt) {
    auto& w = open();
    const QStringList names = w.panel.track_rows.names;
    w._on_track_selection_toggled(names[0], false, false);
    host.add_fault("CId_GetTrackList", standin::FaultMode::Error, 1);
    w.load_tracks();
    EXPECT_EQ(w.panel.track_rows.names, names);
    EXPECT_EQ(w.panel._selected_tracks.size(), 1);
    EXPECT_TRUE(w.action_status->text().startsWith("Error loading tracks: PTSL Error: "));
    EXPECT_TRUE(log_text().contains("[ERROR] Error loading tracks:"));
}

TEST_F(MainWindow, ShutdownStopsTimersAndClosesTheChannel) {
    auto& w = open();
    w._shutdown();
    for (QTimer* timer : {w.connect_timer, w.selection_timer, w.session_name_timer,
                          w.track_monitor_timer, w.autopilot_timer, w._pref_save_timer})
        EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(w.tray->isVisible());
    EXPECT_THROW(w.link.client->get_session_name(), ptlink::PtslTransportError);
    host.clear_commands();
    pump(1200);
    EXPECT_TRUE(host.commands().empty());
}
